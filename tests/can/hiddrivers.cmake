# The HID adapter drivers and the firmware update, against the simulated
# HID adapter of tests/support and a stand-in bootloader library of ours.

# Two builds of the stand-in bootloader library, both under the real name:
# a complete one and one without its connect-and-program entry point.
foreach(variant complete noconnect)
  add_library(fakeubl_${variant} SHARED ${CMAKE_SOURCE_DIR}/tests/support/fakeubl/fakeubl.cpp)
  set_target_properties(fakeubl_${variant} PROPERTIES
    OUTPUT_NAME torkd_pic32_ubl
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin/fakeubl/${variant})
  torkwin_warnings(fakeubl_${variant})
endforeach()
target_compile_definitions(fakeubl_noconnect PRIVATE FAKE_UBL_WITHOUT_CONNECT)

torkwin_add_test(can_hid_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/drivers/hidreporttransport_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/drivers/candriverquarra_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/drivers/candriverferrovo_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/drivers/candriverhid_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/drivers/quarrafirmware_test.cpp
  LIBS torkcan ${CMAKE_DL_LIBS}
  LABELS threads)
target_compile_definitions(can_hid_tests PRIVATE
  FAKE_UBL_LIBRARY="$<TARGET_FILE:fakeubl_complete>"
  FAKE_UBL_NOCONNECT_LIBRARY="$<TARGET_FILE:fakeubl_noconnect>")
add_dependencies(can_hid_tests fakeubl_complete fakeubl_noconnect)

# The Quarra driver's own debug log, where the build has the debug log.
if(TARGET torkdebuglog)
  torkwin_add_test(can_hid_log_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/drivers/candriverquarralog_test.cpp
    LIBS torkcan torkdebuglog
    LABELS threads)
endif()

# The CAN interface module's firmware update state.
torkwin_add_test(can_interface_update_tests
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.h
    ${CMAKE_CURRENT_LIST_DIR}/interface/caninterfacerig.h
    ${CMAKE_CURRENT_LIST_DIR}/interface/fakecandriver.h
    ${CMAKE_CURRENT_LIST_DIR}/interface/caninterfaceupdate_test.cpp
  LIBS torkcaninterface ${CMAKE_DL_LIBS}
  LABELS threads)
target_compile_definitions(can_interface_update_tests PRIVATE
  FAKE_UBL_LIBRARY="$<TARGET_FILE:fakeubl_complete>")
add_dependencies(can_interface_update_tests fakeubl_complete)
