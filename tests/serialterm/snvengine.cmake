# Serial-terminal automation engine: sequences, checksums, lists, options,
# project and log files.
torkwin_add_test(test_snv_sequence
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/snvsequence_test.cpp ${CMAKE_CURRENT_LIST_DIR}/snvmatching_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/snvtesthost.h
  LIBS torksnvengine)
torkwin_add_test(test_snv_common
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/snvcommon_test.cpp ${CMAKE_CURRENT_LIST_DIR}/snvtesthost.h
  LIBS torksnvengine)
torkwin_add_test(test_snv_lists
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/snvlists_test.cpp ${CMAKE_CURRENT_LIST_DIR}/snvtesthost.h
  LIBS torksnvengine)
# Checksums through the shipped core library, bound by name like the engine
# binds it.
torkwin_add_test(test_snv_checksum
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/snvchecksum_test.cpp ${CMAKE_CURRENT_LIST_DIR}/snvtesthost.h
  LIBS torksnvengine ${CMAKE_DL_LIBS})
add_dependencies(test_snv_checksum SvCoreFn)
torkwin_add_test(test_snv_files
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/snvfiles_test.cpp ${CMAKE_CURRENT_LIST_DIR}/snvfiletesting.h
  LIBS torksnvengine Qt5::Core)
torkwin_add_test(test_snv_options
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/snvoptions_test.cpp ${CMAKE_CURRENT_LIST_DIR}/snvtesthost.h
          ${CMAKE_CURRENT_LIST_DIR}/snvfiletesting.h
  LIBS torksnvengine Qt5::Core
  LABELS threads)
torkwin_add_test(test_snv_project
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/snvproject_test.cpp ${CMAKE_CURRENT_LIST_DIR}/snvtesthost.h
  LIBS torksnvengine Qt5::Core)
torkwin_add_test(test_snv_log
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/snvlog_test.cpp ${CMAKE_CURRENT_LIST_DIR}/snvfiletesting.h
  LIBS torksnvengine Qt5::Core)

# Stand-ins for the core library, for what a pseudo-terminal cannot show and
# for the version check: complete, and without one export. Loaded through
# the engine's own binding.
snv_fake_library(fakesvcorefn ${CMAKE_CURRENT_LIST_DIR}/fakesvcorefn.cpp SvCoreFn fakesvcorefn FAKE_SVCORE_INCOMPLETE)

# Channel tests: the shipped core library from the program folder and the
# stand-ins beside the tests.
function(snv_channel_test name)
  torkwin_add_test(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
  target_compile_definitions(${name} PRIVATE
    FAKE_SVCORE_ROOT="${CMAKE_BINARY_DIR}/tests-bin"
    FAKE_FTDI_DIR="${CMAKE_BINARY_DIR}/tests-bin/fakeftdi-complete")
  add_dependencies(${name} SvCoreFn fakesvcorefn_complete fakesvcorefn_incomplete fakeftd2xx_complete)
endfunction()

snv_channel_test(test_snv_binding
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/snvbinding_test.cpp ${CMAKE_CURRENT_LIST_DIR}/snvchanneltesting.h
  LIBS torksnvengine)
snv_channel_test(test_snv_channel_settings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/snvchannelsettings_test.cpp
  LIBS torksnvengine)
snv_channel_test(test_snv_device_channels
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/snvdevicechannel_test.cpp ${CMAKE_CURRENT_LIST_DIR}/snvchanneltesting.h
          ${CMAKE_CURRENT_LIST_DIR}/ptyspeed.cpp ${CMAKE_CURRENT_LIST_DIR}/ptyspeed.h
          ${CMAKE_CURRENT_LIST_DIR}/fakeftdi.h
  LIBS torksnvengine
  LABELS threads)
snv_channel_test(test_snv_socket_channels
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/snvsocketchannel_test.cpp ${CMAKE_CURRENT_LIST_DIR}/snvchanneltesting.h
  LIBS torksnvengine
  LABELS threads)
snv_channel_test(test_snv_port_list
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/snvportlist_test.cpp
  LIBS torksnvengine)
snv_channel_test(test_snv_engine_thread
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/snvenginethread_test.cpp ${CMAKE_CURRENT_LIST_DIR}/snvchanneltesting.h
  LIBS torksnvengine
  LABELS threads)

# The communication engine: start and stop, sending, receiving, output and
# logs, over the shipped core library, pseudo-terminals and loopback peers.
snv_channel_test(test_snv_comm
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/snvcommstart_test.cpp ${CMAKE_CURRENT_LIST_DIR}/snvsend_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/snvreceive_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/snvoutput_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/snvenginetesting.h
          ${CMAKE_CURRENT_LIST_DIR}/snvchanneltesting.h ${CMAKE_CURRENT_LIST_DIR}/fakeftdi.h
  LIBS torksnvengine
  LABELS threads)
