#!/bin/sh
# The benchmark corpus as one zip, qpbench beside 7zz with all its threads, whole programs in
# one run, the median of RUNS runs (default 3): create at the normal level (qpbench
# zip-create --level n against 7zz a -tzip -mx5, with both sizes) and extraction of the
# "zip -6 -r" archive of the corpus (qpbench extract against 7zz x).
#
#   bench/corpus_vs_7zz.sh [QPBENCH] [RUNS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/qpbench_path.sh"
runs=${2:-3}
command -v 7zz >/dev/null && command -v zip >/dev/null || { echo "needs 7zz and zip" >&2; exit 2; }
[ -s "$here/corpus/text.dat" ] || sh "$here/make_corpus.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

. "$here/median.sh"

echo "commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)," \
  "$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
cd "$here"
prep="rm -f $work/q.zip $work/7.zip"
qc=$(median "$qp" zip-create "$work/q.zip" corpus --level n)
sc=$(median 7zz a -tzip -mx5 -bd "$work/7.zip" corpus)
"$qp" zip-create "$work/q.zip" corpus --level n >/dev/null
7zz a -tzip -mx5 -bd "$work/7.zip" corpus >/dev/null
qs=$(stat -c %s "$work/q.zip")
ss=$(stat -c %s "$work/7.zip")
printf 'create:  qpbench %.3f s, 7zz %.3f s, ratio %.2f; sizes %s / %s bytes, ratio %.4f\n' "$qc" "$sc" \
  "$(echo "$qc / $sc" | bc -l)" "$qs" "$ss" "$(echo "$qs / $ss" | bc -l)"
zip -q -6 -r "$work/z.zip" corpus
prep="rm -rf $work/out"
qx=$(median "$qp" extract "$work/z.zip" "$work/out")
sx=$(median 7zz x -bd -y "-o$work/out" "$work/z.zip")
printf 'extract: qpbench %.3f s, 7zz %.3f s, ratio %.2f\n' "$qx" "$sx" "$(echo "$qx / $sx" | bc -l)"
