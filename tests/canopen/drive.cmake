# The positioning drive module: its pure parts, and the module over the
# real chain with a simulated CiA 402 drive.
file(GLOB DRIVE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/drive_*.cpp)
torkwin_add_test(canopen_drive_tests
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.h
    ${CMAKE_CURRENT_LIST_DIR}/noderig.h
    ${CMAKE_CURRENT_LIST_DIR}/driverig.h
    ${DRIVE_TEST_SOURCES}
  LIBS torkcanopen torkcaninterface torkdebuglog
  LABELS threads
  # The maintenance variants that wait through minutes of the drive's pauses.
  LONG "^(QuendalDownload|DriveDownload|DriveReset)\\.Long")
target_include_directories(canopen_drive_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
