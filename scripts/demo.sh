#!/usr/bin/env bash
# Sets up the machine, builds Relio and runs the demo against simulated boards and the stand-in host core.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bin=build/default
mkdir -p "$bin"
echo "Building Relio (log: $bin/demo-build.log)..."
if ! bash scripts/build.sh default >"$bin/demo-build.log" 2>&1; then
  tail -n 40 "$bin/demo-build.log" >&2
  exit 1
fi

# The demo keeps its settings, kernel objects and logs to itself.
work=$(mktemp -d /tmp/relio-demo-XXXXXX)
trap 'rm -rf "$work"' EXIT
export VANTOREL_REGISTRY_DIR="$work/registry" VANTOREL_OBJECT_PREFIX="relio-demo-$$."
mkdir -p "$VANTOREL_REGISTRY_DIR"
# The debugger output goes to the viewer socket named by VANTOREL_DEBUG_SOCKET, else to one derived from the
# prefix above; a viewer started first with the same name sees every debug line of the demo.
debug_socket=${VANTOREL_DEBUG_SOCKET:-relio-demo.debug-output}
export VANTOREL_DEBUG_SOCKET=$debug_socket

stage() { echo; echo "==== $1"; }

stage "Relio: the deliverables"
ls -lL "$bin"/Sdk/src/libdravo.so "$bin"/module/Relio.mdl | awk '{print "  " $NF " (" $5 " bytes)"}'
echo
echo "  The demo's debug lines go to the viewer socket '$debug_socket' (the same in every run). To watch them,"
echo "  start this in another terminal and run the demo again:"
echo "    $bin/tools/debugview/relio-debugview --socket $debug_socket"

stage "Device SDK: discovery, inputs, outputs, sensors and the watchdog on simulated boards"
# The SDK as built for the simulator finds two boards, opens one, follows an input, switches an output,
# reads sensor values and lets the watchdog expire; its own log lines show as DRAVO lines.
"$bin"/tools/sdkdemo/relio-sdk-demo

stage "Setup panels: the stand-in host core drives Relio.mdl's panels headlessly"
# A board panel asks for a discovery, the runner's FOUND answers list the boards, one is chosen and saved,
# the device tree is generated, and an output's panel switches output 2; panels print as text.
"$bin"/tools/host/relio-host-demo "$bin"/module/Relio.mdl
