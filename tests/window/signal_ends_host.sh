#!/bin/sh
# SIGINT ends a host waiting with a window open, as it ends any program,
# within two seconds. Usage: signal_ends_host.sh PROGRAM LIBRARY
set -u
out=$(mktemp)
# Started as a terminal starts a program: a background job of a script would
# otherwise inherit SIGINT ignored.
env --default-signal=INT "$1" "$2" wait > "$out" &
pid=$!
i=0
until grep -q ready "$out"; do
    i=$((i + 1))
    if [ $i -gt 100 ] || ! kill -0 $pid 2>/dev/null; then echo "the host opened no window"; kill $pid 2>/dev/null; exit 1; fi
    sleep 0.1
done
sleep 0.3   # settled in its wait
kill -INT $pid
i=0
while kill -0 $pid 2>/dev/null; do
    i=$((i + 1))
    if [ $i -gt 20 ]; then echo "still running two seconds after SIGINT"; kill -KILL $pid; exit 1; fi
    sleep 0.1
done
wait $pid
rc=$?
rm -f "$out"
echo "ended after SIGINT with status $rc, within $((i * 100)) ms"
[ $rc -eq 130 ]
