#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the host program need, plus any package
# names given as arguments. Only missing packages are installed, so a prepared machine pays nothing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    libglew-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
    libgtest-dev libbenchmark-dev libpng-dev
    libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
    # qor-live: its window, panel, OSC, camera and presets; the X server its tests run under, and
    # the tool that presses its keys there
    libglfw3-dev libimgui-dev liblo-dev libavdevice-dev nlohmann-json3-dev xvfb xauth xdotool
    # qor-live's MIDI input; the JACK server (its dummy driver needs no sound card) and the Python
    # client its MIDI test sends through
    librtmidi-dev jackd2 python3-rtmidi
    "$@"
)
# Qor Key's segmentation model comes from the npm registry at configure time. A machine with its
# own Node.js and npm keeps them (Debian's npm would conflict with another Node.js); one without
# gets Debian's.
command -v npm > /dev/null 2>&1 || packages+=(npm)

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
