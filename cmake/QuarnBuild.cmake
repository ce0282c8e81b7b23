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

if(QUARN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QUARN_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Test, benchmark-smoke and fuzz-replay sources are compiled without optimisation, and in the
# sanitized build without the undefined-behaviour checks (AddressSanitizer still guards their
# memory): they are most of what a test build compiles, and neither finds anything in the engine,
# whose own libraries keep the build's flags. Benchmarks keep the build's flags outside the
# sanitized build, where their figures come from.
set(QUARN_TEST_CODE_OPTIONS -O0)
if(QUARN_SANITIZE)
  list(APPEND QUARN_TEST_CODE_OPTIONS -fno-sanitize=undefined)
endif()

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

# quarn_library(<target> SOURCES <files...> [DEPS <targets...>] [SYSTEM_DEPS <libs...>])
function(quarn_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;SYSTEM_DEPS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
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
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${QUARN_TEST_CODE_OPTIONS})
  # Each test case runs as a process of its own, and a position-independent executable this size
  # spends a third of its start-up relocating itself: test executables are linked at fixed addresses.
  target_link_options(${target} PRIVATE -no-pie)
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
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} benchmark::benchmark Threads::Threads)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  if(QUARN_SANITIZE)
    target_compile_options(${target} PRIVATE ${QUARN_TEST_CODE_OPTIONS})
  endif()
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
    add_executable(${target} ${ARG_SOURCES})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  elseif(QUARN_BUILD_TESTS)
    add_executable(${target} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/Fuzz/ReplayMain.cpp)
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
