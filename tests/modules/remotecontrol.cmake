# The remote-control module as server and client against real loopback
# sockets. Not labelled "threads": messages pass
# through Qt's queued connections, whose locking ThreadSanitizer cannot see
# in Debian's Qt.
torkwin_add_test(modules_remotecontrol_tests
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.h
    ${CMAKE_SOURCE_DIR}/tests/support/modulerig.h
    ${CMAKE_CURRENT_LIST_DIR}/remotecontrol_test.cpp
  LIBS torkmodules)

# The server under load, with a real module below it.
torkwin_add_test(modules_remotecontrolload_tests
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.h
    ${CMAKE_SOURCE_DIR}/tests/support/modulerig.h
    ${CMAKE_CURRENT_LIST_DIR}/remotecontrolload_test.cpp
  LIBS torkmodules)

# The remote control in the main window, with its panel, under plain
# socket peers and a flood.
torkwin_add_test(modules_remotecontrolwindow_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/remotecontrolwindow_test.cpp
  LIBS torkwindowrig torkapp torkmodules)
add_dependencies(modules_remotecontrolwindow_tests torkwin_resources torkwin_templates)
