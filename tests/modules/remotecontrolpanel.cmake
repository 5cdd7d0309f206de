# The remote-control panel offscreen.
torkwin_add_test(modules_remotecontrolpanel_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/remotecontrolpanel_test.cpp
  LIBS torkmodules Qt5::Test)
