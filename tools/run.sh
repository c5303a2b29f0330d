#!/usr/bin/env bash
# Builds an optimised program and starts it on GAME_DIR (by default on the
# sample game directory that tools/ generates). Sets the machine up first.
#
# The program looks for its data, settings and log in its own folder, so it is
# started through a link named "qorvane" placed in the game directory. A game
# directory given on the command line gets that link and nothing else. The
# arguments after it (or all of them, when the first is an option such as
# -KARTE=sample) go to the program.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/tools/setup.sh"

build="$root/build/release"
# CMakeLists.txt finds SDL3 at the set-up prefix ($QORVANE_SDL3_PREFIX or /opt/qorvane-deps/sdl3) itself.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQORVANE_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

program="$build/app/qorvane"
if [ $# -ge 1 ] && [ "${1#-}" = "$1" ]; then
    # A game directory the user names is left as it is: only the link to the
    # program is placed there (an old link replaced), never a file replaced.
    game_dir="$(cd "$1" && pwd)"
    shift
    link="$game_dir/qorvane"
    if [ -e "$link" ] && [ ! -L "$link" ]; then
        echo "run.sh: $link exists and is not a link; move it away to run the game there" >&2
        exit 1
    fi
    ln -sfn "$program" "$link"
else
    game_dir="$build/sample-game"
    "$build/tools/qorvane-sample-data" "$game_dir" "$program"
fi
# Relative engine paths resolve against the current directory, as when the
# program is started from its own folder.
cd "$game_dir"
exec "$game_dir/qorvane" "$@"
