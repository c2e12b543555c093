#!/usr/bin/env bash
# Applies .clang-format to every C++ file git tracks: scripts/format.sh [--check]
# With --check nothing is changed; the files that differ from the format are listed and the exit status is 1.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [[ "${1:-}" == "--check" ]]; then
  # A private file for the report, so that checks run at the same time do not read each other's.
  report=$(mktemp)
  trap 'rm -f "$report"' EXIT
  if ! clang-format --dry-run --Werror "${files[@]}" 2>"$report"; then
    echo "format: these files differ from .clang-format (run bash scripts/format.sh):" >&2
    grep -o '^[^:]*\.\(cpp\|h\)' "$report" | sort -u >&2
    exit 1
  fi
  echo "format: every file follows .clang-format"
else
  clang-format -i "${files[@]}"
fi
