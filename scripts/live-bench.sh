#!/usr/bin/env bash
# What qor-live's panel and OSC server add to a frame at 1280x720, as a ratio against the chain
# alone in one run: qor-live draws 300 frames of the performer through Pyrella under Xvfb with the
# panel shown while OSC messages arrive (about 100 a second, parameters, taps and tempo), and
# --stats times the chain, the panel and the OSC polling of every frame, each waited for.
# Usage: scripts/live-bench.sh [qor-live options]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-debian.sh python3
cmake --preset linux-release -DQOR_REQUIRE_LIVE=ON > /dev/null
cmake --build --preset linux-release --target qor-live
export MESA_SHADER_CACHE_DISABLE=true

port=$((20000 + RANDOM % 20000))
python3 - "$port" << 'PY' &
import socket, struct, sys, time
def pad(b):
    return b + b"\0" * (4 - len(b) % 4)
def message(address, types="", *args):
    out = pad(address.encode()) + pad(("," + types).encode())
    for t, a in zip(types, args):
        out += struct.pack(">f", a) if t == "f" else pad(a.encode())
    return out
port = int(sys.argv[1])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
n = 0
while True:
    for packet in (message("/qor/1/motion_sens", "f", 0.3 + 0.4 * (n % 10) / 10),
                   message("/qor/1/palette", "s", ["Solar", "Plasma", "Ice", "Toxic"][n % 4] if n % 50 == 0 else "Solar"),
                   message("/qor/bpm", "f", 120.0), message("/qor/tap")):
        s.sendto(packet, ("127.0.0.1", port))
    n += 1
    time.sleep(0.04)
PY
sender=$!
trap 'kill $sender 2> /dev/null || true' EXIT
xvfb-run -a -s "-screen 0 1280x720x24" ./build/release/qor-live build/release/QorPyrella.so --window 1280x720 \
    --frames 300 --stats --osc "$port" "$@"
