#!/usr/bin/env bash
# The bash completion offers the user's own names where a command takes one: destinations after
# "encrypt --to" and "fingerprint" (with files, one in this folder as ./NAME, since a bare name is
# a destination's) and behind "dest remove|rename|move", key pairs behind
# "keys export|delete|rename", destinations and recorded URLs behind "known verify|forget". Names come from the user's lists as they are: a name holding shell
# syntax is offered, never run.
#   completion_names_test.sh PELLMAR BASH_COMPLETION
set -euo pipefail
pellmar=$(realpath "$1")
export completion=$2
# shellcheck source=complete_words.sh
source "$(dirname "$0")/complete_words.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 0700 "$work/runtime"
export XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/runtime no_proxy='*'
PATH="$(dirname "$pellmar"):$PATH"
cd "$work"

failures=0
expect() {
  local wanted=$1 got
  shift
  got=$(complete_words "$@" | sort)
  if [ "$got" != "$(sort <<<"$wanted")" ]; then
    echo "FAIL: pellmar $* completes to [$got], not [$wanted]" >&2
    failures=$((failures + 1))
  fi
}

# shellcheck disable=SC2016 # the name holds shell syntax on purpose
for name in "Bob" "Bob at work" 'Carol $(touch run)'; do
  pellmar dest add --force "$name" "http://127.0.0.1:1/$RANDOM.pub" 2>/dev/null
done
pellmar keygen --out alice.exp >/dev/null
pellmar keys import --name "Alice" alice.exp
touch Bobby.key
# A key recorded for one URL, as a first encryption for it would have left it.
printf '%s\r\n' TOTAL=1 '[0]' URL=http://127.0.0.1:1/bob.pub GUID=FD5FA76BEC094D029EEA25D2AED0C606 \
  'FINGERPRINT=5DF9 D2ED 1928 F045 90F2 5786 CBDA 96BE BEB8 9B1D E4DC E8D2 BD8C C912 0712 BDE6' \
  SEEN=20261213101540123 VERIFIED=0 >"$XDG_DATA_HOME/Talvex/pellmar/known_keys.conf"

expect $'Bob\nBob at work\n./Bobby.key' encrypt --to B
expect './Bobby.key' encrypt --to ./B
expect $'Bob\nBob at work\n./Bobby.key' fingerprint B
expect $'Bob\nBob at work' dest remove B
# shellcheck disable=SC2016
expect 'Carol $(touch run)' dest rename C
expect '' dest rename Bob C
expect 'Alice' keys export A
expect 'Alice' keys delete --yes ""
expect $'Bob\nBob at work' known forget B
expect 'http://127.0.0.1:1/bob.pub' known verify --fingerprint x h
[ ! -e run ] || { echo "FAIL: a name was run by the shell" >&2; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] || exit 1
echo "names completed for encrypt --to, fingerprint, dest, keys and known"
