# The TCP communication channel module against a loopback device peer.
torkwin_add_test(modules_commchannel_tests
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.h
    ${CMAKE_SOURCE_DIR}/tests/support/modulerig.h
    ${CMAKE_CURRENT_LIST_DIR}/commchannel_test.cpp
  LIBS torkmodules)
