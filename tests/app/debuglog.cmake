torkwin_add_test(app_debuglog_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/debuglog_test.cpp
  LIBS torkdebuglog)
