# Serial-terminal engine: sequence text reading and writing, matching of
# received characters, checksums.
torkwin_add_bench(bench_snvengine
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/snvengine_bench.cpp
  LIBS torksnvengine torksvcore)

# The communication engine over a pseudo-terminal with the shipped core
# library from the program folder.
torkwin_add_bench(bench_snvcomm
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/snvcomm_bench.cpp ${PROJECT_SOURCE_DIR}/tests/support/ptypair.cpp
  LIBS torksnvengine)
target_include_directories(bench_snvcomm PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(bench_snvcomm PRIVATE TORKWIN_BIN_DIR="${TORKWIN_BIN_DIR}")
add_dependencies(bench_snvcomm SvCoreFn)
