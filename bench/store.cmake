elvane_bench(store_bench SOURCES store_bench.cpp DEPS elvane_core)
