# shellcheck shell=bash
# shellcheck disable=SC2154 # $completion is set by the script that sources this file
# What bash completes with the completion file $completion for the words given after "pellmar",
# the last one being completed: one candidate per line.
complete_words() {
  bash -c 'source /usr/share/bash-completion/bash_completion
    source "$1"; shift
    COMP_WORDS=(pellmar "$@"); COMP_CWORD=$#
    COMP_LINE="pellmar $*"; COMP_POINT=${#COMP_LINE}
    _pellmar pellmar "${!#}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}"' completion "$completion" "$@"
}
