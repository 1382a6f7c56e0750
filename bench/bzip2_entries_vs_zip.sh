#!/bin/sh
# Many small bzip2 zip entries: `qpbench create --method bzip2` beside `zip -Z bzip2`, both
# timed as whole programs on the same files in one run (CPU seconds, user + system, median of
# RUNS runs taken in turns), with the minor page faults of each (a fresh compressor state per
# entry shows there).
# Usage: bench/bzip2_entries_vs_zip.sh [count] [build folder] [runs]
#   count         default 2000 files of 1 KB, cut from bench/corpus/text.dat (or /usr/include)
#   build folder  default: build (holds bench/qpbench)
#   runs          default: 5
set -eu
here=$(cd "$(dirname "$0")" && pwd)
count=${1:-2000}
build=$(cd "${2:-$here/../build}" && pwd)
runs=${3:-5}
qp="$build/bench/qpbench"
[ -x "$qp" ] || { echo "missing $qp (build first)" >&2; exit 1; }
command -v zip >/dev/null || { echo "zip is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
if [ -f "$here/corpus/text.dat" ]; then
  head -c $((count * 1024)) "$here/corpus/text.dat" >"$work/all"
else
  find /usr/include -type f -name '*.h' -exec cat {} + 2>/dev/null | head -c $((count * 1024)) >"$work/all"
fi
mkdir "$work/files"
(cd "$work/files" && split -b 1024 -a 6 -d ../all f)
cd "$work"

# cpu <command...>: "CPU-seconds minor-faults" of one run.
cpu() {
  /usr/bin/time -f '%U %S %R' -o "$work/t" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  awk '{ print $1 + $2, $3 }' "$work/t"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >q; : >z
i=0
while [ "$i" -lt "$runs" ]; do
  rm -f q.zip z.zip
  cpu "$qp" create q.zip files --method bzip2 >>q
  cpu zip -q -r -Z bzip2 z.zip files >>z
  i=$((i + 1))
done
n=$(ls files | wc -l)
tq=$(cut -d' ' -f1 q | median); tz=$(cut -d' ' -f1 z | median)
fq=$(cut -d' ' -f2 q | median); fz=$(cut -d' ' -f2 z | median)
echo "$n files of 1 KB; archives: ours $(stat -c %s q.zip), zip $(stat -c %s z.zip) bytes"
echo "CPU seconds, median of $runs (ratio = zip time / ours: above 1, ours is faster)"
printf '%-28s %8s %10s\n' "" "seconds" "faults"
printf '%-28s %8s %10s\n' "qpbench create --method bzip2" "$tq" "$fq"
printf '%-28s %8s %10s\n' "zip -Z bzip2" "$tz" "$fz"
echo "ratio: $(echo "scale=2; $tz / $tq" | bc -l)"
