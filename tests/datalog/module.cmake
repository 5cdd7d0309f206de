# The data logger module between a master probe and the scripted DAQ slave
# probe, and over the real gateway chain. Labelled "threads": the shared
# sample objects are read by the test while the module thread writes them.
torkwin_add_test(datalog_module_tests
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.h
    ${CMAKE_CURRENT_LIST_DIR}/dataloggerrig.h
    ${CMAKE_CURRENT_LIST_DIR}/datalogmodule_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/datalogchain_test.cpp
  LIBS torkdatalog torkdaqprobe torkcaninterface
  LABELS threads)
target_include_directories(datalog_module_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)

# The trigger panel offscreen against a real logger.
torkwin_add_test(datalog_triggerpanel_tests
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.h
    ${CMAKE_CURRENT_LIST_DIR}/dataloggerrig.h
    ${CMAKE_CURRENT_LIST_DIR}/triggerpanel_test.cpp
  LIBS torkdatalog torkdaqprobe Qt5::Test)
target_include_directories(datalog_triggerpanel_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
if(TARGET torkwin_resources)
  add_dependencies(datalog_triggerpanel_tests torkwin_resources)
endif()

# The logger and its trigger panel in the main window over the real chain,
# with a simulated CiA 402 drive behind the loopback adapter server.
torkwin_add_test(datalog_window_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/datalogwindow_test.cpp
  LIBS torkwindowrig torkapp torkdatalog)
target_include_directories(datalog_window_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
add_dependencies(datalog_window_tests torkwin_resources torkwin_templates)
