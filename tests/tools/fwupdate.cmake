# The firmware updater against a simulated bootloader on a pseudo-terminal.
if(TARGET torkulfwupdate)
  torkwin_add_test(tools_fw_update_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/fwupdate_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/fwupdatefixture.h
      ${CMAKE_CURRENT_LIST_DIR}/fwupdatefixture.cpp
      ${CMAKE_CURRENT_LIST_DIR}/simulatedbootloader.h
      ${CMAKE_CURRENT_LIST_DIR}/simulatedbootloader.cpp
    LIBS torkulfwupdate util)
  target_compile_definitions(tools_fw_update_tests PRIVATE
    UL_FW_UPDATE_EXE="$<TARGET_FILE:ul_fw_update>")
  add_dependencies(tools_fw_update_tests ul_fw_update)
endif()
