#!/usr/bin/env bash
# Builds the project with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs the whole test suite through CTest, then the threaded tests under
# ThreadSanitizer (tools/tsan.sh). Sets the machine up first. Arguments go to
# CTest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# --require-gpu (CI): a GPU test that finds no Vulkan device fails instead of skipping.
if [ "${1:-}" = "--require-gpu" ]; then export QORVANE_REQUIRE_GPU=1; shift; fi
bash "$root/tools/setup.sh"

build="$root/build/asan"
# CMakeLists.txt finds SDL3 at the set-up prefix ($QORVANE_SDL3_PREFIX or /opt/qorvane-deps/sdl3) itself.
# Line tables only (-g1): the sanitizers' reports still name file and line,
# and the build takes about a third less time than with full debug info.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQORVANE_SANITIZE=ON \
      -DQORVANE_TESTS=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" >/dev/null
cmake --build "$build" -j "$(nproc)"

# Headless: no display, silent audio. The sanitizers stop at the first report.
export SDL_VIDEO_DRIVER=offscreen SDL_AUDIO_DRIVER=dummy
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0:halt_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
(cd "$build" && ctest --output-on-failure -j "$(nproc)" "$@")

# A lock dropped on a path that two threads take passes the suite above
# unnoticed; ThreadSanitizer reports it.
bash "$root/tools/tsan.sh"
