# The CANopen node module and its object lists, over the real chain with a
# simulated device.
file(GLOB NODE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/node_*.cpp)
torkwin_add_test(canopen_node_tests
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.h
    ${NODE_TEST_SOURCES}
  LIBS torkcanopen torkcaninterface
  LABELS threads)
target_include_directories(canopen_node_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
