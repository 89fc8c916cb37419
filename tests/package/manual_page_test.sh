#!/usr/bin/env bash
# The manual page and the bash completion of pellmar keep up with the command: every command its
# usage lists has a section in the manual page and is completed, and every option a command's
# usage names is in the manual page and completed behind that command (or its subcommand).
#   manual_page_test.sh PELLMAR MANUAL_PAGE_SOURCE BASH_COMPLETION
set -euo pipefail
pellmar=$1
manual_page=$2
completion=$3

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The manual page's text with roff's escaped hyphens as plain ones.
manual=$(sed 's/\\-/-/g' "$manual_page")

# What bash completes for the words given, the last one being completed.
complete_words() {
  bash -c 'source /usr/share/bash-completion/bash_completion
    source "$1"; shift
    COMP_WORDS=(pellmar "$@"); COMP_CWORD=$#
    COMP_LINE="pellmar $*"; COMP_POINT=${#COMP_LINE}
    _pellmar pellmar "${!#}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}"' completion "$completion" "$@"
}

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
[ "$failures" -eq 0 ] || exit 1
echo "manual page and completion cover:" $commands
