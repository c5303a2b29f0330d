#!/usr/bin/env bash
# Builds the asset loaders' fuzz targets with AddressSanitizer and
# UndefinedBehaviorSanitizer (build/fuzz) and runs each for a bounded time:
#   tools/fuzz_assets.sh [SECONDS_PER_TARGET]   (default 60)
# Run by hand, not by CI. A finding stops the script with the sanitizer's report.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
build="$root/build/fuzz"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQORVANE_SANITIZE=ON -DQORVANE_TESTS=OFF \
      -DQORVANE_FUZZ=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" >/dev/null
targets=(sprite_asset effect_asset shot_asset model_asset army_asset rom_asset)
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/qorvane_fuzz_}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:halt_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
for target in "${targets[@]}"; do
    "$build/tests/fuzz/qorvane_fuzz_$target" -max_total_time="$seconds"
done
