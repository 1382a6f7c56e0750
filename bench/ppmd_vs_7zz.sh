#!/bin/sh
# PPMd for zip entries (method 98), ours beside 7zz on the same file in one run.
# 7zz is timed as a whole program (zip entry of order 16 and 64 MB, one thread, the
# parameters our writer uses); ours through bench_bzip2_ppmd on the same bytes. Times are
# CPU seconds (user + system) so that a busy machine does not skew the ratio; without
# /usr/bin/time the wall time of 7zz is taken.
# Usage: bench/ppmd_vs_7zz.sh [file] [build folder]
#   file          default: bench/corpus/text.dat cut to 16 MB (bench/make_corpus.sh)
#   build folder  default: build (holds bench/bench_bzip2_ppmd)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${2:-"$here/../build"}
bench="$build/bench/bench_bzip2_ppmd"
[ -x "$bench" ] || { echo "missing $bench (build the benchmarks first)" >&2; exit 1; }
[ -x /usr/bin/7zz ] || { echo "7zz is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
if [ $# -ge 1 ] && [ -n "$1" ]; then
  input=$1
else
  [ -f "$here/corpus/text.dat" ] || { echo "no corpus: run bench/make_corpus.sh or give a file" >&2; exit 1; }
  head -c $((16 * 1024 * 1024)) "$here/corpus/text.dat" >"$work/input"
  input="$work/input"
fi
size=$(stat -c %s "$input")

now() { date +%s.%N; }
# cpu <command...>: CPU seconds of one run (wall seconds without /usr/bin/time).
cpu() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f '%U %S' -o "$work/t" "$@" >/dev/null 2>&1
    awk '{ print $1 + $2 }' "$work/t"
  else
    s=$(now); "$@" >/dev/null 2>&1; e=$(now); echo "$e - $s" | bc -l
  fi
}
best() { # best of three
  b=""
  for _ in 1 2 3; do
    rm -f "$work/7.zip.tmp"
    t=$(cpu "$@")
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc -l)" = 1 ]; then b=$t; fi
  done
  echo "$b"
}

# A fresh archive each time: 7zz a on an existing archive would update it.
enc7=$(best /usr/bin/7zz a -tzip -mmt=1 -mm=PPMd:o=16:mem=64m -y "$work/7.zip.tmp" -- "$input")
rm -f "$work/7.zip.tmp"
/usr/bin/7zz a -tzip -mmt=1 -mm=PPMd:o=16:mem=64m "$work/7.zip" -- "$input" >/dev/null
dec7=$(best /usr/bin/7zz t -mmt=1 "$work/7.zip")

# Ours: Google Benchmark's CPU time per iteration (ms), in process.
ours=$(QP_BENCH_FILE="$input" "$bench" --benchmark_filter='PPMd' --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null | grep '_min\|_mean' | grep mean)
encO=$(echo "$ours" | grep Encode | cut -d, -f4)
decO=$(echo "$ours" | grep Decode | cut -d, -f4)

mbps() { echo "scale=2; $size / 1048576 / $1" | bc -l; }
echo "input: $input ($size bytes)"
printf '%-18s %10s %10s\n' "" "encode" "decode"
printf '%-18s %9ss %9ss   (%s / %s MB/s)\n' "7zz (program)" "$enc7" "$dec7" "$(mbps "$enc7")" "$(mbps "$dec7")"
encS=$(echo "scale=4; $encO / 1000" | bc -l); decS=$(echo "scale=4; $decO / 1000" | bc -l)
printf '%-18s %9ss %9ss   (%s / %s MB/s)\n' "ours (in process)" "$encS" "$decS" "$(mbps "$encS")" "$(mbps "$decS")"
echo "ratio ours/7zz time: encode $(echo "scale=2; $encS / $enc7" | bc -l), decode $(echo "scale=2; $decS / $dec7" | bc -l)"
