torkwin_add_bench(bench_scripting SOURCES ${CMAKE_CURRENT_LIST_DIR}/scripting_bench.cpp LIBS torkscripting)
