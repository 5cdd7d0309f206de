# The monitoring edit model, the new plot dialog and the data-log panel
# offscreen, the panel against a real logger with the scripted DAQ slave
# (labelled "threads": the panel claims shared objects the logger writes).
torkwin_add_test(datalog_monitoring_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/monitoringmodel_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/newplotdialog_test.cpp
  LIBS torkdatalog Qt5::Test)
torkwin_add_test(datalog_panel_tests
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.h
    ${CMAKE_CURRENT_LIST_DIR}/dataloggerrig.h
    ${CMAKE_CURRENT_LIST_DIR}/datalogpanel_test.cpp
  LIBS torkdatalog torkdaqprobe Qt5::Test
  LABELS threads)
target_include_directories(datalog_panel_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
if(TARGET torkwin_resources)
  add_dependencies(datalog_panel_tests torkwin_resources)
endif()

# The data-log panel in the main window over the real chain, with a
# simulated CiA 402 drive behind the loopback adapter server.
torkwin_add_test(datalog_panelwindow_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/datalogpanelwindow_test.cpp
  LIBS torkwindowrig torkapp torkdatalog)
target_include_directories(datalog_panelwindow_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
add_dependencies(datalog_panelwindow_tests torkwin_resources torkwin_templates)
