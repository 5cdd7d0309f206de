# The test cycle module under a scripted master and two scripted drives on
# a clock the test moves on, and its panel offscreen. Labelled "threads":
# the test clock is read by the module thread while the test moves it.
torkwin_add_test(modules_testcycle_tests
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.h
    ${CMAKE_CURRENT_LIST_DIR}/testcycleclock.h
    ${CMAKE_CURRENT_LIST_DIR}/testcycle_test.cpp
  LIBS torkmodules
  LABELS threads)

torkwin_add_test(modules_testcyclepanel_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/testcyclepanel_test.cpp
  LIBS torkmodules Qt5::Test)

# The test cycle in the main window over two positioning drive modules on
# two simulated CiA 402 drives behind the loopback adapter server.
torkwin_add_test(modules_testcyclewindow_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/testcycleclock.h
    ${CMAKE_CURRENT_LIST_DIR}/testcyclewindow_test.cpp
  LIBS torkwindowrig torkapp torkmodules)
add_dependencies(modules_testcyclewindow_tests torkwin_resources torkwin_templates)
