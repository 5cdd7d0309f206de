# The CAN monitor panel absorbing a busy bus: frames into the bounded table
# (and a trace file), refreshed and painted every 400 ms.
if(TARGET torkcanmonitor)
  torkwin_add_bench(bench_canmonitor
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/canmonitor_bench.cpp
    LIBS torkcanmonitor torkprompt Qt5::Widgets)
endif()
