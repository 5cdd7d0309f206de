# The drive set-up panels (CANopen and T9), the drive status page and the
# firmware download panel: offscreen on a small project document, and end to
# end over a simulated CiA 402 drive (its bootloader for the firmware panel).
set(DRIVE_MODULE_FIXTURE
  ${CMAKE_CURRENT_LIST_DIR}/drivemodulefixture.h
  ${CMAKE_CURRENT_LIST_DIR}/drivemodulefixture.cpp)
torkwin_add_drive_panel_test(drivepanels_setup_tests
  SOURCES
    ${DRIVE_MODULE_FIXTURE}
    ${CMAKE_CURRENT_LIST_DIR}/drivesetup_panel_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/drivestatus_firmware_test.cpp)
torkwin_add_drive_panel_test(drivepanels_setup_bus_tests
  SOURCES
    ${DRIVE_MODULE_FIXTURE}
    ${CMAKE_CURRENT_LIST_DIR}/drivesetup_bus_test.cpp
  LABELS threads)
torkwin_add_drive_panel_test(drivepanels_firmware_bus_tests
  SOURCES
    ${DRIVE_MODULE_FIXTURE}
    ${CMAKE_CURRENT_LIST_DIR}/drivefirmware_bus_test.cpp
  LABELS threads)
