# The vendor-library adapter drivers (FTDI D2XX, IXXAT VCI, Datalink),
# tested through stand-in libraries of ours that the drivers' own loaders
# open from a temporary program folder.

# torkwin_fake_vendor_library(<target> <file name> SOURCES ...
#                             [VARIANTS <name>=<DEFINE> ...])
# A stand-in library built into its own folder under tests-bin, exporting
# only its entry points (the test peer code linked into it stays hidden);
# each variant is a further build of it as <target>_<name>, compiled with
# its definition (a stand-in that lacks a part).
function(torkwin_fake_vendor_library target file)
  cmake_parse_arguments(ARG "" "" "SOURCES;VARIANTS" ${ARGN})
  set(builds ${target})
  foreach(variant IN LISTS ARG_VARIANTS)
    string(REPLACE "=" ";" parts ${variant})
    list(GET parts 0 name)
    list(APPEND builds ${target}_${name})
    list(GET parts 1 define_${target}_${name})
  endforeach()
  foreach(build IN LISTS builds)
    add_library(${build} SHARED ${ARG_SOURCES})
    target_include_directories(${build} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_LIST_DIR})
    target_link_libraries(${build} PRIVATE torkcanadapterpeer)
    target_link_options(${build} PRIVATE -Wl,--exclude-libs,ALL)
    if(DEFINED define_${build})
      target_compile_definitions(${build} PRIVATE ${define_${build}})
    endif()
    set_target_properties(${build} PROPERTIES
      OUTPUT_NAME ${file}
      PREFIX ""
      SUFFIX ""
      CXX_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN ON
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin/fake-vendor/${build})
    torkwin_warnings(${build})
  endforeach()
endfunction()

# torkwin_use_fake_vendor_libraries(<target> <DEFINE>=<stand-in> ...)
# A test that installs stand-in libraries itself: each comes in as a
# compile definition holding the built library's path.
function(torkwin_use_fake_vendor_libraries target)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
  foreach(pair IN LISTS ARGN)
    string(REPLACE "=" ";" parts ${pair})
    list(GET parts 0 define)
    list(GET parts 1 fake)
    target_compile_definitions(${target} PRIVATE ${define}="$<TARGET_FILE:${fake}>")
    add_dependencies(${target} ${fake})
  endforeach()
endfunction()

# torkwin_vendor_driver_test(<test> <source> <DEFINE>=<stand-in> ...)
# One driver's suite over its stand-in libraries.
function(torkwin_vendor_driver_test test source)
  torkwin_add_test(${test}
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/drivers/${source}
    LIBS torkcan
    LABELS threads)
  torkwin_use_fake_vendor_libraries(${test} ${ARGN})
endfunction()

torkwin_fake_vendor_library(fake_ftd2xx libftd2xx.so
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fakes/fakeftd2xx.cpp
  VARIANTS partial=FAKE_WITHOUT_COM_PORT_NUMBER)
torkwin_vendor_driver_test(can_ftdi_driver_tests candriverulvexftdi_test.cpp
  FAKE_FTD2XX=fake_ftd2xx FAKE_FTD2XX_PARTIAL=fake_ftd2xx_partial)

torkwin_fake_vendor_library(fake_vci libvcinpl.so
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fakes/fakevci.cpp
  VARIANTS partial=FAKE_WITHOUT_SEND)
torkwin_vendor_driver_test(can_ixxat_driver_tests candriverixxat_test.cpp
  FAKE_VCI=fake_vci FAKE_VCI_PARTIAL=fake_vci_partial)

torkwin_fake_vendor_library(fake_datalink libdatalink_hw.so
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fakes/fakedatalink.cpp
  VARIANTS basic=FAKE_WITHOUT_EXTENDED partial=FAKE_WITHOUT_ECHO)
torkwin_vendor_driver_test(can_datalink_driver_tests candriverdatalink_test.cpp
  FAKE_DATALINK=fake_datalink FAKE_DATALINK_BASIC=fake_datalink_basic FAKE_DATALINK_PARTIAL=fake_datalink_partial)

# The driver contract (tests/can/candrivers.cmake) runs these drivers too.
torkwin_use_fake_vendor_libraries(can_driver_tests
  FAKE_VCI=fake_vci FAKE_DATALINK=fake_datalink FAKE_FTD2XX=fake_ftd2xx)
