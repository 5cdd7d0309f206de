# The sample store and the shared sample-object registry.
torkwin_add_test(datalog_store_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/datalogsample_test.cpp ${CMAKE_CURRENT_LIST_DIR}/datalogobject_test.cpp
  LIBS torkdatalog)
torkwin_add_test(datalog_shared_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sharedsampleobjects_test.cpp
  LIBS torkdatalog
  LABELS threads)
