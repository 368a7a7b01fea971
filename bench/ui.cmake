if(TARGET elvane_app AND TARGET elvane_test_support)
  elvane_bench(ui_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_bench.cpp DEPS elvane_app elvane_test_support)
endif()
