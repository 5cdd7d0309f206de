# The drive-script preprocessor, and the image compiler with the real
# embedded interpreter and the image creator in the program folder.
torkwin_add_test(scripting_drivescript_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/drivescriptpreprocessor_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/drivescriptcompiler_test.cpp
  LIBS torkscripting)
# The script editor panel offscreen.
torkwin_add_test(scripting_pythoneditor_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pythoneditor_test.cpp
  LIBS torkscripting Qt5::Test)
