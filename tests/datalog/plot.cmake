# The Qwt plot of the plot panel.
torkwin_add_test(datalog_plot_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/torkplot_test.cpp
  LIBS torkdatalog Qt5::Test)
