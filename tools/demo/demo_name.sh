#!/bin/sh
# The demo's "Enter asks your name" end to end on an X display: Enter opens
# the dialog, the typed name and Enter close it, Escape then reaches the main
# window (it has the keyboard back) and ends the demo, which greets the name.
# Usage: demo_name.sh OUTDIR PROGRAM LIBRARY [LAUNCHER...] (needs xdotool).
# Keys are held a moment: the demo looks at the key state once per frame.
set -u
out=$1 prog=$2 lib=$3
shift 3
mkdir -p "$out" || exit 1
log=$out/demo_name.log
"$@" "$prog" "$lib" --out "$out" >"$log" 2>&1 &
pid=$!
windows() { xdotool search --onlyvisible --name '^nzanth demo$' 2>/dev/null; }
fail() { echo "$1"; kill $pid 2>/dev/null; cat "$log"; exit 1; }
wait_for() {   # a number of windows titled "nzanth demo"
    i=0
    while [ "$(windows | wc -l)" -ne "$1" ]; do
        i=$((i + 1))
        if [ $i -gt 300 ] || ! kill -0 $pid 2>/dev/null; then return 1; fi
        sleep 0.1
    done
}
press() { xdotool keydown "$1" && sleep 0.3 && xdotool keyup "$1"; }
focus() {   # a window, until X says it has the focus
    i=0
    until [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; do
        i=$((i + 1))
        [ $i -gt 50 ] && return 1
        xdotool windowfocus "$1" 2>/dev/null
        sleep 0.1
    done
}

wait_for 1 || fail "no demo window"
main=$(windows)
# No window manager gives the focus here: it is given to the demo, then to its dialog.
focus "$main" || fail "the demo window cannot take the focus"
sleep 0.5
press Return
wait_for 2 || fail "Enter opened no dialog"
focus "$(windows | grep -vx "$main")" || fail "the dialog cannot take the focus"
sleep 0.5
xdotool type --delay 50 "Ann"
press Return
wait_for 1 || fail "the dialog stayed open"
sleep 0.5
press Escape
i=0
while kill -0 $pid 2>/dev/null; do
    i=$((i + 1))
    [ $i -gt 100 ] && fail "Escape did not reach the main window after the dialog"
    sleep 0.1
done
wait $pid
tr -d '\r' <"$log" | grep -q "^demo: hello, Ann$" || fail "the demo did not greet the typed name"
echo "dialog opened, closed with the name typed; the main window had the keyboard back"
