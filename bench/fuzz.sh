#!/usr/bin/env bash
# Builds the codec's fuzz targets with clang's libFuzzer under AddressSanitizer
# and UndefinedBehaviorSanitizer and runs each for a bounded time:
#   bench/fuzz.sh [SECONDS_PER_TARGET]   (default 60)
# Run by hand, not by CI. Seeds are packed forms written by the project's own
# encoder; findings stay in build/fuzz/<target>/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
out="$root/build/fuzz"
mkdir -p "$out"
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$root")

# Seeds: method-0 and method-2 packed forms from the project's encoder.
seed_tool="$out/make-seeds"
clang++ -std=c++20 -O1 -I"$root" -o "$seed_tool" "$root/bench/fuzz/make_seeds.cpp" "$root/data/pckcodec.cpp" \
        "$root/bench/fuzz/codec_stubs.cpp"

for target in decode_huffman_rle decode_stored decode_field_grid; do
    mkdir -p "$out/bin"
    binary="$out/bin/$target"
    clang++ "${flags[@]}" -o "$binary" "$root/bench/fuzz/$target.cpp" "$root/data/pckcodec.cpp" \
            "$root/bench/fuzz/codec_stubs.cpp"
    corpus="$out/$target/corpus"
    mkdir -p "$corpus"
    "$seed_tool" "$target" "$corpus"
    echo "fuzz: $target for ${seconds}s"
    (cd "$out/$target" && "$binary" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
        -print_final_stats=1 "$corpus" 2>&1 | grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE|==[0-9]+==ERROR|SUMMARY)' || true)
done
