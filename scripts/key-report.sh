#!/usr/bin/env bash
# Qor Key's footage report (docs/qor-key-report.md): measures the person matte with key_report
# (the built-in performer over pictures, posed and at five sizes from 72 px tall to the frame's
# height, the walkers of vtest.avi (with the defaults and with four people followed), the film scene of Megamind.avi, and the matte's flicker on
# both clips), then renders both clips through Qor Key showing its matte and through Qor Key
# then Pyrella. Everything goes to out/key-report/ (figures.txt, the videos, their contact sheets,
# pictures of truth against matte); the contact sheets and three of those pictures are copied into
# docs/images/. The clips and pictures come with Debian's opencv-doc. About eight minutes on two
# cores.
# Usage: scripts/key-report.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-debian.sh opencv-doc
data=/usr/share/doc/opencv-doc/examples/data
# The configure and build wait for others building in the same tree, the long runs below for timed
# runs, by these locks.
flock /tmp/qor-build.lock cmake --preset linux-release > /dev/null
flock /tmp/qor-build.lock cmake --build --preset linux-release --target QorKey QorPyrella qor-host key_report

out=out/key-report
mkdir -p "$out/masks" docs/images
report=build/release/bench/key_report
host=build/release/qor-host
key=build/release/QorKey.so
pyrella=build/release/QorPyrella.so

backgrounds=()
for name in building home leuvenA aero1 board fruits baboon starry_night; do
    backgrounds+=("$data/$name.jpg")
done
flock /tmp/qor-bench.lock "$report" --backgrounds "${backgrounds[@]}" --walkers "$data/vtest.avi" \
    --film "$data/Megamind.avi" --sizes --flicker --masks "$out/masks" | tee "$out/figures.txt"
# The walkers again with four people followed at once, as a show of a crowd would set it.
flock /tmp/qor-bench.lock "$report" --walkers "$data/vtest.avi" --only walkers --param People=4 |
    tee "$out/figures-people4.txt"

# render NAME QOR-HOST-ARGUMENTS...: into $out/NAME.mp4, its contact sheet into docs/images.
render() {
    local name=$1
    shift
    flock /tmp/qor-bench.lock "$host" render "$@" --out "$out/$name.mp4"
    cp "$out/$name.mp4.contact.png" "docs/images/key-$name.png"
}
# Ten seconds of the walkers, when many are about, and the whole film scene (four shots).
walkers=(--input "$data/vtest.avi" --start 60 --duration 10)
film=(--input "$data/Megamind.avi")
render walkers-matte "$key" "${walkers[@]}" --param Show=Matte
render walkers-pyrella "$key" "$pyrella" "${walkers[@]}"
render film-matte "$key" "${film[@]}" --param Show=Matte
render film-pyrella "$key" "$pyrella" "${film[@]}"

# Truth against matte, scaled down for the docs.
"$report" --shrink "$out/masks/walkers_0700.png" docs/images/key-walkers-truth.png 640
"$report" --shrink "$out/masks/performer_1280x720_baboon.png" docs/images/key-performer-baboon.png 480
"$report" --shrink "$out/masks/performer_1280x720_home.png" docs/images/key-performer-home.png 480
"$report" --shrink "$out/masks/sizes_72_leuvenA.png" docs/images/key-sizes-72.png 640
"$report" --shrink "$out/masks/sizes_180_home.png" docs/images/key-sizes-home-180.png 480
ls -l docs/images/key-*.png
