#!/bin/sh
# Starts or stops the wine server of the Windows tests, with the prefix and
# the settings that the tests' environment gives (WINEPREFIX, WINEDEBUG, ...,
# MORVATEL_WINE, MORVATEL_WINESERVER).
#
#   wine_server.sh start|stop LOG
#
# start: a persistent server, the prefix made or brought up to date
# (about 3 s the first time, then a fraction of that), and wine's desktop.
# The server, the desktop and the services that wineboot leaves running
# write to LOG, never to the caller's output: they outlive this script, and
# a test runner that waits for the end of that output would wait for them.
set -eu

action=$1
log=$2

case $action in
start)
    mkdir -p "$WINEPREFIX"
    : >"$log"
    # A server left over from an earlier run that was cut short goes first.
    "$MORVATEL_WINESERVER" -k >>"$log" 2>&1 </dev/null || true
    "$MORVATEL_WINESERVER" -p >>"$log" 2>&1 </dev/null
    if ! "$MORVATEL_WINE" wineboot --init >>"$log" 2>&1 </dev/null; then
        echo "wineboot failed; its log, $log:"
        tail -20 "$log"
        exit 1
    fi
    # The programs that wineboot started have settled once the console
    # host answers.
    if ! "$MORVATEL_WINE" cmd /c exit 0 >>"$log" 2>&1 </dev/null; then
        echo "wine does not run cmd; its log, $log:"
        tail -20 "$log"
        exit 1
    fi
    # Wine's desktop, kept up until the server stops by a program that uses
    # it: the explorer's window, shown nowhere, as the tests run without a
    # display. Wine's console host needs the desktop for each key typed at a
    # terminal; one that wine starts on demand takes about 10 s to come up,
    # and goes a few seconds after its last user, as the one that wineboot
    # started does, so that every key of a test would wait that long.
    # rundll32 makes a window of its own: it returns once the desktop is up.
    "$MORVATEL_WINE" explorer.exe </dev/null >>"$log" 2>&1 &
    if ! "$MORVATEL_WINE" rundll32.exe user32.dll,GetDesktopWindow </dev/null >>"$log" 2>&1; then
        echo "wine does not bring its desktop up; its log, $log:"
        tail -20 "$log"
        exit 1
    fi
    echo "wine server up for $WINEPREFIX"
    ;;
stop)
    "$MORVATEL_WINESERVER" -k >>"$log" 2>&1 </dev/null || true
    echo "wine server stopped"
    ;;
*)
    echo "usage: wine_server.sh start|stop LOG" >&2
    exit 2
    ;;
esac
