#!/bin/sh
# Times qpbench extraction of ARJ and ARC archives against the peers in one run: an ARJ -m1
# archive of the corpus text against "arj x", and an ARC squashed archive of it against
# nomarch. Prints each ratio (peer time / qpbench time: above 1 means qpbench is faster).
#
#   bench/dos_vs_peers.sh [QPBENCH] [RUNS] [MEGABYTES]
#
# QPBENCH defaults to $QPBENCH, else build/bench/qpbench beside this script's project. The
# input is the first MEGABYTES (default 30) of bench/corpus/text.dat (made when missing).
# Works in /dev/shm when it is there. Each figure is the best of RUNS (default 3) runs.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/qpbench_path.sh"
runs=${2:-3}
mb=${3:-30}
for t in arj arc nomarch bc; do
  command -v "$t" >/dev/null || { echo "needs $t" >&2; exit 2; }
done
[ -s "$here/corpus/text.dat" ] || sh "$here/make_corpus.sh"

base=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/qpdos.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
head -c "$((mb * 1000000))" "$here/corpus/text.dat" > "$work/text.dat"
(cd "$work" && arj a -y -m1 corpus.arj text.dat >/dev/null && arc aq corpus.arc text.dat >/dev/null)

now() { date +%s.%N; }
# best DIR <command...>: the shortest wall time of $runs runs, run inside DIR made anew.
best() {
  d=$1
  shift
  b=""
  i=0
  while [ "$i" -lt "$runs" ]; do
    rm -rf "$d" && mkdir -p "$d"
    t0=$(now)
    (cd "$d" && "$@" >/dev/null 2>&1)
    t1=$(now)
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc -l)" -eq 1 ]; then b=$t; fi
    i=$((i + 1))
  done
  echo "$b"
}
line() { printf '%-22s qpbench %.3f s, %s %.3f s, ratio %.2f\n' "$1" "$2" "$3" "$4" "$(echo "$4 / $2" | bc -l)"; }

# Both must give the original bytes before anything is timed.
"$qp" extract "$work/corpus.arj" "$work/q1" && cmp -s "$work/q1/text.dat" "$work/text.dat"
"$qp" extract "$work/corpus.arc" "$work/q2" && cmp -s "$work/q2/text.dat" "$work/text.dat"
rm -rf "$work/q1" "$work/q2"

line "ARJ -m1 extract" "$(best "$work/o" "$qp" extract "$work/corpus.arj" .)" "arj x" \
  "$(best "$work/o" arj x -y "$work/corpus.arj")"
line "ARC squashed extract" "$(best "$work/o" "$qp" extract "$work/corpus.arc" .)" nomarch \
  "$(best "$work/o" nomarch "$work/corpus.arc")"
