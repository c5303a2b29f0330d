#!/bin/sh
# The ladder checks checked: layer_check.sh and include_check.sh run on small
# ladders built in a scratch folder, one fault at a time, and must fail naming
# exactly what is wrong (and nothing else), and pass where nothing is. Run as
#   sh checks_self_test.sh CHECKS_DIR CXX AR NM [CXXFILT]
# where CHECKS_DIR holds the two checks and CXX, AR, NM, CXXFILT are the
# build's own tools (the link check reads archives made by them).
#
# The link check's ladder: qorvane_low < qorvane_mid < qorvane_high, each an
# archive with a test binary. Among their clean needs are the ones the check
# must let pass: a function of another object of the same library, a function
# of the C library that no archive defines, and operator new, which the
# highest library replaces. The link graph routes through targets of other
# names (test_support, helper_a and helper_b, which link each other in a
# circle, GTest::gtest_main, a plain library name).
#
# The include check's ladder: low < high, with a folder `extern` outside it
# and a slot header high/slots.h.
set -u
if [ $# -lt 4 ]; then
    echo "usage: sh checks_self_test.sh CHECKS_DIR CXX AR NM [CXXFILT]" >&2
    exit 2
fi
checks=$1
cxx=$2
ar=$3
nm=$4
cxxfilt=${5:-cat}
work=$(mktemp -d "${TMPDIR:-/tmp}/qorvane_checks.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
trap 'exit 2' HUP INT TERM

# ---- The link check -------------------------------------------------------

mkdir "$work/objects"
cat >"$work/objects/low.cpp" <<'EOF'
#include <cstring>
int Low_Twice(int x);
int Low_Base(const char* text) {
    int* cell = new int(static_cast<int>(std::strlen(text)));
    int value = Low_Twice(*cell);
    delete cell;
    return value;
}
EOF
cat >"$work/objects/low_b.cpp" <<'EOF'
int Low_Twice(int x) { return 2 * x; }
EOF
cat >"$work/objects/mid.cpp" <<'EOF'
int Low_Base(const char* text);
int Mid_Step(const char* text) { return Low_Base(text) + 1; }
EOF
cat >"$work/objects/high.cpp" <<'EOF'
#include <cstdlib>
#include <new>
int Mid_Step(const char* text);
int HighTable[4];
int High_Answer(int x) { return Mid_Step("high") + x + HighTable[0]; }
void* operator new(std::size_t size) {
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
EOF
# The upward needs: a function of the highest library from the lowest, a
# variable of it from the middle one.
cat >"$work/objects/low_up.cpp" <<'EOF'
int High_Answer(int x);
int Low_AskHigh(int x) { return High_Answer(x); }
EOF
cat >"$work/objects/mid_up.cpp" <<'EOF'
extern int HighTable[4];
int Mid_ReadHigh() { return HighTable[1]; }
EOF
for source in low low_b mid high low_up mid_up; do
    if ! "$cxx" -std=c++20 -O0 -c "$work/objects/$source.cpp" -o "$work/objects/$source.o"; then
        echo "checks self-test: cannot compile the fixture's $source.cpp with $cxx" >&2
        exit 2
    fi
done

# The clean ladder's manifest, fields separated by "|".
clean_manifest() {
    cat <<EOF
layer|0|qorvane_low|$1/libqorvane_low.a
test|qorvane_low_tests|qorvane_low
layer|1|qorvane_mid|$1/libqorvane_mid.a
test|qorvane_mid_tests|qorvane_mid
layer|2|qorvane_high|$1/libqorvane_high.a
test|qorvane_high_tests|qorvane_high
link|qorvane_low|m
link|qorvane_mid|qorvane_low
link|qorvane_high|qorvane_mid
link|qorvane_low_tests|qorvane_low
link|qorvane_low_tests|GTest::gtest_main
link|qorvane_mid_tests|qorvane_mid
link|qorvane_high_tests|qorvane_high
link|qorvane_high_tests|test_support
link|test_support|helper_a
link|helper_a|helper_b
link|helper_b|helper_a
link|helper_b|qorvane_mid
link|test_support|GTest::gtest_main
EOF
}

# A fault added to the clean ladder of the case folder $dir.
variant_need_up() {
    low_objects="$low_objects low_up.o"
    mid_objects="$mid_objects mid_up.o"
}
variant_link_up() {
    printf '%s\n' "link|qorvane_low|low_glue" "link|low_glue|qorvane_high" >>"$dir/manifest.txt"
}
variant_test_link_up() {
    printf '%s\n' "link|qorvane_low_tests|test_support" >>"$dir/manifest.txt"
}
variant_untested() {
    grep -v '^test|qorvane_mid_tests|' "$dir/manifest.txt" >"$dir/manifest.tmp"
    mv "$dir/manifest.tmp" "$dir/manifest.txt"
}
variant_multiplicity() {
    printf '%s\n' "multiplicity|qorvane_mid|4" >>"$dir/manifest.txt"
}
variant_no_archive() {
    high_objects=""
}

# One case a paragraph: "case WHAT: VARIANTS", "status N" (what the check
# exits with) and the findings it must print, all and only these, in any
# order. Symbols are written mangled, as nm gives them; the expected lines go
# through the same CXXFILT as the check's.
layer_cases() {
    cat <<'EOF'
case a clean ladder passes:
status 0

case a library needs a function, another a variable, of a library above: need_up
status 1
qorvane_low needs _Z11High_Answeri of qorvane_high, above it
qorvane_mid needs HighTable of qorvane_high, above it

case a library links one above through a target of another name, and so do those that link it: link_up
status 1
qorvane_low links qorvane_high, above qorvane_low: qorvane_low -> low_glue -> qorvane_high
qorvane_mid links qorvane_high, above qorvane_mid: qorvane_mid -> qorvane_low -> low_glue -> qorvane_high
qorvane_low_tests (the test binary of qorvane_low) links qorvane_high, above qorvane_low: qorvane_low_tests -> qorvane_low -> low_glue -> qorvane_high
qorvane_mid_tests (the test binary of qorvane_mid) links qorvane_high, above qorvane_mid: qorvane_mid_tests -> qorvane_mid -> qorvane_low -> low_glue -> qorvane_high

case a test binary links a library above its own through a circle of helpers: test_link_up
status 1
qorvane_low_tests (the test binary of qorvane_low) links qorvane_mid, above qorvane_low: qorvane_low_tests -> test_support -> helper_a -> helper_b -> qorvane_mid

case a library without a test binary, and one that repeats its links: untested multiplicity
status 1
qorvane_mid: no qorvane_mid_tests
qorvane_mid sets LINK_INTERFACE_MULTIPLICITY 4: a library that repeats its links to resolve a cycle

case every fault at once (qorvane_mid_tests, no longer a test binary, may link what it likes): need_up link_up untested
status 1
qorvane_low needs _Z11High_Answeri of qorvane_high, above it
qorvane_mid needs HighTable of qorvane_high, above it
qorvane_low links qorvane_high, above qorvane_low: qorvane_low -> low_glue -> qorvane_high
qorvane_mid links qorvane_high, above qorvane_mid: qorvane_mid -> qorvane_low -> low_glue -> qorvane_high
qorvane_low_tests (the test binary of qorvane_low) links qorvane_high, above qorvane_low: qorvane_low_tests -> qorvane_low -> low_glue -> qorvane_high
qorvane_mid: no qorvane_mid_tests

case a missing archive stops the check, never passes it: no_archive
status 2
EOF
}

run_layer_case() {
    dir=$work/layer_case_$cases
    mkdir "$dir" && : >"$dir/output"
    low_objects="low.o low_b.o"
    mid_objects="mid.o"
    high_objects="high.o"
    clean_manifest "$dir" >"$dir/manifest.txt"
    for variant in $variants; do
        "variant_$variant"
    done
    for library in low mid high; do
        eval "objects=\$${library}_objects"
        [ -n "$objects" ] || continue
        (cd "$work/objects" && "$ar" rcs "$dir/libqorvane_$library.a" $objects) || return 3  # no case expects 3
    done
    tr '|' '\t' <"$dir/manifest.txt" >"$dir/manifest"
    sh "$checks/layer_check.sh" "$dir/manifest" "$nm" "$cxxfilt" >"$dir/output" 2>&1
}

# ---- The include check ----------------------------------------------------

# The clean tree of the case folder $dir/src.
clean_tree() {
    mkdir -p "$1/low/sub" "$1/high" "$1/extern"
    printf '%s\n' '#pragma once' 'int Low_Base(int x);' >"$1/low/low.h"
    printf '%s\n' '#include "low.h"' '#include <vector>' '#include "extern/thing.h"' \
        'int Low_Base(int x) { return x; }' >"$1/low/low.cpp"
    printf '%s\n' '#include "low/low.h"' >"$1/low/sub/deep.cpp"
    printf '%s\n' '#pragma once' >"$1/extern/thing.h"
    printf '%s\n' '#pragma once' '#include "low/low.h"' 'int High_Answer(int x);' >"$1/high/high.h"
    printf '%s\n' '#include "high.h"' 'int High_Answer(int x) { return Low_Base(x); }' >"$1/high/high.cpp"
    # Lines 1-12; the variants add from line 13 on.
    cat >"$1/high/slots.h" <<'EOF'
// Slot header: the shapes through which low reaches high.
#pragma once
#include <cstdint>
#include "low/low.h"
struct HighSlot {
    int32_t value;
};
static_assert(sizeof(HighSlot) == 4);
enum HighKind : int32_t { HighKind_None, HighKind_Some };
using HighHook = int (*)(int x);
inline int HighSlot_Value(const HighSlot& slot) { return slot.value; }
constexpr int HighSlot_Count = 4;
EOF
}

variant_include_up() {
    printf '%s\n' '#include "low.h"' '#include "high/high.h"' >"$dir/src/low/up.cpp"
    printf '%s\n' '  #  include "high/high.h"' >"$dir/src/low/sub/deep.inc"
}
variant_include_slot() {
    printf '%s\n' '#include "high/slots.h"' 'int Low_Hook(HighHook hook) { return hook(1); }' >"$dir/src/low/uses_slot.cpp"
}
variant_slot_includes_high() {
    printf '%s\n' '#include "high.h"' >>"$dir/src/high/slots.h"
}
variant_slot_declares() {
    printf '%s\n' 'int HighSlot_Call(int x);' 'extern int HighSlotCounter;' \
        '// int HighSlot_Commented(int x);' >>"$dir/src/high/slots.h"
}

include_cases() {
    cat <<'EOF'
case a clean tree passes:
status 0

case a file includes a header above its library, also from a folder below and with spaces in the directive: include_up
status 1
low/up.cpp: includes high/high.h, a header of high, above low
low/sub/deep.inc: includes high/high.h, a header of high, above low

case a file includes a slot header of a library above: include_slot
status 0

case a slot header includes a header of its library that is no slot header: include_slot slot_includes_high
status 1
low/uses_slot.cpp: includes high/high.h, a header of high, above low (through high/slots.h)

case a slot header declares a function and a variable: include_slot slot_declares
status 1
high/slots.h:13: declares a function of its layer: int HighSlot_Call(int x);
high/slots.h:14: declares a variable of its layer: extern int HighSlotCounter;
EOF
}

run_include_case() {
    dir=$work/include_case_$cases
    mkdir "$dir" && : >"$dir/output"
    clean_tree "$dir/src"
    for variant in $variants; do
        "variant_$variant"
    done
    sh "$checks/include_check.sh" "$dir/src" low high >"$dir/output" 2>&1
}

# ---- The cases ------------------------------------------------------------

cases=0
failed=0
# Runs the case read so far with `runner` and compares its exit status and
# findings with the expected ones.
finish_case() {
    [ -n "$what" ] || return 0
    cases=$((cases + 1))
    "$runner"
    status=$?
    sed -n 's/^  //p' "$dir/output" | sort >"$dir/found"
    "$cxxfilt" <"$work/expected" | sort >"$dir/wanted"
    if [ "$status" -ne "$expected_status" ] || ! cmp -s "$dir/found" "$dir/wanted"; then
        failed=$((failed + 1))
        echo "FAILED: $what"
        echo "  exit status $status, expected $expected_status; findings missing (<) and unexpected (>):"
        diff "$dir/wanted" "$dir/found" | grep '^[<>]' | sed 's/^/    /'
        echo "  the check's output:"
        sed 's/^/    | /' "$dir/output"
    else
        echo "passed: $what"
    fi
    what=""
}
# Reads a table of cases from standard input and runs each with `runner`.
run_cases() {
    runner=$1
    what=""
    while IFS= read -r line; do
        case $line in
            "case "*)
                finish_case
                what=${line#case }
                what=${what%%:*}
                variants=${line#*:}
                expected_status=""
                : >"$work/expected"
                ;;
            "status "*) expected_status=${line#status } ;;
            "") ;;
            *) printf '%s\n' "$line" >>"$work/expected" ;;
        esac
    done
    finish_case
}

layer_cases >"$work/layer_cases"
include_cases >"$work/include_cases"
echo "The link check (layer_check.sh):"
run_cases run_layer_case <"$work/layer_cases"
echo "The include check (include_check.sh):"
run_cases run_include_case <"$work/include_cases"
echo "checks self-test: $((cases - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
