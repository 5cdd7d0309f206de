torkwin_add_test(app_appcontrol_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/appcontrol_test.cpp
  LIBS torkapp)

# The contract of every module type the program registers.
torkwin_add_test(app_modulecontract_tests
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.h
    ${CMAKE_SOURCE_DIR}/tests/support/modulerig.h
    ${CMAKE_CURRENT_LIST_DIR}/modulecontract_test.cpp
  LIBS torkapp
  LABELS threads)
