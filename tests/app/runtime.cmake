# The runtime generator: the dialog through its real widgets, and generated
# runtimes run for real through the self-extractor stub. The stub is looked
# up beside the running program, so the test programs' folder gets its own
# copy in Tools/7-zip.
set(RUNTIME_TEST_STUB ${CMAKE_BINARY_DIR}/tests-bin/Tools/7-zip/torkwin_runtime.sfx)
add_custom_command(
  OUTPUT ${RUNTIME_TEST_STUB}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tests-bin/Tools/7-zip
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/app/runtime/torkwin_runtime.sfx ${RUNTIME_TEST_STUB}
  COMMAND chmod 755 ${RUNTIME_TEST_STUB}
  DEPENDS ${PROJECT_SOURCE_DIR}/app/runtime/torkwin_runtime.sfx
  VERBATIM)
add_custom_target(runtime_test_stub DEPENDS ${RUNTIME_TEST_STUB})

torkwin_add_test(app_runtime_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/generateruntime_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/networktestutil.h
    ${CMAKE_CURRENT_LIST_DIR}/networktestutil.cpp
  LIBS torkruntime)
add_dependencies(app_runtime_tests runtime_test_stub torkwin_resources torkwin_runtime_files)

# The runtime of the build's own program folder, made by the built program.
torkwin_add_test(app_runtime_build_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/runtimebuild_test.cpp)
add_dependencies(app_runtime_build_tests Torkwin torkwin_resources torkwin_templates torkwin_runtime_files)
