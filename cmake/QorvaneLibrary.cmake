# qorvane_library(NAME DEPS...): one static library per subsystem folder, made of
# every .cpp in the folder. A folder without sources yet gives an interface library.
function(qorvane_library name)
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# qorvane_test(NAME LIBS...): one GoogleTest binary made of every .cpp in the folder.
function(qorvane_test name)
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} qorvane_fixtures GTest::gtest_main GTest::gmock Threads::Threads)
  qorvane_symbol_file(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "SDL_VIDEO_DRIVER=offscreen;SDL_AUDIO_DRIVER=dummy")
endfunction()

# qorvane_symbol_file(TARGET): writes "qorvane.sym" beside the executable after
# every link, from the linker's symbol list, for the crash and hang reports.
function(qorvane_symbol_file target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND sh ${PROJECT_SOURCE_DIR}/tools/write_symbols.sh $<TARGET_FILE:${target}>
            $<TARGET_FILE_DIR:${target}>/qorvane.sym
    VERBATIM)
endfunction()
