#!/usr/bin/env bash
# Builds and runs the whole test suite: once in release, once under AddressSanitizer and
# UndefinedBehaviorSanitizer. Usage: scripts/test.sh [--quick] (release only)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-debian.sh
jobs=$(nproc 2>/dev/null || echo 2)

# Repeatable timings and no stale cache between runs.
export MESA_SHADER_CACHE_DISABLE=true

presets=(linux-release)
[ "${1:-}" = "--quick" ] || presets+=(linux-asan)

for preset in "${presets[@]}"; do
    echo "== $preset"
    # Qor Key and qor-live are part of the suite: a model that cannot be brought in, or a
    # missing package of qor-live, fails the run.
    cmake --preset "$preset" -DQOR_REQUIRE_KEY=ON -DQOR_REQUIRE_LIVE=ON > /dev/null
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
done
