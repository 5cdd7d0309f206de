# The scaling formula, the device description and dictionary models, the
# filter and status proxies and the object edit model, over small CiA 311
# files of our own in data/.
torkwin_add_test(models_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/modelsfixture.h
    ${CMAKE_CURRENT_LIST_DIR}/modelsfixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/torkscaling_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/devicedescmodel_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/devicedictmodel_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/filterproxy_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/idwidget_test.cpp
  LIBS torkmodels)
target_compile_definitions(models_tests PRIVATE TORKWIN_MODELS_TEST_DATA="${CMAKE_CURRENT_LIST_DIR}/data")

torkwin_add_test(models_objedit_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/modelsfixture.h
    ${CMAKE_CURRENT_LIST_DIR}/modelsfixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/objeditmodel_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/objeditrequests_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/statusproxy_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/deviceconfigmodel_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/prefixedxdd_test.cpp
  LIBS torkmodels)
target_compile_definitions(models_objedit_tests PRIVATE TORKWIN_MODELS_TEST_DATA="${CMAKE_CURRENT_LIST_DIR}/data")
# The status icons come from the program's resource file.
if(TARGET torkwin_resources)
  add_dependencies(models_objedit_tests torkwin_resources)
endif()
