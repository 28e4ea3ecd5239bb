# Warnings are errors in our own targets.
function(qx_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

find_package(GTest REQUIRED)
include(GoogleTest)

# qx_add_test(NAME <name> LABELS <labels...> SOURCES <files...> [LIBS <targets...>])
# One GoogleTest program; its cases are listed when ctest runs, each a test of its own.
# Programs labelled tsan are what the target tsan_tests builds (scripts/test --tsan).
function(qx_add_test)
  cmake_parse_arguments(T "" "NAME" "LABELS;SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  qx_warnings(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE qx_test_main ${T_LIBS})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if("tsan" IN_LIST T_LABELS)
    set_property(GLOBAL APPEND PROPERTY QX_TSAN_TESTS ${T_NAME})
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    TEST_LIST ${T_NAME}_TESTS
    PROPERTIES TIMEOUT 300
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  # Labels are set once the cases are listed: the discovery would flatten a list of several.
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake)
  file(WRITE ${labels_file}
    "if(${T_NAME}_TESTS)\n"
    "  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES LABELS \"${T_LABELS}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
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
  endif()
  qx_warnings(${M_TARGET})
  set_target_properties(${M_TARGET} PROPERTIES PREFIX "" SUFFIX "" OUTPUT_NAME ${M_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${dir} BUILD_RPATH "${CMAKE_BINARY_DIR}/bin")
  target_link_libraries(${M_TARGET} PRIVATE qx_platform)
endfunction()
