#!/usr/bin/env bash
# Packs the plugins for installing:
#   dist/qor-VERSION-windows-x64.zip      QorPyrella.dll, QorKey.dll, qor-host.exe
#   dist/qor-VERSION-linux-x86_64.tar.gz  QorPyrella.so, QorKey.so, qor-host, qor-live
# each in a folder qor-VERSION-PLATFORM/ with INSTALL.txt, NOTICE.txt and, under licences/, the
# licences of the third-party code linked into the binaries. VERSION is the project's version and
# the commit (1.0+g1234abc; -dirty when the tree differs from it).
#
# Usage: scripts/package.sh [--no-build | --version]
#   (none)      builds what the packages hold first (build/release through the linux-release
#               preset, build/windows through scripts/windows.sh --build): nothing is rebuilt when
#               they are current
#   --no-build  packs build/release and build/windows as they are, and fails when either is
#               missing or older than the sources: CI packs the very files its tests ran
#   --version   prints VERSION
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/package-lib.sh

usage() {
    echo "usage: scripts/package.sh [--no-build | --version]" >&2
    exit 2
}
build=1
case "${1:-}" in
"") ;;
--no-build) build=0 ;;
--version)
    [ $# -eq 1 ] || usage
    qor_version
    exit 0
    ;;
*) usage ;;
esac
[ $# -le 1 ] || usage

start=$SECONDS
phase() { echo "== $1 (at $((SECONDS - start)) s)"; }

version=$(qor_version)
linux_targets=(QorPyrella QorKey qor-host qor-live)
windows_targets=(QorPyrella QorKey qor-host)

bash scripts/setup-debian.sh zip
if ((build)); then
    jobs=$(nproc 2> /dev/null || echo 2)
    phase "linux-release"
    cmake --preset linux-release -DQOR_REQUIRE_KEY=ON -DQOR_REQUIRE_LIVE=ON > /dev/null
    cmake --build --preset linux-release -j "$jobs" --target "${linux_targets[@]}"
    phase "windows-release"
    bash scripts/windows.sh --build
fi

# A build tree is current when its build tool has nothing left to do for the packed targets. Its
# build files are brought up to date first (the check of the globbed folders, and CMake's re-run
# when that or a CMakeLists.txt asks for one; no target is built), then ninja is asked without
# the rule that remakes build.ninja: with it, a dry run stops at that rule, which the globs' check
# makes every run.
require_current() {
    local folder=$1
    shift
    if [ ! -f "$folder/build.ninja" ]; then
        echo "package: no build in $folder (scripts/package.sh without --no-build makes it)" >&2
        exit 1
    fi
    local log
    log=$(cmake --build "$folder" --target build.ninja 2>&1) || {
        echo "$log" >&2
        echo "package: cannot bring $folder's build files up to date" >&2
        exit 1
    }
    local manifest=.package-current.ninja plan
    awk '/^build build\.ninja:/ { skip = 1; next } skip && /^  / { next } { skip = 0; print }' \
        "$folder/build.ninja" > "$folder/$manifest"
    plan=$(ninja -C "$folder" -f "$manifest" -n "$@" 2>&1) || true
    rm -f "$folder/$manifest"
    if ! grep -q '^ninja: no work to do' <<< "$plan"; then
        echo "$plan" | head -n 5 >&2
        echo "package: $folder is older than the sources ($* would be rebuilt); build it first" >&2
        exit 1
    fi
}
phase "packing $version"
require_current build/release "${linux_targets[@]}"
require_current build/windows "${windows_targets[@]}"

# Third-party code linked into the binaries, whose licences travel with them. Windows: everything
# is linked statically (the DLLs import only KERNEL32, msvcrt and OPENGL32). Linux: only Dear
# ImGui and nlohmann-json, compiled into qor-live; the rest are Debian's shared libraries.
sources=build/windows-sources
windows_licences=(
    "GLEW.txt:$sources/glew/source/LICENSE.txt"
    "libpng.txt:$sources/libpng1.6/source/LICENSE"
    "zlib.txt:/usr/share/doc/libz-mingw-w64-dev/copyright"
    "mingw-w64.txt:/usr/share/doc/mingw-w64-x86-64-dev/copyright"
    "gcc-runtime.txt:/usr/share/doc/gcc-mingw-w64-base/copyright"
)
linux_licences=(
    "imgui.txt:/usr/share/doc/libimgui-dev/copyright"
    "nlohmann-json.txt:/usr/share/doc/nlohmann-json3-dev/copyright"
)

mkdir -p dist
stage=$(mktemp -d dist/.stage.XXXXXX)
trap 'rm -rf "$stage"' EXIT
# Every file dated at the commit, so that packing the same commit again gives the same archives.
stamp=$(git log -1 --format=%ct 2> /dev/null || date +%s)

# stage_files FOLDER BUILD_FOLDER FILE... / stage_licences FOLDER NAME:SOURCE...
stage_files() {
    local folder=$1 from=$2
    shift 2
    local name
    for name in "$@"; do
        if [ ! -f "$from/$name" ]; then
            echo "package: $from/$name is missing" >&2
            exit 1
        fi
        cp "$from/$name" "$folder/$name"
        chmod 0755 "$folder/$name"
    done
}
stage_licences() {
    local folder=$1/licences
    shift
    mkdir -p "$folder"
    local entry
    for entry in "$@"; do
        if [ ! -s "${entry#*:}" ]; then
            echo "package: ${entry#*:} is missing (the licence of ${entry%%:*})" >&2
            exit 1
        fi
        install -m 0644 "${entry#*:}" "$folder/${entry%%:*}"
    done
}
# The Debian packages of the libraries that the files' NEEDED entries name, on one line.
packages_line() {
    local list
    list=$(qor_debian_packages "$@")
    echo "${list//$'\n'/ }"
}
# A title underlined.
heading() {
    echo "$1"
    printf '%*s\n' "${#1}" '' | tr ' ' '='
}
# The words of the first list that are not in the second, on one line.
without() {
    local word kept=()
    for word in $1; do
        [[ " $2 " == *" $word "* ]] || kept+=("$word")
    done
    echo "${kept[*]}"
}

# --- Windows --------------------------------------------------------------------------------
win=qor-$version-windows-x64
mkdir -p "$stage/$win"
stage_files "$stage/$win" build/windows QorPyrella.dll QorKey.dll qor-host.exe
install -m 0644 NOTICE "$stage/$win/NOTICE.txt"
stage_licences "$stage/$win" "${windows_licences[@]}"
# The sections both INSTALL.txt files hold.
chain_text="In a chain
----------
Qor Pyrella draws its flames from the picture's alpha (opaque on the person). A camera's picture
has no alpha of its own: put Qor Key first (it gives the person alpha) and Qor Pyrella after it."
first_frame_text="The first frame
---------------
The first instance of each plugin in a host compiles its GPU programs during its first frame, so
that frame takes long once each time the host starts (a second instance shares them): from
loading to the first frame, about 5 s for Qor Key then Qor Pyrella at 1280x720 on a CPU renderer
(Mesa's llvmpipe), some 4 s of it compiling."

cat > "$stage/$win/INSTALL.txt" << EOF
$(heading "Qor $version for 64-bit Windows")

Qor Pyrella draws flames from the parts of a performer's body that move; Qor Key keys a person out
of a camera's picture. Both are FFGL 2 video effect plugins for VJ hosts.

Installing
----------
Copy QorPyrella.dll and QorKey.dll into a folder your host looks in for FFGL plugins, then restart
the host or have it scan its plugins again:

  - %CommonProgramFiles%\FreeFrame (usually C:\Program Files\Common Files\FreeFrame), the folder
    FFGL hosts on Windows share (writing there needs administrator rights);
  - or the host's own folder for extra effects, which hosts usually keep under Documents;
  - or a folder you add in the host's preferences.

The host lists them by the names inside them, "Qor Pyrella" and "Qor Key", not by the file names.

What they need
--------------
A 64-bit host that gives its plugins an OpenGL 4.1 core context, and a GPU driver with OpenGL 4.1.
Nothing else: the DLLs are linked statically and import only KERNEL32.dll, msvcrt.dll and
OPENGL32.dll, which every 64-bit Windows has: no run-time to install, no other DLL beside them.

$chain_text

$first_frame_text A driver that keeps a shader cache makes the next
start quicker.

The performance log
-------------------
With an empty file named perf_on in Documents\QorFX\ (or the environment variable FX_PERF set),
each Qor Pyrella instance appends a line every 5 seconds to perf.log in that folder: the viewport,
the render scale, the frame rate and the GPU and CPU time per frame (Qor Key writes none). The
plugin looks for perf_on in the documents folder's QorFX, then in %OneDrive%, %USERPROFILE% and
%PUBLIC%, each followed by \Documents\QorFX\. "qor-host.exe perf-folder" prints those folders and
which one it uses.

qor-host.exe
------------
A headless host, for trying the plugins outside a VJ host: it reads and writes PNG files.

  qor-host.exe info QorKey.dll QorPyrella.dll
  qor-host.exe render QorKey.dll QorPyrella.dll --input picture.png --out out
  qor-host.exe --help

What is inside
--------------
  QorPyrella.dll, QorKey.dll   the plugins
  qor-host.exe                 the headless host
  NOTICE.txt                   the segmentation model embedded in QorKey.dll and its licence
  licences\\                    the code linked into the binaries:
    GLEW.txt                   GLEW (all three)
    libpng.txt, zlib.txt       libpng and zlib (qor-host.exe)
    mingw-w64.txt              the mingw-w64 run-time and winpthreads (all three)
    gcc-runtime.txt            GCC's libstdc++ and libgcc, under the GCC Runtime Library Exception
                               (all three)
EOF

# --- Linux ----------------------------------------------------------------------------------
lin=qor-$version-linux-x86_64
mkdir -p "$stage/$lin"
stage_files "$stage/$lin" build/release QorPyrella.so QorKey.so qor-host qor-live
install -m 0644 NOTICE "$stage/$lin/NOTICE.txt"
stage_licences "$stage/$lin" "${linux_licences[@]}"
plugin_packages=$(packages_line "$stage/$lin/QorPyrella.so" "$stage/$lin/QorKey.so")
host_packages=$(packages_line "$stage/$lin/qor-host")
live_packages=$(packages_line "$stage/$lin/qor-live")
# What the programs load at run time besides their NEEDED libraries, found with LD_DEBUG=files on
# Debian 12: Mesa's drivers (GLVND's libraries pull in its EGL and GLX parts but not the drivers),
# and the X extension libraries GLFW opens itself.
driver_packages="libgl1-mesa-dri"
glfw_packages="libxcursor1 libxi6 libxinerama1 libxrandr2 libxxf86vm1"
host_adds=$(without "$host_packages" "$plugin_packages")
live_adds=$(without "$live_packages" "$plugin_packages $host_packages")
# The command, wrapped under 100 columns with a backslash at the end of each line but the last.
install_command=$(echo "sudo apt-get install --no-install-recommends $plugin_packages $host_adds" \
    "$live_adds $driver_packages $glfw_packages" |
    fold -s -w 92 | sed -e 's/ *$//' -e '$!s/$/ \\/' -e '2,$s/^/    /')
cat > "$stage/$lin/INSTALL.txt" << EOF
$(heading "Qor $version for Linux x86_64")

Qor Pyrella draws flames from the parts of a performer's body that move; Qor Key keys a person out
of a camera's picture. Both are FFGL 2 video effect plugins for VJ hosts. Built on Debian 12
(bookworm), for Debian 12.

Installing
----------
Linux has no standard folder for FFGL plugins: copy QorPyrella.so and QorKey.so into the folder
your host is set to scan (in its preferences), then restart it or have it scan again. The host
lists them by the names inside them, "Qor Pyrella" and "Qor Key", not by the file names.

What they need
--------------
A 64-bit host that gives its plugins an OpenGL 4.1 core context, and these Debian packages (those
holding the libraries the files name in their NEEDED entries, found with dpkg -S on the machine
that built them):

  QorPyrella.so, QorKey.so:  $plugin_packages
  qor-host adds:             $host_adds
  qor-live adds:             $live_adds

The programs also load, at run time, a GL driver: Mesa's ($driver_packages: the open GPU drivers
and the llvmpipe CPU renderer) unless the GPU maker's driver is installed; qor-live's window
library opens X libraries itself, from $glfw_packages. All at once:

  $install_command

$chain_text

$first_frame_text With Mesa's shader cache (on unless
MESA_SHADER_CACHE_DISABLE is set) the next start takes under a second.

