# End-to-end tests on the suite's own X server.
#
#   include(${CMAKE_SOURCE_DIR}/tests/x11/X11Test.cmake)
#   x11_test(NAME source.cpp... LIBS lib... [LABELS l...])
#
# builds a GoogleTest executable linked with the test driver (x11_driver.h)
# and registers its cases with CTest, each requiring the fixture `xvfb`: CTest
# starts Xvfb before the first such case and stops it after the last.
# The cases share one server -- one pointer, one keyboard, overlapping
# windows, one RESOURCE_MANAGER -- so they hold the resource lock
# `x11_server` and run one at a time, in parallel only with tests that do
# not use X. Keep each case short (about a second); a case that hangs is
# ended after 120 s so that it does not hold the lock for the whole run.
include_guard(GLOBAL)
if(NOT BUILD_X11_TESTS)
  return()
endif()

find_package(X11 REQUIRED)
if(NOT X11_XTest_FOUND OR NOT X11_Xfixes_FOUND)
  message(FATAL_ERROR "XTest and XFixes (libxtst-dev, libxfixes-dev) are needed by the X tests")
endif()
find_package(GTest REQUIRED)
include(GoogleTest)

set(X11_TEST_SERVER_DIR ${CMAKE_BINARY_DIR}/xvfb)
set(X11_TEST_SCRIPT ${CMAKE_SOURCE_DIR}/tests/x11/xvfb-server)

add_test(NAME xvfb_start COMMAND ${X11_TEST_SCRIPT} start ${X11_TEST_SERVER_DIR})
set_tests_properties(xvfb_start PROPERTIES FIXTURES_SETUP xvfb TIMEOUT 30)
add_test(NAME xvfb_stop COMMAND ${X11_TEST_SCRIPT} stop ${X11_TEST_SERVER_DIR})
set_tests_properties(xvfb_stop PROPERTIES FIXTURES_CLEANUP xvfb TIMEOUT 30)

add_library(x11_driver STATIC ${CMAKE_SOURCE_DIR}/tests/x11/x11_driver.cpp)
target_include_directories(x11_driver PUBLIC ${CMAKE_SOURCE_DIR}/tests/x11 ${X11_INCLUDE_DIR})
target_compile_definitions(x11_driver PRIVATE X11_DISPLAY_FILE="${X11_TEST_SERVER_DIR}/display")
target_link_libraries(x11_driver PUBLIC GTest::gtest ${X11_XTest_LIB} ${X11_Xfixes_LIB}
  ${X11_LIBRARIES})

function(x11_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} x11_driver GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data" BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  use_test_pch(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES FIXTURES_REQUIRED xvfb RESOURCE_LOCK x11_server TIMEOUT 120
               ENVIRONMENT "PULSE_SERVER=unix:/nonexistent/vistrel-x11-tests"
               LABELS "x11;${T_LABELS}")
endfunction()
