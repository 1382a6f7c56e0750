#!/bin/sh
# LHA jobs of qpbench against lhasa on the benchmark corpus as one -lh5- archive made by
# qpbench: creation (speed and size; lhasa cannot write), testing (qpbench test / lhasa t)
# and extraction (qpbench extract / lhasa x), all in one run. Times are the CPU time (user +
# system) of the best of RUNS runs, so that other work on the machine counts little; the
# ratio is qpbench time / lhasa time.
#
#   bench/lha_vs_lhasa.sh [QPBENCH] [RUNS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/qpbench_path.sh"
runs=${2:-3}
command -v lhasa >/dev/null || { echo "needs lhasa" >&2; exit 2; }
[ -s "$here/corpus/text.dat" ] || sh "$here/make_corpus.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# cpu <command...>: user + system seconds of the command and its children.
cpu() {
  python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)
r = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.3f" % (r.ru_utime + r.ru_stime))' "$@"
}

# best <command...>: the least CPU time of $runs runs; the output folder is removed between
# runs and outside the timing.
best() {
  b=""
  i=0
  while [ "$i" -lt "$runs" ]; do
    rm -rf "$work/out"
    mkdir -p "$work/out"
    t=$(cpu "$@")
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc -l)" -eq 1 ]; then b=$t; fi
    i=$((i + 1))
  done
  rm -rf "$work/out"
  echo "$b"
}

cd "$here"
size=$(cat corpus/*.dat | wc -c)
tc=$(cpu "$qp" create "$work/corpus.lzh" corpus --method lh5)
printf 'create -lh5-: %.3f s, %.1f MB/s, archive %s of %s bytes\n' "$tc" "$(echo "$size / 1000000 / $tc" | bc -l)" \
  "$(stat -c %s "$work/corpus.lzh")" "$size"

# Both extractors must give the same tree before anything is timed.
mkdir -p "$work/q" "$work/l"
"$qp" extract "$work/corpus.lzh" "$work/q"
lhasa xqfw="$work/l" "$work/corpus.lzh"
diff -r "$work/q" "$work/l" >/dev/null || { echo "qpbench and lhasa trees differ" >&2; exit 1; }
rm -rf "$work/q" "$work/l"

qt=$(best "$qp" test "$work/corpus.lzh")
lt=$(best lhasa tq "$work/corpus.lzh")
qx=$(best "$qp" extract "$work/corpus.lzh" "$work/out")
lx=$(best lhasa xqfw="$work/out" "$work/corpus.lzh")
printf 'test:    qpbench %.3f s, lhasa %.3f s, ratio %.2f\n' "$qt" "$lt" "$(echo "$qt / $lt" | bc -l)"
printf 'extract: qpbench %.3f s, lhasa %.3f s, ratio %.2f\n' "$qx" "$lx" "$(echo "$qx / $lx" | bc -l)"
