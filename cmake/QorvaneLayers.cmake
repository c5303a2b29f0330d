# The ladder of libraries (QORVANE_LADDER, lowest first): the manifest that
# tests/layers/layer_check.sh reads and the include paths that
# tests/layers/include_check.sh resolves includes against, written once every
# target of the build is known.
#
# qorvane_write_layer_manifest(FILE): deferred to the end of the top
# directory's configure. It lists
#   - every library of the ladder with its archive, and every test binary
#     named qorvane_<library>_tests with its library;
#   - every link item of every target of the build (whatever its name, so that
#     a link routed through another target shows) in LINK_LIBRARIES,
#     INTERFACE_LINK_LIBRARIES and INTERFACE_LINK_LIBRARIES_DIRECT, as the
#     target holds it: a generator expression is written whole, for the check
#     to take every value it can have;
#   - every alias that a link item names, with the target it stands for;
#   - the object files of every target of the build that is no library of the
#     ladder (the program, the test binaries, the fixture writers, the tools),
#     for the check to find a library's needs that only they meet;
#   - every target that sets LINK_INTERFACE_MULTIPLICITY.
#
# qorvane_write_include_paths(FILE): each library of the ladder (its folder's
# name) with each folder of its include path, one pair a line.

# Every target defined in `dir` and the directories below it, into `out`.
function(qorvane_collect_targets dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(imported DIRECTORY "${dir}" PROPERTY IMPORTED_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  set(all ${targets} ${imported})
  foreach(sub IN LISTS subdirs)
    qorvane_collect_targets("${sub}" below)
    list(APPEND all ${below})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# The link items of a link property's list, each whole. A generator expression
# that holds a list (a ";" under a condition) comes apart where the property is
# read as a list: its pieces are joined again, up to the ">" that closes it,
# and the ";" inside an item is given as the character 0x1F (a list cannot
# hold it). The markers CMake puts around items linked from another directory
# (::@(directory) and ::@) are left out.
function(qorvane_link_items list out)
  string(ASCII 31 separator)
  set(items "")
  set(item "")
  set(depth 0)
  foreach(piece IN LISTS list)
    if(depth GREATER 0)
      string(APPEND item "${separator}${piece}")
    else()
      set(item "${piece}")
    endif()
    # The depth of open generator expressions at the piece's end.
    if(piece MATCHES "[$]<|>")
      string(LENGTH "${piece}" length)
      set(at 0)
      while(at LESS length)
        string(SUBSTRING "${piece}" ${at} 2 pair)
        if(pair STREQUAL "$<")
          math(EXPR depth "${depth} + 1")
          math(EXPR at "${at} + 2")
          continue()
        endif()
        if(depth GREATER 0 AND pair MATCHES "^>")
          math(EXPR depth "${depth} - 1")
        endif()
        math(EXPR at "${at} + 1")
      endwhile()
    endif()
    if(depth GREATER 0)
      continue()
    endif()
    if(NOT item STREQUAL "" AND NOT item MATCHES "^::@(\\(.*\\))?$")
      list(APPEND items "${item}")
    endif()
  endforeach()
  # An expression left open is passed on as it is, for the check to refuse.
  if(depth GREATER 0)
    list(APPEND items "${item}")
  endif()
  set(${out} "${items}" PARENT_SCOPE)
endfunction()

# `text` as file(GENERATE) content that gives `text` back, generator
# expressions and all: every "$<" is written as "$<1:$><".
function(qorvane_generate_literal text out)
  string(REPLACE "$<" "$<1:$><" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(qorvane_write_layer_manifest file)
  set(content "")
  set(index 0)
  set(ladder_targets "")
  foreach(library IN LISTS QORVANE_LADDER)
    set(target qorvane_${library})
    if(NOT TARGET ${target})
      message(FATAL_ERROR "QORVANE_LADDER names ${library}, but there is no target ${target}")
    endif()
    list(APPEND ladder_targets ${target})
    get_target_property(type ${target} TYPE)
    set(archive "")
    if(type STREQUAL "STATIC_LIBRARY")
      set(archive "$<TARGET_FILE:${target}>")
    endif()
    string(APPEND content "layer\t${index}\t${target}\t${archive}\n")
    if(TARGET qorvane_${library}_tests)
      string(APPEND content "test\tqorvane_${library}_tests\t${target}\n")
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  qorvane_collect_targets("${CMAKE_SOURCE_DIR}" targets)
  list(REMOVE_DUPLICATES targets)
  string(ASCII 31 separator)
  set(aliases "")
  foreach(target IN LISTS targets)
    # Imported targets of a subdirectory are known there only; what they
    # link is outside the build (GoogleTest, SDL3, zlib).
    if(NOT TARGET ${target})
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    get_target_property(imported ${target} IMPORTED)
    set(built FALSE)
    if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
      set(built TRUE)
    endif()
    # The target's own links first, then those it passes on to whatever
    # links it (a private link of a static library as $<LINK_ONLY:...>), and
    # those it adds to each of them directly.
    set(properties INTERFACE_LINK_LIBRARIES INTERFACE_LINK_LIBRARIES_DIRECT)
    if(built)
      list(PREPEND properties LINK_LIBRARIES)
    endif()
    set(written "")
    foreach(property IN LISTS properties)
      get_target_property(list ${target} ${property})
      if(NOT list)
        continue()
      endif()
      qorvane_link_items("${list}" items)
      foreach(item IN LISTS items)
        if(item IN_LIST written)
          continue()
        endif()
        list(APPEND written "${item}")
        string(REPLACE "${separator}" ";" item "${item}")
        qorvane_generate_literal("${item}" literal)
        string(APPEND content "link\t${target}\t${literal}\n")
        # Every name in the item that is an alias.
        string(REGEX MATCHALL "([^$<>:,;]|::)+" names "${item}")
        foreach(name IN LISTS names)
          if(NOT name IN_LIST aliases AND TARGET "${name}")
            get_target_property(aliased "${name}" ALIASED_TARGET)
            if(aliased)
              list(APPEND aliases "${name}")
              string(APPEND content "alias\t${name}\t${aliased}\n")
            endif()
          endif()
        endforeach()
      endforeach()
    endforeach()
    if(built)
      get_target_property(multiplicity ${target} LINK_INTERFACE_MULTIPLICITY)
      if(multiplicity)
        string(APPEND content "multiplicity\t${target}\t${multiplicity}\n")
      endif()
    endif()
    # The objects of a target off the ladder: those it compiles (not its
    # precompiled header), and object files given among its sources.
    if(built AND NOT target IN_LIST ladder_targets AND
       type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      set(objects "$<FILTER:$<TARGET_OBJECTS:${target}>,INCLUDE,\\.(o|obj)$>")
      string(APPEND content "$<$<BOOL:${objects}>:object\t${target}\t$<JOIN:${objects},\nobject\t${target}\t>\n>")
      get_target_property(sources ${target} SOURCES)
      get_target_property(source_dir ${target} SOURCE_DIR)
      foreach(source IN LISTS sources)
        if(source MATCHES "\\.(o|obj)$" AND NOT source MATCHES "[$]<")
          cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}")
          string(APPEND content "object\t${target}\t${source}\n")
        endif()
      endforeach()
    endif()
  endforeach()
  file(GENERATE OUTPUT "${file}" CONTENT "${content}")
endfunction()

function(qorvane_write_include_paths file)
  set(content "")
  foreach(library IN LISTS QORVANE_LADDER)
    get_target_property(type qorvane_${library} TYPE)
    set(property INCLUDE_DIRECTORIES)
    if(type STREQUAL "INTERFACE_LIBRARY")
      set(property INTERFACE_INCLUDE_DIRECTORIES)
    endif()
    set(paths "$<REMOVE_DUPLICATES:$<TARGET_PROPERTY:qorvane_${library},${property}>>")
    string(APPEND content "$<$<BOOL:${paths}>:${library}\t$<JOIN:${paths},\n${library}\t>\n>")
  endforeach()
  file(GENERATE OUTPUT "${file}" CONTENT "${content}")
endfunction()
