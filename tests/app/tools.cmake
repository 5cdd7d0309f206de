# The runtime generator and the update wizard behind the main window's
# actions and the "generateruntime" command.
torkwin_add_test(app_window_tools_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/windowtools_test.cpp
  LIBS torkwindowrig torkapp torkruntime torkupdate)
add_dependencies(app_window_tools_tests torkwin_resources torkwin_templates torkwin_runtime_files runtime_test_stub)
