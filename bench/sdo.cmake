# SDO transfers through the CANopen gateway, the CAN interface module and a
# network adapter driver to a simulated CANopen device on the loopback
# adapter server.
if(TARGET torkcanadapterpeer AND TARGET torkcanopen)
  torkwin_add_bench(bench_sdo
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/sdo_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/gatewaychain.h
    LIBS torkcanopen torkcaninterface torkcanadapterpeer Qt5::Core)
endif()
