#!/bin/sh
# Runs a program that opens real windows inside a virtual X server of its own:
#   xvfb_window.sh [--bare | --window-manager[=openbox|icewm]] <program> [arguments...]
# A bare server has no window manager, and the UI framework's windows then die on atoms that only a window
# manager would have made: they are interned first. A test listing (--gtest_list_tests) runs directly.
# --bare leaves the server as it starts (no atom interned, no window manager), as a user's server without a
# window manager is; --window-manager runs openbox in it first (it focuses a window at every click in it), and
# --window-manager=icewm runs icewm, which like most desktop ones does not.
set -eu

if [ "${1:-}" = "--inside-server" ]; then
    shift
    mode=$1
    shift
    case $mode in
    bare) ;;
    window-manager | window-manager=*)
        case $mode in
        window-manager=icewm) icewm > /dev/null 2>&1 & ;;
        *) openbox --sm-disable > /dev/null 2>&1 & ;;
        esac
        wm=$!
        # Up once it owns the screen's window manager selection.
        until xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q 'window id'; do
            kill -0 "$wm" 2> /dev/null || { echo "the window manager did not start" >&2; exit 1; }
            sleep 0.1
        done
        # What openbox reads from the server while it starts can wait unhandled until the next event reaches it: a
        # window mapped then would stay unmapped. A window of its own is mapped, and the root touched, until the window
        # manager has taken it in: from then on it handles each event as it comes.
        xlogo -geometry 8x8+0+0 > /dev/null 2>&1 &
        probe=$!
        until xprop -name xlogo WM_STATE 2> /dev/null | grep -q 'window state'; do
            kill -0 "$wm" 2> /dev/null || { echo "the window manager ended while starting" >&2; exit 1; }
            xprop -root -f _XVFB_WINDOW_WAKE 32c -set _XVFB_WINDOW_WAKE 1
            sleep 0.1
        done
        kill "$probe"
        wait "$probe" 2> /dev/null || true
        status=0
        "$@" || status=$?
        kill "$wm" 2> /dev/null || true
        exit $status
        ;;
    *)
        for atom in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW _NET_WM_PING WM_STATE WM_CHANGE_STATE; do
            xprop -root -f "_PRE_$atom" 32a -set "_PRE_$atom" "$atom"
        done
        ;;
    esac
    exec "$@"
fi

mode=interned
case ${1:-} in
--bare) mode=bare; shift ;;
--window-manager) mode=window-manager; shift ;;
--window-manager=openbox | --window-manager=icewm) mode=${1#--}; shift ;;
esac

if [ $# -eq 0 ]; then
    echo "usage: $0 [--bare | --window-manager[=openbox|icewm]] <program> [arguments...]" >&2
    exit 2
fi

for argument in "$@"; do
    if [ "$argument" = "--gtest_list_tests" ]; then
        exec "$@"
    fi
done

# Parallel runs each start their search for a free display number elsewhere.
exec xvfb-run -a -n $((100 + $$ % 400)) -s "-screen 0 1280x1024x24 -noreset" "$0" --inside-server "$mode" "$@"
