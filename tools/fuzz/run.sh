#!/usr/bin/env bash
# Builds the format library's libFuzzer targets with clang, AddressSanitizer
# and UndefinedBehaviorSanitizer, writes their seed corpora with the
# project's own writers, and runs each target for a bounded time.
#   tools/fuzz/run.sh [SECONDS_PER_TARGET] [TARGET...]     (default 60 s, all)
# Findings (crash-*, leak-*, timeout-*) land in build/fuzz-formats/findings/<target>/.
# Not part of the test suite.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
seconds="${1:-60}"
shift || true
all=(map_project_fuzz pck_archive_fuzz str_resource_fuzz tga_fuzz gfx_fuzz pal_fuzz utf_fuzz)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")

bash "$root/tools/setup.sh"
build="$root/build/fuzz-formats"
export CMAKE_PREFIX_PATH="${QORVANE_SDL3_PREFIX:-/opt/qorvane-deps/sdl3}${CMAKE_PREFIX_PATH:+:$CMAKE_PREFIX_PATH}"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQORVANE_SANITIZE=ON \
    -DQORVANE_FUZZ=ON -DQORVANE_TESTS=OFF -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_seeds "${targets[@]}"

rm -rf "$build/seeds"
"$build/tools/fuzz/fuzz_seeds" "$build/seeds"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
for target in "${targets[@]}"; do
    name="${target%_fuzz}"
    corpus="$build/corpus/$name"
    findings="$build/findings/$name"
    mkdir -p "$corpus" "$findings"
    echo "fuzz: $target for ${seconds}s"
    if ! "$build/tools/fuzz/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 -max_len=65536 \
            -artifact_prefix="$findings/" -print_final_stats=1 "$corpus" "$build/seeds/$name" \
            >"$findings/log.txt" 2>&1; then
        echo "fuzz: $target FAILED, see $findings/log.txt"
        status=1
    else
        grep -E 'stat::number_of_executed_units|cov:' "$findings/log.txt" | tail -n 2 | sed "s/^/fuzz: $target: /"
    fi
done
exit $status
