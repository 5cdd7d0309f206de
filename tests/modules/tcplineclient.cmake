# The blocking TCP line client against a loopback peer in its own thread.
torkwin_add_test(modules_tcplineclient_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tcplineclient_test.cpp
  LIBS torkmodules)
