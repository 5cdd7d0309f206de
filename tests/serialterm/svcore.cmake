# Serial-terminal core library.
# Long writes go on in a thread of the port's own.
torkwin_add_test(test_sio_ports
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sioports_test.cpp ${CMAKE_CURRENT_LIST_DIR}/sioportfixture.h
  LIBS torksvcore
  LABELS threads)
torkwin_add_test(test_sio_queues
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sioqueues_test.cpp
  LIBS torksvcore)
torkwin_add_test(test_sio_time
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/siotime_test.cpp
  LIBS torksvcore)
torkwin_add_test(test_sio_crc
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/siocrc_test.cpp
  LIBS torksvcore)
torkwin_add_test(test_sio_worker
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sioworker_test.cpp ${CMAKE_CURRENT_LIST_DIR}/sioportfixture.h
    ${CMAKE_CURRENT_LIST_DIR}/sioworkerthread_test.cpp
  LIBS torksvcore
  LABELS threads)
# The shipped library through the real loader; it does not link the static
# library, so nothing but the exports is in reach.
torkwin_add_test(test_svcorefn_library
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/svcorefnlibrary_test.cpp
  LIBS ${CMAKE_DL_LIBS}
  LABELS threads)
add_dependencies(test_svcorefn_library SvCoreFn)

# Stand-ins for the FTDI D2XX library: complete, and without one entry point.
snv_fake_library(fakeftd2xx ${CMAKE_CURRENT_LIST_DIR}/fakeftd2xx.cpp ftd2xx fakeftdi FAKE_FTDI_INCOMPLETE)

torkwin_add_test(test_sio_ftdi
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sioftdi_test.cpp ${CMAKE_CURRENT_LIST_DIR}/fakeftdi.h
  LIBS torksvcore ${CMAKE_DL_LIBS}
  LABELS threads)
target_compile_definitions(test_sio_ftdi PRIVATE
  FAKE_FTDI_DIR="${CMAKE_BINARY_DIR}/tests-bin/fakeftdi-complete")
add_dependencies(test_sio_ftdi fakeftd2xx_complete)

# Each load outcome in a process of its own: a failed load is never retried.
foreach(outcome missing incomplete)
  torkwin_add_test(test_sio_ftdi_${outcome}
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/sioftdiload_test.cpp
    LIBS torksvcore)
  add_dependencies(test_sio_ftdi_${outcome} fakeftd2xx_incomplete fakeftd2xx_complete)
  target_compile_definitions(test_sio_ftdi_${outcome} PRIVATE
    FAKE_FTDI_COMPLETE="${CMAKE_BINARY_DIR}/tests-bin/fakeftdi-complete/libftd2xx.so")
endforeach()
target_compile_definitions(test_sio_ftdi_missing PRIVATE
  FTDI_CANDIDATE="${CMAKE_BINARY_DIR}/tests-bin/fakeftdi-none/libftd2xx.so" FTDI_LOAD_STATE=2)
target_compile_definitions(test_sio_ftdi_incomplete PRIVATE
  FTDI_CANDIDATE="${CMAKE_BINARY_DIR}/tests-bin/fakeftdi-incomplete/libftd2xx.so" FTDI_LOAD_STATE=1)

torkwin_add_test(test_sio_links
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/siolinks_test.cpp
  LIBS torksvcore
  LABELS threads)

torkwin_add_test(test_sio_monitor
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/siomonitor_test.cpp ${CMAKE_CURRENT_LIST_DIR}/fakeftdi.h
  LIBS torksvcore ${CMAKE_DL_LIBS}
  LABELS threads)
target_compile_definitions(test_sio_monitor PRIVATE
  FAKE_FTDI_DIR="${CMAKE_BINARY_DIR}/tests-bin/fakeftdi-complete")
add_dependencies(test_sio_monitor fakeftd2xx_complete)
