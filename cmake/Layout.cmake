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
#   bench/*.cpp                              -> one benchmark executable
#   fuzz/                                    -> the fuzz targets (fuzz/CMakeLists.txt)

file(GLOB_RECURSE ENGINE_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/platform/*.cpp
  ${PROJECT_SOURCE_DIR}/gamecore/*.cpp
  ${PROJECT_SOURCE_DIR}/frontend/*.cpp
  ${PROJECT_SOURCE_DIR}/frontend/*.c)

add_library(engine OBJECT ${ENGINE_SOURCES})
# The span rasteriser's stages are loops over small arrays that the
# vectoriser should see whole.
set_source_files_properties(${PROJECT_SOURCE_DIR}/platform/gs/span.cpp PROPERTIES COMPILE_OPTIONS "-O3")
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

file(GLOB_RECURSE TOOL_WRITER_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/writers/*.cpp)
add_library(toolwriters STATIC ${TOOL_WRITER_SOURCES})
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
target_link_libraries(testsupport PUBLIC toolwriters GTest::gtest GTest::gmock)
target_include_directories(testsupport PUBLIC ${PROJECT_SOURCE_DIR})
# The standalone lobby server answers with the test service's hand-written builders.
target_link_libraries(lobbyserver PRIVATE testsupport)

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
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endforeach()

# Each layer includes only what lies below it.
add_test(NAME layers COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-layers.sh)

add_subdirectory(${PROJECT_SOURCE_DIR}/fuzz ${CMAKE_BINARY_DIR}/fuzz)

file(GLOB BENCH_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bench/*.cpp)
if(BENCH_SOURCES)
  add_executable(benchmarks ${BENCH_SOURCES})
  target_link_libraries(benchmarks PRIVATE engine toolwriters benchmark::benchmark benchmark::benchmark_main)
  # ENet is a benchmark-only dependency: the transport comparison builds its
  # ENet half only where the library is installed.
  find_library(ENET_LIBRARY enet)
  find_path(ENET_INCLUDE_DIR enet/enet.h)
  if(ENET_LIBRARY AND ENET_INCLUDE_DIR)
    target_compile_definitions(benchmarks PRIVATE HAVE_ENET=1)
    target_include_directories(benchmarks PRIVATE ${ENET_INCLUDE_DIR})
    target_link_libraries(benchmarks PRIVATE ${ENET_LIBRARY})
  endif()
  # Every benchmark once at its smallest size, for a moment, in a random
  # order: one that crashes, or that works only after another, fails.
  add_test(NAME benchmarks_smoke COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/bench-smoke.sh $<TARGET_FILE:benchmarks>)
  set_tests_properties(benchmarks_smoke PROPERTIES TIMEOUT 600)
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
if(TARGET netconsole AND TARGET test_gamecore_net)
  # The whole games are a ctest entry of their own, so that they run beside
  # other programs; run by hand, the program still runs everything.
  set_tests_properties(test_gamecore_net PROPERTIES ENVIRONMENT "GTEST_FILTER=-Consoles/WholeGames.*")
  add_test(NAME test_gamecore_net_wholegames
           COMMAND test_gamecore_net --gtest_brief=1 --gtest_filter=Consoles/WholeGames.*)
  set_tests_properties(test_gamecore_net_wholegames PROPERTIES TIMEOUT 600)
endif()
if(TARGET test_gamecore_creatures2)
  # The level boots of the second creature family take most of its time:
  # two entries of their own run them beside the rest.
  set(creatures2_boots "*Boot*:Crypt*")
  set(creatures2_samples "Sample*:MarchesPatrol*")
  set_tests_properties(test_gamecore_creatures2 PROPERTIES ENVIRONMENT
                       "GTEST_FILTER=-${creatures2_boots}:${creatures2_samples}")
  foreach(part boots samples)
    add_test(NAME test_gamecore_creatures2_${part}
             COMMAND test_gamecore_creatures2 --gtest_brief=1 --gtest_filter=${creatures2_${part}})
    set_tests_properties(test_gamecore_creatures2_${part} PROPERTIES TIMEOUT 600)
  endforeach()
endif()
# The saved game's launch benchmark runs the network tests' console processes.
if(TARGET netconsole AND TARGET benchmarks)
  add_dependencies(benchmarks netconsole)
  if(TARGET sample_disc)
    add_dependencies(benchmarks sample_disc)
  endif()
  target_compile_definitions(benchmarks PRIVATE NET_CONSOLE_RUNNER="$<TARGET_FILE:netconsole>"
                                                SAMPLE_DISC_DIR="${CMAKE_BINARY_DIR}/disc")
endif()
# The command line's tests run the program itself on the sample disc.
if(TARGET test_program AND TARGET sample_disc)
  add_dependencies(test_program fourfold sample_disc)
  target_compile_definitions(test_program PRIVATE FOURFOLD_PROGRAM="$<TARGET_FILE:fourfold>"
                                                  SAMPLE_DISC_DIR="${CMAKE_BINARY_DIR}/disc")
endif()
