# Start-up of the desktop window: exec to the page's first rendered frame, and
# the memory of the whole program (WebKit's processes included) once idle.
if(TARGET elvane)
  include(${PROJECT_SOURCE_DIR}/tests/e2e/support/gui_tests.cmake)
  add_executable(host_startup_bench ${CMAKE_CURRENT_LIST_DIR}/host_startup_bench.cpp)
  target_include_directories(host_startup_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(host_startup_bench PRIVATE elvane_e2e_support)
  add_dependencies(host_startup_bench elvane)
  elvane_warnings(host_startup_bench)
  # The baseline it measures elvane against: a bare WebKitGTK window.
  pkg_check_modules(BARE_WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
  add_executable(bare_webkit_window ${CMAKE_CURRENT_LIST_DIR}/bare_webkit_window.cpp)
  target_link_libraries(bare_webkit_window PRIVATE PkgConfig::BARE_WEBKIT)
  elvane_warnings(bare_webkit_window)
  add_dependencies(host_startup_bench bare_webkit_window)
  target_compile_definitions(host_startup_bench PRIVATE ELVANE_BASELINE_BINARY="$<TARGET_FILE:bare_webkit_window>")
endif()
