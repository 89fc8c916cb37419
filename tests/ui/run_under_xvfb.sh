#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb, 1024x768, 24 bits, 96 dpi) and stops the server,
# and the command should it outlive this script, by process id, whatever the outcome.
#   run_under_xvfb.sh [--window-manager] COMMAND [ARGUMENT...]
# --window-manager: a window manager (openbox) runs on the server too, as on a user's desktop; it
# is stopped by process id as well.
set -euo pipefail

with_window_manager=false
if [ "${1:-}" = --window-manager ]; then
  with_window_manager=true
  shift
fi

display_file=$(mktemp)
wm_ready_file=$(mktemp -u)
server=
window_manager=
command_pid=
stop() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
cleanup() {
  [ -z "$command_pid" ] || kill "$command_pid" 2>/dev/null || true
  [ -z "$window_manager" ] || stop "$window_manager"
  [ -z "$server" ] || stop "$server"
  rm -f "$display_file" "$wm_ready_file"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# Waits up to 10 s until the test "$3" holds for file $4, while process $1 ($2 by name) runs.
wait_ready() {
  local pid=$1 name=$2 test=$3 file=$4
  for _ in $(seq 200); do
    [ "$test" "$file" ] && return 0
    kill -0 "$pid" 2>/dev/null || { echo "$name did not start" >&2; exit 1; }
    sleep 0.05
  done
  echo "$name did not get ready" >&2
  exit 1
}

# -displayfd: the server picks a free display and writes its number once it accepts clients.
# -noreset: by default the server resets when its last client leaves, and a program that connects
# during the reset fails ("could not connect to display"); tests start and end clients in turn.
Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -dpi 96 -nolisten tcp 3>"$display_file" 2>/dev/null &
server=$!
wait_ready "$server" Xvfb -s "$display_file"

export DISPLAY=":$(head -n 1 "$display_file")"
export QT_QPA_PLATFORM=xcb

if $with_window_manager; then
  # openbox runs the start-up command once it manages the screen.
  openbox --sm-disable --startup "touch $wm_ready_file" >/dev/null 2>&1 &
  window_manager=$!
  wait_ready "$window_manager" openbox -e "$wm_ready_file"
fi
"$@" &
command_pid=$!
status=0
wait "$command_pid" || status=$?
command_pid=
exit "$status"
