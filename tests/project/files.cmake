# A small program that the configuration and runtime-executable tests copy
# into temporary program folders: it loads the application resources or
# builds a runtime executable there and prints what it found.
add_executable(torkwin_config_probe ${CMAKE_CURRENT_LIST_DIR}/config_probe.cpp)
set_target_properties(torkwin_config_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin)
target_link_libraries(torkwin_config_probe PRIVATE torkconfig Qt5::Core Qt5::Gui)
torkwin_warnings(torkwin_config_probe)

torkwin_add_test(project_files_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/filehelpers_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/archiver_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/outsidexml_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/peerpaths_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/probe.h
    ${CMAKE_CURRENT_LIST_DIR}/probe.cpp
    ${CMAKE_CURRENT_LIST_DIR}/projectfixture.h
    ${CMAKE_CURRENT_LIST_DIR}/projectfixture.cpp
  LIBS torkfiles
  LABELS threads)
target_compile_definitions(project_files_tests PRIVATE
  TORKWIN_CONFIG_PROBE="$<TARGET_FILE:torkwin_config_probe>"
  TORKWIN_TEST_DATA="${CMAKE_CURRENT_LIST_DIR}/data")
add_dependencies(project_files_tests torkwin_config_probe)
