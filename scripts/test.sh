#!/usr/bin/env bash
# Sets up the machine, checks the format and the operating-system boundary, then builds and runs every test: a normal build, then the same tests
# under AddressSanitizer + UndefinedBehaviorSanitizer and under ThreadSanitizer, then a short run of each fuzz
# target. On a machine with fewer than 4 processors the ThreadSanitizer build is left out, so the whole run
# stays within half an hour; RELIO_TEST_PRESETS="default asan tsan" runs it there too.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/format.sh --check
bash scripts/check_os_boundary.sh

jobs=$(nproc)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

if [[ -z "${RELIO_TEST_PRESETS:-}" && $jobs -lt 4 ]]; then
  echo "=== tsan: left out on $jobs processors (RELIO_TEST_PRESETS=\"default asan tsan\" runs it)"
  presets="default asan"
else
  presets=${RELIO_TEST_PRESETS:-default asan tsan}
fi
for preset in $presets; do
  echo "=== $preset: build"
  bash scripts/build.sh "$preset"
  echo "=== $preset: tests"
  ctest --preset "$preset" -j "$jobs"
done

if [[ -f tests/fuzz/CMakeLists.txt && " $presets " == *" default "* ]]; then
  echo "=== fuzz: build and short runs"
  bash scripts/build.sh fuzz --target relio_fuzz_all
  ctest --test-dir build/fuzz -L fuzz -j "$jobs" --output-on-failure
fi
