# What a refresh of a linked CalDAV calendar costs on the wire: the real elvane-server binary
# (or the one --server names) against Radicale with 500 events, counted by a loopback proxy.
if(TARGET elvane-server)
  include(${PROJECT_SOURCE_DIR}/tests/e2e/support/gui_tests.cmake)  # ChildProcess
  add_executable(caldav_refresh_bench caldav_refresh_bench.cpp)
  target_include_directories(caldav_refresh_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(caldav_refresh_bench PRIVATE elvane_core elvane_e2e_support)
  elvane_warnings(caldav_refresh_bench)
  target_compile_definitions(caldav_refresh_bench PRIVATE ELVANE_SERVER_PATH="$<TARGET_FILE:elvane-server>")
  add_dependencies(caldav_refresh_bench elvane-server)
endif()
