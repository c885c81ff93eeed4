# The libFuzzer targets: every tests/fuzz/fuzz_<name>.cpp becomes the program
# fuzz_<name>, linked with the engine and the shared test helpers. Adding a
# target is adding a file; its seeds go in tests/fuzz/corpus/<name>/.
file(GLOB FUZZ_TARGET_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_*.cpp)
add_library(tolvan_fuzz_support STATIC
  ${CMAKE_SOURCE_DIR}/tests/fuzz/harness.cpp
  ${CMAKE_SOURCE_DIR}/tests/common/board_check.cpp
  ${CMAKE_SOURCE_DIR}/tests/common/test_moves.cpp)
target_link_libraries(tolvan_fuzz_support PUBLIC tolvan_sp)
foreach(fuzz_source ${FUZZ_TARGET_SOURCES})
  get_filename_component(fuzz_name ${fuzz_source} NAME_WE)
  add_executable(${fuzz_name} ${fuzz_source})
  target_link_libraries(${fuzz_name} PRIVATE tolvan_fuzz_support)
  target_link_options(${fuzz_name} PRIVATE -fsanitize=fuzzer,address,undefined -Wl,--wrap=fopen)
endforeach()
# The compressed-file target knows the compressor's own files and their bytes.
target_sources(fuzz_emd PRIVATE ${CMAKE_SOURCE_DIR}/tools/tbgen/emd.cpp ${CMAKE_SOURCE_DIR}/tools/tbgen/emd_samples.cpp)
# The book maker's readers.
file(GLOB FUZZ_BOOKMAKER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bookmaker/*.cpp)
list(REMOVE_ITEM FUZZ_BOOKMAKER_SOURCES ${CMAKE_SOURCE_DIR}/bookmaker/main.cpp)
target_sources(fuzz_pgn PRIVATE ${FUZZ_BOOKMAKER_SOURCES})
target_sources(fuzz_polyglot PRIVATE ${FUZZ_BOOKMAKER_SOURCES})
