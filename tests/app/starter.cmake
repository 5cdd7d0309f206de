# The starter template as the program opens it, with its CAN interface.
torkwin_add_test(app_starter_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/starter_caninterface_test.cpp
  LIBS torkwindowrig torkapp torkcanpanel)
add_dependencies(app_starter_tests torkwin_resources torkwin_templates)
