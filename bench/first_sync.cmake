# A first sync from the real elvane-server binary, which the bench starts and
# seeds through its API (the tests' HTTP client, and their loopback server for the ICS feeds).
if(TARGET elvane-server AND TARGET elvane)
  include(${PROJECT_SOURCE_DIR}/tests/e2e/support/gui_tests.cmake)  # ChildProcess
  elvane_bench(first_sync_bench SOURCES first_sync_bench.cpp DEPS elvane_core elvane_test_support elvane_e2e_support)
  target_compile_definitions(first_sync_bench PRIVATE ELVANE_SERVER_PATH="$<TARGET_FILE:elvane-server>")
  add_dependencies(first_sync_bench elvane-server)
endif()
