#!/bin/sh
# Runs a program that opens real windows inside a virtual X server of its own:
#   xvfb_window.sh <program> [arguments...]
# A bare server has no window manager, and the UI framework's windows then die on atoms that only a window
# manager would have made: they are interned first. A test listing (--gtest_list_tests) runs directly.
set -eu

if [ "${1:-}" = "--inside-server" ]; then
    shift
    for atom in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW _NET_WM_PING WM_STATE WM_CHANGE_STATE; do
        xprop -root -f "_PRE_$atom" 32a -set "_PRE_$atom" "$atom"
    done
    exec "$@"
fi

if [ $# -eq 0 ]; then
    echo "usage: $0 <program> [arguments...]" >&2
    exit 2
fi

for argument in "$@"; do
    if [ "$argument" = "--gtest_list_tests" ]; then
        exec "$@"
    fi
done

# Parallel runs each start their search for a free display number elsewhere.
exec xvfb-run -a -n $((100 + $$ % 400)) -s "-screen 0 1280x1024x24 -noreset" "$0" --inside-server "$@"
