# The network manager over the real chain (gateway, CAN interface, loopback
# adapter server, simulated devices), with the main window's real command
# interpreter answering its module commands.
file(GLOB NETMGR_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/netmgr/*.cpp)
torkwin_add_test(canopen_netmgr_tests
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.h
    ${NETMGR_TEST_SOURCES}
  LIBS torkcanopen torkcaninterface torkapp)
target_include_directories(canopen_netmgr_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
