#!/usr/bin/env bash
# Contact sheets of Pyrella's flames before and after a change, side by side: the built-in
# performer, the performer in moving clothes (folds that travel up the body and a check that
# slides sideways, drawn inside its key: thin features moving inside the body), and through Qor
# Key Megamind.avi (faces near the camera) and vtest.avi (a wide shot of people walking). REF is
# a commit whose Pyrella is the "before"; the tree's own build is the "after". Sheets go to
# out/flame-sheets/ (NAME-before-after.png, and each render's frames); with --docs they are also
# copied into docs/images/flames-NAME.png. About a minute and a half on two cores once both
# builds exist (../shared/tools/same-pixels REF makes REF's).
# Usage: scripts/flame-sheets.sh REF [--docs]
set -euo pipefail
cd "$(dirname "$0")/.."
ref=${1:?usage: scripts/flame-sheets.sh REF [--docs]}
docs=${2:-}

bash scripts/setup-debian.sh opencv-doc python3-numpy python3-pil
flock /tmp/qor-build.lock cmake --preset linux-release > /dev/null
flock /tmp/qor-build.lock cmake --build --preset linux-release --target QorKey QorPyrella qor-host

# REF's Pyrella: from same-pixels' build when there is one, else built here the same way.
commit=$(git rev-parse --short "$ref")
refdir=${SAME_PIXELS_DIR:-/tmp/same-pixels}/build-$commit
if [ ! -f "$refdir/QorPyrella.so" ]; then
    src=${SAME_PIXELS_DIR:-/tmp/same-pixels}/src-$commit
    rm -rf "$src"
    git clone -q . "$src"
    git -C "$src" checkout -q "$commit"
    flock /tmp/qor-build.lock cmake -S "$src" -B "$refdir" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
    flock /tmp/qor-build.lock cmake --build "$refdir" -j2 --target QorPyrella > /dev/null
fi

out=out/flame-sheets
host=build/release/qor-host
key=build/release/QorKey.so
film=/usr/share/doc/opencv-doc/examples/data/Megamind.avi
walkers=/usr/share/doc/opencv-doc/examples/data/vtest.avi
rm -rf "$out"
mkdir -p "$out"
export FX_DEMO_CLOCK=1
# render ARGS...: qor-host render, quiet unless it fails.
render() { "$host" render "$@" > /dev/null 2> "$out/render.err" || { cat "$out/render.err" >&2; exit 1; }; }

# The performer's own frames with their key (Mix 0 gives the input back), then its clothes.
render build/release/QorPyrella.so --param Mix=0 --size 640x360 --frames 48 --out "$out/performer-keyed/"
/usr/bin/python3 - "$out/performer-keyed" "$out/clothes-keyed" <<'PY'
import os, sys
import numpy as np
from PIL import Image
src, dst = sys.argv[1], sys.argv[2]
os.makedirs(dst, exist_ok=True)
for i, name in enumerate(sorted(f for f in os.listdir(src) if f.startswith("frame_"))):
    a = np.asarray(Image.open(os.path.join(src, name)).convert("RGBA")).astype(np.float32) / 255
    y, x = np.mgrid[0:a.shape[0], 0:a.shape[1]].astype(np.float32)
    folds = 0.5 + 0.5 * np.sin(2 * np.pi * (y / 11.0 + i * 0.23))
    check = 0.5 + 0.5 * np.sign(np.sin(2 * np.pi * (x / 23.0 - i * 0.17)) * np.sin(2 * np.pi * y / 23.0))
    cloth = 0.35 + 0.65 * np.maximum(folds ** 4, 0.6 * check)
    rgb = np.clip(0.5 * a[..., :3] + 0.5 * cloth[..., None] * np.array([0.9, 0.8, 0.7]), 0, 1)
    Image.fromarray((np.dstack([rgb, a[..., 3]]) * 255 + 0.5).astype(np.uint8), "RGBA").save(os.path.join(dst, name))
PY

for side in before after; do
    lib=build/release/QorPyrella.so
    [ "$side" = before ] && lib=$refdir/QorPyrella.so
    render "$lib" --size 640x360 --frames 48 --out "$out/performer-$side/"
    render "$lib" --input "$out/clothes-keyed" --frames 48 --out "$out/clothes-$side/"
    render "$key" "$lib" --input "$film" --start 4 --duration 6 --out "$out/megamind-$side/"
    render "$key" "$lib" --input "$walkers" --frames 80 --out "$out/walkers-$side/"
done

/usr/bin/python3 - "$out" "$commit" <<'PY'
import sys
from PIL import Image, ImageDraw
out, commit = sys.argv[1], sys.argv[2]
for name in ("performer", "clothes", "megamind", "walkers"):
    a = Image.open(f"{out}/{name}-before/contact_sheet.png").convert("RGB")
    b = Image.open(f"{out}/{name}-after/contact_sheet.png").convert("RGB")
    w, h = a.size
    sheet = Image.new("RGB", (2 * w + 8, h + 24), (255, 255, 255))
    sheet.paste(a, (0, 24))
    sheet.paste(b, (w + 8, 24))
    d = ImageDraw.Draw(sheet)
    d.text((6, 6), f"before ({commit})", fill=(0, 0, 0))
    d.text((w + 14, 6), "after", fill=(0, 0, 0))
    sheet.save(f"{out}/{name}-before-after.png")
    print(f"{out}/{name}-before-after.png")
PY

if [ "$docs" = --docs ]; then
    mkdir -p docs/images
    for name in performer clothes megamind walkers; do
        /usr/bin/python3 -c 'import sys; from PIL import Image; i = Image.open(sys.argv[1]); i.resize((1600, round(i.height * 1600 / i.width)), Image.LANCZOS).save(sys.argv[2], optimize=True)' \
            "$out/$name-before-after.png" "docs/images/flames-$name.png"
    done
fi
