#!/bin/sh
# Cabinets of the benchmark corpus, all in one run:
#  - MSZIP and LZX cabinets made by qpbench create (--method mszip / lzx): their sizes, how
#    much smaller the LZX one is, and the LZX encoding speed (corpus bytes / time);
#  - extraction of the MSZIP cabinet by qpbench against cabextract (same trees checked first),
#    as the ratio qpbench time / cabextract time.
#
#   bench/cab_vs_cabextract.sh [QPBENCH] [RUNS]
#
# QPBENCH defaults to $QPBENCH, else build/bench/qpbench beside this script's project. Times
# are the best of RUNS (default 5) wall-clock runs; output folders are removed outside the
# timing.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/qpbench_path.sh"
runs=${2:-5}
command -v cabextract >/dev/null || { echo "needs cabextract" >&2; exit 2; }

[ -s "$here/corpus/text.dat" ] || sh "$here/make_corpus.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
. "$here/timing.sh"
corpus_bytes=$(cat "$here"/corpus/*.dat | wc -c)

# The cabinets (made once each, timed once: the encoders' speed is measured on 300 MB).
t0=$(now)
(cd "$here" && "$qp" create "$work/mszip.cab" corpus --method mszip)
t1=$(now)
(cd "$here" && "$qp" create "$work/lzx.cab" corpus --method lzx)
t2=$(now)
mszip=$(stat -c %s "$work/mszip.cab")
lzx=$(stat -c %s "$work/lzx.cab")

# Both extractors must give the same tree before anything is timed.
"$qp" extract "$work/mszip.cab" "$work/q"
cabextract -q -d "$work/c" "$work/mszip.cab"
diff -r "$work/q" "$work/c" >/dev/null || { echo "qpbench and cabextract trees differ" >&2; exit 1; }
"$qp" extract "$work/lzx.cab" "$work/l"
diff -r "$work/q" "$work/l" >/dev/null || { echo "the LZX cabinet does not give the corpus back" >&2; exit 1; }
rm -rf "$work/q" "$work/c" "$work/l"

qx=$(best "$qp" extract "$work/mszip.cab" "$work/out")
cx=$(best cabextract -q -d "$work/out" "$work/mszip.cab")

printf 'corpus: %d bytes\n' "$corpus_bytes"
printf 'MSZIP cabinet: %d bytes, made in %.1f s (%.1f MB/s)\n' "$mszip" "$(echo "$t1 - $t0" | bc -l)" \
  "$(echo "$corpus_bytes / ($t1 - $t0) / 1000000" | bc -l)"
printf 'LZX cabinet:   %d bytes, %.1f%% smaller, made in %.1f s (%.1f MB/s)\n' "$lzx" \
  "$(echo "100 * (1 - $lzx / $mszip)" | bc -l)" "$(echo "$t2 - $t1" | bc -l)" \
  "$(echo "$corpus_bytes / ($t2 - $t1) / 1000000" | bc -l)"
printf 'MSZIP extract: qpbench %.3f s, cabextract %.3f s, ratio %.2f\n' "$qx" "$cx" "$(echo "$qx / $cx" | bc -l)"
