#!/bin/sh
# The ladder checks checked: layer_check.sh and include_check.sh run on small
# ladders built in a scratch folder, one fault at a time, and must fail naming
# exactly what is wrong (and nothing else), and pass where nothing is. Run as
#   sh checks_self_test.sh SOURCE_DIR CMAKE GENERATOR MAKE_PROGRAM CXX AR READELF [CXXFILT]
# where SOURCE_DIR is the project's folder (the checks in tests/layers, the
# manifest writer in cmake/QorvaneLayers.cmake), CMAKE, GENERATOR and
# MAKE_PROGRAM configure a small project with that writer, and CXX, AR,
# READELF, CXXFILT are the build's own tools (the link check reads archives and objects
# made by them).
#
# The link check's ladder: qorvane_low < qorvane_mid < qorvane_high, each an
# archive with a test binary. Among their clean needs are the ones the check
# must let pass: a function of another object of the same library, a function
# of the C library that no archive or object defines, and operator new, which
# the highest library replaces. The link graph routes through targets of other
# names (test_support, helper_a and helper_b, which link each other in a
# circle, GTest::gtest_main, a plain library name).
#
# The same ladder as a CMake project (no language enabled: the self-test makes
# the archives and objects, CMake only writes the manifest), with the program
# `qorvane` made of app.o and the links written in the forms the manifest
# writer must read: an alias, a link made from another directory, a list under
# nested conditions, $<LINK_ONLY:...>.
#
# The include check's ladder: low < high, with a folder `extern` outside it
# and a slot header high/slots.h.
set -u
if [ $# -lt 7 ]; then
    echo "usage: sh checks_self_test.sh SOURCE_DIR CMAKE GENERATOR MAKE_PROGRAM CXX AR READELF [CXXFILT]" >&2
    exit 2
fi
source_dir=$1
checks=$source_dir/tests/layers
cmake=$2
generator=$3
make_program=$4
cxx=$5
ar=$6
readelf=$7
cxxfilt=${8:-cat}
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
# Objects off the ladder: the program's, a test binary's, a fixture writer's;
# and the needs of ladder libraries met only by them.
cat >"$work/objects/app.cpp" <<'EOF'
int App_InstallSubsystems() { return 0; }
int main() { return App_InstallSubsystems(); }
EOF
cat >"$work/objects/test_main.cpp" <<'EOF'
int main() { return 0; }
EOF
cat >"$work/objects/mid_test.cpp" <<'EOF'
int MidTest_Seed() { return 7; }
EOF
cat >"$work/objects/fixture.cpp" <<'EOF'
int Fixture_Write(int x) { return x; }
EOF
cat >"$work/objects/low_app.cpp" <<'EOF'
int App_InstallSubsystems();
int Low_Install() { return App_InstallSubsystems(); }
EOF
cat >"$work/objects/mid_seed.cpp" <<'EOF'
int MidTest_Seed();
int Mid_Seeded() { return MidTest_Seed(); }
EOF
cat >"$work/objects/high_fixture.cpp" <<'EOF'
int Fixture_Write(int x);
int High_Write() { return Fixture_Write(1); }
EOF
for source in low low_b mid high low_up mid_up app test_main mid_test fixture low_app mid_seed high_fixture; do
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
# order. Symbols are written mangled, as readelf gives them; the expected
# lines go through the same CXXFILT as the check's.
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

# The archives of the ladder in the case folder $dir, from the objects the
# variants left in $low_objects, $mid_objects and $high_objects.
make_archives() {
    for library in low mid high; do
        eval "objects=\$${library}_objects"
        [ -n "$objects" ] || continue
        (cd "$work/objects" && "$ar" rcs "$dir/libqorvane_$library.a" $objects) || return 1
    done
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
    make_archives || return 3  # no case expects 3
    tr '|' '\t' <"$dir/manifest.txt" >"$dir/manifest"
    sh "$checks/layer_check.sh" "$dir/manifest" "$readelf" "$cxxfilt" >"$dir/output" 2>&1
}

# ---- The manifest writer and the link check on a CMake project --------------

mkdir "$work/project" "$work/project/glue"
: >"$work/project/none.txt"
cat >"$work/project/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(ladder NONE)
# Nothing is built here: the archiving and linking rules do nothing.
set(CMAKE_NONE_CREATE_STATIC_LIBRARY true)
set(CMAKE_NONE_LINK_EXECUTABLE true)
include(${LAYERS_MODULE})
set(QORVANE_LADDER low mid high)
foreach(library IN LISTS QORVANE_LADDER)
  add_library(qorvane_${library} STATIC none.txt)
  add_library(ladder::${library} ALIAS qorvane_${library})
  add_executable(qorvane_${library}_tests ${OBJECTS}/test_main.o)
  target_link_libraries(qorvane_${library}_tests PRIVATE ladder::${library} pthread)
  set_target_properties(qorvane_${library} qorvane_${library}_tests PROPERTIES
                        LINKER_LANGUAGE NONE ARCHIVE_OUTPUT_DIRECTORY ${ARCHIVES})
endforeach()
target_link_libraries(qorvane_low PRIVATE m "$<$<CONFIG:Debug>:dl;$<$<NOT:$<BOOL:${NO_THREADS}>>:pthread>>")
target_link_libraries(qorvane_mid PUBLIC ladder::low)
add_subdirectory(glue)
add_executable(qorvane ${OBJECTS}/app.o)
set_target_properties(qorvane PROPERTIES LINKER_LANGUAGE NONE)
target_link_libraries(qorvane PRIVATE "$<LINK_ONLY:ladder::high>" ladder::mid)
include(${VARIANTS})
cmake_language(DEFER CALL qorvane_write_layer_manifest ${MANIFEST})
EOF
cat >"$work/project/glue/CMakeLists.txt" <<'EOF'
target_link_libraries(qorvane_high PRIVATE qorvane_mid)
EOF

# A fault added to the clean project of the case folder $dir.
variant_nested_library() {
    echo 'target_link_libraries(qorvane_mid PRIVATE "$<$<NOT:$<CONFIG:Debug>>:m;$<$<BOOL:1>:ladder::high>>")' \
        >>"$dir/variants.cmake"
}
variant_nested_test() {
    echo 'target_link_libraries(qorvane_low_tests PRIVATE "$<IF:$<CONFIG:Debug>,ladder::low,$<$<NOT:$<CONFIG:Release>>:ladder::mid>>")' \
        >>"$dir/variants.cmake"
}
variant_unreadable() {
    echo 'target_link_libraries(qorvane_low PRIVATE "$<TARGET_PROPERTY:qorvane_high,NAME>")' >>"$dir/variants.cmake"
}
variant_needs_off_ladder() {
    low_objects="$low_objects low_app.o"
    mid_objects="$mid_objects mid_seed.o"
    high_objects="$high_objects high_fixture.o"
    cat >>"$dir/variants.cmake" <<'EOF'
target_sources(qorvane_mid_tests PRIVATE ${OBJECTS}/mid_test.o)
add_library(fixtures STATIC ${OBJECTS}/fixture.o)
set_target_properties(fixtures PROPERTIES LINKER_LANGUAGE NONE ARCHIVE_OUTPUT_DIRECTORY ${ARCHIVES})
target_link_libraries(qorvane_high_tests PRIVATE fixtures)
EOF
}

project_cases() {
    cat <<'EOF'
case a clean project passes:
status 0

case a library links one above under nested conditions, and so does its test binary: nested_library
status 1
qorvane_mid links qorvane_high, above qorvane_mid: qorvane_mid -> qorvane_high (by $<$<NOT:$<CONFIG:Debug>>:m;$<$<BOOL:1>:ladder::high>>)
qorvane_mid_tests (the test binary of qorvane_mid) links qorvane_high, above qorvane_mid: qorvane_mid_tests -> qorvane_mid -> qorvane_high (by $<$<NOT:$<CONFIG:Debug>>:m;$<$<BOOL:1>:ladder::high>>)

case a test binary links a library above in one branch of a condition: nested_test
status 1
qorvane_low_tests (the test binary of qorvane_low) links qorvane_mid, above qorvane_low: qorvane_low_tests -> qorvane_mid (by $<IF:$<CONFIG:Debug>,ladder::low,$<$<NOT:$<CONFIG:Release>>:ladder::mid>>)

case a link through an expression the check cannot read is refused: unreadable
status 1
qorvane_low links through $<TARGET_PROPERTY:qorvane_high,NAME>, which the check cannot read

case libraries need functions that only the program, a test binary and a library off the ladder define: needs_off_ladder
status 1
qorvane_low needs _Z21App_InstallSubsystemsv of qorvane (app.o), which is no library of the ladder
qorvane_mid needs _Z12MidTest_Seedv of qorvane_mid_tests (mid_test.o), which is no library of the ladder
qorvane_high needs _Z13Fixture_Writei of fixtures (fixture.o), which is no library of the ladder
EOF
}

run_project_case() {
    dir=$work/project_case_$cases
    mkdir "$dir" && : >"$dir/output" && : >"$dir/variants.cmake"
    low_objects="low.o low_b.o"
    mid_objects="mid.o"
    high_objects="high.o"
    for variant in $variants; do
        "variant_$variant"
    done
    make_archives || return 3
    if ! "$cmake" -S "$work/project" -B "$work/project_build" -G "$generator" -DCMAKE_MAKE_PROGRAM="$make_program" \
            -DLAYERS_MODULE="$source_dir/cmake/QorvaneLayers.cmake" -DOBJECTS="$work/objects" -DARCHIVES="$dir" \
            -DVARIANTS="$dir/variants.cmake" -DMANIFEST="$dir/manifest" >"$dir/output" 2>&1; then
        return 3
    fi
    sh "$checks/layer_check.sh" "$dir/manifest" "$readelf" "$cxxfilt" >"$dir/output" 2>&1
}

# ---- The include check ----------------------------------------------------

# The clean tree of the case folder $dir/src.
clean_tree() {
    mkdir -p "$1/low/sub" "$1/high" "$1/extern"
    printf '%s\n' '#pragma once' 'int Low_Base(int x);' >"$1/low/low.h"
    printf '%s\n' '#include "low.h"' '#include <vector>' '#include "extern/thing.h"' \
        'int Low_Base(int x) { return x; }' >"$1/low/low.cpp"
    printf '%s\n' '#include "low/low.h"' '#include "../low.h"' '#include <low/low.h>' >"$1/low/sub/deep.cpp"
    printf '%s\n' '#pragma once' >"$1/extern/thing.h"
    printf '%s\n' '#pragma once' '#include "low/low.h"' 'int High_Answer(int x);' >"$1/high/high.h"
    printf '%s\n' '#include "high.h"' '#include <low/low.h>' '#include "../low/low.h"' \
        'int High_Answer(int x) { return Low_Base(x); }' >"$1/high/high.cpp"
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
variant_include_shadowed() {
    mkdir -p "$dir/src/low/shadow/high"
    printf '%s\n' '#pragma once' >"$dir/src/low/shadow/high/high.h"
    printf '%s\n' '#include "high/high.h"' >"$dir/src/low/shadow/shadow.cpp"
}
variant_include_angle() {
    printf '%s\n' '#include <vector>' '#include <high/high.h>' >"$dir/src/low/angle.cpp"
}
variant_include_dots() {
    printf '%s\n' '#include "../../high/high.h"' >"$dir/src/low/sub/dots.cpp"
    printf '%s\n' '#pragma once' '#include <low/../high/high.h>' >"$dir/src/low/dots.h"
}
variant_include_path() {
    printf 'low\t%s\nlow\t%s\nhigh\t%s\n' "$dir/src" "$dir/src/high" "$dir/src" >"$dir/include_paths"
    printf '%s\n' '#include <high.h>' >"$dir/src/low/path.cpp"
}
variant_include_macro() {
    printf '%s\n' '#define HIGH_HEADER "high/high.h"' '#include HIGH_HEADER' >"$dir/src/low/macro.cpp"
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

case a quoted include is found in the including file's folder before the include path: include_shadowed
status 0

case a file includes a header above in angle brackets: include_angle
status 1
low/angle.cpp: includes high/high.h, a header of high, above low

case a file includes a header above by a path with ../, from its own folder and from the include path: include_dots
status 1
low/sub/dots.cpp: includes high/high.h, a header of high, above low
low/dots.h: includes high/high.h, a header of high, above low

case a file includes a header above through an include path of its library: include_path
status 1
low/path.cpp: includes high/high.h, a header of high, above low

case an include named by a macro is refused: include_macro
status 1
low/macro.cpp:2: includes HIGH_HEADER, which the check cannot resolve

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
    if [ -e "$dir/include_paths" ]; then
        set -- --include-paths "$dir/include_paths"
    else
        set --
    fi
    sh "$checks/include_check.sh" "$@" "$dir/src" low high >"$dir/output" 2>&1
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
project_cases >"$work/project_cases"
echo "The manifest writer and the link check (cmake/QorvaneLayers.cmake, layer_check.sh):"
run_cases run_project_case <"$work/project_cases"
echo "The include check (include_check.sh):"
run_cases run_include_case <"$work/include_cases"
echo "checks self-test: $((cases - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
