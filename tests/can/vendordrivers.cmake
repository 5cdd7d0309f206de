# The vendor-library adapter drivers (FTDI D2XX, IXXAT VCI, Datalink),
# tested through stand-in libraries of ours that the drivers' own loaders
# open from a temporary program folder.

# torkwin_fake_vendor_library(<target> <file name> SOURCES ... [DEFINES ...])
# A stand-in library built into its own folder under tests-bin, exporting
# only its entry points (the test peer code linked into it stays hidden).
function(torkwin_fake_vendor_library target file)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEFINES" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(${target} PRIVATE torkcanadapterpeer)
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL)
  target_compile_definitions(${target} PRIVATE ${ARG_DEFINES})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${file}
    PREFIX ""
    SUFFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin/fake-vendor/${target})
  torkwin_warnings(${target})
endfunction()

torkwin_fake_vendor_library(fake_ftd2xx libftd2xx.so
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fakes/fakeftd2xx.cpp)
torkwin_fake_vendor_library(fake_ftd2xx_partial libftd2xx.so
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fakes/fakeftd2xx.cpp
  DEFINES FAKE_WITHOUT_COM_PORT_NUMBER)

torkwin_add_test(can_ftdi_driver_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/drivers/candriverulvexftdi_test.cpp
  LIBS torkcan
  LABELS threads)
target_include_directories(can_ftdi_driver_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(can_ftdi_driver_tests PRIVATE ${CMAKE_DL_LIBS})
target_compile_definitions(can_ftdi_driver_tests PRIVATE
  FAKE_FTD2XX="$<TARGET_FILE:fake_ftd2xx>"
  FAKE_FTD2XX_PARTIAL="$<TARGET_FILE:fake_ftd2xx_partial>")
add_dependencies(can_ftdi_driver_tests fake_ftd2xx fake_ftd2xx_partial)

torkwin_fake_vendor_library(fake_vci libvcinpl.so
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fakes/fakevci.cpp)
torkwin_fake_vendor_library(fake_vci_partial libvcinpl.so
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fakes/fakevci.cpp
  DEFINES FAKE_WITHOUT_SEND)

torkwin_add_test(can_ixxat_driver_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/drivers/candriverixxat_test.cpp
  LIBS torkcan
  LABELS threads)
target_include_directories(can_ixxat_driver_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(can_ixxat_driver_tests PRIVATE ${CMAKE_DL_LIBS})
target_compile_definitions(can_ixxat_driver_tests PRIVATE
  FAKE_VCI="$<TARGET_FILE:fake_vci>"
  FAKE_VCI_PARTIAL="$<TARGET_FILE:fake_vci_partial>")
add_dependencies(can_ixxat_driver_tests fake_vci fake_vci_partial)

torkwin_fake_vendor_library(fake_datalink libdatalink_hw.so
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fakes/fakedatalink.cpp)
torkwin_fake_vendor_library(fake_datalink_basic libdatalink_hw.so
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fakes/fakedatalink.cpp
  DEFINES FAKE_WITHOUT_EXTENDED)
torkwin_fake_vendor_library(fake_datalink_partial libdatalink_hw.so
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fakes/fakedatalink.cpp
  DEFINES FAKE_WITHOUT_ECHO)

torkwin_add_test(can_datalink_driver_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/drivers/candriverdatalink_test.cpp
  LIBS torkcan
  LABELS threads)
target_include_directories(can_datalink_driver_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(can_datalink_driver_tests PRIVATE ${CMAKE_DL_LIBS})
target_compile_definitions(can_datalink_driver_tests PRIVATE
  FAKE_DATALINK="$<TARGET_FILE:fake_datalink>"
  FAKE_DATALINK_BASIC="$<TARGET_FILE:fake_datalink_basic>"
  FAKE_DATALINK_PARTIAL="$<TARGET_FILE:fake_datalink_partial>")
add_dependencies(can_datalink_driver_tests fake_datalink fake_datalink_basic fake_datalink_partial)
