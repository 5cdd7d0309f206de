# The linear-axis controller module against a loopback XENAX controller.
torkwin_add_test(modules_drivexenax_tests
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.h
    ${CMAKE_SOURCE_DIR}/tests/support/modulerig.h
    ${CMAKE_CURRENT_LIST_DIR}/drivexenax_test.cpp
  LIBS torkmodules)
