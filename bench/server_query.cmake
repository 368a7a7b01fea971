# The server's event window, search and task writes at growing sizes, in process.
if(TARGET elvane_server_lib)
  add_executable(server_query_bench server_query_bench.cpp)
  target_include_directories(server_query_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(server_query_bench PRIVATE elvane_server_lib)
  elvane_warnings(server_query_bench)
endif()

# Resident memory over eight re-reads of a large ICS feed, served on loopback by the bench.
if(TARGET elvane_server_lib)
  add_executable(feed_memory_bench feed_memory_bench.cpp)
  target_include_directories(feed_memory_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(feed_memory_bench PRIVATE elvane_server_lib)
  elvane_warnings(feed_memory_bench)
endif()

# Task writes through the service in process, from one thread and from eight (server_write_bench.cpp).
if(TARGET elvane_server_lib)
  add_executable(server_write_bench server_write_bench.cpp)
  target_include_directories(server_write_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(server_write_bench PRIVATE elvane_server_lib)
  elvane_warnings(server_write_bench)
endif()
