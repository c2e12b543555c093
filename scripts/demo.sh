#!/usr/bin/env bash
# Sets up the machine, builds Relio and runs the demo against simulated boards and the stand-in host core.
# The last line says what ran, whether every step was as expected and how long it took. Ctrl-C stops the demo
# within a few seconds, says so, and leaves none of its processes, files or named objects.
set -euo pipefail
cd "$(dirname "$0")/.."

started=$SECONDS
built=
stage_title="setup"
interrupted=
# The demo's processes carry this object-name prefix in their environment, which is how they are found at the
# end (the runner the core starts included); its folder is named after this shell's process id, so it is
# found even when the demo is stopped while the folder is being made.
prefix="relio-demo-$$."
work_pattern="${TMPDIR:-/tmp}/relio-demo-$$-"

elapsed() {
  local took=$1
  printf '%dm%02ds' $((took / 60)) $((took % 60))
}
# The ids of the running processes with the demo's prefix in their environment (a process that ended but is
# not yet reaped has none).
demo_processes() {
  local files file pid
  # The search itself carries the prefix too; it has ended when its list is read.
  files=$(grep -lzxsF "VANTOREL_OBJECT_PREFIX=$prefix" /proc/[0-9]*/environ) || true
  for file in $files; do
    pid=${file#/proc/}
    pid=${pid%/environ}
    if kill -0 "$pid" 2>/dev/null; then echo "$pid"; fi
  done
}
# Sends the signal to the processes given and waits up to three seconds for them to end (a zombie has ended);
# true when none is left.
signal_and_wait() {
  local signal=$1 pid state deadline=$((SECONDS + 3)) left
  shift
  kill "-$signal" "$@" 2>/dev/null || true
  while :; do
    left=0
    for pid in "$@"; do
      state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null) || continue
      [[ $state == Z ]] || left=1
    done
    ((left == 0)) && return 0
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}
# Stops the demo's processes (SIGTERM, then SIGKILL for those still there after three seconds), then removes
# its folder and the named objects of its prefix: only once no process is left that could make them again.
# False when a process could not be stopped.
clean_up() {
  local pids stopped=0
  # The shell reports no job it stops here ("Killed").
  disown -a 2>/dev/null || true
  pids=$(demo_processes)
  # shellcheck disable=SC2086
  if [[ -n "$pids" ]] && ! signal_and_wait TERM $pids; then
    # Those still running, and any started meanwhile (a runner the core started).
    pids=$(demo_processes)
    # shellcheck disable=SC2086
    if [[ -n "$pids" ]] && ! signal_and_wait KILL $pids; then
      echo "demo: processes still running: $pids" >&2
      stopped=1
    fi
  fi
  wait 2>/dev/null || true
  rm -rf "$work_pattern"*
  rm -f /dev/shm/"$prefix"*
  return "$stopped"
}
finish() {
  local status=$? gone="its processes, files and named objects are gone"
  trap '' INT TERM HUP
  clean_up || gone="some of its processes could not be stopped"
  local took
  took=$(elapsed $((SECONDS - started)))${built:+ ($built of it the build)}
  if [[ -n "$interrupted" ]]; then
    echo "demo: interrupted during \"$stage_title\" after $took; $gone"
  elif ((status == 0)); then
    echo "demo: every step as expected: the device SDK, the setup panels, and the whole system over shared" \
      "memory and over TCP; $took"
  else
    echo "demo: FAILED during \"$stage_title\" after $took"
  fi
}
on_signal() {
  interrupted=1
  echo
  echo "demo: interrupted; stopping its processes"
  exit 130
}
trap finish EXIT
trap on_signal INT TERM HUP

bash scripts/setup.sh
stage_title="build"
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
built=$(elapsed $((SECONDS - started)))

# The demo keeps its settings, kernel objects and logs to itself.
work=$(mktemp -d "${work_pattern}XXXXXX")
export VANTOREL_REGISTRY_DIR="$work/registry" VANTOREL_OBJECT_PREFIX="$prefix"
mkdir -p "$VANTOREL_REGISTRY_DIR"

