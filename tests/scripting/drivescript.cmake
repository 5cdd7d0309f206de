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
# The script editor and the drive module's script update against the real
# positioning drive module over the simulated CiA 402 drive.
torkwin_add_test(scripting_editordrive_tests
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.h
    ${CMAKE_SOURCE_DIR}/tests/canopen/noderig.h
    ${CMAKE_SOURCE_DIR}/tests/canopen/driverig.h
    ${CMAKE_CURRENT_LIST_DIR}/pythoneditordrive_test.cpp
  LIBS torkscripting torkcanopen torkcaninterface torkdebuglog Qt5::Test
  LABELS threads)
target_include_directories(scripting_editordrive_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
# The script editor in the main window: an automation script run, and a
# debug build downloaded into the simulated drive. Like the other window
# suites it carries no "threads" label; the editor's threaded path (panel,
# drive module, compiler in the module thread) runs under ThreadSanitizer in
# scripting_editordrive_tests.
torkwin_add_test(scripting_editorwindow_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/pythoneditorwindow_test.cpp
  LIBS torkwindowrig torkapp torkscripting torkcanopen torkcaninterface)
add_dependencies(scripting_editorwindow_tests torkwin_resources torkwin_templates torkwin_pymite)
