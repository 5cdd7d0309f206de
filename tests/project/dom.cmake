torkwin_add_test(project_dom_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/dommodel_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/migration_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/data/testicons.qrc
  LIBS torkprojectmodel
  LABELS threads)
target_compile_definitions(project_dom_tests PRIVATE TORKWIN_PROJECT_TEST_DATA="${CMAKE_CURRENT_LIST_DIR}/data")
