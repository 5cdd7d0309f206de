# The serial-terminal module's call parser.
torkwin_add_test(modules_sernova_parser_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sernovacallparser_test.cpp
  LIBS torkmodules)
