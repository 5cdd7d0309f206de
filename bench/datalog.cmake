# Sample store, shared-object claims and recording files.
torkwin_add_bench(bench_datalog SOURCES ${CMAKE_CURRENT_LIST_DIR}/datalog_bench.cpp LIBS torkdatalog)

# The data logger module through the real runtime, fed by the scripted DAQ
# slave probe: the live sampling rate with recording and a plot reading,
# and the loading of a million-line recording.
torkwin_add_bench(bench_datalogmodule SOURCES ${CMAKE_CURRENT_LIST_DIR}/datalogmodule_bench.cpp
  LIBS torkdatalog torkdaqprobe)

# One refresh pass of the plot panel offscreen: four curves of a million
# samples on a 1000-pixel plot, following and in the middle of the data.
torkwin_add_bench(bench_plotrefresh SOURCES ${CMAKE_CURRENT_LIST_DIR}/plotrefresh_bench.cpp LIBS torkdatalog)
