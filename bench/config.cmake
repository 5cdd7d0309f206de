torkwin_add_bench(bench_config SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_bench.cpp LIBS torkconfig torkdebuglog)
