#!/bin/sh
# Times making a zip of the benchmark corpus with qpbench zip-create at the normal level
# against Info-ZIP "zip -6 -r -q" on the same tree, in one run, and compares the archive
# sizes. Prints the time ratio (qpbench / zip) and the size ratio.
#
#   bench/create_vs_zip.sh [QPBENCH] [RUNS]
#
# QPBENCH defaults to $QPBENCH, else build/bench/qpbench beside this script's project.
# The best of RUNS (default 3) timed runs of each, the two tools taking turns.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/qpbench_path.sh"
runs=${2:-3}
command -v zip >/dev/null && command -v unzip >/dev/null || { echo "needs zip and unzip" >&2; exit 2; }

[ -s "$here/corpus/text.dat" ] || sh "$here/make_corpus.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

now() { date +%s.%N; }

qbest=""
zbest=""
i=0
while [ "$i" -lt "$runs" ]; do
  rm -f "$work/q.zip" "$work/z.zip"
  t0=$(now)
  (cd "$here" && "$qp" zip-create "$work/q.zip" corpus --level n)
  t1=$(now)
  (cd "$here" && zip -6 -r -q "$work/z.zip" corpus)
  t2=$(now)
  q=$(echo "$t1 - $t0" | bc -l)
  z=$(echo "$t2 - $t1" | bc -l)
  if [ -z "$qbest" ] || [ "$(echo "$q < $qbest" | bc -l)" -eq 1 ]; then qbest=$q; fi
  if [ -z "$zbest" ] || [ "$(echo "$z < $zbest" | bc -l)" -eq 1 ]; then zbest=$z; fi
  i=$((i + 1))
done

# Both archives must hold the same data.
unzip -tqq "$work/q.zip" >/dev/null || { echo "unzip -t fails on the qpbench archive" >&2; exit 1; }
mkdir "$work/qx" "$work/zx"
unzip -qq "$work/q.zip" -d "$work/qx"
unzip -qq "$work/z.zip" -d "$work/zx"
diff -r "$work/qx" "$work/zx" >/dev/null || { echo "the archives hold different trees" >&2; exit 1; }

qs=$(stat -c %s "$work/q.zip")
zs=$(stat -c %s "$work/z.zip")
printf 'create: qpbench %.3f s, zip -6 %.3f s, ratio %.2f\n' "$qbest" "$zbest" "$(echo "$qbest / $zbest" | bc -l)"
printf 'size:   qpbench %s bytes, zip -6 %s bytes, ratio %.4f\n' "$qs" "$zs" "$(echo "$qs / $zs" | bc -l)"
