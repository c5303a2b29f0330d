#!/usr/bin/env bash
# Builds an optimised program and starts it on GAME_DIR (by default on the
# sample game directory that tools/ generates). Sets the machine up first.
#
# The program looks for its data, settings and log in its own folder, so it is
# started through a link named "qorvane" placed in the game directory.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/tools/setup.sh"

build="$root/build/release"
export CMAKE_PREFIX_PATH="${QORVANE_SDL3_PREFIX:-/opt/qorvane-deps/sdl3}${CMAKE_PREFIX_PATH:+:$CMAKE_PREFIX_PATH}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQORVANE_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

# A game directory the user names gets the program link and nothing else;
# the sample files are written only into the default sample directory.
if [ $# -ge 1 ]; then
    game_dir="$(cd "$1" && pwd)"
    shift
    "$build/tools/qorvane-sample-data" --link "$game_dir" "$build/app/qorvane"
else
    game_dir="$build/sample-game"
    "$build/tools/qorvane-sample-data" "$game_dir" "$build/app/qorvane"
fi
# Relative engine paths resolve against the current directory, as when the
# program is started from its own folder.
cd "$game_dir"
exec "$game_dir/qorvane" "$@"
