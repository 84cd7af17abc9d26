#!/usr/bin/env bash
# The Windows route, on this Debian machine: cross-builds QorPyrella.dll, QorKey.dll, qor-host.exe
# and the unit and GL test suites for 64-bit Windows with mingw-w64 (build/windows), then runs the
# tests under Wine on a virtual X display, among them a render of the built-in performer compared
# with the Linux build's. Usage: scripts/windows.sh [--build]   (--build: build only, run nothing)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

build_only=0
case "${1:-}" in
"") ;;
--build) build_only=1 ;;
*)
    echo "usage: scripts/windows.sh [--build]" >&2
    exit 2
    ;;
esac

start=$SECONDS
phase() { echo "== $1 (at $((SECONDS - start)) s)"; }

bash scripts/setup-debian.sh
bash scripts/setup-windows.sh
# GLEW's and libpng's released sources, from Debian's source packages (kept between runs).
bash scripts/windows-sources.sh
jobs=$(nproc 2>/dev/null || echo 2)

if ((build_only)); then
    cmake --preset windows-release -DQOR_REQUIRE_KEY=ON > /dev/null
    cmake --build --preset windows-release -j "$jobs"
    echo "built: build/windows/QorPyrella.dll build/windows/QorKey.dll build/windows/qor-host.exe"
    exit 0
fi

# The Linux build renders the reference the Windows render is compared with.
phase "linux-release, for the reference render"
cmake --preset linux-release -DQOR_REQUIRE_KEY=ON > /dev/null
cmake --build --preset linux-release -j "$jobs" --target QorPyrella qor-host

phase "windows-release"
cmake --preset windows-release -DQOR_REQUIRE_KEY=ON \
    -DQOR_REFERENCE_HOST="$root/build/release/qor-host" \
    -DQOR_REFERENCE_PLUGIN="$root/build/release/QorPyrella.so" > /dev/null
cmake --build --preset windows-release -j "$jobs"

# --- The Windows runtime: a virtual X display (Wine's OpenGL goes through GLX) and one Wine
# server kept running for all the tests. Wine's server and its service processes outlive the
# program that started them, so they are started here with their output detached: a test run by
# CTest must not leave a process holding CTest's pipes, or CTest waits for it forever.
session=$(mktemp -d "${TMPDIR:-/tmp}/qor-wine.XXXXXX")
xvfb_pid=""
export QOR_WINEPREFIX="$root/build/wineprefix"
export WINEPREFIX="$QOR_WINEPREFIX"
export WINEDEBUG=-all

stop_runtime() {
    wineserver -k > /dev/null 2>&1 || true
    wineserver -w > /dev/null 2>&1 || true
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2> /dev/null || true
        wait "$xvfb_pid" 2> /dev/null || true
    fi
    rm -rf "$session"
}
trap stop_runtime EXIT

# Xvfb chooses a free display number and writes it to descriptor 3 once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$session/display" < /dev/null \
    > "$session/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$session/display" ] && break
    if ! kill -0 "$xvfb_pid" 2> /dev/null; then
        cat "$session/xvfb.log" >&2
        echo "windows: Xvfb did not start" >&2
        exit 1
    fi
    sleep 0.1
done
[ -s "$session/display" ] || { echo "windows: Xvfb gave no display" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$session/display")"

phase "wine (prefix $QOR_WINEPREFIX, display $DISPLAY)"
wineserver -k > /dev/null 2>&1 || true # a server left over from an interrupted run
# The server runs in the prefix's folder, so that comes first; the prefix's content is made by the
# first program (about ten seconds), which also starts Wine's services.
mkdir -p "$WINEPREFIX"
wineserver -p < /dev/null > /dev/null 2>&1 || { echo "windows: the Wine server did not start" >&2; exit 1; }
scripts/wine-run.sh cmd /c exit < /dev/null > "$session/warm-up.log" 2>&1 || {
    cat "$session/warm-up.log" >&2
    echo "windows: Wine does not run programs" >&2
    exit 1
}

# Repeatable timings and no stale cache between runs, as in scripts/test.sh.
export MESA_SHADER_CACHE_DISABLE=true
phase "tests under wine"
ctest --preset windows-release -j "$jobs"
phase "done"
