#!/usr/bin/env bash
# Builds the .sam decoder's fuzz target with clang (libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer) in build/fuzz and runs it on the corpus in
# build/fuzz/sample-corpus, seeded with valid files from the fixture writer.
#   tools/fuzz_sample.sh [SECONDS] [extra libFuzzer options]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/tools/setup.sh"
seconds="${1:-60}"
shift || true

build="$root/build/fuzz"
export CMAKE_PREFIX_PATH="${QORVANE_SDL3_PREFIX:-/opt/qorvane-deps/sdl3}${CMAKE_PREFIX_PATH:+:$CMAKE_PREFIX_PATH}"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQORVANE_SANITIZE=ON \
      -DQORVANE_FUZZ=ON -DQORVANE_TESTS=OFF -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" >/dev/null
cmake --build "$build" -j "$(nproc)" --target qorvane_sample_fuzz

corpus="$build/sample-corpus"
mkdir -p "$corpus"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:halt_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$build"
QORVANE_FUZZ_SEEDS="$corpus" "$build/tests/audio/fuzz/qorvane_sample_fuzz" -max_total_time="$seconds" \
    -max_len=8192 "$@" "$corpus"
