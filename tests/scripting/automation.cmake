# The automation module against probes, running scripts in the real
# embedded interpreter.
torkwin_add_test(scripting_automation_tests
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.h
    ${CMAKE_SOURCE_DIR}/tests/modules/modulerig.h
    ${CMAKE_CURRENT_LIST_DIR}/automation_test.cpp
  LIBS torkscripting
  LABELS threads)
