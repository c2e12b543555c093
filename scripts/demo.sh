#!/usr/bin/env bash
# Sets up the machine, builds Relio and runs the demo against simulated boards and the stand-in host core.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bin=build/default
mkdir -p "$bin"
# What `cmake --install` installs is built (the target relio_installed), and the demo runs it. The first build of
# a fresh clone takes minutes: on a terminal one line counts the steps, else a line comes every tenth of them,
# and the last step always shows. CMAKE_BUILD_PARALLEL_LEVEL sets the number of build jobs.
echo "Building what install installs (log: $bin/demo-build.log)"
cmake --preset default >"$bin/demo-build.log" 2>&1 || { tail -n 40 "$bin/demo-build.log" >&2; exit 1; }
if [[ -t 1 ]]; then terminal=1; else terminal=0; fi
if ! cmake --build "$bin" --target relio_installed 2>&1 | tee -a "$bin/demo-build.log" |
  awk -v terminal="$terminal" '
    match($0, /^\[[0-9]+\/[0-9]+\]/) {
      split(substr($0, 2, RLENGTH - 2), n, "/")
      done = n[1] + 0; total = n[2] + 0
      if (terminal) { printf "\r  built %d of %d", done, total; if (done == total) printf "\n" }
      else if (done == total || int(done * 10 / total) > int((done - 1) * 10 / total)) print "  built " done " of " total
      fflush()
    }'
then
  tail -n 40 "$bin/demo-build.log" >&2
  exit 1
fi

# The demo keeps its settings, kernel objects and logs to itself.
work=$(mktemp -d /tmp/relio-demo-XXXXXX)
export VANTOREL_REGISTRY_DIR="$work/registry" VANTOREL_OBJECT_PREFIX="relio-demo-$$."
# At the end the demo's processes are stopped, and its folder and the named objects of its prefix removed.
trap 'jobs -p | xargs -r kill 2>/dev/null; wait; rm -rf "$work" /dev/shm/"$VANTOREL_OBJECT_PREFIX"*' EXIT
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

# ---- The whole system: the stand-in core, the runner and a simulated board, over each channel.
# The runner is Relio.run with the board simulator preloaded in front of the SDK's HID library; the
# simulator's board is plugged from the environment and worked through its control socket
# (relio-hidsim-ctl), as a person would plug wires on a real board.
host_program="$bin/tools/host/relio-host"
runner=(/usr/bin/env "LD_PRELOAD=$PWD/$bin/tools/hidsim/libhidsim.so" "$bin/run/Relio.run" Relio)
sim_ctl="$bin/tools/hidsim/relio-hidsim-ctl"
module="$bin/module/Relio.mdl"

# The core runs as a coprocess; `step` sends it commands and prints what it tells up to a marker, so each
# stage shows its own lines.
marker=0
send() { printf '%s\n' "$@" >&"$host_in"; }
step() {
  send "$@"
  marker=$((marker + 1))
  send "echo @@ $marker"
  local line
  while IFS= read -r -t 60 line <&"$host_out"; do
    [[ $line == "@@ $marker" ]] && return 0
    [[ $line == "react: "* || $line == "#"* ]] && continue  # every react is shown by the runner's side too
    echo "    $line"
  done
  echo "    (the core did not answer)" >&2
  return 1
}
board() { "$sim_ctl" --socket "$VANTOREL_HIDSIM_SOCKET" "$@" | sed 's/^/    board: /'; }
# The coprocess's descriptors and id are copied: bash forgets its own when the core ends.
host_pid= host_in= host_out=
start_host() {
  coproc HOST { exec "$host_program" "$module" "$@" 2>&1; }
  host_pid=$HOST_PID
  exec {host_in}>&"${HOST[1]}" {host_out}<&"${HOST[0]}"
}
end_host() {
  wait "$host_pid" 2>/dev/null || true
  exec {host_in}>&- {host_out}<&-
}
stop_host() {
  send quit
  local line
  while IFS= read -r -t 60 line <&"$host_out"; do
    [[ $line == "react: "* || $line == "#"* ]] || echo "    $line"
  done
  end_host
}

system_demo() {
  local channel=$1 title=$2 dir="$work/$1"
  mkdir -p "$dir"
  # Each run has its own board, simulator socket and log folder; the runner retries every half second.
  export VANTOREL_HIDSIM_BOARDS="1:SN1" VANTOREL_HIDSIM_SOCKET="$dir/sim.sock" VANTOREL_EXE_PATH="$dir/Relio.run"
  export VANTOREL_RUNNER_TIMER_MS=500 VANTOREL_RUNNER_CONNECT_WAIT_MS=300

  stage "Whole system over $title: the core starts the runner, which registers"
  # The core serves only this channel; the runner tries shared memory first, then TCP.
  start_host --channels "$channel" --runner "${runner[0]}" --runner-arg "${runner[1]}" --runner-arg "${runner[2]}" \
    --runner-arg "${runner[3]}"
  step "wait SLAVE * CONNECTED 20000"

  stage "$title: a board object is created; its panel discovers the simulated board and binds it"
  # DISCOVER goes to the runner, whose SDK lists the board (FOUND); choosing it and saving sends CHANGE
  # with the serial, and the runner answers CONNECTED once it opened the board.
  step "create RELIO 1 1204 Board 1" "wait RELIO 1 DISCONNECTED" "open RELIO 1" "wait RELIO * FOUND"
  step "select 1201 SN1" "save" "wait RELIO 1 CONNECTED" "print"

  stage "$title: the device tree is generated"
  # 16 inputs, 8 outputs, the watchdog and five sensors become objects of the core, each created in the
  # runner, which binds it to the board.
  step "show 1169" "click 1169" "close" "objects"

  stage "$title: output 2 is switched from its panel; the board confirms it"
  # The click sends ON; the board switches and reports it; the runner's event ticks the panel's box.
  step "open DIGITAL_OUTPUT 12" "click 1171" "wait DIGITAL_OUTPUT 12 ON" "print" "close"

  stage "$title: input 1 changes on the board; the event reaches its object and its open panel"
  step "open DIGITAL_INPUT 11"
  board input SN1 1 1
  step "wait DIGITAL_INPUT 11 ON" "print" "state DIGITAL_INPUT 11" "close"

  stage "$title: the watchdog is armed on the board (reboot after 30 s without a kick; the runner kicks it)"
  board boards

  stage "$title: the temperature crosses its maximum of 60: CHANGE with the value, then ALARM"
  step "open TEMPERATURE_SENSOR 1"
  board sensor SN1 temperature 70
  step "wait TEMPERATURE_SENSOR 1 CHANGE" "wait TEMPERATURE_SENSOR 1 ALARM" "print" "close"

  stage "$title: the core stops and stops its runner, which unregisters"
  stop_host

  stage "$title: a runner started by hand; the core is killed and started again, and the runner registers again"
  "${runner[@]}" </dev/null >"$dir/runner.out" 2>&1 &
  local runner_pid=$!
  start_host --channels "$channel"
  step "wait SLAVE * CONNECTED 20000"
  kill -KILL "$host_pid"
  end_host
  echo "    (the core was killed)"
  start_host --channels "$channel"
  step "wait SLAVE * CONNECTED 20000"

  stage "$title: the runner stops (SIGTERM) with its unregistration"
  kill -TERM "$runner_pid"
  step "wait SLAVE * DISCONNECTED 20000"
  wait "$runner_pid" || true
  stop_host
}

system_demo shm "shared memory"
system_demo tcp "TCP"
