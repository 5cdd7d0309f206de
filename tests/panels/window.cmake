# The network manager and parameter editor panels in the real main window,
# over simulated nodes behind the loopback adapter server.
torkwin_add_test(drivepanels_window_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/netnode_window_test.cpp
  LIBS torkwindowrig torkapp torkdrivepanels)
add_dependencies(drivepanels_window_tests torkwin_resources torkwin_templates)
