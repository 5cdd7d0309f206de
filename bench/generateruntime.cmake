# Generating a runtime of the build's own program folder with the built
# program, as File > Generate Runtime does.
torkwin_add_bench(bench_generateruntime SOURCES ${CMAKE_CURRENT_LIST_DIR}/generateruntime_bench.cpp LIBS torkcore)
target_include_directories(bench_generateruntime PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(bench_generateruntime PRIVATE TORKWIN_BIN_DIR="${TORKWIN_BIN_DIR}")
add_dependencies(bench_generateruntime Torkwin torkwin_resources torkwin_templates torkwin_runtime_files)
