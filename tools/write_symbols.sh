#!/bin/sh
# Writes the symbol file that crash and hang reports read to name the
# program's functions:  write_symbols.sh PROGRAM OUTPUT
# The first line gives the image base (the lowest load address) as the symbol
# "__ImageBase" of type A; the linker's symbol list follows in address order,
# one "ADDRESS TYPE NAME" line per symbol, names demangled.
set -eu
program="$1"
output="$2"
base="$(readelf -lW "$program" | awk '$1 == "LOAD" { sub(/^0x/, "", $3); print $3; exit }')"
[ -n "$base" ] || { echo "write_symbols.sh: $program has no load segment" >&2; exit 1; }
{
    printf '%s A __ImageBase\n' "$base"
    nm -C -n --defined-only "$program"
} > "$output.tmp"
mv "$output.tmp" "$output"
