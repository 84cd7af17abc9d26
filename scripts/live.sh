#!/usr/bin/env bash
# Plays the plugins live in a window: sets up, builds qor-live and the plugins, and starts it.
# Usage: scripts/live.sh [qor-live options, e.g. --camera, --input clip.mp4, --osc 9000]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
here="$(pwd)"
cd "$root"

bash scripts/setup-debian.sh
cmake --preset linux-release -DQOR_REQUIRE_LIVE=ON > /dev/null
# qor-live brings the plugins it plays by default with it (Qor Key where its model could be
# brought in).
cmake --build --preset linux-release --target qor-live
# Paths the user gives are theirs, from where they called this.
cd "$here"
exec "$root/build/release/qor-live" "$@"
