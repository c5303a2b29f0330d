# The network layer sits below the pages: no source or header under net/
# may include a header of frontend/ or ingame/, nor of recorder/, which
# links them. Run as
#   cmake -DROOT=<source tree> -P page_includes_check.cmake
# and fails with one line per offending include.
if(NOT ROOT)
  message(FATAL_ERROR "page_includes_check: ROOT (the source tree) is not set")
endif()
file(GLOB_RECURSE files "${ROOT}/net/*.h" "${ROOT}/net/*.hpp" "${ROOT}/net/*.cpp" "${ROOT}/net/*.inc")
list(LENGTH files count)
if(count EQUAL 0)
  message(FATAL_ERROR "page_includes_check: no source found under ${ROOT}/net")
endif()
set(found "")
foreach(file IN LISTS files)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]([.][.]/)*(frontend|ingame|recorder)/")
  foreach(line IN LISTS lines)
    file(RELATIVE_PATH relative "${ROOT}" "${file}")
    string(STRIP "${line}" line)
    string(APPEND found "  ${relative}: ${line}\n")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "the network layer includes page headers (route the call through NetPageSlots, the command registration or RecorderEventSlots):\n${found}")
endif()
message(STATUS "page_includes_check: ${count} files under net/, no frontend/, ingame/ or recorder/ include")
