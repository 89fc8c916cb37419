#!/usr/bin/env bash
# Starts the real window program on a real Wayland compositor, Debian's weston with its headless
# backend, and checks that its main window is mapped: weston's own scene graph (read through its
# debug protocol) must list a top-level window "Pellmar-Gate" of the program's process. Weston
# and the program are stopped by process id whatever the outcome.
#   wayland_window_test.sh PELLMAR_GATE_PROGRAM
set -euo pipefail

program=$1
work=$(mktemp -d)
weston_pid=
program_pid=
stop() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
cleanup() {
  stop "$program_pid"
  stop "$weston_pid"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

fail() {
  echo "FAIL: $*" >&2
  echo "--- weston's log" >&2
  cat "$work/weston.log" >&2 || true
  echo "--- the program's output" >&2
  cat "$work/program.log" >&2 || true
  exit 1
}

# A private runtime folder (Wayland sockets and the single-instance name live there) and a home of
# the test's own, so that neither the user's session nor the user's data is touched.
mkdir -m 0700 "$work/runtime" "$work/home"
export XDG_RUNTIME_DIR=$work/runtime HOME=$work/home XDG_DATA_HOME=$work/home/data
unset DISPLAY
socket=pellmar-test

# --debug opens the debug protocol that weston-debug reads the scene graph through.
weston --backend=headless-backend.so --socket="$socket" --idle-time=0 --debug \
  >"$work/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 200); do
  [ -S "$XDG_RUNTIME_DIR/$socket" ] && break
  kill -0 "$weston_pid" 2>/dev/null || fail "weston ended at start-up"
  sleep 0.05
done
[ -S "$XDG_RUNTIME_DIR/$socket" ] || fail "weston made no socket"

export WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland
"$program" >"$work/program.log" 2>&1 &
program_pid=$!

window="role xdg_toplevel, PID $program_pid, .*top-level window 'Pellmar-Gate' of pellmar-gate"
for _ in $(seq 300); do
  kill -0 "$program_pid" 2>/dev/null || fail "pellmar-gate ended without showing its window"
  timeout 10 weston-debug scene-graph >"$work/scene.txt" 2>&1 || true
  if grep -q "$window" "$work/scene.txt"; then
    echo "weston shows the main window:"
    grep "$window" "$work/scene.txt"
    stop "$program_pid"
    program_pid=
    # In the sanitizer build, a fault found while the window came up.
    ! grep -q "Sanitizer\|runtime error" "$work/program.log" || fail "a sanitizer report"
    exit 0
  fi
  sleep 0.1
done
echo "--- weston's scene graph" >&2
cat "$work/scene.txt" >&2
fail "no main window of pellmar-gate in weston's scene graph"
