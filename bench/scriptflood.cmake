# A script that floods the real program with output, its automation panel
# open: the window's longest stall, memory growth, time to the last line.
if(TARGET torkapp AND TARGET torkscripting)
  torkwin_add_bench(bench_scriptflood
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/scriptflood_bench.cpp
      ${PROJECT_SOURCE_DIR}/tests/support/remotefloodpeer.cpp
      ${PROJECT_SOURCE_DIR}/tests/support/remotefloodpeer.h
    LIBS torkapp torkscripting Threads::Threads)
  target_include_directories(bench_scriptflood PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(bench_scriptflood PRIVATE TORKWIN_BIN_DIR="${TORKWIN_BIN_DIR}")
  add_dependencies(bench_scriptflood torkwin_resources torkwin_templates)
endif()
