#!/usr/bin/env bash
# check_isolation.sh <fuzz target> <seed folder> [<fuzz target> <seed folder>...]
# Runs each fuzz target over its seeds with the registry folder, the settings and state folders, the home
# folder and the temporary folder it is given all pointed below one watched folder, and fails when
# anything is left there afterwards: a target must keep to folders of its own, and remove them.
set -u
status=0
while (($# >= 2)); do
  target=$1 seeds=$2
  shift 2
  watched=$(mktemp -d "${TMPDIR:-/tmp}/fuzz-isolation-XXXXXX") || exit 1
  mkdir "$watched"/{registry,config,state,home,tmp}
  if ! env VANTOREL_REGISTRY_DIR="$watched/registry" XDG_CONFIG_HOME="$watched/config" \
      XDG_STATE_HOME="$watched/state" HOME="$watched/home" TMPDIR="$watched/tmp" \
      "$target" "$seeds"/* >"$watched.out" 2>&1; then
    echo "check_isolation: ${target##*/} failed on its seeds:" >&2
    cat "$watched.out" >&2
    status=1
  fi
  left=$(find "$watched" -mindepth 2)
  if [[ -n $left ]]; then
    echo "check_isolation: ${target##*/} left files outside its own folders:" >&2
    printf '  %s\n' $left >&2
    status=1
  fi
  rm -rf "$watched" "$watched.out"
done
exit "$status"
