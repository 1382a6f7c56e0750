#!/bin/bash
# Salvage of a zip whose central directory is cut off: qpzipfix against zip -FF on the same
# input (a 200 MB stored file and 2000 small deflated ones), median wall time of $runs runs.
#   bash bench/repair_vs_zip.sh [build folder]
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
runs=${runs:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$here/median.sh"
mkdir "$work/src"
head -c 200M /dev/urandom >"$work/src/big.bin"
for i in $(seq 1 2000); do seq "$i" 1 4000 >"$work/src/f$i.txt"; done
(cd "$work/src" && zip -q -r "$work/full.zip" .)
cut=$(python3 -c "import sys, struct; d = open(sys.argv[1], 'rb').read(); print(struct.unpack('<I', d[d.rfind(b'PK\x05\x06') + 16:][:4])[0])" "$work/full.zip")
head -c "$cut" "$work/full.zip" >"$work/damaged.zip"
prep='rm -f "$work/ours.zip" "$work/zip.zip"'
ours=$(median "$build/bench/qpzipfix" "$work/damaged.zip" "$work/ours.zip")
peer=$(median sh -c "yes | zip -FF '$work/damaged.zip' --out '$work/zip.zip'")
"$build/bench/qpzipfix" "$work/damaged.zip" "$work/ours.zip"
unzip -tq "$work/ours.zip"
unzip -tq "$work/zip.zip"
printf 'qpzipfix %.3f s, zip -FF %.3f s\n' "$ours" "$peer"
