#!/bin/sh
# The ladder of libraries at link time. Every library of the ladder may use
# only symbols of itself and of the libraries below it, and may link (through
# any target at all) only libraries below it; a library's test binary links
# that library and those below it, no more. Run as
#   sh layer_check.sh MANIFEST NM [CXXFILT]
# where MANIFEST (written by cmake/QorvaneLayers.cmake when the build is
# configured) holds tab-separated lines:
#   layer  INDEX  TARGET  ARCHIVE   a library of the ladder, lowest index first
#   test   TARGET  LIBRARY          a test binary and the library it tests
#   link   FROM  TO                 a link of any target of the build
#   multiplicity  TARGET  VALUE     a target that lists its cycle repeatedly
# The symbols come from NM on the archives. Fails with one line per upward
# need (the symbol, the library that needs it, the library above it that
# defines it) and per upward link (with the chain of targets it goes
# through), and per library without a test binary of its own. The
# replaceable global operators new and delete are left out:
# every layer may call them, whoever replaces them.
set -u
if [ $# -lt 2 ]; then
    echo "usage: sh layer_check.sh MANIFEST NM [CXXFILT]" >&2
    exit 2
fi
manifest=$1
nm=$2
cxxfilt=${3:-cat}
if [ ! -r "$manifest" ]; then
    echo "layer check: the manifest $manifest is missing (configure the build first)" >&2
    exit 2
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/qorvane_layers.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
trap 'exit 2' HUP INT TERM

tab=$(printf '\t')
# Every library's defined and needed symbols: "SYMBOL LAYER".
: >"$work/defined"
: >"$work/needed"
count=0
while IFS="$tab" read -r kind index target archive; do
    [ "$kind" = layer ] || continue
    count=$((count + 1))
    [ -n "$archive" ] || continue  # an interface library defines and needs nothing
    if [ ! -r "$archive" ]; then
        echo "layer check: $target's archive $archive is missing (build the libraries first)" >&2
        exit 2
    fi
    # Defined: every global symbol with a section (weak and common ones too).
    "$nm" -g --defined-only "$archive" 2>/dev/null |
        awk -v layer="$index" 'NF >= 3 && $2 != "U" && $2 != "w" && $2 != "v" { print $3, layer }' >>"$work/defined"
    "$nm" -u "$archive" 2>/dev/null | awk -v layer="$index" 'NF >= 2 { print $2, layer }' >>"$work/needed"
done <"$manifest"
if [ "$count" -eq 0 ]; then
    echo "layer check: no library of the ladder in $manifest" >&2
    exit 2
fi

# Symbols: each need against the lowest layer that defines the symbol.
awk -v manifest="$manifest" '
    BEGIN {
        FS = "\t"
        while ((getline line < manifest) > 0) {
            split(line, f, "\t")
            if (f[1] == "layer") name[f[2]] = f[3]
        }
        FS = " "
    }
    FILENAME ~ /defined$/ {
        if (!($1 in lowest) || $2 + 0 < lowest[$1]) lowest[$1] = $2 + 0
        own[$1 SUBSEP $2] = 1
        next
    }
    {
        symbol = $1; layer = $2 + 0
        if (symbol ~ /^_Z(nw|na|dl|da)/) next        # operator new and delete
        if ((symbol SUBSEP layer) in own) next
        if (!(symbol in lowest) || lowest[symbol] <= layer) next
        key = symbol SUBSEP layer
        if (key in said) next
        said[key] = 1
        print name[layer] " needs " symbol " of " name[lowest[symbol]] ", above it"
    }
' "$work/defined" "$work/needed" | sort >"$work/symbols"

# Links: a walk from every library of the ladder and every test binary over
# the links of all targets, whatever their names.
awk -F "$tab" -v untested="$work/untested" '
    $1 == "layer" { layer[$3] = $2 + 0; next }
    $1 == "test" { tested[$2] = $3; next }
    $1 == "link" { edges[$2] = edges[$2] "\t" $3; next }
    $1 == "multiplicity" {
        print $2 " sets LINK_INTERFACE_MULTIPLICITY " $3 ": a library that repeats its links to resolve a cycle"
        next
    }
    function walk(start, level, what,    queue, head, tail, seen, via, from, n, i, to, chain, at) {
        head = 1; tail = 0
        queue[++tail] = start; seen[start] = 1
        while (head <= tail) {
            from = queue[head++]
            n = split(edges[from], list, "\t")
            for (i = 2; i <= n; i++) {
                to = list[i]
                if (to in seen) continue
                seen[to] = 1; via[to] = from
                if ((to in layer) && layer[to] > level) {
                    # The first library above on this road; what it links is its own matter.
                    chain = to
                    for (at = to; at in via; at = via[at]) chain = via[at] " -> " chain
                    print what " links " to ", above " tested_name(start) ": " chain
                    continue
                }
                queue[++tail] = to
            }
        }
    }
    function tested_name(start) { return (start in tested) ? tested[start] : start }
    END {
        for (target in layer) {
            walk(target, layer[target], target)
            has = 0
            for (test in tested) if (tested[test] == target) has = 1
            if (!has) print "  " target ": no " target "_tests" > untested
        }
        for (target in tested) {
            if (!(tested[target] in layer)) {
                print target " tests " tested[target] ", which is no library of the ladder"
                continue
            }
            walk(target, layer[tested[target]], target " (the test binary of " tested[target] ")")
        }
    }
' "$manifest" | sort >"$work/links"

status=0
if [ -s "$work/symbols" ]; then
    status=1
    echo "A library needs a symbol of a library above it (move the code to the layer it belongs to, or call"
    echo "through a slot or table of the lower layer that the program's wiring fills, app/wiring.cpp):"
    sed 's/^/  /' "$work/symbols" | "$cxxfilt"
fi
if [ -s "$work/links" ]; then
    status=1
    echo "A target links upward (a library links only libraries below it; its test binary only it and those):"
    sed 's/^/  /' "$work/links"
fi
if [ -s "$work/untested" ]; then
    status=1
    echo "A library has no test binary of its own that links it and the libraries below it:"
    sort "$work/untested"
fi
if [ "$status" -eq 0 ]; then
    libraries=$(awk -F "$tab" '$1 == "layer" { printf "%s%s", sep, $3; sep = " < " }' "$manifest")
    tests=$(awk -F "$tab" '$1 == "test"' "$manifest" | wc -l)
    links=$(awk -F "$tab" '$1 == "link"' "$manifest" | wc -l)
    echo "layer check: $libraries"
    echo "layer check: no library needs a symbol of one above it; no upward link among $links links; $tests test binaries at their layers"
fi
exit $status
