# The parameter editor panel offscreen on a small project document, its
# requests recorded and the module's answers fed back.
torkwin_add_drive_panel_test(drivepanels_nodeconfig_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/nodeconfig_panel_test.cpp)
