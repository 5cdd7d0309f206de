# The value editor and the access key widget, offscreen through the real
# widgets, a real object edit model and a real module thread.
torkwin_add_test(models_widgets_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/modelsfixture.h
    ${CMAKE_CURRENT_LIST_DIR}/modelsfixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/editorwidget_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/accesskeywidget_test.cpp
  LIBS torkmodels Qt5::Test)
target_compile_definitions(models_widgets_tests PRIVATE TORKWIN_MODELS_TEST_DATA="${CMAKE_CURRENT_LIST_DIR}/data")
