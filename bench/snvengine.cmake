# Serial-terminal engine: sequence text reading and writing, matching of
# received characters, checksums.
torkwin_add_bench(bench_snvengine
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/snvengine_bench.cpp
  LIBS torksnvengine torksvcore)
