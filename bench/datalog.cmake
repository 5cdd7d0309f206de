# Sample store, shared-object claims and recording files.
torkwin_add_bench(bench_datalog SOURCES ${CMAKE_CURRENT_LIST_DIR}/datalog_bench.cpp LIBS torkdatalog)

# The data logger module through the real runtime, fed by the scripted DAQ
# slave probe: the live sampling rate with recording and a plot reading,
# and the loading of a million-line recording.
torkwin_add_bench(bench_datalogmodule SOURCES ${CMAKE_CURRENT_LIST_DIR}/datalogmodule_bench.cpp
  LIBS torkdatalog torkdaqprobe)
