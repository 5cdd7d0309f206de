# CAN adapter drivers: the ASCII receive-line parser and frames received
# end to end through the Ulvex network driver from the loopback adapter.
if(TARGET torkcanadapterpeer)
  torkwin_add_bench(bench_can
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/can_bench.cpp
    LIBS torkcan torkcanadapterpeer Qt5::Core)
endif()
