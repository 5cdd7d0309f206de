# The network manager panel offscreen on a small project document, its
# requests recorded and the module's answers fed back.
torkwin_add_drive_panel_test(drivepanels_netmanager_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/netmanager_panel_test.cpp)
