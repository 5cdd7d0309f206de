torkwin_add_test(app_appcontrol_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/appcontrol_test.cpp
  LIBS torkapp)
