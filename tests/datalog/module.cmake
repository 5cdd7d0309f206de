# The data logger module between a master probe and the scripted DAQ slave
# probe, and over the real gateway chain. Labelled "threads": the shared
# sample objects are read by the test while the module thread writes them.
datalog_logger_test(datalog_module_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/datalogmodule_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/datalogchain_test.cpp
  LIBS torkcaninterface
  LABELS threads)

# The trigger panel offscreen against a real logger.
datalog_logger_test(datalog_triggerpanel_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/triggerpanel_test.cpp
  LIBS Qt5::Test)

# The logger and its trigger panel in the main window.
datalog_window_test(datalog_window_tests ${CMAKE_CURRENT_LIST_DIR}/datalogwindow_test.cpp)
