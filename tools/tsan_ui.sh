#!/usr/bin/env bash
# Builds the UI tests with ThreadSanitizer in build/tsan and runs them: the
# UI tick counter is raised on a timer thread (and by SDL's timer thread in
# the end-to-end test) while the main thread takes the ticks. Extra arguments
# go to the test binary (for example --gtest_filter='*Tick*').
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/tools/setup.sh"

build="$root/build/tsan"
export CMAKE_PREFIX_PATH="${QORVANE_SDL3_PREFIX:-/opt/qorvane-deps/sdl3}${CMAKE_PREFIX_PATH:+:$CMAKE_PREFIX_PATH}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQORVANE_TSAN=ON \
      -DQORVANE_TESTS=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" >/dev/null
cmake --build "$build" -j "$(nproc)" --target qorvane_ui_tests

export SDL_VIDEO_DRIVER=offscreen SDL_AUDIO_DRIVER=dummy
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
"$build/tests/ui/qorvane_ui_tests" "$@"
