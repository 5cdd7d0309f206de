torkwin_add_bench(bench_svcore
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/svcore_bench.cpp ${PROJECT_SOURCE_DIR}/tests/support/ptypair.cpp
  LIBS torksvcore)
target_include_directories(bench_svcore PRIVATE ${PROJECT_SOURCE_DIR}/tests)
