torkwin_add_test(app_commandline_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/commandline_test.cpp
  LIBS torkapp)
