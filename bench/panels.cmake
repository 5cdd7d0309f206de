torkwin_add_bench(bench_panels
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/panels_bench.cpp
  LIBS torkpanel)
