#!/bin/sh
# Runs a program under strace and fails when it (or anything it loads) starts a process: an exec after its
# own, a fork, or a clone that is not a thread. Prints what was started.
#   check_no_child_process.sh <strace> <program> [arguments...]
set -u
strace=$1
shift
log=$(mktemp) || exit 1
output=$(mktemp) || exit 1
trap 'rm -f "$log" "$output"' EXIT
"$strace" -f -qq -o "$log" -e trace=execve,execveat,clone,clone3,fork,vfork "$@" > "$output" 2>&1
rc=$?
[ $rc -eq 0 ] || { cat "$output"; echo "FAIL: the program itself failed ($rc)"; exit 1; }
bad=0
# The program's own start is the only exec.
execs=$(grep -E '(^|[[:space:]])execve(at)?\(' "$log" | tail -n +2)
[ -z "$execs" ] || { echo "FAIL: a program was started"; printf '%s\n' "$execs"; bad=1; }
children=$(grep -E '(^|[[:space:]])(fork|vfork)\(|(^|[[:space:]])clone3?\(' "$log" | grep -v -e 'CLONE_THREAD' -e 'resumed>')
[ -z "$children" ] || { echo "FAIL: a child process was made"; printf '%s\n' "$children"; bad=1; }
[ $bad -eq 0 ] && echo PASS
exit $bad
