#!/bin/sh
# The ladder of libraries at compile time: no file of a library includes a
# header of a library above it, slot headers aside. Run as
#   sh include_check.sh ROOT LIBRARY...
# with the libraries' folders lowest first (QORVANE_LADDER). Fails with one
# line per offending include, with the chain of includes that reaches it.
#
# A slot header is a header that holds only the shapes through which a lower
# layer meets a higher one: the layouts of records and tables that the lower
# layer reads or fills (plain structs with their static_asserts), enums,
# constants, type aliases (the function-pointer types of slots and hooks)
# and inline accessors of those records; no function to link and no
# variable. Including one takes nothing of its layer's code or data, so a
# lower layer may include it; the calls it makes go through slots and tables
# that the program's wiring fills. It says so in a line of its opening
# comment that starts with "// Slot header". This check holds a marked header
# to that: no `extern`, no function declared without a body. What a slot
# header includes is checked as if the lower layer included it.
set -u
if [ $# -lt 2 ]; then
    echo "usage: sh include_check.sh ROOT LIBRARY..." >&2
    exit 2
fi
root=$1
shift
cd "$root" || exit 2
work=$(mktemp -d "${TMPDIR:-/tmp}/qorvane_includes.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
trap 'exit 2' HUP INT TERM

: >"$work/files"
for library in "$@"; do
    if [ ! -d "$library" ]; then
        echo "include check: no folder $library under $root" >&2
        exit 2
    fi
    find "$library" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.inc' \) >>"$work/files"
done
if [ ! -s "$work/files" ]; then
    echo "include check: no source under the libraries' folders" >&2
    exit 2
fi
sort -o "$work/files" "$work/files"

# "FILE INCLUDED" for every quoted include, and the marked slot headers.
tr '\n' '\0' <"$work/files" | xargs -0 grep -H '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' /dev/null |
    sed -n 's/^\([^:]*\):[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1 \2/p' >"$work/includes"
grep '\.h$' "$work/files" | tr '\n' '\0' | xargs -0 awk 'FNR <= 40 && /^\/\/ Slot header/ { print FILENAME; nextfile }' /dev/null |
    sort -u >"$work/slots"

# A slot header's body: no extern, and no function declared without a body
# at namespace scope (a line at column 0 that ends a parameter list with ";").
: >"$work/bodies"
while IFS= read -r file; do
    awk -v file="$file" '
        /^[[:space:]]*\/\// { next }
        /^[[:space:]]*extern[[:space:]]/ { print file ":" FNR ": declares a variable of its layer: " $0; next }
        /^[A-Za-z_]/ && !/^(struct|enum|union|using|typedef|static_assert|inline|constexpr|template|namespace|class|#)/ && /\)[[:space:]]*(const)?[[:space:]]*;[[:space:]]*$/ {
            print file ":" FNR ": declares a function of its layer: " $0
        }
    ' "$file" >>"$work/bodies"
done <"$work/slots"

layers=$*
awk -v layers="$layers" -v slotsfile="$work/slots" '
    BEGIN {
        n = split(layers, list, " ")
        for (i = 1; i <= n; i++) index_of[list[i]] = i
        while ((getline line < slotsfile) > 0) slot[line] = 1
    }
    {
        file = $1; included = $2
        if (included !~ /\//) {          # same folder
            dir = file; sub(/\/[^\/]*$/, "", dir)
            included = dir "/" included
        }
        includes[file] = includes[file] " " included
        files[file] = 1
    }
    function layer_of(path,    top) {
        top = path; sub(/\/.*$/, "", top)
        return (top in index_of) ? index_of[top] : 0
    }
    # The includes of `file` (reached from a file of layer `level` through
    # `chain`) that lie above that layer.
    function visit(file, level, chain, origin,    n, i, parts, included, at) {
        n = split(includes[file], parts, " ")
        for (i = 1; i <= n; i++) {
            included = parts[i]
            at = layer_of(included)
            if (at <= level) continue
            if (!(included in slot)) {
                print origin ": includes " included ", a header of " list[at] ", above " list[level] \
                      (chain == "" ? "" : " (through " chain ")")
                continue
            }
            if ((level SUBSEP included) in seen) continue
            seen[level SUBSEP included] = 1
            visit(included, level, chain == "" ? included : chain " -> " included, origin)
        }
    }
    END {
        for (file in files) {
            level = layer_of(file)
            if (level == 0) continue
            delete seen
            visit(file, level, "", file)
        }
    }
' "$work/includes" | sort >"$work/found"

status=0
if [ -s "$work/bodies" ]; then
    status=1
    echo "A header marked as a slot header holds more than shapes (a slot header declares no function and no variable):"
    sed 's/^/  /' "$work/bodies"
fi
if [ -s "$work/found" ]; then
    status=1
    echo "A library includes a header of a library above it (move the code to the layer it belongs to, or meet"
    echo "the higher layer through a slot header and a slot the program's wiring fills):"
    sed 's/^/  /' "$work/found"
fi
if [ "$status" -eq 0 ]; then
    echo "include check: $(wc -l <"$work/files") files of $# libraries; $(wc -l <"$work/slots") slot headers; no include above its layer"
fi
exit $status
