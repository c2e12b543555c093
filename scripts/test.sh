#!/usr/bin/env bash
# Sets up the machine, checks the format and the operating-system boundary, then builds and runs every test: a normal build, then the same tests
# under AddressSanitizer + UndefinedBehaviorSanitizer and under ThreadSanitizer, then a short run of each fuzz
# target. On a machine with fewer than 4 processors the ThreadSanitizer build is left out, so the whole run
# stays within half an hour; RELIO_TEST_PRESETS="default asan tsan" runs it there too.
# The last line is the verdict: what ran, what passed and how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."

started=$SECONDS
stage="setup"
passed=()
summary=$(mktemp)
verdict() {
  local status=$? took=$((SECONDS - started)) list counts
  counts=$(grep -o '[0-9]* tests failed out of [0-9]*' "$summary" 2>/dev/null || true)
  rm -f "$summary"
  took=$(printf '%dm%02ds' $((took / 60)) $((took % 60)))
  list=$(printf '%s, ' "${passed[@]}")
  list=${list%, }
  if ((status == 0)); then
    echo "test: every stage passed in $took: $list"
  else
    echo "test: FAILED in $stage${counts:+ ($counts)} after $took; passed before it: ${list:-nothing}"
  fi
}
trap verdict EXIT
# Runs ctest with the given arguments and notes "<name> (<count> tests)" as passed.
run_tests() {
  local name=$1
  shift
  stage="$name tests"
  : >"$summary"
  ctest "$@" | tee "$summary"
  passed+=("$name ($(grep -o '[0-9]* tests failed out of [0-9]*' "$summary" | awk '{print $NF}') tests)")
}

bash scripts/setup.sh
stage="format"
bash scripts/format.sh --check
passed+=("format")
stage="system-call boundary"
bash scripts/check_os_boundary.sh
passed+=("system-call boundary")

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
  stage="$preset build"
  bash scripts/build.sh "$preset"
  echo "=== $preset: tests"
  run_tests "$preset" --preset "$preset" -j "$jobs"
done

if [[ -f tests/fuzz/CMakeLists.txt && " $presets " == *" default "* ]]; then
  echo "=== fuzz: build and short runs"
  stage="fuzz build"
  bash scripts/build.sh fuzz --target relio_fuzz_all
  run_tests fuzz --test-dir build/fuzz -L fuzz -j "$jobs" --output-on-failure
fi
