# Recording files, their loading and the companion description.
# A recording in a process of its own, killed by the tests.
add_executable(datalog_record_child ${CMAKE_CURRENT_LIST_DIR}/recordchild.cpp)
set_target_properties(datalog_record_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin)
target_link_libraries(datalog_record_child PRIVATE torkdatalog)
torkwin_warnings(datalog_record_child)

torkwin_add_test(datalog_files_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/datalogfiles_test.cpp
  LIBS torkdatalog)
target_compile_definitions(datalog_files_tests PRIVATE
  DATALOG_RECORD_CHILD="$<TARGET_FILE:datalog_record_child>")
add_dependencies(datalog_files_tests datalog_record_child)