# The local TCP ports some socket on the machine uses (listening, connected or closing), one a line.
used_ports() {
  local file address
  for file in /proc/net/tcp /proc/net/tcp6; do
    [[ -r $file ]] || continue
    while read -r _ address _; do
      if [[ $address == *:* ]]; then echo $((16#${address##*:})); fi
    done <"$file"
  done
}
# A TCP port no socket on the machine uses, picked at random below the range the system hands out to
# outgoing connections (so none of those takes it meanwhile), or anywhere when that range leaves no room.
free_port() {
  local low high first=22000 last port used tries
  read -r low high </proc/sys/net/ipv4/ip_local_port_range
  last=$((low - 1))
  ((last - first >= 1000)) || { first=1024 last=$high; }
  used=" $(used_ports | tr '\n' ' ') "
  for ((tries = 0; tries < 200; tries++)); do
    port=$((first + (RANDOM * 32768 + RANDOM) % (last - first + 1)))
    [[ $used == *" $port "* ]] || { echo "$port"; return 0; }
  done
  echo "demo: no free TCP port found" >&2
  return 1
}
# The runner's TCP port (21204 by default: another core on the machine may serve it) is moved to a free one in
# the demo's own settings, which its cores and runners all read.
demo_port=$(free_port)
printf '[SOFTWARE\\Qiv\\Vantorel\\ChangePort]\n"21204"="%s"\n' "$demo_port" >"$VANTOREL_REGISTRY_DIR/hklm.reg"
# The debugger output goes to the viewer socket named by VANTOREL_DEBUG_SOCKET, else to one derived from the
# prefix above; a viewer started first with the same name sees every debug line of the demo.
debug_socket=${VANTOREL_DEBUG_SOCKET:-relio-demo.debug-output}
export VANTOREL_DEBUG_SOCKET=$debug_socket

stage() {
  stage_title=$1
  echo
  echo "==== $1"
}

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
# stage shows its own lines. A command the core refuses or a wait that times out ("error: ...") fails the step.
marker=0
send() { printf '%s\n' "$@" >&"$host_in"; }
# With hide_panel set, the panels the core prints (a line "IDD_..." and its indented lines) are left out.
hide_panel=
step() {
  send "$@"
  marker=$((marker + 1))
  send "echo @@ $marker"
  local line='' failed='' in_panel=''
  while IFS= read -r -t 60 line <&"$host_out"; do
    if [[ $line == "@@ $marker" ]]; then
      [[ -z "$failed" ]] && return 0
      echo "    (the core reported an error)" >&2
      return 1
    fi
    [[ $line == "react: "* || $line == "#"* ]] && continue  # every react is shown by the runner's side too
    [[ $line == "error: "* ]] && failed=1
    if [[ -n "$hide_panel" ]]; then
      [[ $line == IDD_* || ($line == "  "* && -n "$in_panel") ]] && in_panel=1 && continue
      in_panel=
    fi
    echo "    $line"
  done
  echo "    (the core did not answer)" >&2
  return 1
}
# `step` without the panels the core prints.
step_without_panels() {
  hide_panel=1
  step "$@" || { hide_panel= && return 1; }
  hide_panel=
}
board() { "$sim_ctl" --socket "$VANTOREL_HIDSIM_SOCKET" "$@" | sed 's/^/    board: /'; }
# The coprocess's descriptors and id are copied: bash forgets its own when the core ends.
host_pid= host_in= host_out=
start_host() {
  coproc HOST { exec "$host_program" "$module" "$@" 2>&1; }
  host_pid=$HOST_PID
  exec {host_in}>&"${HOST[1]}" {host_out}<&"${HOST[0]}"
}
# Closes the core's descriptors once it ended; its exit code.
end_host() {
  local status=0
  wait "$host_pid" 2>/dev/null || status=$?
  exec {host_in}>&- {host_out}<&-
  return "$status"
}
stop_host() {
  send quit
  local line
  while IFS= read -r -t 60 line <&"$host_out"; do
    [[ $line == "react: "* || $line == "#"* ]] || echo "    $line"
  done
  end_host || {
    echo "    (the core ended with status $?)" >&2
    return 1
  }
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
  # The panel opens before the runner's answer is in (how long that takes depends on the channel), so it is
  # printed once FOUND has arrived.
  step "create RELIO 1 1204 Board 1" "wait RELIO 1 DISCONNECTED"
  step_without_panels "open RELIO 1" "wait RELIO * FOUND"
  step "print" "select 1201 SN1" "save" "wait RELIO 1 CONNECTED" "print"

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
  end_host || true
  echo "    (the core was killed)"
  start_host --channels "$channel"
  step "wait SLAVE * CONNECTED 20000"

  stage "$title: the runner stops (SIGTERM) with its unregistration"
  kill -TERM "$runner_pid"
  step "wait SLAVE * DISCONNECTED 20000"
  local status=0
  wait "$runner_pid" || status=$?
  if ((status != 0)); then
    echo "    (the runner ended with status $status)" >&2
    return 1
  fi
  echo "    (the runner ended with status 0)"
  stop_host
}

system_demo shm "shared memory"
system_demo tcp "TCP"
