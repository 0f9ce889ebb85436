#!/usr/bin/env bash
# Two builds of the library write the same random pictures (sizes 1x1 to
# 420x400, 2 to 256 colours, noise, bands, runs; transparency, user flags, 89a,
# padded and reversed rows) as GIF files; every file must be the same bytes.
#   tools/gifdiff/compare.sh OLD_LIBRARY NEW_LIBRARY [COUNT] [-m32]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
old=$1 new=$2 count=${3:-3000} arch=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ $arch -O1 -I"$here/../../include" -o "$work/gifdiff" "$here/gifdiff.cpp" -ldl
mkdir "$work/old" "$work/new"
"$work/gifdiff" "$old" "$work/old" "$count"
"$work/gifdiff" "$new" "$work/new" "$count"
if diff -rq "$work/old" "$work/new"; then
  echo "all $count files identical"
else
  exit 1
fi
