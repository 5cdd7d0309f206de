# The plot panel offscreen in a headless project, bound to a real logger
# that the scripted DAQ slave probe feeds. Labelled "threads": the refresh
# claims the shared sample objects while the module thread writes them.
torkwin_add_test(datalog_plotpanel_tests
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.h
    ${CMAKE_CURRENT_LIST_DIR}/dataloggerrig.h
    ${CMAKE_CURRENT_LIST_DIR}/plotpanel_test.cpp
  LIBS torkdatalog torkdaqprobe Qt5::Test
  LABELS threads)
target_include_directories(datalog_plotpanel_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
if(TARGET torkwin_resources)
  add_dependencies(datalog_plotpanel_tests torkwin_resources)
endif()

# The plot panel in the main window over the real gateway chain with a
# simulated CiA 402 drive behind the loopback adapter server.
torkwin_add_test(datalog_plotwindow_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/plotwindow_test.cpp
  LIBS torkwindowrig torkapp torkdatalog)
target_include_directories(datalog_plotwindow_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
add_dependencies(datalog_plotwindow_tests torkwin_resources torkwin_templates)
