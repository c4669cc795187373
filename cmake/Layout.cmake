# Sources are found by folder so that a new file needs no edit here.
#
#   platform/ gamecore/ frontend/            -> one object library, linked whole
#                                             into the game and every test, so that
#                                             static registrations are never dropped
#   program/                                 -> the program above every layer: its entry,
#                                             options, window and stats (game executable only)
#   tools/writers/                           -> fixture and disc writers (library)
#   tools/cli/<name>.cpp                     -> one command-line tool each
#   tests/<dir>/*_test.cpp                   -> one test executable per folder
#   tests/support/                           -> shared test main and helpers
#   bench/**/*.cpp                           -> one benchmark executable
#   fuzz/                                    -> the fuzz targets (fuzz/CMakeLists.txt)

file(GLOB_RECURSE ENGINE_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/platform/*.cpp
  ${PROJECT_SOURCE_DIR}/gamecore/*.cpp
  ${PROJECT_SOURCE_DIR}/frontend/*.cpp
  ${PROJECT_SOURCE_DIR}/frontend/*.c)

add_library(engine OBJECT ${ENGINE_SOURCES})
# The span rasteriser's stages are loops over small arrays that the
# vectoriser should see whole. Under the sanitizers the extra optimisation
# only lengthens the build (this one file then takes longer than any other).
if(NOT FOURFOLD_SANITIZE)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/platform/gs/span.cpp PROPERTIES COMPILE_OPTIONS "-O3")
  # The same holds for the mesh batch's vector passes: at -O2 their arrays of
  # vectors (a transform's rows, a vertex's colour) stay on the stack.
  set_source_files_properties(${PROJECT_SOURCE_DIR}/gamecore/graphics/vu1.cpp PROPERTIES COMPILE_OPTIONS "-O3")
endif()
# The script machine dispatches through a table of labels; GCC keeps its
# registers in registers better without global common subexpressions.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set_source_files_properties(${PROJECT_SOURCE_DIR}/platform/amx.cpp PROPERTIES COMPILE_OPTIONS "-fno-gcse")
endif()
target_include_directories(engine PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(engine PUBLIC
  Threads::Threads ZLIB::ZLIB LibXml2::LibXml2 SDL2::SDL2 PkgConfig::TOMCRYPT ${GSM_LIBRARY})
target_include_directories(engine PUBLIC ${GSM_INCLUDE_DIR})

file(GLOB PROGRAM_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/program/*.cpp)
add_executable(fourfold ${PROGRAM_SOURCES})
target_link_libraries(fourfold PRIVATE engine)

# Options added after the build type's to sources whose compile time matters
# more than stepping through them; a Debug build keeps its own flags for all.
function(fourfold_quick_options var options doc)
  if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(options "")
  endif()
  set(${var} "${options}" CACHE STRING "${doc}")
endfunction()

# The benchmarks' and the writers' own sources are built without debug
# information: it is a quarter of their compile time, and neither is stepped
# through often. They keep the optimisation, which their timings and the
# disc's making depend on. Set this to "-g" to step through them.
fourfold_quick_options(FOURFOLD_TOOL_COMPILE_OPTIONS "-g0"
    "Compile options of the benchmarks' and the disc writers' own sources (after the build type's)")

file(GLOB_RECURSE TOOL_WRITER_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/writers/*.cpp)
add_library(toolwriters STATIC ${TOOL_WRITER_SOURCES})
target_compile_options(toolwriters PRIVATE ${FOURFOLD_TOOL_COMPILE_OPTIONS})
# Writers use the engine's headers; the engine's objects are linked whole by
# each executable below, never through an archive that could drop them.
target_include_directories(toolwriters PUBLIC ${PROJECT_SOURCE_DIR} ${GSM_INCLUDE_DIR})
target_link_libraries(toolwriters PUBLIC ZLIB::ZLIB LibXml2::LibXml2)

file(GLOB TOOL_CLI_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/cli/*.cpp)
foreach(src ${TOOL_CLI_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE engine toolwriters)
endforeach()

enable_testing()
file(GLOB_RECURSE TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/*.cpp)
add_library(testsupport STATIC ${TEST_SUPPORT_SOURCES})
# The tests' own code is built for a quick compile: its speed hardly matters
# beside the engine's, which keeps the build's flags. Set this to "-O0;-g" to
# step through a test.
fourfold_quick_options(FOURFOLD_TEST_COMPILE_OPTIONS "-O1;-g0"
    "Compile options of the test programs' own sources (after the build type's)")
# A precompiled header of GoogleTest and the common standard headers saves
# each test source a second or two of parsing, but each compile then loads a
# 100 MB header: measured on the test sources, the two came out even, so it
# is off unless asked for.
option(FOURFOLD_TEST_PCH "Precompile the headers every test program reads" OFF)
target_compile_options(testsupport PRIVATE ${FOURFOLD_TEST_COMPILE_OPTIONS})
set(TEST_LAUNCHER "")
if(FOURFOLD_TEST_PCH)
  target_precompile_headers(testsupport PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/precompiled.h)
  # ccache caches a source read with a precompiled header only when told to
  # overlook the header's macros and times (the header itself is then cached
  # too, so a fresh build directory reads the same one and hits).
  if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    set(TEST_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros ${CMAKE_CXX_COMPILER_LAUNCHER})
    set_target_properties(testsupport PROPERTIES CXX_COMPILER_LAUNCHER "${TEST_LAUNCHER}")
  endif()
endif()
target_link_libraries(testsupport PUBLIC toolwriters GTest::gtest GTest::gmock)
target_include_directories(testsupport PUBLIC ${PROJECT_SOURCE_DIR})
# The standalone lobby server answers with the test service's hand-written builders.
target_link_libraries(lobbyserver PRIVATE testsupport)

# The ctest entries of the test programs. cmake/test-times.txt holds how long
# each entry takes: ctest starts the longest first, and an entry that
# takes more than a minute and a half runs as several, each a share of its
# tests (GoogleTest's sharding: every test runs in exactly one share), so that
# they spread over the cores. Run by hand, a program still runs everything.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/test-times.txt)
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/test-times.txt test_time_lines REGEX "^[A-Za-z_]")
foreach(line ${test_time_lines})
  if(line MATCHES "^([A-Za-z0-9_]+)[ \t]+([0-9]+)")
    set(entry ${CMAKE_MATCH_1})
    set(TEST_SECONDS_${entry} ${CMAKE_MATCH_2})
    # "whole": its tests depend on the order they run in; it is not shared out.
    if(line MATCHES "[ \t]whole$")
      set(TEST_WHOLE_${entry} TRUE)
    endif()
  endif()
endforeach()
set(TEST_SHARE_SECONDS 90)
# add_gtest_entry(ENTRY PROGRAM [ARGS arg...] [ENV VAR=value...])
function(add_gtest_entry entry program)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "ARGS;ENV")
  set(seconds 5)
  if(DEFINED TEST_SECONDS_${entry})
    set(seconds ${TEST_SECONDS_${entry}})
  endif()
  math(EXPR shares "(${seconds} + ${TEST_SHARE_SECONDS} - 1) / ${TEST_SHARE_SECONDS}")
  if(shares LESS 2 OR TEST_WHOLE_${entry})
    add_test(NAME ${entry} COMMAND ${program} --gtest_brief=1 ${arg_ARGS})
    set_tests_properties(${entry} PROPERTIES TIMEOUT 600 COST ${seconds})
    if(arg_ENV)
      set_tests_properties(${entry} PROPERTIES ENVIRONMENT "${arg_ENV}")
    endif()
    return()
  endif()
  math(EXPR last "${shares} - 1")
  math(EXPR cost "${seconds} / ${shares}")
  foreach(i RANGE ${last})
    set(env ${arg_ENV} GTEST_TOTAL_SHARDS=${shares} GTEST_SHARD_INDEX=${i})
    add_test(NAME ${entry}_share${i} COMMAND ${program} --gtest_brief=1 ${arg_ARGS})
    set_tests_properties(${entry}_share${i} PROPERTIES TIMEOUT 600 COST ${cost} ENVIRONMENT "${env}")
  endforeach()
endfunction()

option(FOURFOLD_TEST_UNITY "Compile the sources of each test program and of the fuzz replay as one unit" ON)
# 0: the whole program in one unit. Split into several, a program's units are
# linked last first, and its tests then run in another order.
set(FOURFOLD_TEST_UNITY_BATCH 0 CACHE STRING "Test sources compiled in one unit (0: a whole program)")
file(GLOB_RECURSE TEST_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/*_test.cpp)
set(TEST_DIRS "")
foreach(src ${TEST_SOURCES})
  get_filename_component(dir ${src} DIRECTORY)
  list(APPEND TEST_DIRS ${dir})
endforeach()
list(REMOVE_DUPLICATES TEST_DIRS)
foreach(dir ${TEST_DIRS})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${dir})
  string(REPLACE "/" "_" name "test_${rel}")
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE engine testsupport)
  target_compile_options(${name} PRIVATE ${FOURFOLD_TEST_COMPILE_OPTIONS})
  if(FOURFOLD_TEST_PCH)
    target_precompile_headers(${name} REUSE_FROM testsupport)
  endif()
  if(TEST_LAUNCHER)
    set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER "${TEST_LAUNCHER}")
  endif()
  # A test source spends most of its compile reading GoogleTest and the
  # standard headers: a folder's sources are compiled together, in their
  # order (so the helpers of a folder's sources need names of their own).
  if(FOURFOLD_TEST_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${FOURFOLD_TEST_UNITY_BATCH})
    # A fixture in a source's anonymous namespace is then in an included
    # file, which GCC warns of for every test deriving from it.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  # These two are shared out by hand below.
  if(NOT name MATCHES "^test_gamecore_(net|creatures2)$")
    add_gtest_entry(${name} ${name})
  endif()
endforeach()

# Each layer includes only what lies below it.
add_test(NAME layers COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-layers.sh)

add_subdirectory(${PROJECT_SOURCE_DIR}/fuzz ${CMAKE_BINARY_DIR}/fuzz)

file(GLOB_RECURSE BENCH_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bench/*.cpp)
if(BENCH_SOURCES)
  add_executable(benchmarks ${BENCH_SOURCES})
  target_compile_options(benchmarks PRIVATE ${FOURFOLD_TOOL_COMPILE_OPTIONS})
  target_link_libraries(benchmarks PRIVATE engine toolwriters benchmark::benchmark benchmark::benchmark_main)
  # The recorded town frame is found wherever the benchmarks are run from.
  set_property(SOURCE ${PROJECT_SOURCE_DIR}/bench/graphics/gs_bench.cpp APPEND PROPERTY COMPILE_DEFINITIONS
               GS_TOWN_RECORDING="${PROJECT_SOURCE_DIR}/tests/platform/gs/town_frame.gsrec")
  # GCC with the address sanitizer mistranslates the library's DoNotOptimize
  # (an empty asm with a "+m,r" operand): an addressed local or parameter is
  # moved into the sanitizer's frame without its value, and what the
  # benchmark then reads is garbage (a lump pointer read as null, a clone's
  # pointer that names no object). The library's plain-call form is used
  # there instead.
  if(FOURFOLD_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_definitions(benchmarks PRIVATE BENCHMARK_HAS_NO_INLINE_ASSEMBLY)
  endif()
  # ENet is a benchmark-only dependency: the transport comparison builds its
  # ENet half only where the library is installed.
  find_library(ENET_LIBRARY enet)
  find_path(ENET_INCLUDE_DIR enet/enet.h)
  if(ENET_LIBRARY AND ENET_INCLUDE_DIR)
    target_compile_definitions(benchmarks PRIVATE HAVE_ENET=1)
    target_include_directories(benchmarks PRIVATE ${ENET_INCLUDE_DIR})
    target_link_libraries(benchmarks PRIVATE ${ENET_LIBRARY})
  endif()
  # Every benchmark once at its smallest size, for a moment, each source
  # file's in a program of its own in a random order, two programs at once:
  # one that crashes, hangs, or works only after another, fails.
  add_test(NAME benchmarks_smoke COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/bench-smoke.sh $<TARGET_FILE:benchmarks>
           ${PROJECT_SOURCE_DIR}/bench)
  set_tests_properties(benchmarks_smoke PROPERTIES TIMEOUT 600 PROCESSORS 2)
endif()

# The sample disc: mkdisc builds data/disc.manifest into build/disc.
if(EXISTS ${PROJECT_SOURCE_DIR}/data/disc.manifest AND TARGET mkdisc)
  file(GLOB_RECURSE SAMPLE_DISC_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/data/*)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/disc.stamp
    COMMAND mkdisc ${PROJECT_SOURCE_DIR}/data/disc.manifest ${CMAKE_BINARY_DIR}/disc
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/disc.stamp
    DEPENDS mkdisc ${SAMPLE_DISC_SOURCES}
    COMMENT "Building the sample disc"
    VERBATIM)
  add_custom_target(sample_disc ALL DEPENDS ${CMAKE_BINARY_DIR}/disc.stamp)
  # The tests' level boots mount this disc as it is instead of each writing
  # its own (tests/support/sample_disc.cpp).
  target_compile_definitions(testsupport PRIVATE SAMPLE_DISC_DIR="${CMAKE_BINARY_DIR}/disc"
                                                 SAMPLE_DISC_STAMP="${CMAKE_BINARY_DIR}/disc.stamp")
  foreach(dir ${TEST_DIRS})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${dir})
    string(REPLACE "/" "_" name "test_${rel}")
    add_dependencies(${name} sample_disc)
  endforeach()
  # The town booted with DMA held to each frame's end draws the same picture.
  add_test(NAME sample_held_dma
           COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/held-dma-check.sh $<TARGET_FILE:fourfold> ${CMAKE_BINARY_DIR}/disc varnholt)
  set_tests_properties(sample_held_dma PROPERTIES TIMEOUT 300)
  # Seeded random controller input over every level of the sample disc with
  # 1 to 4 players, without the picture: every run ends cleanly.
  add_test(NAME sample_random_play
           COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/random-play.sh $<TARGET_FILE:fourfold> ${CMAKE_BINARY_DIR}/disc 1 3000
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(sample_random_play PROPERTIES TIMEOUT 900)
  # And a recall from the pause menu, again and again, from every level.
  add_test(NAME sample_recall_play
           COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/random-play.sh --recall $<TARGET_FILE:fourfold> ${CMAKE_BINARY_DIR}/disc 1 2000
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(sample_recall_play PROPERTIES TIMEOUT 600)
endif()

# Programs that tests start as processes of their own (tests/**/runner/*.cpp,
# one program per file with a main; headers beside them are shared).
file(GLOB_RECURSE TEST_RUNNER_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/*.cpp)
list(FILTER TEST_RUNNER_SOURCES INCLUDE REGEX "/runner/[^/]+\\.cpp$")
foreach(src ${TEST_RUNNER_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE engine)
endforeach()
# The multi-console games of the network tests, and the network game's wire
# benchmark, run the sample disc in console processes.
foreach(user test_gamecore_net benchmarks)
  if(TARGET netconsole AND TARGET ${user})
    add_dependencies(${user} netconsole)
    if(TARGET sample_disc)
      add_dependencies(${user} sample_disc)
    endif()
    target_compile_definitions(${user} PRIVATE NET_CONSOLE_RUNNER="$<TARGET_FILE:netconsole>"
                                               SAMPLE_DISC_DIR="${CMAKE_BINARY_DIR}/disc")
  endif()
endforeach()
if(TARGET test_gamecore_net)
  # The whole games are a ctest entry of their own, so that they run beside
  # other programs.
  add_gtest_entry(test_gamecore_net test_gamecore_net ENV "GTEST_FILTER=-Consoles/WholeGames.*")
  add_gtest_entry(test_gamecore_net_wholegames test_gamecore_net ARGS --gtest_filter=Consoles/WholeGames.*)
endif()
if(TARGET test_gamecore_creatures2)
  # The level boots of the second creature family take most of its time:
  # entries of their own run them beside the rest.
  set(creatures2_boots "*Boot*:Crypt*")
  set(creatures2_samples "Sample*:MarchesPatrol*")
  add_gtest_entry(test_gamecore_creatures2 test_gamecore_creatures2
                  ENV "GTEST_FILTER=-${creatures2_boots}:${creatures2_samples}")
  foreach(part boots samples)
    add_gtest_entry(test_gamecore_creatures2_${part} test_gamecore_creatures2
                    ARGS --gtest_filter=${creatures2_${part}})
  endforeach()
endif()
# The entries other than test programs' take their times from the same file.
foreach(entry layers benchmarks_smoke sample_held_dma sample_random_play sample_recall_play)
  if(TEST ${entry} AND DEFINED TEST_SECONDS_${entry})
    set_tests_properties(${entry} PROPERTIES COST ${TEST_SECONDS_${entry}})
  endif()
endforeach()
# The saved game's launch benchmark runs the network tests' console processes.
if(TARGET netconsole AND TARGET benchmarks)
  add_dependencies(benchmarks netconsole)
  if(TARGET sample_disc)
    add_dependencies(benchmarks sample_disc)
  endif()
  target_compile_definitions(benchmarks PRIVATE NET_CONSOLE_RUNNER="$<TARGET_FILE:netconsole>"
                                                SAMPLE_DISC_DIR="${CMAKE_BINARY_DIR}/disc")
endif()
# The program's window is tested with its host calls recorded in place of
# SDL's (the rest of the program is run as a process).
if(TARGET test_program)
  target_sources(test_program PRIVATE ${PROJECT_SOURCE_DIR}/program/window.cpp)
endif()
# The command line's tests run the program itself on the sample disc.
if(TARGET test_program AND TARGET sample_disc)
  add_dependencies(test_program fourfold sample_disc)
  target_compile_definitions(test_program PRIVATE FOURFOLD_PROGRAM="$<TARGET_FILE:fourfold>"
                                                  SAMPLE_DISC_DIR="${CMAKE_BINARY_DIR}/disc")
endif()

# The sanitizer build: time limits and sanitizer options of every entry.
fourfold_sanitizer_test_properties()
