#!/bin/sh
# The ladder of libraries at link time. Run as
#   sh layer_check.sh MANIFEST READELF [CXXFILT]
# where MANIFEST (written by cmake/QorvaneLayers.cmake when the build is
# configured) holds tab-separated lines:
#   layer  INDEX  TARGET  ARCHIVE   a library of the ladder, lowest index first
#   test   TARGET  LIBRARY          a test binary and the library it tests
#   link   FROM  ITEM               a link item of any target of the build, as
#                                   the target holds it
#   alias  NAME  TARGET             an alias that a link item names
#   object TARGET  FILE             an object file of a target off the ladder
#   multiplicity  TARGET  VALUE     a target that lists its cycle repeatedly
# It fails with one line for each of these:
#   - a library that needs a symbol (READELF, on the archives) that a library
#     above it defines, naming both; the replaceable global operators new and delete
#     are left out: every layer may call them, whoever replaces them;
#   - a library that needs a symbol no library of the ladder defines but an
#     object of another target of the build does (the program, a test binary,
#     a fixture writer), naming that target and object; a symbol that no
#     object of the build defines is taken for the system's or another
#     outside library's and passes;
#   - a library, or a library's test binary, that links a library above its
#     own through any chain of targets: a link item that is a generator
#     expression stands for every value it can take, both sides of every
#     condition (the chain names the item), and one whose values the check
#     cannot tell (a target's property, a text function) is a finding itself;
#   - a library without a test binary of its own, and a target that repeats
#     its links to resolve a cycle.
# It stops with exit status 2, never passing, when an archive or object file
# named in the manifest is missing.
set -u
if [ $# -lt 2 ]; then
    echo "usage: sh layer_check.sh MANIFEST READELF [CXXFILT]" >&2
    exit 2
fi
manifest=$1
readelf=$2
cxxfilt=${3:-cat}
if [ ! -r "$manifest" ]; then
    echo "layer check: the manifest $manifest is missing (configure the build first)" >&2
    exit 2
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/qorvane_layers.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
trap 'exit 2' HUP INT TERM

tab=$(printf '\t')
# readelf's symbol lines, with "File: NAME" before each object (the extra
# /dev/null makes it print that for a single one too, and is refused): every
# global symbol (GLOBAL, WEAK, UNIQUE) as "OBJECT<TAB>SYMBOL<TAB>DEFINED", where
# DEFINED is 0 for an undefined one (a need) and 1 for one with a section.
symbols() {
    tr '\n' '\0' | xargs -0 "$readelf" -W --syms /dev/null 2>/dev/null | awk '
        /^File: / { file = substr($0, 7); next }
        $1 ~ /^[0-9]+:$/ && NF >= 8 && ($5 == "GLOBAL" || $5 == "WEAK" || $5 == "UNIQUE") {
            print file "\t" $NF "\t" ($(NF - 1) == "UND" ? 0 : 1)
        }
    '
}

# The libraries of the ladder: "INDEX<TAB>TARGET<TAB>ARCHIVE".
awk -F "$tab" '$1 == "layer" { print $2 "\t" $3 "\t" $4 }' "$manifest" >"$work/layers"
if [ ! -s "$work/layers" ]; then
    echo "layer check: no library of the ladder in $manifest" >&2
    exit 2
fi
while IFS="$tab" read -r index target archive; do
    # An interface library has no archive: it defines and needs nothing.
    if [ -n "$archive" ] && [ ! -r "$archive" ]; then
        echo "layer check: $target's archive $archive is missing (build the libraries first)" >&2
        exit 2
    fi
done <"$work/layers"
# Every library's defined and needed symbols: "SYMBOL LAYER" (a member of an
# archive is named "ARCHIVE(MEMBER)").
cut -f 3 "$work/layers" | grep . | symbols | awk -F "$tab" -v layers="$work/layers" \
    -v defined="$work/defined" -v needed="$work/needed" '
    BEGIN { while ((getline line < layers) > 0) { split(line, f, "\t"); layer[f[3]] = f[1] } }
    {
        archive = $1; sub(/\([^()]*\)$/, "", archive)
        if (!(archive in layer)) next
        print $2, layer[archive] > ($3 ? defined : needed)
    }
'
: >>"$work/defined"
: >>"$work/needed"

# Symbols needed on the ladder that no library of it defines (operator new and
# delete aside), and where off the ladder the objects of the build define
# them: the first target (in the manifest's order) and object that does, and
# how many other targets do.
awk '
    FILENAME ~ /defined$/ { defined[$1] = 1; next }
    !($1 in defined) && $1 !~ /^_Z(nw|na|dl|da)/ && !($1 in said) { said[$1] = 1; print $1 }
' "$work/defined" "$work/needed" >"$work/unmet"
: >"$work/objects"
while IFS="$tab" read -r kind target file; do
    [ "$kind" = object ] && [ -n "$file" ] || continue
    if [ ! -r "$file" ]; then
        echo "layer check: $target's object $file is missing (build every target first)" >&2
        exit 2
    fi
    printf '%s\t%s\n' "$target" "$file" >>"$work/objects"
done <"$manifest"
: >"$work/elsewhere"
if [ -s "$work/unmet" ] && [ -s "$work/objects" ]; then
    cut -f 2 "$work/objects" | awk '!seen[$0]++' | symbols |
        awk -F "$tab" -v unmet="$work/unmet" -v objects="$work/objects" '
            BEGIN {
                while ((getline line < unmet) > 0) wanted[line] = 1
                while ((getline line < objects) > 0) {
                    split(line, f, "\t")
                    if (!(f[2] in owner)) { owner[f[2]] = f[1]; rank[f[2]] = ++count }
                }
            }
            $3 == 1 && ($2 in wanted) {
                symbol = $2; file = $1; target = owner[file]
                if ((symbol SUBSEP target) in counted) next
                counted[symbol SUBSEP target] = 1
                targets[symbol]++
                if (!(symbol in first) || rank[file] < first_rank[symbol]) {
                    object = file; sub(/^.*\//, "", object)
                    first[symbol] = target " (" object ")"
                    first_rank[symbol] = rank[file]
                }
            }
            END { for (symbol in first) print symbol, first[symbol] "\t" targets[symbol] - 1 }
        ' >"$work/elsewhere"
fi

# Symbols: each need against the lowest layer that defines the symbol.
awk -v manifest="$manifest" -v offladder="$work/offladder" '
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
    FILENAME ~ /elsewhere$/ {
        split($0, f, "\t")
        symbol = $1
        where[symbol] = substr(f[1], length(symbol) + 2)
        more[symbol] = f[2] + 0
        next
    }
    {
        symbol = $1; layer = $2 + 0
        if (symbol ~ /^_Z(nw|na|dl|da)/) next        # operator new and delete
        if ((symbol SUBSEP layer) in own) next
        if ((symbol in lowest) && lowest[symbol] <= layer) next
        if (!(symbol in lowest) && !(symbol in where)) next   # the system or another outside library
        key = symbol SUBSEP layer
        if (key in said) next
        said[key] = 1
        if (symbol in lowest)
            print name[layer] " needs " symbol " of " name[lowest[symbol]] ", above it"
        else if (more[symbol] == 0)
            print name[layer] " needs " symbol " of " where[symbol] ", which is no library of the ladder" > offladder
        else
            print name[layer] " needs " symbol " of " where[symbol] " and " more[symbol] " other targets, none a library of the ladder" > offladder
    }
' "$work/defined" "$work/elsewhere" "$work/needed" | sort >"$work/symbols"

# Links: a walk from every library of the ladder and every test binary over
# the links of all targets, whatever their names. A link item is read as a
# generator expression: it stands for every name that any of its values holds.
awk -F "$tab" -v untested="$work/untested" -v unread="$work/unread" '
    BEGIN { SEP = "\035" }
    $1 == "layer" { layer[$3] = $2 + 0; next }
    $1 == "test" { tested[$2] = $3; next }
    $1 == "alias" { alias[$2] = $3; next }
    $1 == "link" { items[++links] = $2 "\t" $3; next }
    $1 == "multiplicity" {
        print $2 " sets LINK_INTERFACE_MULTIPLICITY " $3 ": a library that repeats its links to resolve a cycle"
        next
    }

    # Sets of values are their members joined by SEP; "" is the set of the
    # empty value alone.
    function union(a, b,    n, parts, i, out, seen, count) {
        n = split(a SEP b, parts, SEP)
        out = ""; count = 0
        for (i = 1; i <= n; i++) {
            if (parts[i] in seen) continue
            seen[parts[i]] = 1
            out = (count++ ? out SEP : "") parts[i]
        }
        return out
    }
    function product(a, b,    na, nb, pa, pb, i, j, out, seen, count, value) {
        na = split(a, pa, SEP); if (na == 0) { na = 1; pa[1] = "" }
        nb = split(b, pb, SEP); if (nb == 0) { nb = 1; pb[1] = "" }
        out = ""; count = 0
        for (i = 1; i <= na; i++)
            for (j = 1; j <= nb; j++) {
                value = pa[i] pb[j]
                if (value in seen) continue
                seen[value] = 1
                out = (count++ ? out SEP : "") value
            }
        return out
    }

    # The values of a link item: every text it can give in some build, both
    # sides of every condition taken. gx_unread gets the first expression
    # whose values cannot be told.
    function values(text) {
        gx_text = text; gx_pos = 1; gx_len = length(text); gx_unread = ""
        return sequence("", 1)
    }
    # The text from gx_pos up to its end or to a character of `stops` outside
    # any expression; with `eval` 0 it is only passed over.
    function sequence(stops, eval,    acc, start, c, value) {
        acc = ""
        while (gx_pos <= gx_len) {
            if (substr(gx_text, gx_pos, 2) == "$<") {
                gx_pos += 2
                value = expression(eval)
                if (eval) acc = product(acc, value)
                continue
            }
            c = substr(gx_text, gx_pos, 1)
            if (stops != "" && index(stops, c)) break
            start = gx_pos
            while (gx_pos <= gx_len && substr(gx_text, gx_pos, 2) != "$<" &&
                   !(stops != "" && index(stops, substr(gx_text, gx_pos, 1))))
                gx_pos++
            if (eval) acc = product(acc, substr(gx_text, start, gx_pos - start))
        }
        return acc
    }
    # One expression, from just after its "$<" to just after its ">".
    function expression(eval,    start, id, c, result, known) {
        start = gx_pos - 2
        sequence(":>", 0)
        id = substr(gx_text, start + 2, gx_pos - start - 2)
        c = substr(gx_text, gx_pos, 1)
        if (c != ":" && c != ">") return broken(start, eval)
        if (c == ":") gx_pos++
        result = ""; known = 1
        if (!eval) {
            if (c == ":") sequence(">", 0)
        } else if (index(id, "$<")) {
            # A condition: nothing, or the value.
            result = union("", sequence(">", 1))
        } else if (id == "0" || id == "INSTALL_INTERFACE") {
            sequence(">", 0)
        } else if (c == ":" && id ~ /^(1|LINK_ONLY|BUILD_INTERFACE|BUILD_LOCAL_INTERFACE|DEVICE_LINK|HOST_LINK|TARGET_NAME|TARGET_FILE|TARGET_LINKER_FILE)$/) {
            result = sequence(">", 1)
        } else if (c == ":" && id == "TARGET_NAME_IF_EXISTS") {
            result = union("", sequence(">", 1))
        } else if (c == ":" && id == "IF") {
            sequence(",>", 0)
            if (substr(gx_text, gx_pos, 1) != ",") return broken(start, eval)
            gx_pos++
            result = sequence(",>", 1)
            if (substr(gx_text, gx_pos, 1) != ",") return broken(start, eval)
            gx_pos++
            result = union(result, sequence(">", 1))
        } else if (c == ":" && (id == "LINK_LIBRARY" || id == "LINK_GROUP")) {
            sequence(",>", 0)                # the feature
            while (substr(gx_text, gx_pos, 1) == ",") {
                gx_pos++
                result = union(result, sequence(",>", 1))
            }
        } else if (c == ">" && id == "COMMA") {
            result = ","
        } else if (c == ">" && id == "SEMICOLON") {
            result = ";"
        } else if (c == ">" && id == "ANGLE-R") {
            result = ">"
        } else {
            known = 0
            if (c == ":") sequence(">", 0)
        }
        if (substr(gx_text, gx_pos, 1) != ">") return broken(start, eval)
        gx_pos++
        if (!known && gx_unread == "") gx_unread = substr(gx_text, start, gx_pos - start)
        return result
    }
    function broken(start, eval) {
        if (eval && gx_unread == "") gx_unread = substr(gx_text, start)
        gx_pos = gx_len + 1
        return ""
    }

    function walk(start, level, what,    queue, head, tail, seen, via, from, n, list, i, to, chain, at) {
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
                    chain = to note(from, to)
                    for (at = from; at in via; at = via[at]) chain = at note(via[at], at) " -> " chain
                    print what " links " to ", above " tested_name(start) ": " at " -> " chain
                    continue
                }
                queue[++tail] = to
            }
        }
    }
    # The link item that made the edge, where it is an expression.
    function note(from, to,    item) {
        item = edge_item[from SUBSEP to]
        return index(item, "$<") ? " (by " item ")" : ""
    }
    function tested_name(start) { return (start in tested) ? tested[start] : start }
    END {
        for (k = 1; k <= links; k++) {
            split(items[k], f, "\t")
            from = f[1]; item = f[2]
            all = values(item)
            if (gx_unread != "" && !((from SUBSEP gx_unread) in refused)) {
                refused[from SUBSEP gx_unread] = 1
                print from " links through " gx_unread ", which the check cannot read" > unread
            }
            n = split(all, alternatives, SEP)
            for (a = 1; a <= n; a++) {
                m = split(alternatives[a], names, ";")
                for (j = 1; j <= m; j++) {
                    to = names[j]
                    if (to == "") continue
                    if (to in alias) to = alias[to]
                    if ((from SUBSEP to) in edge_item) continue
                    edge_item[from SUBSEP to] = item
                    edges[from] = edges[from] "\t" to
                }
            }
        }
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
if [ -s "$work/offladder" ]; then
    status=1
    echo "A library needs a symbol that no library of the ladder defines, only other code of the build (the"
    echo "program, a test, a fixture writer): move it into the library or one below it, or call through a slot"
    echo "that the program's wiring fills:"
    sort "$work/offladder" | sed 's/^/  /' | "$cxxfilt"
fi
if [ -s "$work/links" ]; then
    status=1
    echo "A target links upward (a library links only libraries below it; its test binary only it and those):"
    sed 's/^/  /' "$work/links"
fi
if [ -s "$work/unread" ]; then
    status=1
    echo "A target links through a generator expression whose values the check cannot tell (link by name, or"
    echo "under a condition):"
    sort "$work/unread" | sed 's/^/  /'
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
    objects=$(wc -l <"$work/objects")
    owners=$(cut -f 1 "$work/objects" | sort -u | wc -l)
    echo "layer check: $libraries"
    echo "layer check: no library needs a symbol of one above it, or one that only the $objects objects of $owners targets off the ladder define;"
    echo "layer check: no upward link among $links links; $tests test binaries at their layers"
fi
exit $status
