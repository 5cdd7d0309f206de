# Frames per second from the loopback adapter through a network driver and
# the CAN interface module to a counting master module.
if(TARGET torkcanadapterpeer AND TARGET torkcaninterface)
  torkwin_add_bench(bench_caninterface
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/caninterface_bench.cpp
    LIBS torkcaninterface torkcanadapterpeer Qt5::Core)
endif()
