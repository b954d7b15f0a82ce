#!/usr/bin/env bash
# Starts the real program on a virtual X server, waits for its window, asks it to close as a
# window manager would, and expects exit status 0 with nothing on standard error.
# Usage: smoke_under_x.sh TARNWICK SEND_CLOSE_REQUEST   (run inside xvfb-run)
set -uo pipefail
program=$1
close_request=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Without a runtime folder Qt warns on standard error, which says nothing about the program.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

cd "$work"
"$program" >"$work/stdout" 2>"$work/stderr" &
pid=$!

window=$(timeout 60 xdotool search --sync --name '^Tarnwick V1\.0\.1$' | head -n 1)
if [ -z "$window" ]; then
    echo "the window did not appear"; kill "$pid"; cat "$work/stderr"; exit 1
fi
"$close_request" "$window"

status=0
timeout 60 tail --pid="$pid" -f /dev/null || { echo "the program did not end after the close request"; kill "$pid"; }
wait "$pid" || status=$?

echo "standard output:"; cat "$work/stdout"
if [ "$status" -ne 0 ]; then echo "exit status $status, expected 0"; exit 1; fi
if [ -s "$work/stderr" ]; then echo "standard error was not empty:"; cat "$work/stderr"; exit 1; fi
echo "closed cleanly"
