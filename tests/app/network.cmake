# Network downloads and the online catalogue against the loopback HTTP
# server, with the real archiver for zip components.
torkwin_add_test(app_network_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/netaccessmanager_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/catalog_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/networktestutil.h
    ${CMAKE_CURRENT_LIST_DIR}/networktestutil.cpp
  LIBS torknetwork)
