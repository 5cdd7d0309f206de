# Reading script files named by a property or a start: kinds and sizes.
torkwin_add_test(scripting_scriptfiles_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/scriptfiles_test.cpp
  LIBS torkscripting)
