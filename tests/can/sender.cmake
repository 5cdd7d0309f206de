# The CAN sender panel offscreen, alone and playing on a simulator module.
if(TARGET torkcanpanel)
  torkwin_add_test(can_sender_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/sender/senderpanel_test.cpp
    LIBS torkprojectrig torkcanpanel torkcansender Qt5::Test
    LABELS threads)
endif()
