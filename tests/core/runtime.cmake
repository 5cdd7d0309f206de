# Module runtime: module threads, workers, interviews and properties.
add_executable(runtime_stuck_module ${CMAKE_CURRENT_LIST_DIR}/stuck_module_main.cpp)
set_target_properties(runtime_stuck_module PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin)
target_link_libraries(runtime_stuck_module PRIVATE torkcore)
torkwin_warnings(runtime_stuck_module)

torkwin_add_test(core_runtime_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/runtime_rig.cpp
    ${CMAKE_CURRENT_LIST_DIR}/runtime_rig.h
    ${CMAKE_CURRENT_LIST_DIR}/torkmodule_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/torkinterview_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/moduleproperties_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/moduleworker_test.cpp
  LIBS torkcore Qt5::Gui
  LABELS threads)
target_compile_definitions(core_runtime_tests PRIVATE
  STUCK_MODULE_PROGRAM="$<TARGET_FILE:runtime_stuck_module>")
add_dependencies(core_runtime_tests runtime_stuck_module)
