#!/usr/bin/env bash
# The installed window program opens containers as a file manager starts it: `pellmar-gate FILE`
# shows the output-name dialog, and a second `pellmar-gate FILE` while the first runs hands its
# file to the first, which decrypts it next. Runs on an X server (run_under_xvfb.sh) in a folder
# of the package test's: inbox/x.enp and inbox/y.enp, made for a key pair of the user's own, and
# their sources in sources/. The program is stopped by process id whatever the outcome.
#   open_containers.sh FOLDER [PELLMAR_GATE]     (default: /usr/bin/pellmar-gate)
set -euo pipefail
folder=$1
program=${2:-/usr/bin/pellmar-gate}

first=
cleanup() {
  if [ -n "$first" ]; then
    kill "$first" 2>/dev/null || true
    wait "$first" 2>/dev/null || true
  fi
}
trap cleanup EXIT
trap 'exit 143' TERM INT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The visible output-name dialog other than the one given (Qt's save dialog, "Save As").
save_dialog_other_than() {
  local seen=$1 window
  for _ in $(seq 300); do
    kill -0 "$first" 2>/dev/null || fail "the first pellmar-gate ended"
    for window in $(xdotool search --onlyvisible --name '^Save As$' 2>/dev/null); do
      [ "$window" != "$seen" ] && { echo "$window"; return; }
    done
    sleep 0.1
  done
  fail "no output-name dialog appeared"
}

# Accepts the proposed name (the container's original file name) and waits for the output.
accept_and_compare() {
  local window=$1 name=$2
  xdotool windowfocus --sync "$window" key --clearmodifiers Return
  for _ in $(seq 300); do
    [ -f "$folder/inbox/$name" ] && break
    sleep 0.1
  done
  cmp "$folder/sources/$name" "$folder/inbox/$name" || fail "$name was not decrypted"
}

# The dialogs open beside the container; starting there makes the proposed name land there too.
cd "$folder/inbox"
"$program" x.enp >"$folder/first.log" 2>&1 &
first=$!
dialog_x=$(save_dialog_other_than none)
echo "pellmar-gate x.enp shows the output-name dialog"

timeout 30 "$program" y.enp >"$folder/second.log" 2>&1 || fail "the second pellmar-gate failed"
echo "a second pellmar-gate y.enp handed its file over and ended"

accept_and_compare "$dialog_x" x-source.txt
dialog_y=$(save_dialog_other_than "$dialog_x")
accept_and_compare "$dialog_y" y-source.txt
echo "the first pellmar-gate decrypted x.enp, then y.enp"
