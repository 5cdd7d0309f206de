# The CAN interface module: selection through scripted drivers, the
# simulator, and the network drivers against the loopback adapter server.
torkwin_add_test(can_interface_tests
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.h
    ${CMAKE_CURRENT_LIST_DIR}/interface/caninterfacerig.h
    ${CMAKE_CURRENT_LIST_DIR}/interface/fakecandriver.h
    ${CMAKE_CURRENT_LIST_DIR}/interface/caninterface_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/interface/caninterface_net_test.cpp
  LIBS torkcaninterface
  LABELS threads)

# The CAN interface panel offscreen, alone and on its module in a project.
if(TARGET torkcanpanel)
  torkwin_add_test(can_panel_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/interface/caninterfacepanel_test.cpp
    LIBS torkprojectrig torkcanpanel Qt5::Test
    LABELS threads)
endif()
