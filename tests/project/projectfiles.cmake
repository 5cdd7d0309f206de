torkwin_add_test(project_projectfiles_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/projectfiles_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/projectfixture.h
    ${CMAKE_CURRENT_LIST_DIR}/projectfixture.cpp
  LIBS torkproject
  LABELS threads)
