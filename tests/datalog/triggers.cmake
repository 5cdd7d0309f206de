# Trigger texts, the triggers table and the trigger capture.
torkwin_add_test(datalog_trigger_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/triggerdefinition_test.cpp ${CMAKE_CURRENT_LIST_DIR}/triggerstable_test.cpp
  LIBS torkdatalog Qt5::Test)
target_compile_definitions(datalog_trigger_tests PRIVATE TORKWIN_DATALOG_TEST_DATA="${CMAKE_CURRENT_LIST_DIR}/data")
if(TARGET torkwin_resources)
  add_dependencies(datalog_trigger_tests torkwin_resources)
endif()
torkwin_add_test(datalog_capture_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/triggercapture_test.cpp
  LIBS torkdatalog)
