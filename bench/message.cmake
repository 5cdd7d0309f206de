torkwin_add_bench(bench_message SOURCES ${CMAKE_CURRENT_LIST_DIR}/message_bench.cpp LIBS torkcore)
