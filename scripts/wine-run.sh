#!/usr/bin/env bash
# Runs a Windows program of the cross-built tree under Wine: the emulator CMake and CTest put in
# front of every test program of that tree. The Wine prefix (QOR_WINEPREFIX, default
# build/wineprefix) is made on first use; an X display must be there for OpenGL (see
# scripts/windows.sh, which starts one and keeps the Wine server running around the tests).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

export WINEPREFIX=${QOR_WINEPREFIX:-$root/build/wineprefix}
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono and no Gecko: the prefix is made without asking to download them.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
exec wine "$@"
