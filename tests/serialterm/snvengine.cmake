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
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/snvfiles_test.cpp
  LIBS torksnvengine Qt5::Core)
torkwin_add_test(test_snv_options
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/snvoptions_test.cpp ${CMAKE_CURRENT_LIST_DIR}/snvtesthost.h
  LIBS torksnvengine Qt5::Core
  LABELS threads)
torkwin_add_test(test_snv_project
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/snvproject_test.cpp ${CMAKE_CURRENT_LIST_DIR}/snvtesthost.h
  LIBS torksnvengine Qt5::Core)
torkwin_add_test(test_snv_log
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/snvlog_test.cpp
  LIBS torksnvengine Qt5::Core)
