# The serial-terminal module's call parser.
torkwin_add_test(modules_sernova_parser_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sernovacallparser_test.cpp
  LIBS torkmodules)

# Stand-ins of libSernovaFunctions.so for the binding: complete, and one
# without SnvGetSernovaErrorDescription.
foreach(variant complete incomplete)
  add_library(fakesernovafunctions_${variant} SHARED ${CMAKE_CURRENT_LIST_DIR}/fakesernovafunctions.cpp)
  set_target_properties(fakesernovafunctions_${variant} PROPERTIES
    OUTPUT_NAME SernovaFunctions
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin/fakesernovafunctions-${variant}
    CXX_VISIBILITY_PRESET hidden
    AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
endforeach()
target_compile_definitions(fakesernovafunctions_incomplete PRIVATE FAKE_SNV_INCOMPLETE)

# The binding against the stand-ins, and the module with the real libraries
# in a temporary program folder, pty ports and fixture projects.
torkwin_add_test(modules_sernova_tests
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.h
    ${CMAKE_SOURCE_DIR}/tests/support/modulerig.h
    ${CMAKE_CURRENT_LIST_DIR}/sernovalibrary_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sernovamodule_test.cpp
  LIBS torkmodules ${CMAKE_DL_LIBS}
  LABELS threads)
target_compile_definitions(modules_sernova_tests PRIVATE
  FAKE_SNV_ROOT="${CMAKE_BINARY_DIR}/tests-bin"
  TORKWIN_TEST_BIN_DIR="${TORKWIN_BIN_DIR}"
  TORKWIN_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_dependencies(modules_sernova_tests fakesernovafunctions_complete fakesernovafunctions_incomplete
  SernovaFunctions SernovaAutomation SvCoreFn)

# In the main window: an automation script drives the module, which drives
# a pty peer through the real libraries in the test program folder.
torkwin_add_test(modules_sernova_window_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/sernovawindow_test.cpp
  LIBS torkwindowrig torkapp torkscripting torkmodules
  LABELS threads)
add_dependencies(modules_sernova_window_tests torkwin_resources torkwin_templates
  SernovaFunctions SernovaAutomation SvCoreFn)
