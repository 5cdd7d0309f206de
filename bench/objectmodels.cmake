# The object models with thousands of rows: a drop into the object editor's
# list, a copy out of a device description, a recording's object list
# loaded and shown in the data-log panel with its New Plot dialog, and the
# plot (alone and in its panel) of every object of such a list.
torkwin_add_bench(bench_objectmodels SOURCES ${CMAKE_CURRENT_LIST_DIR}/objectmodels_bench.cpp
  LIBS torkdatalog torkmodels torkprojectmodel)
