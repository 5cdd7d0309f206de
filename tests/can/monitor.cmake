# The CAN monitor: table model and filter proxy, and the monitor panel
# offscreen with real trace files and a real module behind it.
torkwin_add_test(can_monitor_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/monitor/monitormodel_test.cpp
  LIBS torkcanmonitor Qt5::Test)

if(TARGET torkcanpanel)
  # A recording panel in a process of its own, killed by the panel tests.
  add_executable(monitor_trace_child ${CMAKE_CURRENT_LIST_DIR}/monitor/tracechild.cpp)
  set_target_properties(monitor_trace_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin)
  target_link_libraries(monitor_trace_child PRIVATE torkcanmonitor torkprompt Qt5::Widgets)
  torkwin_warnings(monitor_trace_child)

  torkwin_add_test(can_monitor_panel_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/monitor/monitorpanel_test.cpp
    LIBS torkprojectrig torkcanpanel torkcanmonitor torkprompt Qt5::Test
    LABELS threads)
  target_compile_definitions(can_monitor_panel_tests PRIVATE
    MONITOR_TRACE_CHILD="$<TARGET_FILE:monitor_trace_child>")
  add_dependencies(can_monitor_panel_tests monitor_trace_child)
endif()
