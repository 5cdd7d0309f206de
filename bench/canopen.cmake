# The positioning drive over the whole chain to a simulated CiA 402 drive
# on the loopback adapter server: go-to latency while the drive polls.
if(TARGET torkcanadapterpeer AND TARGET torkcanopen)
  torkwin_add_bench(bench_canopen
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/canopen_bench.cpp
    LIBS torkcanopen torkcaninterface torkcanadapterpeer Qt5::Core)
endif()
