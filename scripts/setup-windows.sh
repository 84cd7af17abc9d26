#!/usr/bin/env bash
# Installs the Debian packages of the Windows route (scripts/windows.sh) on top of those of
# scripts/setup-debian.sh: the mingw-w64 cross compilers and zlib for them, Wine (64-bit) with
# the X libraries its display driver loads for OpenGL, and a virtual X server. dpkg-dev unpacks
# the source packages of GLEW and libpng (scripts/windows-sources.sh).
# Only missing packages are installed.
set -euo pipefail

packages=(
    g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 libz-mingw-w64-dev
    wine wine64 libwine libgl1 libgl1-mesa-dri
    libxrender1 libxrandr2 libxcursor1 libxi6 libxcomposite1 libxxf86vm1 libxfixes3 libxinerama1
    xvfb xauth
    dpkg-dev libgtest-dev
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
