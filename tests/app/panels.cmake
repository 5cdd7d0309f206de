torkwin_add_test(app_prompt_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/prompt_test.cpp
  LIBS torkprompt)
torkwin_add_test(app_panel_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/panelfixture.h
    ${CMAKE_CURRENT_LIST_DIR}/panelbase_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/panel_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/contentdefault_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/defaultpanel_module_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/genericpanels_test.cpp
  LIBS torkpanel)
