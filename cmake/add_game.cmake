# add_game(NAME SOURCES file... TESTS file... SOAK file...): everything one
# game folder builds. The game's code is the library NAME_game, which its
# program NAME (main.cpp), its logic tests NAME_test (TESTS) and its soak
# tests NAME_soak (SOAK: a million steps and more) link, both label "logic".
# With ARCADE_E2E come its scripted session NAME_script (script.cpp) and its
# end-to-end tests NAME_e2e (NAME_e2e.cpp, label "e2e"); with ARCADE_BENCH its
# benchmarks NAME_bench (NAME_bench.cpp). With ARCADE_TESTS off, only the
# library and the program (left out of the default build) are made.
#
# Every test has a timeout, so that a hang fails in seconds: well above what
# the test takes in a sanitizer build on a busy machine.
set(ARCADE_LOGIC_TIMEOUT 30)
set(ARCADE_SOAK_TIMEOUT 120)
if(ARCADE_SANITIZE)
  # A sanitizer makes a soak up to ten times slower; on a machine busy with
  # other builds, slower still (16 s here for the longest under
  # AddressSanitizer, past 120 s in a root on a loaded machine).
  set(ARCADE_SOAK_TIMEOUT 300)
endif()
set(ARCADE_E2E_TIMEOUT 120)
function(add_game name)
  cmake_parse_arguments(PARSE_ARGV 1 GAME "" "" "SOURCES;TESTS;SOAK")

  add_library(${name}_game STATIC ${GAME_SOURCES})
  target_include_directories(${name}_game PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name}_game PUBLIC PkgConfig::ALLEGRO rand15 desktop)

  add_executable(${name} main.cpp)
  target_link_libraries(${name} PRIVATE ${name}_game)
  if(NOT ARCADE_TESTS)
    # Installed, the program is packaging/'s arcade-NAME; a build without
    # tests (the package's) makes only that.
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  else()
    add_executable(${name}_test ${GAME_TESTS})
    target_link_libraries(${name}_test PRIVATE ${name}_game headless GTest::gtest_main)
    gtest_discover_tests(${name}_test TEST_PREFIX "${name}." PROPERTIES LABELS logic TIMEOUT ${ARCADE_LOGIC_TIMEOUT})

    add_executable(${name}_soak ${GAME_SOAK})
    target_link_libraries(${name}_soak PRIVATE ${name}_game headless GTest::gtest_main)
    gtest_discover_tests(${name}_soak TEST_PREFIX "${name}." PROPERTIES LABELS logic TIMEOUT ${ARCADE_SOAK_TIMEOUT})
  endif()

  if(ARCADE_E2E)
    add_library(${name}_script STATIC script.cpp)
    target_link_libraries(${name}_script PUBLIC xdrive)
    add_executable(${name}_e2e ${name}_e2e.cpp)
    target_link_libraries(${name}_e2e PRIVATE ${name}_script ${name}_game views GTest::gtest_main)
    target_compile_definitions(${name}_e2e PRIVATE PROGRAM="$<TARGET_FILE:${name}>")
    add_dependencies(${name}_e2e ${name})
    gtest_discover_tests(${name}_e2e TEST_PREFIX "${name}." PROPERTIES LABELS e2e TIMEOUT ${ARCADE_E2E_TIMEOUT})
  endif()

  if(ARCADE_BENCH)
    add_library(${name}_bench OBJECT ${name}_bench.cpp)
    target_link_libraries(${name}_bench PUBLIC ${name}_game bench_support)
  endif()
endfunction()
