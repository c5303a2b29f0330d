#!/usr/bin/env bash
# Builds the audio, network, UI and session tests with ThreadSanitizer in
# build/tsan and runs the ones that use threads: the audio stress tests mix on
# SDL's audio thread (dummy driver) and on a test thread while the main thread
# loads, plays and releases samples; the network transport is sent on by a
# thread while the main thread closes and reopens it, and packets are sent
# from two threads at once; the UI tick counter is
# raised on a timer thread (and by SDL's timer thread in the end-to-end test)
# while the main thread takes the ticks; a writer thread files into the UI
# mailbox ring at full speed while the main thread takes and scans; a host
# withdraws and frees transfer offers while its mailbox timer serves chunk
# requests on another thread; the simulation's pulse counter is raised by a timer thread while the main thread
# steps; the frontend's step countdown and animation clock run on SDL's timer
# thread while the main thread takes network steps and flies the menu camera;
# the in-game alert list takes inserts at full speed while the movie timer
# shifts it on another thread; a streamed movie is refilled by its thread
# while the main thread decodes, compacts, rewinds and closes it; the screen's
# bands of one packet list are drawn by the worker pool's threads, and a
# grid's cells transformed and shaded by them.
# Extra arguments go to the audio and UI test binaries (for example
# --gtest_filter='*Stress*').
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/tools/setup.sh"

build="$root/build/tsan"
export CMAKE_PREFIX_PATH="${QORVANE_SDL3_PREFIX:-/opt/qorvane-deps/sdl3}${CMAKE_PREFIX_PATH:+:$CMAKE_PREFIX_PATH}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQORVANE_TSAN=ON \
      -DQORVANE_TESTS=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" >/dev/null
cmake --build "$build" -j "$(nproc)" --target qorvane_audio_tests qorvane_net_tests qorvane_ui_tests \
      qorvane_session_tests qorvane_frontend_tests qorvane_ingame_tests qorvane_render_tests

export SDL_VIDEO_DRIVER=offscreen SDL_AUDIO_DRIVER=dummy
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
# Each binary has ten minutes: a hang fails the run instead of holding it.
run() { timeout --foreground 600 "$@"; }
run "$build/tests/audio/qorvane_audio_tests" "$@"
# The transport's threaded test alone. The tests that fork children are left
# out: under ThreadSanitizer the heap's fork handlers read as a lock-order
# inversion, and a forked child has threads again, so it cannot enter a user
# namespace.
run "$build/tests/net/qorvane_net_tests" --gtest_filter='TransportFixture.SendingWhileReopening*:PacketTest.TwoSendingThreads*:TransferMailbox.WithdrawnOffersAreNeverServed'
run "$build/tests/ui/qorvane_ui_tests" "$@"
run "$build/tests/session/qorvane_session_tests" --gtest_filter='TickTest.PulsesFromTheTimerThread'
run "$build/tests/frontend/qorvane_frontend_tests" --gtest_filter='FrontendTimerThread*'
run "$build/tests/ingame/qorvane_ingame_tests" --gtest_filter='MovieFixture.InsertsWhileTheTimerShifts*'
run "$build/tests/render/qorvane_render_tests" --gtest_filter='*MovieStreaming*:BandWalkTest.*:WorkerPoolTest.*:TerrainDrawTest.EveryPacket*'
