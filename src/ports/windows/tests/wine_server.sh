#!/bin/sh
# Starts or stops the wine server of the Windows tests, with the prefix and
# the settings that the tests' environment gives (WINEPREFIX, WINEDEBUG, ...,
# MORVATEL_WINE, MORVATEL_WINESERVER).
#
#   wine_server.sh start|stop LOG
#
# start: a persistent server, and the prefix made or brought up to date
# (about 3 s the first time, then a fraction of that). The server and the
# services that wineboot leaves running write to LOG, never to the caller's
# output: they outlive this script, and a test runner that waits for the end
# of that output would wait for them.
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
