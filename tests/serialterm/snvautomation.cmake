# The automation library through its factory: the built
# libSernovaAutomation.so opened from the program folder by the real loader,
# with the real core library beside it, pty ports and fixture projects.
function(snv_automation_test name)
  torkwin_add_test(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
  target_compile_definitions(${name} PRIVATE
    FAKE_SVCORE_ROOT="${CMAKE_BINARY_DIR}/tests-bin"
    TORKWIN_TEST_BIN_DIR="${TORKWIN_BIN_DIR}"
    TORKWIN_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_dependencies(${name} SernovaAutomation SvCoreFn fakesvcorefn_complete)
endfunction()

snv_automation_test(test_snv_automation
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/snvautomation_test.cpp ${CMAKE_CURRENT_LIST_DIR}/snvautomationtesting.h
  LABELS threads)
snv_automation_test(test_snv_automation_members
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/snvautomationcomm_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/snvautomationsequence_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/snvautomationlog_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/snvautomationconvert_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/snvautomationtesting.h
  LABELS threads)
snv_automation_test(test_snv_automation_done
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/snvautomationdone_test.cpp ${CMAKE_CURRENT_LIST_DIR}/snvautomationtesting.h
  LABELS threads)

# The internal-error dialog offscreen, and an internal error of an object on
# a second thread, with the dialog's library and the engine linked in.
torkwin_add_test(test_snv_internal_error
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/snvinternalerror_test.cpp ${CMAKE_CURRENT_LIST_DIR}/snvtesthost.h
  LIBS torksnvengineui Qt5::Test
  LABELS threads)

# A communication log in a process of its own, killed by the tests.
add_executable(snv_log_child ${CMAKE_CURRENT_LIST_DIR}/snvlogchild.cpp)
set_target_properties(snv_log_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin)
target_include_directories(snv_log_child PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(snv_log_child PRIVATE ${CMAKE_DL_LIBS})
torkwin_warnings(snv_log_child)
target_compile_definitions(test_snv_automation_members PRIVATE SNV_LOG_CHILD="$<TARGET_FILE:snv_log_child>")
add_dependencies(test_snv_automation_members snv_log_child)
