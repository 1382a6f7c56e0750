#!/bin/sh
# Times 7z extraction through the 7-Zip driver (qpbench extract: TArchiveFile, libqp7z.so,
# 7zz) against plain 7zz on a 7z archive of the benchmark corpus made by "7zz a" (LZMA2,
# solid), in one run, and prints the ratios (qpbench time / 7zz time) of wall time and of
# processor time (steadier on a shared machine). The goal is 1.1 at most.
#
#   bench/sevenzip_vs_7zz.sh [QPBENCH] [RUNS]
#
# QPBENCH defaults to $QPBENCH, else build/bench/qpbench beside this script's project. The
# best of RUNS (default 5) timed runs counts.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/qpbench_path.sh"
runs=${2:-5}
[ -x /usr/bin/7zz ] || { echo "needs 7zz (package 7zip)" >&2; exit 2; }

[ -s "$here/corpus/text.dat" ] || sh "$here/make_corpus.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
(cd "$here" && /usr/bin/7zz a -bso0 -bsp0 -mx5 "$work/corpus.7z" corpus)
echo "archive: $(stat -c %s "$work/corpus.7z") bytes"

# Both must give the same tree before anything is timed.
"$qp" extract "$work/corpus.7z" "$work/q"
/usr/bin/7zz x -bso0 -bsp0 -y "-o$work/z" "$work/corpus.7z"
diff -r "$work/q" "$work/z" >/dev/null || { echo "qpbench and 7zz trees differ" >&2; exit 1; }
rm -rf "$work/q" "$work/z"

. "$here/timing.sh"

q=$(best "$qp" extract "$work/corpus.7z" "$work/out")
z=$(best /usr/bin/7zz x -bso0 -bsp0 -y "-o$work/out" "$work/corpus.7z")
printf 'extract, wall:      qpbench %.3f s, 7zz %.3f s, ratio %.3f\n' "$q" "$z" "$(echo "$q / $z" | bc -l)"
q=$(cpu_best "$qp" extract "$work/corpus.7z" "$work/out")
z=$(cpu_best /usr/bin/7zz x -bso0 -bsp0 -y "-o$work/out" "$work/corpus.7z")
printf 'extract, processor: qpbench %.3f s, 7zz %.3f s, ratio %.3f\n' "$q" "$z" "$(echo "$q / $z" | bc -l)"
