# The CAN macros of the send-sequence language, and the player in the CAN
# interface module driving a scripted adapter.
torkwin_add_test(can_sequence_tests
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/runtime_rig.h
    ${CMAKE_CURRENT_LIST_DIR}/interface/caninterfacerig.h
    ${CMAKE_CURRENT_LIST_DIR}/interface/fakecandriver.h
    ${CMAKE_CURRENT_LIST_DIR}/sequence/canmacros_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sequence/sequenceplayer_test.cpp
  LIBS torkcaninterface torkcansequence
  LABELS threads)
