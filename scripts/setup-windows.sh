#!/usr/bin/env bash
# Installs the Debian packages of the Windows route (scripts/windows.sh) on top of those of
# scripts/setup-debian.sh: the mingw-w64 cross compilers and zlib for them, Wine (64-bit) with
# the X libraries its display driver loads for OpenGL, and a virtual X server. dpkg-dev unpacks
# the source packages of GLEW and libpng (scripts/windows-sources.sh).
# Only missing packages are installed.
set -euo pipefail

exec bash "$(dirname "$0")/setup-debian.sh" \
    g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 libz-mingw-w64-dev \
    wine wine64 libwine libgl1 libgl1-mesa-dri \
    libxrender1 libxrandr2 libxcursor1 libxi6 libxcomposite1 libxxf86vm1 libxfixes3 libxinerama1 \
    xvfb xauth \
    dpkg-dev libgtest-dev
