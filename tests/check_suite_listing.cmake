# cmake -DPROGRAM=<suites_fixture> -DLISTER=<QxListSuites.cmake> -DOUT=<file> -P check_suite_listing.cmake
# What the lister makes of tests/fixtures/suites: every enabled case covered once, no disabled one;
# listed for a caller whose QX_MACHINE names a folder that does not exist (yet).
cmake_minimum_required(VERSION 3.25)
get_filename_component(workdir "${OUT}" DIRECTORY)
set(ENV{QX_MACHINE} "${workdir}/no-such-machine")
execute_process(COMMAND ${CMAKE_COMMAND} -DPROGRAM=${PROGRAM} -DNAME=suites_fixture -DLABELS=unit -DTIMEOUT=60
  -DWORKDIR=${workdir} -DOUT=${OUT} -P ${LISTER} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "the lister failed")
endif()
file(READ "${OUT}" text)
# Each ctest name, then the filter it runs, escaped for a regular expression.
set(expected
  Plain "Plain\\.\\*"
  Alone.First "Alone\\.First"
  Alone.Second "Alone\\.Second"
  Small/Values "Small/Values\\.\\*"
  Typed/0 "Typed/0\\.\\*"
  Typed/1 "Typed/1\\.\\*")
set(wanted 0)
list(LENGTH expected length)
math(EXPR last "${length} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET expected ${i} name)
  list(GET expected ${j} filter)
  if(NOT text MATCHES "add_test\\(\\[=\\[suites_fixture\\.${name}\\]=\\][^)]*--gtest_filter=${filter}\\]")
    message(FATAL_ERROR "no test for ${name} in:\n${text}")
  endif()
  math(EXPR wanted "${wanted} + 1")
endforeach()
string(REGEX MATCHALL "add_test\\(" tests "${text}")
list(LENGTH tests count)
if(NOT count EQUAL wanted OR text MATCHES "DISABLED")
  message(FATAL_ERROR "${count} tests where ${wanted} were expected, or a disabled one:\n${text}")
endif()
