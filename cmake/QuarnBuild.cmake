# Compiler set-up and the helpers every folder uses to declare its targets.

find_program(QUARN_CCACHE ccache)
if(QUARN_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${QUARN_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QUARN_CCACHE})
endif()

if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release)
endif()

# __FILE__ names sources from the checkout root ("Runtime/Threads/Thread.cpp"): that is the
# source path logged with every message, and it keeps object files identical across clones.
# Ninja names sources relative to a build folder inside the checkout ("../../Runtime/..."), so
# both spellings of the root are mapped away.
file(RELATIVE_PATH QUARN_SOURCE_FROM_BUILD ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
string(REGEX REPLACE "/+$" "" QUARN_SOURCE_FROM_BUILD "${QUARN_SOURCE_FROM_BUILD}")
add_compile_options(-Wall -Wextra -Wno-unused-parameter -fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=)
if(QUARN_SOURCE_FROM_BUILD)
  add_compile_options(-fmacro-prefix-map=${QUARN_SOURCE_FROM_BUILD}/=)
endif()
set(CMAKE_CXX_FLAGS_DEBUG "-O1 -g1")
set(CMAKE_C_FLAGS_DEBUG "-O1 -g1")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG")

# The test build is the release build with the sanitizers on: the engine is optimised as the player
# ships it, so what only optimisation exposes (strict aliasing, value-range assumptions) shows in
# the tests, and AddressSanitizer and UndefinedBehaviorSanitizer watch the same code. Line tables
# let their reports name file and line.
# QUARN_SANITIZE=thread builds the same optimised engine under ThreadSanitizer instead, for
# checking the threads' hand-overs (it cannot share a process with AddressSanitizer). It is a
# check run on the tests that exercise threads, not the test build: see the README.
if(QUARN_SANITIZE STREQUAL "thread")
  set(QUARN_SANITIZE_THREAD ON)
  add_compile_options(-g1 -fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(QUARN_SANITIZE)
  add_compile_options(-g1 -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QUARN_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Test, benchmark and fuzz-replay sources are optimised, so engine code defined in headers and
# instantiated there runs optimised as in the player. In the sanitized build they go without the
# undefined-behaviour checks and AddressSanitizer's stack frames (it still guards every heap and
# global access), and at -O1 rather than -O2: test code is the largest part of what a test build
# compiles, those checks more than double its compile time and -O2 costs it another two thirds
# over -O1, while they find nothing in the engine, whose own libraries keep every check and -O2.
# -O1 alone does not assume strict aliasing, so it is asked for, with its warnings: an aliasing
# slip in an engine template that only a test instantiates is optimised as the player would
# optimise it, and warned about. It costs the compile next to nothing.
# Benchmarks keep -O2 in every build that measures (only the test build's smoke runs see -O1).
# A fixture in a file's anonymous namespace whose tests sit outside it is fine alone, but GCC warns
# about it once the file is included into a batch.
set(QUARN_TEST_CODE_OPTIONS $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
if(QUARN_SANITIZE AND NOT QUARN_SANITIZE_THREAD)
  list(APPEND QUARN_TEST_CODE_OPTIONS -fno-sanitize=undefined -O1 -fstrict-aliasing -Wstrict-aliasing)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND QUARN_TEST_CODE_OPTIONS --param=asan-stack=0)
  else()
    list(APPEND QUARN_TEST_CODE_OPTIONS "SHELL:-mllvm -asan-stack=0")
  endif()
endif()

# lld links the large test executables in a fraction of the time of the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld QUARN_HAVE_LLD)
if(QUARN_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
# The dynamic loader's library ("dl", or nothing where the C library holds it) as a target, since
# every linked name must be one.
add_library(Quarn::DynamicLoader INTERFACE IMPORTED)
set_target_properties(Quarn::DynamicLoader PROPERTIES INTERFACE_LINK_LIBRARIES "${CMAKE_DL_LIBS}")

# The batched build: a target's C++ sources are compiled a batch at a time, each batch one
# translation unit that includes its sources. Parsing the common headers (the standard library,
# GoogleTest) and instantiating the same templates once a batch instead of once a file is most of
# what a build saves. The batch files include the sources by their path from the checkout root
# (found through the root include folder every target has), so they are the same in every clone
# and the compiler cache still hits in a fresh one. Sources made at build time are compiled alone.
option(QUARN_BATCHED_BUILD "Compile each target's sources in batches" ON)
set(QUARN_BATCH_SIZE 8 CACHE STRING "Engine sources compiled together in one batch")
set(QUARN_TEST_BATCH_SIZE 16 CACHE STRING "Test, benchmark and fuzz sources compiled together in one batch")

# quarn_batch_sources(<out-var> <target> <batch size> <sources...>)
function(quarn_batch_sources out target batchSize)
  if(NOT QUARN_BATCHED_BUILD)
    set(${out} ${ARGN} PARENT_SCOPE)
    return()
  endif()
  set(alone)
  set(batched)
  foreach(source IN LISTS ARGN)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${path})
    if(path MATCHES "\\.cpp$" AND NOT relative MATCHES "^\\.\\." AND NOT path MATCHES "^${CMAKE_BINARY_DIR}/")
      list(APPEND batched ${relative})
    else()
      list(APPEND alone ${source})
    endif()
  endforeach()
  list(LENGTH batched count)
  set(result ${alone})
  set(index 0)
  set(content "")
  set(inBatch 0)
  foreach(relative IN LISTS batched)
    string(APPEND content "#include \"${relative}\"\n")
    math(EXPR inBatch "${inBatch} + 1")
    math(EXPR count "${count} - 1")
    if(inBatch EQUAL batchSize OR count EQUAL 0)
      set(file ${CMAKE_CURRENT_BINARY_DIR}/Batches/${target}_${index}.cpp)
      file(CONFIGURE OUTPUT ${file} CONTENT "${content}")
      list(APPEND result ${file})
      math(EXPR index "${index} + 1")
      set(content "")
      set(inBatch 0)
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# quarn_link_at_fixed_address(<target>)
# Each test case runs as a process of its own, and a position-independent executable this size
# spends a third of its start-up relocating itself (the sanitizers' data about every check is a
# million pointers): test executables and the programs tests start are linked at fixed addresses.
function(quarn_link_at_fixed_address target)
  target_link_options(${target} PRIVATE -no-pie)
endfunction()

# quarn_library(<target> SOURCES <files...> [DEPS <targets...>] [SYSTEM_DEPS <libs...>])
function(quarn_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;SYSTEM_DEPS" ${ARGN})
  quarn_batch_sources(sources ${target} ${QUARN_BATCH_SIZE} ${ARG_SOURCES})
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} ${ARG_SYSTEM_DEPS})
endfunction()

# quarn_test(<target> SOURCES <files...> DEPS <targets...>)
# One executable per source folder; each test case becomes its own CTest test.
function(quarn_test target)
  if(NOT QUARN_BUILD_TESTS)
    return()
  endif()
  # SERIAL: the tests drive a display with synthetic input at human pace, which a machine busy
  # with other tests can outrun, so they run alone.
  cmake_parse_arguments(ARG "SERIAL" "" "SOURCES;DEPS" ${ARGN})
  quarn_batch_sources(sources ${target} ${QUARN_TEST_BATCH_SIZE} ${ARG_SOURCES})
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${QUARN_TEST_CODE_OPTIONS})
  quarn_link_at_fixed_address(${target})
  set(serial FALSE)
  if(ARG_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QUARN_SOURCE_DIR=${CMAKE_SOURCE_DIR}" RUN_SERIAL ${serial})
endfunction()

# quarn_benchmark(<target> SOURCES <files...> DEPS <targets...>)
# In test builds each benchmark also runs once as a smoke test, so it cannot rot; figures
# come only from the optimised build (build.sh bench), never from tests.
function(quarn_benchmark target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  quarn_batch_sources(sources ${target} ${QUARN_TEST_BATCH_SIZE} ${ARG_SOURCES})
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} benchmark::benchmark Threads::Threads)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${QUARN_TEST_CODE_OPTIONS})
  if(QUARN_BUILD_TESTS)
    add_test(NAME ${target}.Smoke COMMAND ${target} --benchmark_min_time=0.001 --benchmark_filter=.)
    set_tests_properties(${target}.Smoke PROPERTIES ENVIRONMENT "QUARN_BENCH_SMOKE=1")
  endif()
endfunction()

# quarn_fuzz_target(<target> SOURCES <files...> DEPS <targets...>)
# With QUARN_FUZZ it is a libFuzzer binary; otherwise it is built with a small replay driver and
# CTest runs it over its checked-in corpus in Fuzz/corpus/<target>.
function(quarn_fuzz_target target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(QUARN_FUZZ)
    quarn_batch_sources(sources ${target} ${QUARN_TEST_BATCH_SIZE} ${ARG_SOURCES})
    add_executable(${target} ${sources})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  elseif(QUARN_BUILD_TESTS)
    quarn_batch_sources(sources ${target} ${QUARN_TEST_BATCH_SIZE} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/Fuzz/ReplayMain.cpp)
    add_executable(${target} ${sources})
    add_test(NAME ${target}.Replay COMMAND ${target} ${CMAKE_SOURCE_DIR}/Fuzz/corpus/${target})
    target_compile_options(${target} PRIVATE ${QUARN_TEST_CODE_OPTIONS})
  else()
    return()
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} Threads::Threads)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()

if(QUARN_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(QUARN_BUILD_BENCHMARKS AND NOT QUARN_FUZZ)
  find_package(benchmark REQUIRED)
endif()

include(QuarnCSharp)
