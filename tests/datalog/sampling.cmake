# The DAQ configuration line and its record, on their own small library.
torkwin_add_test(datalog_sampling_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sampling/samplingconfig_test.cpp
  LIBS torksampling)
