# The module host thread and slave links over a real project document.
torkwin_add_test(core_host_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/runtime_rig.cpp
    ${CMAKE_CURRENT_LIST_DIR}/runtime_rig.h
    ${CMAKE_CURRENT_LIST_DIR}/host_test.cpp
  LIBS torkcore torkprojectmodel Qt5::Gui
  LABELS threads)
target_compile_definitions(core_host_tests PRIVATE
  HOST_TEST_PROJECT="${CMAKE_CURRENT_LIST_DIR}/data/host_project.torkpro")
