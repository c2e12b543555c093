#!/usr/bin/env bash
# install_test.sh <build folder> <SDK example folder> <bin dir> <lib dir> <include dir>
# Installs the build into a temporary prefix and checks what a user of the installed system relies on.
set -euo pipefail
build=$1 example=$2 bindir=$3 libdir=$4 includedir=$5
work=$(mktemp -d "${TMPDIR:-/tmp}/relio-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install"; }

for file in "$libdir/libdravo.so" "$libdir/libdravo.so.1" "$includedir/dravo/dravo.h" \
  "$libdir/cmake/dravo/dravoConfig.cmake" "$libdir/cmake/dravo/dravoConfigVersion.cmake" \
  "$libdir/pkgconfig/dravo.pc" "$libdir/relio/Relio.mdl" "$libdir/relio/libhidsim.so" \
  "$bindir/relio-debugview" "$bindir/relio-hidsim-ctl" "$bindir/relio-host-demo" "$bindir/relio-sdk-demo" \
  "$bindir/relio-sdk-example"; do
  [[ -e "$prefix/$file" ]] || fail "$file not installed"
done
soname=$(objdump -p "$prefix/$libdir/libdravo.so" | awk '$1 == "SONAME" {print $2}')
[[ "$soname" == libdravo.so.1 ]] || fail "soname is '$soname'"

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
echo "installed and built against $prefix"
