# Recording files, their loading and the companion description.
torkwin_add_test(datalog_files_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/datalogfiles_test.cpp
  LIBS torkdatalog)
