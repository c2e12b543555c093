#!/usr/bin/env bash
# install_test.sh <build folder> <SDK example folder> <bin dir> <lib dir> <include dir> <data root dir>
# Installs the build into a temporary prefix and checks what a user of the installed system relies on: every
# program starts from there, the SDK builds clients, and the installed core drives the installed runner on
# simulated boards.
set -euo pipefail
build=$1 example=$2 bindir=$3 libdir=$4 includedir=$5 datarootdir=$6
work=$(mktemp -d "${TMPDIR:-/tmp}/relio-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install"; }

for file in "$libdir/libdravo.so" "$libdir/libdravo.so.1" "$includedir/dravo/dravo.h" \
  "$libdir/cmake/dravo/dravoConfig.cmake" "$libdir/cmake/dravo/dravoConfigVersion.cmake" \
  "$libdir/pkgconfig/dravo.pc" "$libdir/relio/Relio.mdl" "$libdir/relio/libhidsim.so" \
  lib/udev/rules.d/70-relio-boards.rules "$bindir/Relio.run" "$bindir/relio-debugview" "$bindir/relio-hidsim-ctl" \
  "$bindir/relio-host" "$bindir/relio-host-demo" "$bindir/relio-sdk-demo" "$bindir/relio-sdk-example"; do
  [[ -e "$prefix/$file" ]] || fail "$file not installed"
done
soname=$(objdump -p "$prefix/$libdir/libdravo.so" | awk '$1 == "SONAME" {print $2}')
[[ "$soname" == libdravo.so.1 ]] || fail "soname is '$soname'"
# The libraries and programs carry no debug information; it lies beside them for a debugger to find.
sdk=$(readlink -f "$prefix/$libdir/libdravo.so")
# Read whole before it is searched: with pipefail, a search that stops at its first match would fail the
# pipe whenever readelf is still writing.
sections=$(readelf -S "$sdk")
if grep -q '\.debug_info' <<<"$sections"; then fail "libdravo.so is installed with its debug information"; fi
grep -q '\.gnu_debuglink' <<<"$sections" || fail "libdravo.so has no link to its debug information"
[[ -s "$(dirname "$sdk")/.debug/$(basename "$sdk").debug" ]] || fail "the SDK's debug information is not installed"
# The debug files are data, readable by all and executable by none.
debug_files=$(find "$prefix" -path '*/.debug/*.debug' -type f)
[[ -n "$debug_files" ]] || fail "no debug files installed"
while IFS= read -r file; do
  mode=$(stat -c %a "$file")
  [[ "$mode" == 644 ]] || fail "${file#"$prefix"/} is installed with mode $mode, not 644"
done <<<"$debug_files"

# The README and the subsystem pages are installed together, so every page the README links to is there.
docdir=$prefix/$datarootdir/doc/relio
[[ -s "$docdir/README.md" ]] || fail "README.md not installed in $datarootdir/doc/relio"
links=$(grep -o '](docs/[^)]*)' "$docdir/README.md" | sed 's/^](//; s/)$//' | sort -u)
[[ -n "$links" ]] || fail "the installed README links to no page of docs/"
while IFS= read -r page; do
  [[ -s "$docdir/$page" ]] || fail "$page, linked from the README, is not installed beside it"
done <<<"$links"

# Every installed program starts from the prefix and answers --help with its usage.
for program in "$prefix/$bindir"/*; do
  output=$("$program" --help 2>&1) || { echo "$output"; fail "$(basename "$program") --help"; }
  [[ "$output" == usage:* ]] || { echo "$output"; fail "$(basename "$program") --help gives no usage"; }
done

# A client of the installed SDK runs on simulated boards with the simulator preloaded.
run_example() {
  local output
  output=$(LD_PRELOAD="$prefix/$libdir/relio/libhidsim.so" VANTOREL_HIDSIM_BOARDS=RELIO-A2:SN-INSTALL "$1" 2>&1) ||
    { echo "$output"; fail "$1 failed"; }
  [[ "$output" == *"open SN-INSTALL"* && "$output" == *"example finished: every step succeeded" ]] ||
    { echo "$output"; fail "$1: unexpected output"; }
}

# find_package(dravo)
cmake -S "$example" -B "$work/with-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >"$work/cmake.log" 2>&1 ||
  { cat "$work/cmake.log"; fail "configuring the example with find_package"; }
cmake --build "$work/with-cmake" >>"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; fail "building with find_package"; }
run_example "$work/with-cmake/relio-sdk-example"

# pkg-config
flags=$(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --cflags --libs dravo) || fail "pkg-config dravo"
# shellcheck disable=SC2086
g++ -std=c++20 -Wall -Wextra -Werror "$example/relio_sdk_example.cpp" $flags -Wl,-rpath,"$prefix/$libdir" \
  -o "$work/with-pkg-config" || fail "building with pkg-config"
run_example "$work/with-pkg-config"

# An installed program finds the libraries it needs from its own place.
"$prefix/$bindir/relio-sdk-demo" >"$work/demo.log" 2>&1 || { cat "$work/demo.log"; fail "installed relio-sdk-demo"; }

# The installed core, with the module it finds beside itself, starts the installed runner on a simulated
# board (the simulator preloaded into the runner alone), binds the board from its panel, generates the device
# tree, switches an output and stops the runner, which unregisters. Settings and logs stay in the work folder;
# shared memory alone is served, so no TCP port is taken.
export VANTOREL_OBJECT_PREFIX=${RELIO_TEST_OBJECT_PREFIX:-relio-install-$$.}
export VANTOREL_REGISTRY_DIR="$work/registry" VANTOREL_HIDSIM_BOARDS=1:SN1 VANTOREL_HIDSIM_SOCKET="$work/sim.sock"
export VANTOREL_RUNNER_TIMER_MS=200 VANTOREL_RUNNER_CONNECT_WAIT_MS=1000 XDG_STATE_HOME="$work/state"
mkdir -p "$VANTOREL_REGISTRY_DIR"
cat >"$work/system.script" <<'SCRIPT'
wait SLAVE * CONNECTED 30000
create RELIO 1 1204 Board 1
wait RELIO 1 DISCONNECTED 30000
open RELIO 1
wait RELIO * FOUND 30000
select 1201 SN1
save
wait RELIO 1 CONNECTED 30000
show 1169
click 1169
close
open DIGITAL_OUTPUT 12
click 1171
wait DIGITAL_OUTPUT 12 ON 30000
close
runner stop
wait SLAVE * DISCONNECTED 30000
SCRIPT
"$prefix/$bindir/relio-host" --channels shm --script "$work/system.script" --runner "$(command -v env)" \
  --runner-arg "LD_PRELOAD=$prefix/$libdir/relio/libhidsim.so" --runner-arg "$prefix/$bindir/Relio.run" \
  --runner-arg Relio >"$work/system.log" 2>&1 || { cat "$work/system.log"; fail "the installed core and runner"; }
grep -q "^runner registered: " "$work/system.log" || { cat "$work/system.log"; fail "the runner never registered"; }
echo "installed and built against $prefix; the installed core drove the installed runner"
