#!/usr/bin/env bash
# Builds the fuzz targets of the codec and the image files with clang's
# libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer and runs
# each for a bounded time:
#   bench/fuzz.sh [SECONDS_PER_TARGET]   (default 60)
# Run by hand, not by CI. Seeds are packed forms written by the project's own
# encoder and image files written by its fixture writers; findings stay in
# build/fuzz/<target>/.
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

# The image targets: the gfx check with what uses it, and the PCX decoder.
# Seeds are written by the test fixtures' image writers.
image_sources=("$root/data/image_assets.cpp" "$root/data/pcx.cpp" "$root/core/service_slots.cpp"
               "$root/bench/fuzz/image_stubs.cpp")
image_seed_tool="$out/make-image-seeds"
clang++ -std=c++20 -O1 -I"$root" -o "$image_seed_tool" "$root/bench/fuzz/make_image_seeds.cpp" \
        "$root/tests/fixtures/image_files.cpp" "$root/tests/fixtures/data_file.cpp"
for target in check_gfx decode_pcx; do
    mkdir -p "$out/bin"
    binary="$out/bin/$target"
    clang++ "${flags[@]}" -o "$binary" "$root/bench/fuzz/$target.cpp" "${image_sources[@]}"
    corpus="$out/$target/corpus"
    mkdir -p "$corpus"
    "$image_seed_tool" "$target" "$corpus"
    echo "fuzz: $target for ${seconds}s"
    (cd "$out/$target" && "$binary" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
        -print_final_stats=1 "$corpus" 2>&1 | grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE|==[0-9]+==ERROR|SUMMARY)' || true)
done
