# The monitoring edit model, the new plot dialog and the data-log panel
# offscreen, the panel against a real logger with the scripted DAQ slave
# (labelled "threads": the panel claims shared objects the logger writes).
torkwin_add_test(datalog_monitoring_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/monitoringmodel_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/newplotdialog_test.cpp
  LIBS torkdatalog Qt5::Test)
datalog_logger_test(datalog_panel_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/datalogpanel_test.cpp
  LIBS Qt5::Test
  LABELS threads)

# The data-log panel in the main window.
datalog_window_test(datalog_panelwindow_tests ${CMAKE_CURRENT_LIST_DIR}/datalogpanelwindow_test.cpp)
