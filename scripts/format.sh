#!/usr/bin/env bash
# Applies .clang-format to every C++ file git tracks: scripts/format.sh [--check]
# With --check nothing is changed; the files that differ from the format are listed and the exit status is 1.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [[ "${1:-}" == "--check" ]]; then
  if ! clang-format --dry-run --Werror "${files[@]}" 2>/tmp/relio-format-check.log; then
    echo "format: these files differ from .clang-format (run bash scripts/format.sh):" >&2
    grep -o '^[^:]*\.\(cpp\|h\)' /tmp/relio-format-check.log | sort -u >&2
    exit 1
  fi
  echo "format: every file follows .clang-format"
else
  clang-format -i "${files[@]}"
fi
