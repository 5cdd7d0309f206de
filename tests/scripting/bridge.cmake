# The Python bridge with the real interpreter, and with libraries of ours
# that lack an entry point, for the load states.
foreach(variant nofunction nodata)
  add_library(fakepython_${variant} SHARED ${CMAKE_SOURCE_DIR}/tests/support/fakepython/fakepython.cpp)
  set_target_properties(fakepython_${variant} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin/fakepython/${variant})
  torkwin_warnings(fakepython_${variant})
  # Like the real library, the stand-ins are not instrumented: two of them
  # opened RTLD_GLOBAL export the same data names, which AddressSanitizer
  # would take for one global defined twice.
  target_compile_options(fakepython_${variant} PRIVATE -fno-sanitize=all)
endforeach()
target_compile_definitions(fakepython_nofunction PRIVATE FAKE_PYTHON_WITHOUT_FUNCTION)
target_compile_definitions(fakepython_nodata PRIVATE FAKE_PYTHON_WITHOUT_DATA)

torkwin_add_test(scripting_bridge_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pythonbridge_test.cpp
  LIBS torkscripting
  LABELS threads)
target_compile_definitions(scripting_bridge_tests PRIVATE
  FAKE_PYTHON_NOFUNCTION="$<TARGET_FILE:fakepython_nofunction>"
  FAKE_PYTHON_NODATA="$<TARGET_FILE:fakepython_nodata>")
add_dependencies(scripting_bridge_tests fakepython_nofunction fakepython_nodata)
