# Keystroke to painted answer in both overlays, in the real window against the
# local demo server, under an Xvfb of its own.
if(TARGET elvane AND TARGET elvane_app AND TARGET elvane-server)
  include(${PROJECT_SOURCE_DIR}/tests/e2e/support/gui_tests.cmake)
  add_executable(typing_latency_bench ${CMAKE_CURRENT_LIST_DIR}/typing_latency_bench.cpp)
  target_include_directories(typing_latency_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(typing_latency_bench PRIVATE elvane_e2e_support)
  add_dependencies(typing_latency_bench elvane elvane-server)
  elvane_warnings(typing_latency_bench)
  # Its floor: a bare WebKitGTK text field (bare_webkit_window, from host_startup.cmake).
  add_dependencies(typing_latency_bench bare_webkit_window)
  target_compile_definitions(typing_latency_bench PRIVATE ELVANE_BASELINE_BINARY="$<TARGET_FILE:bare_webkit_window>")
endif()
