# The CAN monitor: table model and filter proxy, and the monitor panel
# offscreen with real trace files and a real module behind it.
torkwin_add_test(can_monitor_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/monitor/monitormodel_test.cpp
  LIBS torkcanmonitor Qt5::Test)

if(TARGET torkcanpanel)
  torkwin_add_test(can_monitor_panel_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/monitor/monitorpanel_test.cpp
    LIBS torkcanpanel torkcanmonitor torkprompt Qt5::Test
    LABELS threads)
endif()
