#!/usr/bin/env bash
# The screenshots of qor-live's panel in docs/images, taken under Xvfb at 1280x720 (Mesa's
# llvmpipe) with OSC on and one message sent, so the status bar has something to say:
#   live-panel.png      Qor Pyrella over the built-in performer;
#   live-panel-key.png  Qor Key then Qor Pyrella over vtest.avi (Debian's opencv-doc), Qor Key in
#                       Person mode: the chroma parameters it leaves unused are greyed.
# Usage: scripts/live-shots.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-debian.sh opencv-doc python3
cmake --preset linux-release -DQOR_REQUIRE_LIVE=ON > /dev/null
cmake --build --preset linux-release --target qor-live QorPyrella QorKey
export MESA_SHADER_CACHE_DISABLE=true

# One OSC message to `port` after `delay` seconds.
send() {
    python3 - "$@" << 'PY'
import socket, struct, sys, time
port, delay, address, value = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3], float(sys.argv[4])
def pad(b):
    return b + b"\0" * (4 - len(b) % 4)
time.sleep(delay)
packet = pad(address.encode()) + pad(b",f") + struct.pack(">f", value)
socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(packet, ("127.0.0.1", port))
PY
}

shot() {
    local name=$1 address=$2 value=$3
    shift 3
    local port=$((20000 + RANDOM % 20000))
    send "$port" 2 "$address" "$value" &
    xvfb-run -a -s "-screen 0 1280x720x24" ./build/release/qor-live --window 1280x720 --osc "$port" \
        --screenshot "docs/images/$name" "$@"
    wait
}

shot live-panel.png /qor/1/intensity 0.8 build/release/QorPyrella.so --frames 60
shot live-panel-key.png /qor/1/threshold 0.5 --input /usr/share/doc/opencv-doc/examples/data/vtest.avi --frames 40
