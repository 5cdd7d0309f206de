# The joystick module reading event files of the Linux joystick API from a
# temporary device folder.
torkwin_add_test(modules_joystick_tests
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.h
    ${CMAKE_SOURCE_DIR}/tests/support/modulerig.h
    ${CMAKE_CURRENT_LIST_DIR}/joystick_test.cpp
  LIBS torkmodules)
