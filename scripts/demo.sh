#!/usr/bin/env bash
# Renders the demo clip: the built-in performer through the plugin, into out/pyrella.mp4 (contact
# sheet out/pyrella.mp4.contact.png).
# Usage: scripts/demo.sh [extra qor-host render options, e.g. --param Palette=Ice]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-debian.sh
cmake --preset linux-release > /dev/null
cmake --build --preset linux-release --target QorPyrella qor-host
mkdir -p out
./build/release/qor-host render build/release/QorPyrella.so --out out/pyrella.mp4 "$@"
