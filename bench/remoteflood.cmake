# A flood on the remote control of the real program, with its panel open:
# requests served per second, the window's longest stall, memory.
if(TARGET torkapp AND TARGET torkmodules)
  torkwin_add_bench(bench_remoteflood
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/remoteflood_bench.cpp
      ${PROJECT_SOURCE_DIR}/tests/support/remotefloodpeer.cpp
      ${PROJECT_SOURCE_DIR}/tests/support/remotefloodpeer.h
    LIBS torkapp torkmodules Threads::Threads)
  target_include_directories(bench_remoteflood PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(bench_remoteflood PRIVATE TORKWIN_BIN_DIR="${TORKWIN_BIN_DIR}")
  add_dependencies(bench_remoteflood torkwin_resources torkwin_templates)
endif()
