# The libFuzzer target and its bounded run as a test (label "fuzz").
#
#   cmake --workflow --preset fuzz
#
# builds morvatel_fuzz with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# and fuzzes a copy of fuzz/corpus for MORVATEL_FUZZ_SECONDS seconds; any
# finding fails the test and is saved in fuzz-findings/ of the build directory.

if(NOT MORVATEL_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "MORVATEL_FUZZ needs clang++ (libFuzzer): use the fuzz preset "
                      "or configure with -DCMAKE_CXX_COMPILER=clang++")
endif()

set(MORVATEL_FUZZ_SECONDS 60 CACHE STRING "How long the fuzz test runs, in seconds")

set(MORVATEL_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all)

# The core once more, with coverage for the fuzzer and the sanitizers.
add_library(morvatel_core_fuzz STATIC ${MORVATEL_CORE_SOURCES})
target_compile_options(morvatel_core_fuzz PRIVATE
  ${MORVATEL_CORE_FLAGS} -fsanitize=fuzzer-no-link ${MORVATEL_FUZZ_SANITIZERS}
  -fno-omit-frame-pointer)

add_executable(morvatel_fuzz src/core/conversion_fuzz.cc)
target_compile_options(morvatel_fuzz PRIVATE
  -fsanitize=fuzzer ${MORVATEL_FUZZ_SANITIZERS} -fno-omit-frame-pointer)
target_link_options(morvatel_fuzz PRIVATE -fsanitize=fuzzer ${MORVATEL_FUZZ_SANITIZERS})
target_link_libraries(morvatel_fuzz PRIVATE morvatel_core_fuzz)

# libFuzzer adds what it finds to the first corpus folder, so it works on a
# copy and the seeds in the source tree stay as they are.
set(MORVATEL_FUZZ_CORPUS ${CMAKE_CURRENT_BINARY_DIR}/fuzz-corpus)
set(MORVATEL_FUZZ_FINDINGS ${CMAKE_CURRENT_BINARY_DIR}/fuzz-findings)
add_test(NAME fuzz_corpus
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus
          ${MORVATEL_FUZZ_CORPUS})
add_test(NAME fuzz_findings
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MORVATEL_FUZZ_FINDINGS})
set_tests_properties(fuzz_corpus fuzz_findings PROPERTIES
  FIXTURES_SETUP fuzz_corpus LABELS fuzz)

add_test(NAME fuzz
  COMMAND morvatel_fuzz -max_total_time=${MORVATEL_FUZZ_SECONDS} -max_len=2048 -timeout=10
          -print_final_stats=1 -artifact_prefix=${MORVATEL_FUZZ_FINDINGS}/
          ${MORVATEL_FUZZ_CORPUS})
math(EXPR MORVATEL_FUZZ_TIMEOUT "${MORVATEL_FUZZ_SECONDS} + 120")
set_tests_properties(fuzz PROPERTIES
  FIXTURES_REQUIRED fuzz_corpus
  LABELS fuzz
  TIMEOUT ${MORVATEL_FUZZ_TIMEOUT}
  ENVIRONMENT "UBSAN_OPTIONS=print_stacktrace=1")
