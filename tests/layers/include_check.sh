#!/bin/sh
# The ladder of libraries at compile time: no file of a library includes a
# header of a library above it, slot headers aside. Run as
#   sh include_check.sh [--include-paths FILE] ROOT LIBRARY...
# with the libraries' folders lowest first (QORVANE_LADDER). FILE (written by
# cmake/QorvaneLayers.cmake) holds a library's folder and a folder of its
# include path, tab-separated, one pair a line; without it, each library's
# include path is ROOT.
#
# Every #include, #include_next and #import line is resolved in the
# compiler's order of search, against the files of the libraries' folders: a
# name in quotes in the including file's folder first, then (and one in angle
# brackets, or of #include_next, only) in each folder of the include path of
# the library being compiled, with "." and ".." taken as they lead. A name
# that leads to no file of the libraries' folders (a system header, a
# generated one) is no matter of the ladder; an include of a macro's name,
# which the check cannot resolve, is a finding. A directive is read wherever
# its line stands, in a comment or under #if 0 too. Fails with one line per
# offending include, with the chain of includes that reaches it.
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
paths=""
if [ $# -ge 2 ] && [ "$1" = --include-paths ]; then
    paths=$2
    shift 2
fi
if [ $# -lt 2 ]; then
    echo "usage: sh include_check.sh [--include-paths FILE] ROOT LIBRARY..." >&2
    exit 2
fi
if [ -n "$paths" ] && [ ! -r "$paths" ]; then
    echo "include check: the include paths $paths are missing (configure the build first)" >&2
    exit 2
fi
case $paths in
    "" | /*) ;;
    *) paths=$(pwd)/$paths ;;
esac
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

# Each library's include path as folders under ROOT ("." is ROOT itself); a
# folder outside ROOT holds no file of the ladder.
: >"$work/paths"
if [ -n "$paths" ]; then
    awk -F '\t' -v logical="$(pwd)" -v physical="$(pwd -P)" '
        NF >= 2 && $2 != "" {
            dir = $2; sub(/\/+$/, "", dir)
            if (dir == logical || dir == physical) { print $1 "\t."; next }
            if (index(dir, logical "/") == 1) { print $1 "\t" substr(dir, length(logical) + 2); next }
            if (index(dir, physical "/") == 1) { print $1 "\t" substr(dir, length(physical) + 2); next }
        }
    ' "$paths" >"$work/paths"
else
    for library in "$@"; do
        printf '%s\t.\n' "$library" >>"$work/paths"
    done
fi

# "FILE<TAB>LINE<TAB>FORM<TAB>NAME" for every include: FORM is q (quotes), a
# (angle brackets), n (#include_next, found in the include path alone) or m
# (a macro's name). And the marked slot headers.
tr '\n' '\0' <"$work/files" | xargs -0 awk '
    /^[ \t]*#[ \t]*(include_next|include|import)([ \t"<]|$)/ {
        line = $0
        next_form = (line ~ /^[ \t]*#[ \t]*include_next/)
        sub(/^[ \t]*#[ \t]*(include_next|include|import)[ \t]*/, "", line)
        first = substr(line, 1, 1)
        if (first == "\"" && (end = index(substr(line, 2), "\""))) {
            form = next_form ? "n" : "q"; name = substr(line, 2, end - 1)
        } else if (first == "<" && (end = index(line, ">"))) {
            form = next_form ? "n" : "a"; name = substr(line, 2, end - 2)
        } else {
            form = "m"; name = line
            sub(/[ \t]*(\/\/.*|\/\*.*)?$/, "", name)
        }
        print FILENAME "\t" FNR "\t" form "\t" name
    }
' /dev/null >"$work/includes"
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
awk -F '\t' -v layers="$layers" -v slotsfile="$work/slots" -v filesfile="$work/files" -v pathsfile="$work/paths" \
    -v refused="$work/refused" -v logical="$(pwd)" -v physical="$(pwd -P)" '
    BEGIN {
        n = split(layers, list, " ")
        for (i = 1; i <= n; i++) index_of[list[i]] = i
        while ((getline line < slotsfile) > 0) slot[line] = 1
        while ((getline line < filesfile) > 0) exists[line] = 1
        while ((getline line < pathsfile) > 0) {
            split(line, f, "\t")
            path_list[f[1]] = path_list[f[1]] "\t" f[2]
        }
    }
    {
        file = $1
        if ($3 == "m") {
            print file ":" $2 ": includes " $4 ", which the check cannot resolve" > refused
            next
        }
        count = ++include_count[file]
        include_form[file, count] = $3
        include_name[file, count] = $4
        files[file] = 1
    }
    function layer_of(path,    top) {
        top = path; sub(/\/.*$/, "", top)
        return (top in index_of) ? index_of[top] : 0
    }
    # `path` with "." and ".." taken and doubled slashes dropped; "" when it
    # leads out of ROOT.
    function normal(path,    n, parts, i, out, depth, kept) {
        n = split(path, parts, "/")
        depth = 0
        for (i = 1; i <= n; i++) {
            if (parts[i] == "" || parts[i] == ".") continue
            if (parts[i] == "..") {
                if (depth == 0) return ""
                depth--
                continue
            }
            kept[++depth] = parts[i]
        }
        out = ""
        for (i = 1; i <= depth; i++) out = out (i > 1 ? "/" : "") kept[i]
        return out
    }
    # The file of the library folders that an include in `file` names,
    # compiled as a file of `library`; "" when none.
    function resolve(file, form, name, library,    dir, n, dirs, i, found) {
        if (name ~ /^\//) {
            if (index(name, logical "/") == 1) return exists_or_none(normal(substr(name, length(logical) + 2)))
            if (index(name, physical "/") == 1) return exists_or_none(normal(substr(name, length(physical) + 2)))
            return ""
        }
        if (form == "q") {
            dir = file; sub(/\/[^\/]*$/, "", dir)
            found = normal(dir "/" name)
            if (found != "" && (found in exists)) return found
        }
        n = split(path_list[library], dirs, "\t")
        for (i = 2; i <= n; i++) {
            found = normal(dirs[i] "/" name)
            if (found != "" && (found in exists)) return found
        }
        return ""
    }
    function exists_or_none(path) { return (path in exists) ? path : "" }
    # The includes of `file` (reached from a file of layer `level` through
    # `chain`) that lie above that layer.
    function visit(file, level, chain, origin,    k, included, at) {
        for (k = 1; k <= include_count[file]; k++) {
            included = resolve(file, include_form[file, k], include_name[file, k], list[level])
            if (included == "") continue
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
if [ -s "$work/refused" ]; then
    status=1
    echo "A library includes a header named by a macro, which the check cannot resolve (name the header itself):"
    sort "$work/refused" | sed 's/^/  /'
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
