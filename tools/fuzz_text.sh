#!/usr/bin/env bash
# Builds the STR text page parser's fuzz target with clang (libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer) in build/fuzz and runs it
# for a bounded time on the corpus in build/fuzz/text-corpus, seeded with the
# sample game's pages from the fixture writer. Findings land in
# build/fuzz/text-findings/. Not part of the test suite.
#   tools/fuzz_text.sh [SECONDS] [extra libFuzzer options]     (default 60 s)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/tools/setup.sh"
seconds="${1:-60}"
shift || true

build="$root/build/fuzz"
export CMAKE_PREFIX_PATH="${QORVANE_SDL3_PREFIX:-/opt/qorvane-deps/sdl3}${CMAKE_PREFIX_PATH:+:$CMAKE_PREFIX_PATH}"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQORVANE_SANITIZE=ON \
      -DQORVANE_FUZZ=ON -DQORVANE_TESTS=OFF -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" >/dev/null
cmake --build "$build" -j "$(nproc)" --target qorvane_text_page_fuzz

corpus="$build/text-corpus"
findings="$build/text-findings"
mkdir -p "$corpus" "$findings"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:halt_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
QORVANE_FUZZ_SEEDS="$corpus" "$build/tests/data/fuzz/qorvane_text_page_fuzz" -max_total_time="$seconds" \
    -timeout=10 -max_len=65536 -artifact_prefix="$findings/" "$@" "$corpus"
