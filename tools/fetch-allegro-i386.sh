#!/usr/bin/env bash
# Allegro 4's i386 packages cannot be installed beside the amd64 ones, so the
# i386 benchmarks take them unpacked into a build folder instead.
#   tools/fetch-allegro-i386.sh [folder]   (default build/allegro-i386)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dest=${1:-$root/build/allegro-i386}
pc=$dest/usr/lib/i386-linux-gnu/pkgconfig/allegro.pc
if [ -f "$pc" ]; then
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download liballegro4-dev:i386 liballegro4.4:i386 >/dev/null 2>&1)
mkdir -p "$dest"
for deb in "$work"/*.deb; do
  dpkg -x "$deb" "$dest"
done
# The package's prefix is /usr; point it at the unpacked copy.
sed -i "s|^prefix=.*|prefix=$dest/usr|" "$pc"
echo "allegro i386 unpacked in $dest"
