# cmake -DPROGRAM=<path> -DNAME=<name> -DLABELS=<a,b> -DTIMEOUT=<s> -DWORKDIR=<dir> -DOUT=<file> -P QxListSuites.cmake
# Lists a GoogleTest program's cases once it is linked and writes the ctest file that runs them: one
# test per suite, whose cases share a process, and one per case for the suites the program names
# with QX_TEST_SUITE_NEEDS_OWN_PROCESS. Disabled cases are left to the tests that run them as children.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" LABELS "${LABELS}")
# A listing is no test: the sanitizers' exit checks stay off. Nor does it depend on the caller's
# machine (a scripts/run builds before it makes the machine its QX_MACHINE names), its driver file,
# frame log or back end.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=QX_MACHINE --unset=QX_DRIVER --unset=QX_FRAME_LOG
    --unset=QX_BACKEND QX_LIST_OWN_PROCESS=1 ASAN_OPTIONS=detect_leaks=0 ${PROGRAM} --gtest_list_tests
  WORKING_DIRECTORY ${WORKDIR} OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE failed
  TIMEOUT 300)
if(failed)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${failed}):\n${listing}${errors}")
endif()

# A bracket argument that the text cannot end early.
function(qx_bracket text out)
  set(eq "=")
  while(text MATCHES "]${eq}]")
    string(APPEND eq "=")
  endwhile()
  set(${out} "[${eq}[${text}]${eq}]" PARENT_SCOPE)
endfunction()

# The roads' runs and the machine boots take the longest: in a run of several at once they start
# first, so that no long one starts last (ctest runs the costlier first when it has no times kept).
set(cost 0)
if("e2e" IN_LIST LABELS OR "qemu" IN_LIST LABELS)
  set(cost 10)
endif()

function(qx_add name filter)
  qx_bracket("${NAME}.${name}" test)
  qx_bracket("${PROGRAM}" program)
  qx_bracket("--gtest_filter=${filter}" argument)
  qx_bracket("${LABELS}" labels)
  qx_bracket("${WORKDIR}" workdir)
  string(APPEND script "add_test(${test} ${program} ${argument})\n"
    "set_tests_properties(${test} PROPERTIES LABELS ${labels} TIMEOUT ${TIMEOUT} COST ${cost} WORKING_DIRECTORY ${workdir})\n")
  set(script "${script}" PARENT_SCOPE)
endfunction()

set(own "")
set(suite "")
set(cases "")
set(script "")
# Ends the suite read so far: its enabled cases together, or each alone.
macro(qx_end_suite)
  if(NOT suite STREQUAL "" AND cases)
    string(REGEX REPLACE ".*/" "" base "${suite}")
    if(suite IN_LIST own OR base IN_LIST own)
      foreach(case IN LISTS cases)
        qx_add("${suite}.${case}" "${suite}.${case}")
      endforeach()
    else()
      qx_add("${suite}" "${suite}.*")
    endif()
  endif()
  set(cases "")
endmacro()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^#own-process (.+)$")
    list(APPEND own "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$")
    set(next "${CMAKE_MATCH_1}")
    qx_end_suite()
    set(suite "${next}")
    set(disabled_suite OFF)
    if(suite MATCHES "(^|/)DISABLED_")
      set(disabled_suite ON)
    endif()
  elseif(line MATCHES "^  ([^ ]+)( *#.*)?$" AND NOT disabled_suite)
    set(case "${CMAKE_MATCH_1}")
    if(NOT case MATCHES "^DISABLED_")
      list(APPEND cases "${case}")
    endif()
  endif()
endforeach()
qx_end_suite()
file(WRITE "${OUT}.new" "${script}")
file(RENAME "${OUT}.new" "${OUT}")