The performance log
-------------------
With an empty file named perf_on in ~/Documents/QorFX/ (\$XDG_DOCUMENTS_DIR/QorFX/ when that is
set), or the environment variable FX_PERF set, each Qor Pyrella instance appends a line every 5
seconds to perf.log in that folder: the viewport, the render scale, the frame rate and the GPU and
CPU time per frame (Qor Key writes none).
"./qor-host perf-folder" prints the folders searched and which one it uses.

The programs
------------
qor-host renders the built-in performer, a video file or PNG files through the plugins, headless;
qor-live plays them live in a window, over a camera or a clip (with no plugin named, those
beside it):

  ./qor-host info QorKey.so QorPyrella.so
  ./qor-host render QorKey.so QorPyrella.so --input clip.mp4 --out out.mp4
  ./qor-live --camera
  ./qor-host --help; ./qor-live --help

What is inside
--------------
  QorPyrella.so, QorKey.so   the plugins
  qor-host, qor-live         the headless host and the live one
  NOTICE.txt                 the segmentation model embedded in QorKey.so and its licence
  licences/                  the code compiled into qor-live:
    imgui.txt                Dear ImGui
    nlohmann-json.txt        nlohmann-json
EOF

# --- The archives ---------------------------------------------------------------------------
find "$stage" -exec touch -h -d "@$stamp" {} +
(
    cd "$stage"
    find "$win" | LC_ALL=C sort | TZ=UTC zip -q -X -@ "$win.zip"
    tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" -cf - "$lin" |
        gzip -n -9 > "$lin.tar.gz"
)
mv "$stage/$win.zip" "dist/$win.zip"
mv "$stage/$lin.tar.gz" "dist/$lin.tar.gz"
phase "done"
ls -l "dist/$win.zip" "dist/$lin.tar.gz"
