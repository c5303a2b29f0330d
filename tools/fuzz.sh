#!/usr/bin/env bash
# Builds every libFuzzer target with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer (-DQORVANE_FUZZ=ON, in build/fuzz) and runs each
# target, or the ones named, for a bounded time:
#   tools/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]     (default 60 s, every target)
#   tools/fuzz.sh --list                               (the targets' names)
# The build uses QORVANE_FUZZ_JOBS parallel jobs (default: half the cores),
# since the machine is usually shared with other builds.
# Each target starts from seeds made with the project's own writers and keeps
# its corpus in build/fuzz/corpus/<target>/; findings (crash-*, leak-*,
# timeout-*) and the run's log land in build/fuzz/findings/<target>/. The
# script goes on after a finding and ends with status 1 when there was one.
# Run by hand, not by CI.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/fuzz"

list_only=0
seconds=60
if [ "${1:-}" = "--list" ]; then
    list_only=1
    shift
elif [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+$ ]]; then
    seconds="$1"
    shift
fi
wanted=("$@")

command -v clang++ >/dev/null 2>&1 || { echo "fuzz: clang is needed (apt-get install clang)" >&2; exit 2; }
bash "$root/tools/setup.sh"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQORVANE_SANITIZE=ON \
    -DQORVANE_FUZZ=ON -DQORVANE_TESTS=OFF -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" >/dev/null

# fuzz_targets.txt: one line per target, tab-separated: name, program,
# libFuzzer options of its own, seed command (@SEEDS@ names the seed folder).
manifest="$build/fuzz_targets.txt"
declare -A program options seeder
names=()
while IFS=$'\t' read -r name binary flags seed; do
    [ -n "$name" ] || continue
    names+=("$name")
    program[$name]="$binary"
    options[$name]="$flags"
    seeder[$name]="$seed"
done <"$manifest"

if [ "$list_only" -eq 1 ]; then
    printf '%s\n' "${names[@]}"
    exit 0
fi
if [ ${#wanted[@]} -eq 0 ]; then
    wanted=("${names[@]}")
fi
for name in "${wanted[@]}"; do
    [ -n "${program[$name]+set}" ] || { echo "fuzz: no target named $name (tools/fuzz.sh --list)" >&2; exit 2; }
done

jobs="${QORVANE_FUZZ_JOBS:-$(( $(nproc) / 2 ))}"
[[ "$jobs" =~ ^[0-9]+$ ]] || { echo "fuzz: QORVANE_FUZZ_JOBS must be a number, not $jobs" >&2; exit 2; }
[ "$jobs" -ge 1 ] || jobs=1
cmake --build "$build" -j "$jobs" --target "${wanted[@]}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
for name in "${wanted[@]}"; do
    seeds="$build/seeds/$name"
    corpus="$build/corpus/$name"
    findings="$build/findings/$name"
    rm -rf "$seeds"
    mkdir -p "$seeds" "$corpus" "$findings"
    if [ -n "${seeder[$name]}" ]; then
        read -r -a command <<<"${seeder[$name]//@SEEDS@/$seeds}"
        "${command[@]}"
    fi
    read -r -a flags <<<"${options[$name]}"
    echo "fuzz: $name for ${seconds}s"
    # The targets that write their own seeds find the folder in
    # QORVANE_FUZZ_SEEDS (they write before libFuzzer reads it); the run's
    # current folder is the findings folder.
    if ! (cd "$findings" && QORVANE_FUZZ_SEEDS="$seeds" "${program[$name]}" -max_total_time="$seconds" \
            -timeout=20 -rss_limit_mb=2048 -max_len=65536 "${flags[@]}" -artifact_prefix="$findings/" \
            -print_final_stats=1 "$corpus" "$seeds" >"$findings/log.txt" 2>&1); then
        echo "fuzz: $name FAILED, see $findings/log.txt"
        grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$findings/log.txt" | head -n 3 | sed "s/^/fuzz: $name: /"
        status=1
    else
        grep -E '^stat::number_of_executed_units|^#[0-9]+ +DONE' "$findings/log.txt" | sed "s/^/fuzz: $name: /"
    fi
done
exit $status
