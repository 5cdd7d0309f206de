torkwin_add_test(project_config_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/configvariables_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/configscrambler_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/appresources_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/userlevelpassword_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/configtool_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/probe.h
    ${CMAKE_CURRENT_LIST_DIR}/probe.cpp
  LIBS torkconfig
  LABELS threads)
get_target_property(TORKWIN_TEST_RCC Qt5::rcc IMPORTED_LOCATION)
target_compile_definitions(project_config_tests PRIVATE
  TORKWIN_CONFIG_PROBE="$<TARGET_FILE:torkwin_config_probe>"
  TORKWIN_CONFIG_TOOL="$<TARGET_FILE:torkwin_config>"
  TORKWIN_RCC="${TORKWIN_TEST_RCC}"
  TORKWIN_PROGRAM_FOLDER="${TORKWIN_BIN_DIR}")
add_dependencies(project_config_tests torkwin_config_probe torkwin_config torkwin_resources)
