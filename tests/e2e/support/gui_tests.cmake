# End-to-end tests of the real elvane window (Xvfb + WebKitWebDriver).
#
#   include(${PROJECT_SOURCE_DIR}/tests/e2e/support/gui_tests.cmake)
#   elvane_gui_test(my_window_tests SOURCES my_window_test.cpp [DEPS ...])
#
# Each test runs alone (they share the program's single-instance socket), with
# label "gui" and the harness of desktop_session.h / webdriver_session.h.
include_guard(GLOBAL)

pkg_check_modules(E2E_X11 REQUIRED IMPORTED_TARGET x11)
find_package(Boost 1.81 REQUIRED)
if(NOT TARGET elvane_e2e_support)
  add_library(elvane_e2e_support STATIC
    ${CMAKE_CURRENT_LIST_DIR}/child_process.cpp
    ${CMAKE_CURRENT_LIST_DIR}/desktop_session.cpp
    ${CMAKE_CURRENT_LIST_DIR}/other_window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_portal.cpp
    ${CMAKE_CURRENT_LIST_DIR}/webdriver_session.cpp)
  target_include_directories(elvane_e2e_support PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(elvane_e2e_support PUBLIC nlohmann_json::nlohmann_json Threads::Threads PkgConfig::E2E_X11 Boost::headers)
  target_compile_definitions(elvane_e2e_support PRIVATE
    ELVANE_BINARY="$<TARGET_FILE:elvane>"
    ELVANE_TEST_PORTAL_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/test_portal.py"
    ELVANE_E2E_ARTIFACTS="${PROJECT_BINARY_DIR}/e2e-artifacts")
  elvane_warnings(elvane_e2e_support)
  # The local server, for tests that run the window against real data (demo_server.h).
  if(TARGET elvane-server)
    target_sources(elvane_e2e_support PRIVATE ${CMAKE_CURRENT_LIST_DIR}/demo_server.cpp)
    target_compile_definitions(elvane_e2e_support PRIVATE ELVANE_SERVER_BINARY="$<TARGET_FILE:elvane-server>")
    add_dependencies(elvane_e2e_support elvane-server)
  endif()
endif()

function(elvane_gui_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE elvane_e2e_support ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_dependencies(${name} elvane)
  elvane_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS "gui" TIMEOUT 300 RESOURCE_LOCK elvane_single_instance)
endfunction()
