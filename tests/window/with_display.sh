#!/bin/sh
# Runs a test that needs an X display, under its own Xvfb when there is none.
if [ -n "${DISPLAY:-}" ]; then exec "$@"; fi
exec xvfb-run -a -s '-screen 0 1280x1024x24' "$@"
