# CAN adapter drivers, the ASCII adapter command set and parser, and the
# CANopen text helpers. The network drivers are tested against the
# loopback ASCII CAN adapter of tests/support.
torkwin_add_test(can_ascii_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/drivers/asciiadapter_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/drivers/asciilineparser_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/drivers/asciicanadapterchannel_test.cpp
  LIBS torkcan)

torkwin_add_test(can_driver_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/drivers/candrivercontract_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/drivers/candriversimulator_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/drivers/candrivernet_test.cpp
  LIBS torkcan)

torkwin_add_test(can_canopentext_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/canopentext_test.cpp
  LIBS torkcan)
