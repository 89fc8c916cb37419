#!/usr/bin/env bash
# The bash completion offers the user's own names where a command takes one: destinations after
# "encrypt --to" and "fingerprint" (with files, one in this folder as ./NAME, since a bare name is
# a destination's) and behind "dest remove|rename|move", key pairs behind
# "keys export|delete|rename". Names come from the user's lists as they are: a name holding shell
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

expect $'Bob\nBob at work\n./Bobby.key' encrypt --to B
expect './Bobby.key' encrypt --to ./B
expect $'Bob\nBob at work\n./Bobby.key' fingerprint B
expect $'Bob\nBob at work' dest remove B
# shellcheck disable=SC2016
expect 'Carol $(touch run)' dest rename C
expect '' dest rename Bob C
expect 'Alice' keys export A
expect 'Alice' keys delete --yes ""
[ ! -e run ] || { echo "FAIL: a name was run by the shell" >&2; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] || exit 1
echo "names completed for encrypt --to, fingerprint, dest and keys"
