# Shared helpers for every folder of the build.

# Warnings for our own code; third-party headers come in as system headers.
# ./test.sh builds turn them into errors (TORKWIN_WERROR), so none comes in
# unseen. The program's code converts between QString and bytes only where
# it says which encoding it means (QT_NO_CAST_FROM_ASCII and
# QT_NO_CAST_TO_ASCII); the tests and benchmarks, which write their
# literals plainly, set TORKWIN_PLAIN_TEXT_CASTS in their folders.
option(TORKWIN_WERROR "Treat compiler warnings in our code as errors" OFF)
function(torkwin_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(TORKWIN_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(NOT TORKWIN_PLAIN_TEXT_CASTS)
    target_compile_definitions(${target} PRIVATE QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII)
  endif()
endfunction()

# torkwin_library(<name> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A static library for one folder; the folder is its public include root
# relative to the source tree, so headers are included as "core/torkmessage.h".
function(torkwin_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  torkwin_warnings(${name})
  set_property(GLOBAL APPEND PROPERTY TORKWIN_LIBRARIES ${name})
endfunction()

# torkwin_header_library(<name> SOURCES ... [LIBS ...])
# Headers only, for what two libraries that do not link each other share:
# a module's property keys, for example, between the module's library and
# a panel library that does not link it. Part of the library graph like
# any library.
function(torkwin_header_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} INTERFACE ${ARG_SOURCES})
  target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY TORKWIN_LIBRARIES ${name})
endfunction()

# torkwin_write_library_graph(<file>)
# Writes the libraries of the build with their sources and the libraries
# they link ("library", "source" and "link" lines, and "loadable" for the
# headers of TORKWIN_LOADABLE_HEADERS), for the test that checks
# every #include of our code against this graph (tests/layout/).
function(torkwin_write_library_graph file)
  get_property(libs GLOBAL PROPERTY TORKWIN_LIBRARIES)
  set(graph "")
  foreach(lib IN LISTS libs)
    string(APPEND graph "library ${lib}\n")
    get_target_property(sources ${lib} SOURCES)
    get_target_property(dir ${lib} SOURCE_DIR)
    foreach(src IN LISTS sources)
      set(owner_dir ${dir})
      set(files ${src})
      # An object library's sources count as the library's own.
      if(src MATCHES "^\\$<TARGET_OBJECTS:(.+)>$")
        get_target_property(files ${CMAKE_MATCH_1} SOURCES)
        get_target_property(owner_dir ${CMAKE_MATCH_1} SOURCE_DIR)
      endif()
      foreach(f IN LISTS files)
        get_filename_component(f ${f} ABSOLUTE BASE_DIR ${owner_dir})
        string(APPEND graph "source ${f}\n")
      endforeach()
    endforeach()
    get_target_property(type ${lib} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(deps ${lib} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(deps ${lib} LINK_LIBRARIES)
    endif()
    foreach(dep IN LISTS deps)
      if(dep IN_LIST libs)
        string(APPEND graph "link ${dep}\n")
      endif()
    endforeach()
  endforeach()
  # Interfaces of shared libraries that others load at run time: any
  # library may include them without linking.
  get_property(loadable GLOBAL PROPERTY TORKWIN_LOADABLE_HEADERS)
  foreach(header IN LISTS loadable)
    string(APPEND graph "loadable ${header}\n")
  endforeach()
  file(WRITE ${file} "${graph}")
endfunction()

# ---------------------------------------------------------------------------
# Sanitizer and fuzzing builds. Each lives in its own build tree (see
# ./test.sh --sanitize / --tsan and scripts/fuzz.sh); the flags below go to
# every target configured after this file is included, our libraries, the
# tests and the tools alike, so nothing runs uninstrumented by accident.
#   TORKWIN_SANITIZE=address  AddressSanitizer + UndefinedBehaviorSanitizer
#   TORKWIN_SANITIZE=thread   ThreadSanitizer
#   TORKWIN_FUZZ=ON           clang, libFuzzer instrumentation + ASan + UBSan,
#                             and the fuzz targets under fuzz/
set(TORKWIN_SANITIZE "" CACHE STRING "Sanitizer build: address (ASan+UBSan), thread (TSan) or empty")
set_property(CACHE TORKWIN_SANITIZE PROPERTY STRINGS "" address thread)
option(TORKWIN_FUZZ "Build the libFuzzer targets under fuzz/ (needs clang)" OFF)

if(TORKWIN_FUZZ AND TORKWIN_SANITIZE)
  message(FATAL_ERROR "TORKWIN_FUZZ already brings ASan and UBSan; leave TORKWIN_SANITIZE empty")
endif()

set(TORKWIN_SANITIZER_FLAGS "")
if(TORKWIN_SANITIZE STREQUAL "address")
  # UBSan findings abort, so a test with undefined behaviour fails instead of
  # printing a line nobody reads.
  set(TORKWIN_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined)
elseif(TORKWIN_SANITIZE STREQUAL "thread")
  set(TORKWIN_SANITIZER_FLAGS -fsanitize=thread)
elseif(TORKWIN_SANITIZE)
  message(FATAL_ERROR "TORKWIN_SANITIZE must be address, thread or empty, not '${TORKWIN_SANITIZE}'")
endif()

if(TORKWIN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TORKWIN_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
  endif()
  # Libraries get coverage instrumentation without libFuzzer's main; only
  # the fuzz executables link the fuzzer itself (torkwin_add_fuzz).
  set(TORKWIN_SANITIZER_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
endif()

if(TORKWIN_SANITIZER_FLAGS)
  add_compile_options(${TORKWIN_SANITIZER_FLAGS} -fno-omit-frame-pointer)
  add_link_options(${TORKWIN_SANITIZER_FLAGS})
endif()

# torkwin_add_fuzz(<name> AREA <tests sub-folder> LIBS ... [SOURCES ...])
# One fuzz target: fuzz/<name>_fuzz.cpp defines LLVMFuzzerTestOneInput, its
# seeds live in fuzz/corpus/<name>/ and every input that ever crashed or hung
# it is kept as one file in tests/<AREA>/data/fuzz-regressions/<name>/. In the
# fuzz tree this makes the libFuzzer executable <name>_fuzz; in every tree
# the test suite replays the seeds and regressions through the same entry
# function (tests/fuzz/).
function(torkwin_add_fuzz name)
  cmake_parse_arguments(ARG "" "AREA" "LIBS;SOURCES" ${ARGN})
  if(NOT ARG_AREA)
    message(FATAL_ERROR "torkwin_add_fuzz(${name}): AREA is required")
  endif()
  set(entry ${PROJECT_SOURCE_DIR}/fuzz/${name}_fuzz.cpp)
  set_property(GLOBAL APPEND PROPERTY TORKWIN_FUZZ_TARGETS ${name})
  set_property(GLOBAL PROPERTY TORKWIN_FUZZ_${name}_AREA ${ARG_AREA})
  set_property(GLOBAL PROPERTY TORKWIN_FUZZ_${name}_LIBS ${ARG_LIBS})
  set_property(GLOBAL PROPERTY TORKWIN_FUZZ_${name}_SOURCES ${entry} ${ARG_SOURCES})
  if(TORKWIN_FUZZ)
    add_executable(${name}_fuzz ${entry} ${PROJECT_SOURCE_DIR}/fuzz/fuzzinit.cpp ${ARG_SOURCES})
    set_target_properties(${name}_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-bin)
    target_include_directories(${name}_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
    # Qt5::Gui for fuzzsupport.h, which can make the application object;
    # Qt5::Script for the start-up in fuzzinit.cpp.
    find_package(Qt5 5.15 REQUIRED COMPONENTS Script)
    target_link_libraries(${name}_fuzz PRIVATE ${ARG_LIBS} Qt5::Gui Qt5::Script)
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
    torkwin_warnings(${name}_fuzz)
  endif()
endfunction()
