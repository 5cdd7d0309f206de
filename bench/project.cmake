torkwin_add_bench(bench_project SOURCES ${CMAKE_CURRENT_LIST_DIR}/project_bench.cpp LIBS torkproject)
