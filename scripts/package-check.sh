#!/usr/bin/env bash
# Opens the two packages scripts/package.sh made and checks them against the build trees they were
# packed from: every expected file there and nothing else, the plugins and programs byte for byte
# those of build/windows and build/release, each plugin exporting plugMain, the Windows binaries
# importing only what Windows has, the Linux plugins loading in the packed qor-host, and each
# INSTALL.txt naming the version (and, on Linux, every package the binaries' libraries are in).
# Usage: scripts/package-check.sh [ZIP TARBALL]   (default: this tree's dist/qor-VERSION-...)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/package-lib.sh

case $# in
0)
    version=$(qor_version)
    zip=dist/qor-$version-windows-x64.zip
    tarball=dist/qor-$version-linux-x86_64.tar.gz
    ;;
2)
    zip=$1 tarball=$2
    version=$(basename "$zip" -windows-x64.zip)
    version=${version#qor-}
    ;;
*)
    echo "usage: scripts/package-check.sh [ZIP TARBALL]" >&2
    exit 2
    ;;
esac
for archive in "$zip" "$tarball"; do
    if [ ! -f "$archive" ]; then
        echo "package-check: no $archive (scripts/package.sh makes it)" >&2
        exit 1
    fi
done
bash scripts/setup-debian.sh unzip

failures=0
# Files are named by their path in the archive (qor-VERSION-PLATFORM/...).
fail() {
    local message=$*
    message=${message//"$work/zip/"/}
    message=${message//"$work/tar/"/}
    echo "package-check: $message" >&2
    failures=$((failures + 1))
}
work=$(mktemp -d "${TMPDIR:-/tmp}/qor-package-check.XXXXXX")
trap 'rm -rf "$work"' EXIT

win=qor-$version-windows-x64
lin=qor-$version-linux-x86_64
unzip -q "$zip" -d "$work/zip"
mkdir -p "$work/tar"
tar -xzf "$tarball" -C "$work/tar"

# --- Every file, and nothing else ------------------------------------------------------------
# expect_tree ARCHIVE ROOT NAME... : the files under ROOT, where ARCHIVE was unpacked, are exactly
# those named (folders aside).
expect_tree() {
    local archive=$1 root=$2
    shift 2
    local found expected
    found=$(cd "$root" && find . -mindepth 1 ! -type d | sed 's|^\./||' | LC_ALL=C sort)
    expected=$(printf '%s\n' "$@" | LC_ALL=C sort)
    if [ "$found" != "$expected" ]; then
        fail "$archive does not hold the expected files (<: missing, >: unexpected):"
        diff <(echo "$expected") <(echo "$found") | sed -n 's/^[<>]/  &/p' >&2 || true
    fi
}
expect_tree "$zip" "$work/zip" \
    "$win/QorPyrella.dll" "$win/QorKey.dll" "$win/qor-host.exe" \
    "$win/INSTALL.txt" "$win/NOTICE.txt" \
    "$win/licences/GLEW.txt" "$win/licences/libpng.txt" "$win/licences/zlib.txt" \
    "$win/licences/mingw-w64.txt" "$win/licences/gcc-runtime.txt"
expect_tree "$tarball" "$work/tar" \
    "$lin/QorPyrella.so" "$lin/QorKey.so" "$lin/qor-host" "$lin/qor-live" \
    "$lin/INSTALL.txt" "$lin/NOTICE.txt" \
    "$lin/licences/imgui.txt" "$lin/licences/nlohmann-json.txt"
w=$work/zip/$win
l=$work/tar/$lin

# --- The binaries the tests ran ------------------------------------------------------------
same() {
    if [ ! -f "$1" ]; then
        fail "$1 is missing"
    elif ! cmp -s "$1" "$2"; then
        fail "$1 differs from $2"
    fi
}
for name in QorPyrella.dll QorKey.dll qor-host.exe; do same "$w/$name" "build/windows/$name"; done
for name in QorPyrella.so QorKey.so qor-host qor-live; do
    same "$l/$name" "build/release/$name"
done
same "$w/NOTICE.txt" NOTICE
same "$l/NOTICE.txt" NOTICE
for file in "$w"/licences/* "$l"/licences/*; do
    [ -s "$file" ] || fail "$file is empty"
done

# --- The Windows binaries: plugMain, and no DLL that Windows lacks --------------------------
objdump_pe=$(command -v x86_64-w64-mingw32-objdump || command -v objdump)
check_pe() {
    local file=$1 allowed=$2 exports=$3 headers
    [ -f "$file" ] || return 0
    headers=$("$objdump_pe" -p "$file") || { fail "$file: objdump cannot read it"; return; }
    local dll
    for dll in $(sed -n 's/^[[:space:]]*DLL Name: *//p' <<< "$headers" | tr '[:upper:]' '[:lower:]'); do
        [[ " $allowed " == *" $dll "* ]] || fail "$file imports $dll, which Windows does not have"
    done
    if [ -n "$exports" ] && ! grep -Eq "^[[:space:]]*\[ *[0-9]+\] +$exports\$" <<< "$headers"; then
        fail "$file does not export $exports"
    fi
}
for name in QorPyrella.dll QorKey.dll; do
    check_pe "$w/$name" "kernel32.dll msvcrt.dll opengl32.dll" plugMain
done
check_pe "$w/qor-host.exe" "kernel32.dll msvcrt.dll opengl32.dll user32.dll gdi32.dll" ""

# --- The Linux plugins export plugMain and load in the packed host ---------------------------
for name in QorPyrella.so QorKey.so; do
    [ -f "$l/$name" ] || continue
    nm -D --defined-only "$l/$name" | awk '$3 == "plugMain" { found = 1 } END { exit !found }' ||
        fail "$l/$name does not export plugMain"
done
if [ -x "$l/qor-host" ]; then
    help=$("$l/qor-host" --help 2>&1) || fail "the packed qor-host --help failed"
    grep -q '^usage: qor-host' <<< "$help" || fail "the packed qor-host --help printed no usage"
    if info=$(cd "$l" && ./qor-host info QorKey.so QorPyrella.so 2>&1); then
        for plugin in "Qor Key" "Qor Pyrella"; do
            grep -q "^plugin [12] of 2: $plugin\$" <<< "$info" ||
                fail "qor-host info did not find $plugin"
        done
    else
        echo "$info" >&2
        fail "the packed qor-host cannot load the packed plugins"
    fi
fi

# --- INSTALL.txt ----------------------------------------------------------------------------
for install in "$w/INSTALL.txt" "$l/INSTALL.txt"; do
    [ -f "$install" ] || continue
    head -n 1 "$install" | grep -qF "Qor $version " ||
        fail "$install does not name version $version"
done
if [ -f "$l/INSTALL.txt" ]; then
    # The command, from its first line to the first that does not end in a backslash.
    apt_line=$(sed -n '/^ *sudo apt-get install/,/[^\\]$/p' "$l/INSTALL.txt" | tr -d '\\\n')
    packages=$(qor_debian_packages "$l/QorPyrella.so" "$l/QorKey.so" "$l/qor-host" "$l/qor-live")
    for package in $packages; do
        [[ "$apt_line " == *" $package "* ]] || fail "$l/INSTALL.txt does not name $package"
    done
fi

if ((failures)); then
    echo "package-check: $failures failures" >&2
    exit 1
fi
echo "package-check: $zip and $tarball hold what they should (version $version)"
