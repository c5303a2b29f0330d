#!/usr/bin/env bash
# Lists every warning of the whole code base, tests and benchmarks included,
# in the builds named (default: release asan):
#   release   Release with the tests and the benchmarks (tools/run.sh's flags)
#   asan      tools/test.sh's build (Debug -O1 with the sanitizers)
#   tsan      tools/tsan.sh's build (Debug -O1 with ThreadSanitizer)
# Each build compiles every object anew in build/warnings/<name> (it links
# nothing) with QORVANE_WERROR=OFF, so that one warning does not hide the
# rest; the compiler cache replays the warnings of what it has seen, so a
# second run takes a few minutes (the first compiles everything: the folder
# lies one level deeper than build/asan, so the cache keys differ from a
# normal build's). Prints each warning once,
# with its place, and ends with status 1 when there is one.
# QORVANE_WARNINGS_JOBS sets the parallel jobs (default: half the cores).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=(release asan)
jobs="${QORVANE_WARNINGS_JOBS:-$(( $(nproc) / 2 ))}"
[[ "$jobs" =~ ^[0-9]+$ ]] && [ "$jobs" -ge 1 ] || jobs=1
bash "$root/tools/setup.sh"

status=0
for name in "${builds[@]}"; do
    case "$name" in
        release) flags=(-DCMAKE_BUILD_TYPE=Release -DQORVANE_TESTS=ON -DQORVANE_BENCH=ON) ;;
        asan) flags=(-DCMAKE_BUILD_TYPE=Debug -DQORVANE_SANITIZE=ON -DQORVANE_TESTS=ON "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1") ;;
        tsan) flags=(-DCMAKE_BUILD_TYPE=Debug -DQORVANE_TSAN=ON -DQORVANE_TESTS=ON "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1") ;;
        *) echo "warnings: no build named $name (release, asan, tsan)" >&2; exit 2 ;;
    esac
    build="$root/build/warnings/$name"
    cmake -S "$root" -B "$build" -G Ninja -DQORVANE_WERROR=OFF "${flags[@]}" >/dev/null
    cmake --build "$build" --target clean >/dev/null
    mapfile -t objects < <(ninja -C "$build" -t targets all | sed -n 's/^\(.*\.o\): .*/\1/p')
    log="$build/warnings.log"
    ninja -C "$build" -j "$jobs" -k 0 "${objects[@]}" >"$log" 2>&1 || { echo "warnings: $name: the build failed, see $log"; status=1; }
    # The place of each warning as the compiler names it (paths relative to
    # the build folder).
    found="$(grep -E '^[^ ].*: warning: ' "$log" | sed 's|^\(\.\./\)*||' | sort -u || true)"
    if [ -n "$found" ]; then
        printf '%s\n' "$found" | sed "s/^/warnings: $name: /"
        echo "warnings: $name: $(printf '%s\n' "$found" | wc -l) warnings, in context in $log"
        status=1
    else
        echo "warnings: $name: none"
    fi
done
exit $status
