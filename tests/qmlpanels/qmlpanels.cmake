# The user panel: the QML bridge against real scenes and models, the folder
# patching on real files, and the panel itself offscreen.
if(TARGET torkuipanel)
  torkwin_add_test(qmlpanels_bridge_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/qmlbridge_test.cpp
    LIBS torkuipanel Qt5::Test)
endif()
torkwin_add_test(qmlpanels_patch_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/qmlpatch_test.cpp
  LIBS torkqmlpanels Qt5::Test)
if(TARGET torkuipanel)
  torkwin_add_test(qmlpanels_uipanel_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/uipanel_test.cpp
    LIBS torkuipanel Qt5::Test)
endif()
