# The client's wire layer: event-stream parsing, request building, and whole
# API calls over loopback HTTP (needs the tests' loopback server).
if(TARGET elvane_loopback_server)
  elvane_bench(wire_bench SOURCES wire_bench.cpp DEPS elvane_core elvane_test_support elvane_loopback_server)
endif()
