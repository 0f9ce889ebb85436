#!/bin/sh
# Screenshot check: what the X screen shows inside the client area equals the
# frame the program presented. Usage: screenshot.sh WORKDIR PROGRAM [LAUNCHER...]
# (the launcher, e.g. wine, goes before the program). Needs DISPLAY, xwd, convert.
set -u
work=$1 prog=$2
shift 2
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s '-screen 0 1280x1024x24' "$0" "$work" "$prog" "$@"
fi
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
"$@" "$prog" &
pid=$!
i=0
while [ ! -f place.txt ]; do
    i=$((i + 1))
    if ! kill -0 $pid 2>/dev/null; then
        wait $pid
        echo "no window was presented: the program ended with status $?"; exit 1
    fi
    if [ $i -gt 300 ]; then
        echo "no window was presented within 30 s"; kill $pid 2>/dev/null; exit 1
    fi
    sleep 0.1
done
read x y < place.txt
xwd -root -silent -display "$DISPLAY" > screen.xwd
touch taken
wait $pid
rc=$?
convert screen.xwd -crop "640x400+$x+$y" +repage screen.png
convert screen.png -depth 8 got.ppm
diff=$(compare -metric AE got.ppm expected.ppm diff.png 2>&1)
echo "client at $x,$y; pixels differing from the presented frame: $diff"
[ $rc -eq 0 ] && [ "$diff" = "0" ]
