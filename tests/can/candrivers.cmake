# CAN adapter drivers and the ASCII adapter command set and parser. The
# network drivers are tested against the loopback ASCII CAN adapter of
# tests/support.
torkwin_add_test(can_ascii_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/drivers/asciiadapter_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/drivers/asciilineparser_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/drivers/asciicanadapterchannel_test.cpp
  LIBS torkcan
  LABELS threads)

torkwin_add_test(can_driver_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/drivers/candrivercontract_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/drivers/candriversimulator_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/drivers/candrivernet_test.cpp
  LIBS torkcan
  LABELS threads)

# The contract runs the FTDI, IXXAT and Datalink drivers over the stand-in
# vendor libraries too (tests/can/vendordrivers.cmake).

# The loopback adapter as a program, started by its smoke test.
target_compile_definitions(can_driver_tests PRIVATE
  TORK_CAN_ADAPTER_SERVER_EXE="$<TARGET_FILE:torkcanadapterserver>")
add_dependencies(can_driver_tests torkcanadapterserver)

# The simulator's own debug log, where the build has the debug log.
if(TARGET torkdebuglog)
  torkwin_add_test(can_driverlog_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/drivers/candriversimulatorlog_test.cpp
    LIBS torkcan torkdebuglog
    LABELS threads)
endif()
