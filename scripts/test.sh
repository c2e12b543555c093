#!/usr/bin/env bash
# Sets up the machine, checks the format and the operating-system boundary, then builds and runs every test: a normal build, then the same tests
# under AddressSanitizer + UndefinedBehaviorSanitizer and under ThreadSanitizer, then a short run of each fuzz
# target. On a machine with fewer than 4 processors the ThreadSanitizer build is left out, so the whole run
# takes about an hour on 2 processors from a clean build; RELIO_TEST_PRESETS="default asan tsan" runs it
# there too.
# Tests keep to their own folders; the run fails when it changed the machine's or the user's settings folder,
# and what tests killed on their time-out left is cleared.
# The last line is the verdict: what ran, what passed and how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."

started=$SECONDS
stage="setup"
passed=()
summary=$(mktemp)
# The tests' temporary folders go below one folder of this run, so what a killed test left is found and
# cleared at the end, and only this run's. Others may pass through it as through /tmp (tests that run a child
# as another user need it).
test_tmp=$(mktemp -d "${TMPDIR:-/tmp}/relio-run-XXXXXX")
chmod 0711 "$test_tmp"
# Clears what killed tests left: their folders below the run's folder and the named objects of their
# prefixes (a test's prefix is its folder's name and a dot).
clear_killed() {
  local left=() folder
  shopt -s nullglob
  for folder in "$test_tmp"/relio-test-*/; do
    folder=${folder%/}
    left+=("${folder##*/}")
    rm -f /dev/shm/"${folder##*/}".*
  done
  shopt -u nullglob
  rm -rf "$test_tmp"
  ((${#left[@]} == 0)) || echo "test: cleared what ${#left[@]} killed test(s) left: ${left[*]}"
}
verdict() {
  local status=$? took=$((SECONDS - started)) list counts
  counts=$(grep -o '[0-9]* tests failed out of [0-9]*' "$summary" 2>/dev/null || true)
  rm -f "$summary"
  clear_killed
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
# The settings folders of the machine and of the user, which no test may touch.
settings_folders=(/etc/vantorel "${XDG_CONFIG_HOME:-$HOME/.config}/vantorel")
# One line per file and folder below the settings folders: path, type, mode, size and content digest.
settings_snapshot() {
  local folder
  for folder in "${settings_folders[@]}"; do
    if [[ ! -e "$folder" ]]; then
      echo "$folder absent"
      continue
    fi
    { find "$folder" -printf '%p %y %m %s\n' 2>&1 || true; } | sort
    { find "$folder" -type f -print0 | sort -z | xargs -0r sha256sum 2>&1 || true; }
  done
}
settings_before=$(settings_snapshot)
# Fails the stage when the settings folders differ from what they were before the run, naming the change.
check_settings() {
  local now
  now=$(settings_snapshot)
  if [[ "$now" != "$settings_before" ]]; then
    echo "test: the $1 tests changed the settings folders (${settings_folders[*]}):" >&2
    { diff <(echo "$settings_before") <(echo "$now") || true; } | grep '^[<>]' |
      sed 's/^</  before:/; s/^>/  after: /' >&2
    return 1
  fi
}
# Runs ctest with the given arguments and notes "<name> (<count> tests)" as passed.
run_tests() {
  local name=$1
  shift
  stage="$name tests"
  : >"$summary"
  TMPDIR=$test_tmp ctest "$@" | tee "$summary"
  local count
  count=$(grep -o '[0-9]* tests failed out of [0-9]*' "$summary" | awk '{print $NF}')
  stage="$name tests (the settings folders)"
  : >"$summary"
  check_settings "$name"
  passed+=("$name ($count tests)")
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
