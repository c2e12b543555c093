#!/usr/bin/env bash
# check_leftovers.sh <test program> [arguments...]
# Runs one test process with an object-name prefix and a temporary folder of its own, then fails it when it
# left named objects of that prefix in /dev/shm, or wrote its log beside the program (the process logger's
# place when nothing else is set) instead of into its own folder. What it left is listed and removed, and so
# is the folder, so nothing stays behind either way.
set -u
scratch=$(mktemp -d "${TMPDIR:-/tmp}/relio-test-$$-XXXXXX") || exit 1
# The folder's unique name makes the prefix: a process id alone may be that of an earlier test whose objects
# are still there.
prefix="${scratch##*/}."
# Other users may pass through (not list) it, as through /tmp: tests that run a child as another user open
# their own folder below it to that child.
chmod 0711 "$scratch"
# A test killed on its time-out is killed with this script (ctest kills the whole tree, a terminal's Ctrl-C
# the process group), so the clean-up below never runs then. A watcher in a session of its own, outside the
# tree and the group, does it: it reads a pipe whose one writer is this script and, at the pipe's end (this
# script ended, however it ended), removes the folder and the prefix's objects. After a normal end it finds
# nothing left to remove. The test itself does not hold the pipe.
exec {alive}> >(setsid -f bash -c 'trap "" INT TERM HUP; cat >/dev/null; rm -rf "$1"; rm -f /dev/shm/"$2"*' \
  watch "$scratch" "$prefix" >/dev/null 2>&1)
# Marks the start: a log beside the program not older than this was written by this run.
: >"$scratch/.started"
RELIO_TEST_OBJECT_PREFIX=$prefix TMPDIR=$scratch "$@" {alive}>&-
status=$?
# The log is named after the program as the logger names it: lower case, without the last extension.
if [[ $1 == */* ]]; then
  name=${1##*/}
  name=${name,,}
  log="${1%/*}/${name%.*}.log"
  if [[ -f "$log" && ! "$scratch/.started" -nt "$log" ]]; then
    echo "check_leftovers: the test wrote its log beside the program: $log" >&2
    rm -f "$log"
    ((status == 0)) && status=1
  fi
fi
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
