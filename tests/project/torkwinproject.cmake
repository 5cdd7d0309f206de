# The project with its type registry, module host, modules and panels.
torkwin_add_test(project_torkwinproject_tests
  SOURCES
    ${PROJECT_SOURCE_DIR}/tests/core/runtime_rig.cpp
    ${PROJECT_SOURCE_DIR}/tests/core/runtime_rig.h
    ${CMAKE_CURRENT_LIST_DIR}/projectfixture.h
    ${CMAKE_CURRENT_LIST_DIR}/projectfixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/torkwinproject_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/projectpanels_test.cpp
  LIBS torkproject
  LABELS threads)
target_include_directories(project_torkwinproject_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/core)
