# The natural-language parsers: per-line times, throughput, the batch's memory.
elvane_bench(nl_bench SOURCES nl_bench.cpp DEPS elvane_nl_quickadd elvane_nl_query elvane_nl_dates)
if(TARGET elvane-nl)
  target_compile_definitions(nl_bench PRIVATE ELVANE_NL_BINARY="$<TARGET_FILE:elvane-nl>")
  add_dependencies(nl_bench elvane-nl)
endif()
