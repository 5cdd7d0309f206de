# Frame codecs: the CANopen description and user script codecs.
torkwin_add_test(can_codec_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/codec/framecodec_test.cpp
  LIBS torkcancodec torkfiles)
