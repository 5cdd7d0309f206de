# Serial-terminal automation engine: sequences, checksums, lists, options,
# project and log files.
torkwin_add_test(test_snv_sequence
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/snvsequence_test.cpp ${CMAKE_CURRENT_LIST_DIR}/snvmatching_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/snvtesthost.h
  LIBS torksnvengine)
torkwin_add_test(test_snv_common
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/snvcommon_test.cpp ${CMAKE_CURRENT_LIST_DIR}/snvtesthost.h
  LIBS torksnvengine)
