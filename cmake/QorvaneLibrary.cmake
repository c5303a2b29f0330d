# qorvane_warnings_are_errors(TARGET...): a warning in the targets' own sources
# fails the build. The program's code (the libraries, app/, the sample-data
# tool and the writers it links) builds without a warning under GCC 12, the
# project's compiler, where each false report of that compiler is silenced at
# its line with the reason beside it. Other compilers and versions (clang for
# the fuzz build) report otherwise and only warn, as does the ThreadSanitizer
# build, whose instrumentation leads GCC 12 to false reports in the standard
# library's inlined copies that the other builds do not see (that build looks
# for races; the plain and sanitized builds hold the warnings). QORVANE_WERROR=OFF
# turns it off.
function(qorvane_warnings_are_errors)
  if(QORVANE_WERROR AND NOT QORVANE_TSAN AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
     AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12 AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    foreach(target IN LISTS ARGN)
      target_compile_options(${target} PRIVATE -Werror)
    endforeach()
  endif()
endfunction()

# qorvane_library(NAME DEPS...): one static library per subsystem folder, made of
# every .cpp in the folder. A folder without sources yet gives an interface library.
function(qorvane_library name)
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARGN})
    qorvane_warnings_are_errors(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# qorvane_test_code(TARGET): the target's own sources are test code, compiled
# without optimisation in a Debug build. The test sources are most of the
# suite's compile time, and optimising sanitizer-instrumented test bodies costs
# about a third of it; the engine libraries they drive keep the build type's
# flags, so the tests' run time hardly changes.
#
# The sanitizer checks of the test code call the runtime instead of being
# inlined at every memory access: the same checks, in about a fifth less
# compile time, and the test code is not where the tests spend their time.
function(qorvane_test_code target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O0> ${QORVANE_TEST_CODE_OPTIONS})
  qorvane_test_headers(${target})
endfunction()

# qorvane_test_headers(TARGET): the target's sources start from one shared
# precompiled header of GoogleTest and the standard headers the tests use.
# Parsing these took about a fifth of a test file's compile time; the header
# is built once, by qorvane_test_headers, with the test code's flags.
function(qorvane_test_headers target)
  if(NOT TARGET qorvane_test_headers)
    add_library(qorvane_test_headers OBJECT ${PROJECT_SOURCE_DIR}/tests/test_headers.cpp)
    target_link_libraries(qorvane_test_headers PRIVATE GTest::gtest)
    target_compile_options(qorvane_test_headers PRIVATE $<$<CONFIG:Debug>:-O0> ${QORVANE_TEST_CODE_OPTIONS})
    target_precompile_headers(qorvane_test_headers PRIVATE
      <gtest/gtest.h> <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
      <filesystem> <fstream> <functional> <map> <memory> <optional> <random> <set> <sstream> <string>
      <thread> <utility> <vector>)
  endif()
  target_precompile_headers(${target} REUSE_FROM qorvane_test_headers)
endfunction()

# The CTest limit of every test, so that a hang fails and names itself. The
# tests wait for their events with a limit below it (tests/fixtures/
# wait_limit.h); it holds for the slowest test on a machine loaded at four
# times its cores, where a test runs five and more times slower than alone.
set(QORVANE_TEST_TIMEOUT 900)

# qorvane_test(NAME LIBS...): one GoogleTest binary made of every .cpp in the folder.
function(qorvane_test name)
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT sources)
    return()
  endif()
  # The ThreadSanitizer build runs only the tests that use threads
  # (tools/tsan.sh): a folder that lists their files in QORVANE_TSAN_SOURCES
  # builds only those there.
  if(QORVANE_TSAN AND DEFINED QORVANE_TSAN_SOURCES)
    list(TRANSFORM QORVANE_TSAN_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/" OUTPUT_VARIABLE sources)
  endif()
  add_executable(${name} ${sources})
  qorvane_test_fixtures(${name} fixtures)
  target_link_libraries(${name} PRIVATE ${ARGN} ${fixtures} GTest::gtest_main GTest::gmock Threads::Threads)
  qorvane_test_code(${name})
  # Every indexed search of the program is checked against its walk.
  target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/index_check_on.cpp)
  # The slots through which the lower layers reach the code of the ones the
  # binary tests, filled before main as the program's wiring fills them.
  qorvane_test_layer_slots(${name})
  qorvane_symbol_file(${name})
  # Every test has a time limit, so that a hang fails and names itself
  # instead of holding the whole run.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 300
    PROPERTIES TIMEOUT ${QORVANE_TEST_TIMEOUT} ENVIRONMENT SDL_VIDEO_DRIVER=offscreen ENVIRONMENT_MODIFICATION SDL_AUDIO_DRIVER=set:dummy)
endfunction()

# The layer of a test program: qorvane_<library>_tests is at its library's
# place in QORVANE_LADDER, any other program at the top (1000).
function(qorvane_test_level target out)
  set(level 1000)
  if(target MATCHES "^qorvane_(.+)_tests$" AND CMAKE_MATCH_1 IN_LIST QORVANE_LADDER)
    list(FIND QORVANE_LADDER ${CMAKE_MATCH_1} level)
  endif()
  set(${out} ${level} PARENT_SCOPE)
endfunction()

