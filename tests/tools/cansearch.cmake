# The adapter search tool with scripted stand-ins for the maker's library,
# loaded through the real loader from a temporary program folder.
if(TARGET torkulcansearch)
  foreach(variant full partial)
    add_library(fake_ul_can_api_${variant} SHARED ${CMAKE_CURRENT_LIST_DIR}/fakeulcanapi.cpp)
    target_include_directories(fake_ul_can_api_${variant} PRIVATE ${PROJECT_SOURCE_DIR})
    set_target_properties(fake_ul_can_api_${variant} PROPERTIES
      OUTPUT_NAME ul_can_api
      CXX_VISIBILITY_PRESET hidden
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin/fake-ul-can-api-${variant})
    torkwin_warnings(fake_ul_can_api_${variant})
  endforeach()
  target_compile_definitions(fake_ul_can_api_partial PRIVATE FAKE_WITHOUT_RELEASE)

  torkwin_add_test(tools_can_search_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/cansearch_test.cpp
    LIBS torkulcansearch)
  target_compile_definitions(tools_can_search_tests PRIVATE
    UL_CAN_SEARCH_EXE="$<TARGET_FILE:ul_can_search>"
    UL_CAN_API_STANDIN="$<TARGET_FILE:ul_can_api>"
    FAKE_UL_CAN_API="$<TARGET_FILE:fake_ul_can_api_full>"
    FAKE_UL_CAN_API_PARTIAL="$<TARGET_FILE:fake_ul_can_api_partial>")
  add_dependencies(tools_can_search_tests ul_can_search ul_can_api fake_ul_can_api_full fake_ul_can_api_partial)
endif()
