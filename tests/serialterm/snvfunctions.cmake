# The flat function library through the real loader: the built
# libSernovaFunctions.so from the program folder (or temporary copies of
# it) with the automation and core libraries beside it, and a client
# written in C.
add_executable(snvfunctionsclient ${CMAKE_CURRENT_LIST_DIR}/snvfunctionsclient.c)
set_target_properties(snvfunctionsclient PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin
  C_STANDARD 99
  C_STANDARD_REQUIRED ON
  AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
target_include_directories(snvfunctionsclient PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(snvfunctionsclient PRIVATE ${CMAKE_DL_LIBS})
target_compile_options(snvfunctionsclient PRIVATE -Wall -Wextra)

snv_automation_test(test_snv_functions
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/snvfunctions_test.cpp ${CMAKE_CURRENT_LIST_DIR}/snvfunctionstesting.h
          ${CMAKE_CURRENT_LIST_DIR}/snvautomationtesting.h
  LABELS threads)
target_compile_definitions(test_snv_functions PRIVATE
  TORKWIN_TEST_CLIENT="$<TARGET_FILE:snvfunctionsclient>")
add_dependencies(test_snv_functions SernovaFunctions snvfunctionsclient)
