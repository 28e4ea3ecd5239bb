# Warnings are errors in our own targets.
function(qx_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # In a unity unit every source is an included file, and GCC then takes a class of the source
  # that holds a type of its anonymous namespace for one a header would give to every includer.
  # The plain tree compiles each source alone and keeps the check. (Clang has no such check.)
  target_compile_options(${target} PRIVATE
    $<$<AND:$<COMPILE_LANG_AND_ID:CXX,GNU>,$<BOOL:$<TARGET_PROPERTY:UNITY_BUILD>>>:-Wno-subobject-linkage>)
endfunction()

# The sanitizer trees (QX_SOURCE_PCH) give a target's sources the standard headers, JSON and,
# with WINDOWS, the Windows API precompiled: unoptimised, half or more of a source's compile is
# parsing them again. The plain tree compiles each source with only what it includes, so it still
# finds a missing include.
function(qx_source_pch target)
  cmake_parse_arguments(P "WINDOWS" "" "" ${ARGN})
  if(NOT QX_SOURCE_PCH)
    return()
  endif()
  target_precompile_headers(${target} PRIVATE
    <algorithm> <atomic> <chrono> <cstdint> <cstdio> <cstdlib> <cstring> <functional> <map> <memory> <mutex>
    <optional> <set> <sstream> <string> <string_view> <thread> <vector>)
  if(P_WINDOWS)
    target_precompile_headers(${target} PRIVATE <windows.h>)
  endif()
endfunction()

find_package(GTest REQUIRED)
include(GoogleTest)

# qx_add_test(NAME <name> LABELS <labels...> SOURCES <files...> [LIBS <targets...>])
# One GoogleTest program. Each of its suites is a test whose cases share one process; a suite the
# sources name with QX_TEST_SUITE_NEEDS_OWN_PROCESS runs each case in a process of its own.
# Programs labelled tsan are what the target tsan_tests builds (scripts/test --tsan).
function(qx_add_test)
  cmake_parse_arguments(T "" "NAME" "LABELS;SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  qx_warnings(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE qx_test_main ${T_LIBS})
  qx_test_program(${T_NAME})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if("tsan" IN_LIST T_LABELS)
    set_property(GLOBAL APPEND PROPERTY QX_TSAN_TESTS ${T_NAME} ${T_NAME}_suites)
  endif()
  qx_test_suites(${T_NAME} "${T_LABELS}")
endfunction()

# A test program's unity build and the shared precompiled header (tests/CMakeLists.txt).
function(qx_test_program target)
  # Test sources are compiled up to 32 to a unit: they instantiate the same templates over and over.
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${QX_TEST_UNITY} UNITY_BUILD_BATCH_SIZE 32)
  # GCC 12 at -O2 sees the inlined copies of short strings in these large units as out of bounds
  # (a false alarm of its own); the checks of the product's code keep the warning.
  target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow)
  if(NOT target STREQUAL "qx_test_pch")
    target_precompile_headers(${target} REUSE_FROM qx_test_pch)
  endif()
endfunction()

# Registers the suites of a GoogleTest program with ctest: they are listed once the program is
# built (cmake/QxListSuites.cmake); a program this tree did not build is one failing test.
function(qx_test_suites program labels)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${program}_suites.cmake)
  string(REPLACE ";" "," labels "${labels}")
  add_custom_command(OUTPUT ${list_file}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DNAME=${program} -DLABELS=${labels}
      -DTIMEOUT=1500 -DWORKDIR=${CMAKE_BINARY_DIR} -DOUT=${list_file} -P ${PROJECT_SOURCE_DIR}/cmake/QxListSuites.cmake
    DEPENDS ${program} ${PROJECT_SOURCE_DIR}/cmake/QxListSuites.cmake
    COMMENT "Listing the suites of ${program}"
    VERBATIM)
  add_custom_target(${program}_suites ALL DEPENDS ${list_file})
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${program}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS \"${list_file}\")\n"
    "  include(\"${list_file}\")\n"
    "else()\n"
    "  add_test(${program}_NOT_BUILT ${program}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# qx_resource_bundle(TARGET <program> INDEX <index.xml>)
# Embeds the files the index names into the program (tools/resgen); FindResourceW and the
# toolkit's resource providers read them. index.txt beside the output lists "TYPE:NAME" lines.
function(qx_resource_bundle)
  cmake_parse_arguments(R "" "TARGET;INDEX" "" ${ARGN})
  get_filename_component(index ${R_INDEX} ABSOLUTE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${R_TARGET}_resources)
  add_custom_command(OUTPUT ${out}.S ${out}_index.txt
    COMMAND resgen ${index} ${out}.S ${out}_index.txt ${out}.d
    DEPENDS resgen ${index}
    DEPFILE ${out}.d
    COMMENT "Resource bundle of ${R_TARGET}")
  target_sources(${R_TARGET} PRIVATE ${out}.S)
endfunction()

# qx_windows_module(TARGET <target> NAME <file name> [SYSTEM])
# A project-built module that programs load by name (LoadLibraryW): <file name> beside the programs
# (the program folder), or with SYSTEM in bin/system32, which qxmachine init puts into a machine's
# System32. It links the one shared layer, so it shares the program's handles and last error.
function(qx_windows_module)
  cmake_parse_arguments(M "SYSTEM" "TARGET;NAME" "" ${ARGN})
  set(dir ${CMAKE_BINARY_DIR}/bin)
  if(M_SYSTEM)
    set(dir ${dir}/system32)
    set_property(GLOBAL APPEND PROPERTY QX_SYSTEM_MODULES ${M_TARGET})
  endif()
  qx_warnings(${M_TARGET})
  set_target_properties(${M_TARGET} PROPERTIES PREFIX "" SUFFIX "" OUTPUT_NAME ${M_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${dir} BUILD_RPATH "${CMAKE_BINARY_DIR}/bin")
  target_link_libraries(${M_TARGET} PRIVATE qx_platform)
endfunction()

# qx_copy_folder(TARGET FROM TO): a target that copies each file under FROM to the same place under
# TO when that file changed, so a build with nothing new copies nothing. A file added under FROM is
# seen when the build checks its globs (CONFIGURE_DEPENDS).
function(qx_copy_folder target from to)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${from} ${from}/*)
  set(copies)
  foreach(file IN LISTS files)
    add_custom_command(OUTPUT ${to}/${file}
      COMMAND ${CMAKE_COMMAND} -E copy ${from}/${file} ${to}/${file}
      DEPENDS ${from}/${file} VERBATIM)
    list(APPEND copies ${to}/${file})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${copies})
endfunction()
