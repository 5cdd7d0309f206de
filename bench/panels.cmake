torkwin_add_bench(bench_panels
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/panels_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/objedit_bench.cpp
  LIBS torkpanel torkdrivepanels)
