torkwin_add_test(qmlpanels_widget_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/clickableqlabel_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/flickcharm_test.cpp
  LIBS torkqmlpanels)
