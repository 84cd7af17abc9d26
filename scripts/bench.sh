#!/usr/bin/env bash
# Builds the release tree and runs the two benchmarks of fx_bench:
#   1. frame cost: the whole pipeline through plugMain, the main pass alone and a copy of the
#      input at 640x360, 1280x720 and 1920x1080, as medians and ratios;
#   2. debris: the whole pipeline at 1280x720 with each of the ten debris materials, as ratios
#      to Material None.
# Each takes a few minutes on two cores. Usage: scripts/bench.sh [LIB]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-debian.sh
cmake --preset linux-release > /dev/null
cmake --build --preset linux-release --target QorPyrella fx_bench

# First compiles as a fresh machine sees them, not from an earlier run's cache.
export MESA_SHADER_CACHE_DISABLE=true
./build/release/bench/fx_bench "$@"
echo
./build/release/bench/fx_bench --debris "$@"
