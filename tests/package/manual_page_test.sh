#!/usr/bin/env bash
# The manual pages and the bash completion keep up with the programs: every command pellmar's
# usage lists has a section in its manual page and is completed, every option a command's usage
# names is in the manual page and completed behind that command (or its subcommand), every option
# of pellmar-gate's usage is in its manual page, and so is each exit status a program's usage gives.
#   manual_page_test.sh PELLMAR MANUAL_PAGE BASH_COMPLETION PELLMAR_GATE GATE_MANUAL_PAGE
set -euo pipefail
pellmar=$1
manual_page=$2
export completion=$3
gate=$4
gate_manual_page=$5

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A manual page's text with roff's escaped hyphens as plain ones.
manual_text() { sed 's/\\-/-/g' "$1"; }
manual=$(manual_text "$manual_page")

# Each status a usage text gives after "Exit status:" is in the page's EXIT STATUS list.
check_exit_statuses() {
  local name=$1 usage=$2 page=$3 said listed status
  said=$(sed -n '/^Exit status:/,$p' <<<"$usage" | grep -o '\<[0-9]\+\>' | sort -u)
  listed=$(sed -n '/^\.SH EXIT STATUS/,/^\.SH /s/^\.B \([0-9]\+\)$/\1/p' "$page")
  [ -n "$said" ] || fail "$name's usage gives no exit status"
  for status in $said; do
    grep -qx "$status" <<<"$listed" || fail "the manual page of $name lacks exit status $status"
  done
}

# shellcheck source=complete_words.sh
source "$(dirname "$0")/complete_words.sh"

# The first word after "pellmar" on each line of the usage.
commands=$("$pellmar" help | sed -n 's/^\(usage:\)\? \+pellmar \([^ ]*\).*/\2/p' | awk '!seen[$0]++')
[ -n "$commands" ] || fail "no command in the usage"
completed_commands=$(complete_words "")
for command in $commands; do
  grep -qE "^\.SS $command( |\$)" <<<"$manual" || fail "the manual page has no section for $command"
  grep -qx -- "$command" <<<"$completed_commands" || fail "$command is not completed"
  [[ $command == -* || $command == help ]] && continue
  options=$("$pellmar" help "$command" | { grep -o -- '--[a-z][a-z-]*' || true; } | sort -u)
  # Behind the command, or behind one of its subcommands (a lower-case word after it).
  subcommands=$("$pellmar" help "$command" |
    sed -n "s/^\(usage:\)\? \+pellmar $command \([a-z][a-z]*\)\( .*\)\?\$/\2/p" | sort -u)
  completed_options=$(complete_words "$command" --
    for subcommand in $subcommands; do complete_words "$command" "$subcommand" --; done)
  for option in $options; do
    grep -q -- "$option" <<<"$manual" || fail "the manual page does not name $command $option"
    grep -qx -- "$option" <<<"$completed_options" || fail "$command $option is not completed"
  done
done
check_exit_statuses pellmar "$("$pellmar" help)" "$manual_page"

gate_usage=$("$gate" --help)
gate_manual=$(manual_text "$gate_manual_page")
for option in $(grep -o -- '--[a-z][a-z-]*' <<<"$gate_usage" | sort -u); do
  grep -q -- "$option" <<<"$gate_manual" || fail "the manual page does not name pellmar-gate $option"
done
check_exit_statuses pellmar-gate "$gate_usage" "$gate_manual_page"

[ "$failures" -eq 0 ] || exit 1
echo "manual pages and completion cover:" $commands "and pellmar-gate's options"