# qorvane_test_fixtures(TARGET OUT): the tier of the fixture writers a test
# program at TARGET's layer may link (tests/fixtures/CMakeLists.txt).
function(qorvane_test_fixtures target out)
  qorvane_test_level(${target} level)
  list(FIND QORVANE_LADDER core core_level)
  list(FIND QORVANE_LADDER data data_level)
  list(FIND QORVANE_LADDER session session_level)
  if(level GREATER_EQUAL session_level)
    set(${out} qorvane_fixtures PARENT_SCOPE)
  elseif(level GREATER_EQUAL data_level)
    set(${out} qorvane_fixtures_data PARENT_SCOPE)
  elseif(level GREATER_EQUAL core_level)
    set(${out} qorvane_fixtures_core PARENT_SCOPE)
  else()
    set(${out} qorvane_fixtures_base PARENT_SCOPE)
  endif()
endfunction()

# qorvane_test_layer_slots(TARGET): the registrations of the slots through
# which lower layers reach a higher one, for a test program at or above that
# layer: qorvane_<library>_tests is at its library's layer, any other program
# at the top. The world fills the terrain's (tests/world_slots_on.cpp), the
# renderer the world's (tests/render_slots_on.cpp).
function(qorvane_test_layer_slots target)
  # The wiring's own test reads back what the program's wiring fills: nothing
  # is registered beside it.
  if(target STREQUAL "qorvane_app_tests")
    return()
  endif()
  qorvane_test_level(${target} level)
  list(FIND QORVANE_LADDER world world_level)
  list(FIND QORVANE_LADDER render render_level)
  if(level GREATER_EQUAL world_level)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/world_slots_on.cpp)
  endif()
  if(level GREATER_EQUAL render_level)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/render_slots_on.cpp)
  endif()
endfunction()

# qorvane_test_command_tables(TARGET): the test program runs commands on the
# program's command tables, registered before main as the program's wiring
# registers them first thing at start-up. The network layer holds the tables
# but sits below the handlers: a program at the in-game interface's layer
# registers the in-game table's rows and the leave sender
# (tests/ingame_command_rows_on.cpp), one at the frontend's the rows of both
# tables (tests/command_rows_on.cpp), one at the recorder's or above also the
# recorder's wraps of local commands and saves (tests/command_tables_on.cpp).
function(qorvane_test_command_tables target)
  if(NOT TARGET ${target})
    return()
  endif()
  qorvane_test_level(${target} level)
  list(FIND QORVANE_LADDER ingame ingame_level)
  list(FIND QORVANE_LADDER frontend frontend_level)
  list(FIND QORVANE_LADDER recorder recorder_level)
  if(level GREATER_EQUAL recorder_level)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/command_tables_on.cpp)
    target_link_libraries(${target} PRIVATE qorvane_recorder qorvane_frontend)
  elseif(level GREATER_EQUAL frontend_level)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/command_rows_on.cpp)
    target_link_libraries(${target} PRIVATE qorvane_frontend)
  elseif(level GREATER_EQUAL ingame_level)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/ingame_command_rows_on.cpp)
    target_link_libraries(${target} PRIVATE qorvane_ingame)
  else()
    message(FATAL_ERROR "${target} runs commands, whose handlers lie above its layer: its tests belong with the in-game interface's, the frontend's or the recorder's")
  endif()
endfunction()

# qorvane_symbol_file(TARGET): writes "qorvane.sym" beside the executable after
# every link, from the linker's symbol list, for the crash and hang reports.
function(qorvane_symbol_file target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND sh ${PROJECT_SOURCE_DIR}/tools/write_symbols.sh $<TARGET_FILE:${target}>
            $<TARGET_FILE_DIR:${target}>/qorvane.sym
    VERBATIM)
endfunction()

# qorvane_fuzz_target(NAME SOURCES src... [LIBRARIES lib...] [OPTIONS flag...]
#                     [SEED_TOOL tool [SEED_ARGS arg...]])
# A libFuzzer target (built with QORVANE_FUZZ, run by tools/fuzz.sh). OPTIONS
# are libFuzzer flags of its own. Seeds: a target may write them itself into
# the folder named by QORVANE_FUZZ_SEEDS; otherwise SEED_TOOL, a program of
# this build, is run with SEED_ARGS, where @SEEDS@ stands for that folder.
# Each target adds one line to fuzz_targets.txt in the build folder:
# name, program, options and seed command, separated by tabs.
function(qorvane_fuzz_target name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SEED_TOOL" "SOURCES;LIBRARIES;OPTIONS;SEED_ARGS")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  string(JOIN " " options ${arg_OPTIONS})
  set(seed "")
  if(arg_SEED_TOOL)
    add_dependencies(${name} ${arg_SEED_TOOL})
    string(JOIN " " seed "$<TARGET_FILE:${arg_SEED_TOOL}>" ${arg_SEED_ARGS})
  endif()
  set_property(GLOBAL APPEND PROPERTY QORVANE_FUZZ_MANIFEST "${name}\t$<TARGET_FILE:${name}>\t${options}\t${seed}")
endfunction()

# Writes fuzz_targets.txt from the targets defined so far.
function(qorvane_fuzz_manifest)
  get_property(lines GLOBAL PROPERTY QORVANE_FUZZ_MANIFEST)
  list(JOIN lines "\n" content)
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/fuzz_targets.txt" CONTENT "${content}\n")
endfunction()
