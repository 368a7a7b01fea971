# The server's event window, search and task writes at growing sizes, in process.
if(TARGET elvane_server_lib)
  add_executable(server_query_bench server_query_bench.cpp)
  target_include_directories(server_query_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(server_query_bench PRIVATE elvane_server_lib)
  elvane_warnings(server_query_bench)
endif()
