# Cyclic sampling of object values through the CANopen gateway, the CAN
# interface module and a network adapter driver, from simulated devices on
# the loopback adapter server, with SDO traffic of another host as load.
# And the positioning drive over the same chain to a simulated CiA 402
# drive: go-to latency while the drive polls.
if(TARGET torkcanadapterpeer AND TARGET torkcanopen)
  torkwin_add_bench(bench_canopen
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/canopen_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/gatewaychain.h
    LIBS torkcanopen torkcaninterface torkcan torkcanadapterpeer Qt5::Core)
  torkwin_add_bench(bench_drive
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/drive_bench.cpp
    LIBS torkcanopen torkcaninterface torkcanadapterpeer Qt5::Core)
endif()
