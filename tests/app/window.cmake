# The main window and its helpers, through the real widgets.
torkwin_add_test(app_window_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/torkwin_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/projectcommands_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/placement_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windowappcontrol_test.cpp
  LIBS torkwindowrig torkapp)
add_dependencies(app_window_tests torkwin_resources torkwin_templates)
# The start: the binary in program folders of its own, and the start
# function in-process.
torkwin_add_test(app_startup_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/startup_test.cpp
  LIBS torkwindowrig torkapp)
add_dependencies(app_startup_tests Torkwin torkwin_resources torkwin_templates torkwin_runtime_files torkwin_manual_pdf)
