torkwin_add_bench(bench_project SOURCES ${CMAKE_CURRENT_LIST_DIR}/project_bench.cpp LIBS torkproject)
target_compile_definitions(bench_project PRIVATE TORKWIN_BENCH_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
