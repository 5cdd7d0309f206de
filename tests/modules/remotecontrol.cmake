# The remote-control module as server and client against real loopback
# sockets. Not labelled "threads": messages pass
# through Qt's queued connections, whose locking ThreadSanitizer cannot see
# in Debian's Qt.
torkwin_add_test(modules_remotecontrol_tests
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.h
    ${CMAKE_CURRENT_LIST_DIR}/modulerig.h
    ${CMAKE_CURRENT_LIST_DIR}/remotecontrol_test.cpp
  LIBS torkmodules)

# The server under load, with a real module below it.
torkwin_add_test(modules_remotecontrolload_tests
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.h
    ${CMAKE_CURRENT_LIST_DIR}/modulerig.h
    ${CMAKE_CURRENT_LIST_DIR}/remotecontrolload_test.cpp
  LIBS torkmodules)
