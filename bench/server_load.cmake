# The real elvane-server under many live streams and writers (server_load_bench.cpp).
if(TARGET elvane-server)
  include(${PROJECT_SOURCE_DIR}/tests/e2e/support/gui_tests.cmake)  # ChildProcess
  elvane_bench(server_load_bench SOURCES server_load_bench.cpp DEPS elvane_server_lib elvane_e2e_support)
  target_compile_definitions(server_load_bench PRIVATE ELVANE_SERVER_PATH="$<TARGET_FILE:elvane-server>")
  add_dependencies(server_load_bench elvane-server)
endif()
