# The update wizard against the loopback HTTP server, through its widgets.
torkwin_add_test(app_update_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/updatedialog_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/networktestutil.h
    ${CMAKE_CURRENT_LIST_DIR}/networktestutil.cpp
  LIBS torkupdate)
