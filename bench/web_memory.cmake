# The web process's memory after a burst of live changes, in the real window
# against the local demo server, under an Xvfb of its own.
if(TARGET elvane AND TARGET elvane-server)
  include(${PROJECT_SOURCE_DIR}/tests/e2e/support/gui_tests.cmake)
  add_executable(web_memory_bench ${CMAKE_CURRENT_LIST_DIR}/web_memory_bench.cpp)
  target_include_directories(web_memory_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(web_memory_bench PRIVATE elvane_e2e_support)
  add_dependencies(web_memory_bench elvane elvane-server)
  elvane_warnings(web_memory_bench)
endif()
