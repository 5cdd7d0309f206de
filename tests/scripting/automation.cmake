# The automation module against probes, running scripts in the real
# embedded interpreter.
torkwin_add_test(scripting_automation_tests
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.h
    ${CMAKE_SOURCE_DIR}/tests/support/modulerig.h
    ${CMAKE_CURRENT_LIST_DIR}/automation_test.cpp
  LIBS torkscripting
  LABELS threads)
# The automation panel offscreen.
torkwin_add_test(scripting_automationpanel_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/automationpanel_test.cpp
  LIBS torkscripting Qt5::Test)
# In the main window: a project with an automation module and a TCP
# communication channel, run from the panel's Start.
torkwin_add_test(scripting_automationwindow_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/automationwindow_test.cpp
  LIBS torkwindowrig torkapp torkscripting)
add_dependencies(scripting_automationwindow_tests torkwin_resources torkwin_templates)
