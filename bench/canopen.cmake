# Cyclic sampling of object values through the CANopen gateway, the CAN
# interface module and a network adapter driver, from simulated devices on
# the loopback adapter server, with SDO traffic of another host as load.
if(TARGET torkcanadapterpeer AND TARGET torkcanopen)
  torkwin_add_bench(bench_canopen
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/canopen_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/gatewaychain.h
    LIBS torkcanopen torkcaninterface torkcan torkcanadapterpeer Qt5::Core)
endif()
