# A change made on the server, to the render that shows it: an Elvane server
# and the signed-in root in one process, over loopback HTTP and the live
# stream (needs the server library).
if(TARGET elvane_server_lib AND TARGET elvane_app)
  add_executable(round_trip_bench ${CMAKE_CURRENT_LIST_DIR}/round_trip_bench.cpp)
  target_include_directories(round_trip_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(round_trip_bench PRIVATE elvane_app elvane_test_support elvane_server_lib)
  elvane_warnings(round_trip_bench)
endif()

# The same round trip in the real window, to the frame that shows it
# (Xvfb + WebKitWebDriver, like the window tests).
if(TARGET elvane AND TARGET elvane_server_lib)
  include(${PROJECT_SOURCE_DIR}/tests/e2e/support/gui_tests.cmake)
  add_executable(round_trip_window_bench ${CMAKE_CURRENT_LIST_DIR}/round_trip_window_bench.cpp)
  target_include_directories(round_trip_window_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(round_trip_window_bench PRIVATE elvane_e2e_support elvane_server_lib elvane_core)
  add_dependencies(round_trip_window_bench elvane)
  elvane_warnings(round_trip_window_bench)
endif()
