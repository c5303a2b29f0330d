#!/usr/bin/env bash
# Builds the asset loaders' fuzz targets with clang (libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer) in build/fuzz and runs
# each for a bounded time on its corpus in build/fuzz/<target>-corpus, seeded
# with well-formed files from the fixture writers:
#   tools/fuzz_assets.sh [SECONDS_PER_TARGET] [extra libFuzzer options]   (default 60)
# Run by hand, not by CI. A finding stops the script with the sanitizer's report.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/tools/setup.sh"
seconds="${1:-60}"
shift || true

build="$root/build/fuzz"
export CMAKE_PREFIX_PATH="${QORVANE_SDL3_PREFIX:-/opt/qorvane-deps/sdl3}${CMAKE_PREFIX_PATH:+:$CMAKE_PREFIX_PATH}"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQORVANE_SANITIZE=ON \
      -DQORVANE_FUZZ=ON -DQORVANE_TESTS=OFF -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" >/dev/null
targets=(sprite_asset effect_asset shot_asset model_asset army_asset rom_asset)
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/qorvane_fuzz_}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:halt_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$build"
for target in "${targets[@]}"; do
    corpus="$build/$target-corpus"
    mkdir -p "$corpus"
    echo "fuzz: $target for ${seconds}s"
    log="$build/$target.log"
    status=0
    QORVANE_FUZZ_SEEDS="$corpus" "$build/tests/fuzz/qorvane_fuzz_$target" -max_total_time="$seconds" \
        -max_len=65536 -rss_limit_mb=4096 "$@" "$corpus" >"$log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        tail -n 80 "$log"
        echo "fuzz: $target found a fault (log: $log)"
        exit "$status"
    fi
    grep -E '^Done ' "$log" || true
done
