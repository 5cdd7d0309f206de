# Value range texts, their validator and the search line edit.
torkwin_add_test(datalog_valuesrange_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/valuesrange_test.cpp
  LIBS torkdatalog)
