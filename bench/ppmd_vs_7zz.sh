#!/bin/sh
# PPMd zip entries (method 98: order 16, 64 MB, restart) made and read by qpbench and by 7zz,
# both timed as whole programs on the same file in one run: `qpbench create --method ppmd`
# beside `7zz a -tzip -mm=PPMd:o=16:mem=64m -mmt=1` and beside 7zz's default (order 8, 16 MB),
# and `qpbench test` beside `7zz t`, each side on its own archive and on the other's. Times are CPU seconds (user + system, so that a
# busy machine skews the ratio less), the median of RUNS runs taken in turns.
# Each ratio is given twice: from the two medians, and as the median of the ratios of the runs
# taken side by side (steadier when the load of the machine drifts during the runs).
# Usage: bench/ppmd_vs_7zz.sh [file] [build folder] [runs]
#   file          default: bench/corpus/text.dat cut to 16 MB (bench/make_corpus.sh)
#   build folder  default: build (holds bench/qpbench)
#   runs          default: 5
# QP_BENCH_CPU=N runs every program on processor N alone (taskset), both sides alike.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${2:-$here/../build}" && pwd)
runs=${3:-5}
qp="$build/bench/qpbench"
[ -x "$qp" ] || { echo "missing $qp (build first)" >&2; exit 1; }
[ -x /usr/bin/7zz ] || { echo "7zz is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
if [ $# -ge 1 ] && [ -n "$1" ]; then
  cp -- "$1" "$work/input"
else
  [ -f "$here/corpus/text.dat" ] || { echo "no corpus: run bench/make_corpus.sh or give a file" >&2; exit 1; }
  head -c $((16 * 1024 * 1024)) "$here/corpus/text.dat" >"$work/input"
fi
size=$(stat -c %s "$work/input")
cd "$work"

pin=""
if [ -n "${QP_BENCH_CPU:-}" ]; then
  command -v taskset >/dev/null || { echo "taskset is not installed" >&2; exit 1; }
  pin="taskset -c $QP_BENCH_CPU"
fi

# cpu <command...>: CPU seconds of one run.
cpu() {
  /usr/bin/time -f '%U %S' -o "$work/t" $pin "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  awk '{ print $1 + $2 }' "$work/t"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >enc.q; : >enc.7; : >enc.7d; : >dec.q; : >dec.7; : >dec.q7; : >dec.7q
i=0
while [ "$i" -lt "$runs" ]; do
  # A fresh archive each time: both would update an existing one.
  rm -f q.zip 7.zip 7d.zip
  cpu "$qp" create q.zip input --method ppmd >>enc.q
  cpu /usr/bin/7zz a -tzip -mm=PPMd:o=16:mem=64m -mmt=1 7.zip input >>enc.7
  cpu /usr/bin/7zz a -tzip -mm=PPMd 7d.zip input >>enc.7d
  cpu "$qp" test q.zip >>dec.q
  cpu /usr/bin/7zz t q.zip >>dec.7q
  cpu "$qp" test 7.zip >>dec.q7
  cpu /usr/bin/7zz t 7.zip >>dec.7
  i=$((i + 1))
done
mbps() { echo "scale=1; $size / 1048576 / $1" | bc -l; }
ratio() { echo "scale=3; $1 / $2" | bc -l; }
# pairs <7zz times> <our times>: median of the ratios of the runs taken side by side.
pairs() { paste "$1" "$2" | awk '$2 > 0 { print $1 / $2 }' | median | awk '{ printf "%.3f", $1 }'; }
eq=$(median <enc.q); e7=$(median <enc.7); e7d=$(median <enc.7d); dq=$(median <dec.q); d7=$(median <dec.7)
dq7=$(median <dec.q7); d7q=$(median <dec.7q)
echo "input: $size bytes; archives: ours $(stat -c %s q.zip), 7zz $(stat -c %s 7.zip) bytes"
echo "CPU seconds, median of $runs (ratio = 7zz time / ours: above 1, ours is faster)"
printf '%-34s %8s %8s %7s %7s\n' "" "qpbench" "7zz" "ratio" "paired"
printf '%-34s %8s %8s %7s %7s\n' "encode (create / a)" "$eq" "$e7" "$(ratio "$e7" "$eq")" "$(pairs enc.7 enc.q)"
printf '%-34s %8s %8s %7s %7s\n' "encode, 7zz's own smaller model" "$eq" "$e7d" "$(ratio "$e7d" "$eq")" "$(pairs enc.7d enc.q)"
printf '%-34s %8s %8s %7s %7s\n' "decode our archive (test / t)" "$dq" "$d7q" "$(ratio "$d7q" "$dq")" "$(pairs dec.7q dec.q)"
printf '%-34s %8s %8s %7s %7s\n' "decode 7zz's archive (test / t)" "$dq7" "$d7" "$(ratio "$d7" "$dq7")" "$(pairs dec.7 dec.q7)"
echo "decode speed on our archive: ours $(mbps "$dq") MB/s, 7zz $(mbps "$d7q") MB/s"
