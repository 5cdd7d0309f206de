# The HID report transport: messages cut into reports, and input reports
# turned into receive text by the reader pass.
torkwin_add_bench(bench_hid SOURCES ${CMAKE_CURRENT_LIST_DIR}/hid_bench.cpp LIBS torkcan Qt5::Core)
