# Warnings, sanitizers and fuzzing switches shared by every target.
# Warnings are errors for developers and CI (the presets and the test command set it); a plain configure,
# as someone who builds the SDK from a release does, keeps them warnings, since a newer compiler may warn
# about code that was clean when released.
option(RELIO_WERROR "Treat warnings as errors" OFF)
set(RELIO_SANITIZE "" CACHE STRING "Sanitizers: empty, 'address,undefined' or 'thread'")
option(RELIO_FUZZ "Build the libFuzzer targets (clang only)" OFF)
option(RELIO_BENCH "Build the benchmarks" ON)

add_compile_options(-Wall -Wextra -Wshadow -Wpedantic)
if(RELIO_WERROR)
  add_compile_options(-Werror)
endif()

if(RELIO_SANITIZE)
  add_compile_options(-fsanitize=${RELIO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${RELIO_SANITIZE})
endif()

if(RELIO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "RELIO_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  # Every target is compiled with coverage instrumentation and the sanitizers, so the fuzzers link the
  # very libraries the rest of the build uses.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
