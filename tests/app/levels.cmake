# User levels, current and recent files, and module editing in the project
# tree, through the real main window.
torkwin_add_test(app_levels_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/userlevels_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/treeedit_test.cpp
  LIBS torkwindowrig torkapp)
add_dependencies(app_levels_tests torkwin_resources torkwin_templates)
