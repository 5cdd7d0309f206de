# The plot configuration document and the curve records.
torkwin_add_test(datalog_plotconfig_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/plotconfiguration_test.cpp
  LIBS torkdatalog)
