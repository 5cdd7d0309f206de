# The object dictionary editor: the panel offscreen on a small project
# document, its documents and export files, and end to end over a simulated
# drive.
torkwin_add_drive_panel_test(drivepanels_objedit_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/objedit_panel_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/objedit_documents_test.cpp)
torkwin_add_drive_panel_test(drivepanels_objedit_bus_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/objedit_bus_test.cpp
  LABELS threads)
