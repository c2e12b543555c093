#!/usr/bin/env bash
# check_leftovers.sh <test program> [arguments...]
# Runs one test process with an object-name prefix and a temporary folder of its own, then fails it when it
# left named objects of that prefix in /dev/shm. What it left is listed and removed, and so is the folder, so
# nothing stays behind either way.
set -u
scratch=$(mktemp -d "${TMPDIR:-/tmp}/relio-test-$$-XXXXXX") || exit 1
# The folder's unique name makes the prefix: a process id alone may be that of an earlier test whose objects
# are still there.
prefix="${scratch##*/}."
# Other users may pass through (not list) it, as through /tmp: tests that run a child as another user open
# their own folder below it to that child.
chmod 0711 "$scratch"
RELIO_TEST_OBJECT_PREFIX=$prefix TMPDIR=$scratch "$@"
status=$?
rm -rf "$scratch"

shopt -s nullglob
# The namespace's lock file is the object layer's bookkeeping, not an object: a thread still at work while
# its process exits may have made it anew. It goes without failing the test.
rm -f "/dev/shm/$prefix%lock"
left=(/dev/shm/"$prefix"*)
if ((${#left[@]} > 0)); then
  echo "check_leftovers: the test left ${#left[@]} named object(s) of its prefix '$prefix' in /dev/shm:" >&2
  printf '  %s\n' "${left[@]#/dev/shm/}" >&2
  rm -f "${left[@]}"
  ((status == 0)) && status=1
fi
exit "$status"
