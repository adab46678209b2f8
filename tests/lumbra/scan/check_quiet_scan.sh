#!/bin/sh
# A host scan of a bundle, watched by strace: the plug-in must start no process (no exec, no fork or clone
# of anything but a thread), open no socket, load no X library and write nothing outside the user data folder.
#   check_quiet_scan.sh <strace> <probe> <bundle.vst3>
set -u
strace=$1 probe=$2 bundle=$3
userdata=${XDG_DATA_HOME:?the scan needs XDG_DATA_HOME}
# As on any desktop, the data home itself exists already.
mkdir -p "$userdata" || exit 1
log=$(mktemp) || exit 1
trap 'rm -f "$log"' EXIT
"$strace" -f -qq -o "$log" -e trace=process,network,openat,mkdir,mkdirat,rename,renameat,renameat2,unlink,unlinkat "$probe" "$bundle"
rc=$?
[ $rc -eq 0 ] || { cat "$log"; echo "FAIL: the scan itself failed ($rc)"; exit 1; }
bad=0
report() { echo "FAIL: $1"; printf '%s\n' "$2"; bad=1; }
# The probe's own start is the only exec.
execs=$(grep -E '(^|[[:space:]])execve(at)?\(' "$log" | tail -n +2)
[ -z "$execs" ] || report "a program was started" "$execs"
children=$(grep -E '(^|[[:space:]])(fork|vfork)\(|(^|[[:space:]])clone3?\(' "$log" | grep -v 'CLONE_THREAD')
[ -z "$children" ] || report "a child process was made" "$children"
net=$(grep -E '(^|[[:space:]])(socket|socketpair|connect)\(' "$log")
[ -z "$net" ] || report "a socket was opened" "$net"
x11=$(grep -E 'openat\(.*libX[^"]*\.so' "$log" | grep -v ENOENT)
[ -z "$x11" ] || report "an X library was loaded" "$x11"
# Anything that creates, changes or removes a file must be inside $XDG_DATA_HOME.
writes=$(grep -E 'openat\(.*O_(WRONLY|RDWR|CREAT)|(^|[[:space:]])(mkdir|mkdirat|rename|renameat2?|unlink|unlinkat)\(' "$log" \
    | grep -v -F "\"$userdata" | grep -v -E '"/dev/(null|tty)"| = -1 EEXIST')
[ -z "$writes" ] || report "something was written outside the user data folder" "$writes"
[ $bad -eq 0 ] && echo PASS
exit $bad
