#!/bin/sh
# Times splitting a 1 GB zip into 100 MB parts and joining the set again, qpbench split/join
# against Info-ZIP "zip -s 100m" and "zip -s 0" on the same archive, in one run. Prints the
# speed ratios (zip time / qpbench time: 1.0 is as fast, above 1 faster).
#
#   bench/split_join_vs_zip.sh [QPBENCH] [RUNS] [DIR]
#
# QPBENCH defaults to $QPBENCH, else build/bench/qpbench beside this script's project. The
# best of RUNS (default 3) timed runs of each, the two tools taking turns. DIR (default a new
# folder in $TMPDIR or /tmp) needs about 4.5 GB; the archive holds 26 stored files of 40 MB
# random bytes, so that no entry covers three parts (zip -s 0 of zip 3.0 joins none that do).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/qpbench_path.sh"
runs=${2:-3}
command -v zip >/dev/null && command -v unzip >/dev/null || { echo "needs zip and unzip" >&2; exit 2; }

work=$(mktemp -d "${3:-${TMPDIR:-/tmp}}/qpsplit.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

mkdir "$work/src"
i=0
while [ "$i" -lt 26 ]; do
  head -c 40000000 /dev/urandom > "$work/src/part$i.bin"
  i=$((i + 1))
done
(cd "$work/src" && zip -q -0 -r "$work/big.zip" .)
rm -rf "$work/src"

now() { date +%s.%N; }
best() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc -l)" -eq 1 ]; then echo "$2"; else echo "$1"; fi; }

qs=""; zs=""; qj=""; zj=""
i=0
while [ "$i" -lt "$runs" ]; do
  rm -rf "$work/q" "$work/z" "$work/qj.zip" "$work/zj.zip"
  mkdir "$work/q" "$work/z"
  t0=$(now)
  "$qp" split "$work/big.zip" 100m "$work/q/set.zip"
  t1=$(now)
  zip -q -s 100m "$work/big.zip" --out "$work/z/set.zip"
  t2=$(now)
  "$qp" join "$work/q/set.z01" "$work/qj.zip"
  t3=$(now)
  zip -q -s 0 "$work/z/set.zip" --out "$work/zj.zip"
  t4=$(now)
  qs=$(best "$qs" "$(echo "$t1 - $t0" | bc -l)")
  zs=$(best "$zs" "$(echo "$t2 - $t1" | bc -l)")
  qj=$(best "$qj" "$(echo "$t3 - $t2" | bc -l)")
  zj=$(best "$zj" "$(echo "$t4 - $t3" | bc -l)")
  i=$((i + 1))
done

# The sets are the same bytes, and the joined archives pass the test.
for p in "$work"/z/*; do cmp -s "$p" "$work/q/$(basename "$p")" || { echo "parts differ: $p" >&2; exit 1; }; done
cmp -s "$work/qj.zip" "$work/big.zip" || { echo "our join is not the original archive" >&2; exit 1; }
unzip -tqq "$work/zj.zip" >/dev/null || { echo "unzip -t fails on zip's join" >&2; exit 1; }

printf 'split: qpbench %.3f s, zip -s 100m %.3f s, speed ratio %.2f\n' "$qs" "$zs" "$(echo "$zs / $qs" | bc -l)"
printf 'join:  qpbench %.3f s, zip -s 0    %.3f s, speed ratio %.2f\n' "$qj" "$zj" "$(echo "$zj / $qj" | bc -l)"
