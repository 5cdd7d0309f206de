# Serial-terminal core library.
torkwin_add_test(test_sio_ports
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sioports_test.cpp ${CMAKE_CURRENT_LIST_DIR}/sioportfixture.h
  LIBS torksvcore)
torkwin_add_test(test_sio_queues
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sioqueues_test.cpp
  LIBS torksvcore)
torkwin_add_test(test_sio_time
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/siotime_test.cpp
  LIBS torksvcore)
torkwin_add_test(test_sio_crc
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/siocrc_test.cpp
  LIBS torksvcore)
torkwin_add_test(test_sio_worker
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sioworker_test.cpp ${CMAKE_CURRENT_LIST_DIR}/sioportfixture.h
  LIBS torksvcore
  LABELS threads)
# The shipped library through the real loader; it does not link the static
# library, so nothing but the exports is in reach.
torkwin_add_test(test_svcorefn_library
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/svcorefnlibrary_test.cpp
  LIBS ${CMAKE_DL_LIBS}
  LABELS threads)
add_dependencies(test_svcorefn_library SvCoreFn)
