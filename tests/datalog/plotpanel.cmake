# The plot panel offscreen in a headless project, bound to a real logger
# that the scripted DAQ slave probe feeds. Labelled "threads": the refresh
# claims the shared sample objects while the module thread writes them.
datalog_logger_test(datalog_plotpanel_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/plotpanel_test.cpp
  LIBS Qt5::Test
  LABELS threads)

# The plot panel in the main window over the real gateway chain.
datalog_window_test(datalog_plotwindow_tests ${CMAKE_CURRENT_LIST_DIR}/plotwindow_test.cpp)
