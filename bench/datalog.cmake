# Sample store, shared-object claims and recording files.
torkwin_add_bench(bench_datalog SOURCES ${CMAKE_CURRENT_LIST_DIR}/datalog_bench.cpp LIBS torkdatalog)
