#!/bin/sh
# Times qpbench against GNU tar, gzip and compress on the benchmark corpus, in one run, and
# prints each ratio (qpbench time / peer time):
#   create x.tar        qpbench create       vs tar -cf
#   extract x.tar       qpbench extract      vs tar -xf
#   create x.tar.gz     qpbench create       vs tar -czf (gzip -6), and the size ratio
#   extract x.tar.gz    qpbench extract      vs tar -xzf
#   decode x.Z          qpbench extract      vs compress -dc (uncompress), corpus text file
#
#   bench/tar_vs_gnutar.sh [QPBENCH] [RUNS]
#
# QPBENCH defaults to $QPBENCH, else build/bench/qpbench beside this script's project. The
# best of RUNS (default 5) wall times of each, the two tools taking turns; output folders are
# removed (and the file system synced) outside the timing.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/qpbench_path.sh"
runs=${2:-5}
for t in tar gzip compress; do command -v $t >/dev/null || { echo "needs $t" >&2; exit 2; }; done

[ -s "$here/corpus/text.dat" ] || sh "$here/make_corpus.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/qptar.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

now() { date +%s.%N; }

# time_of <command...>: wall seconds of one run.
time_of() {
  t0=$(now)
  "$@" >/dev/null
  t1=$(now)
  echo "$t1 - $t0" | bc -l
}

# pair <prepare ours> <prepare peer> <ours...> -- <peer...>: best of $runs for each, taking
# turns.
qbest=""
pbest=""
pair() {
  prepq=$1
  prepp=$2
  shift 2
  ours=""
  peer=""
  for a in "$@"; do
    if [ "$a" = "--" ]; then
      ours="$peer"
      peer=""
    else
      peer="$peer $a"
    fi
  done
  qbest=""
  pbest=""
  i=0
  while [ "$i" -lt "$runs" ]; do
    $prepq
    q=$(time_of sh -c "$ours")
    $prepp
    p=$(time_of sh -c "$peer")
    if [ -z "$qbest" ] || [ "$(echo "$q < $qbest" | bc -l)" -eq 1 ]; then qbest=$q; fi
    if [ -z "$pbest" ] || [ "$(echo "$p < $pbest" | bc -l)" -eq 1 ]; then pbest=$p; fi
    i=$((i + 1))
  done
}

report() {
  printf '%-16s qpbench %.3f s, %s %.3f s, ratio %.2f\n' "$1" "$qbest" "$2" "$pbest" "$(echo "$qbest / $pbest" | bc -l)"
}

clean_ours() { rm -f "$work/q.tar" "$work/q.tar.gz"; sync; }
clean_peer() { rm -f "$work/g.tar" "$work/g.tar.gz"; sync; }
clean_out() { rm -rf "$work/out"; mkdir "$work/out"; sync; }

cd "$here"
pair clean_ours clean_peer "$qp" create "$work/q.tar" corpus -- tar -cf "$work/g.tar" corpus
report "create tar" "tar -cf"
cmp -s "$work/q.tar" "$work/g.tar" || tar -df "$work/q.tar" >/dev/null || { echo "the tar archives differ" >&2; exit 1; }
tar -cf "$work/ref.tar" corpus

pair clean_out clean_out "$qp" extract "$work/ref.tar" "$work/out" -- tar -xf "$work/ref.tar" -C "$work/out"
report "extract tar" "tar -xf"
diff -r "$work/out/corpus" corpus >/dev/null || { echo "extracted tree differs" >&2; exit 1; }

pair clean_ours clean_peer "$qp" create "$work/q.tar.gz" corpus -- tar -czf "$work/g.tar.gz" corpus
report "create tar.gz" "tar -czf"
qs=$(stat -c %s "$work/q.tar.gz")
gs=$(stat -c %s "$work/g.tar.gz")
printf '%-16s qpbench %s bytes, tar -czf %s bytes, ratio %.4f\n' "tar.gz size" "$qs" "$gs" "$(echo "$qs / $gs" | bc -l)"
gzip -t "$work/q.tar.gz"

tar -czf "$work/ref.tar.gz" corpus
pair clean_out clean_out "$qp" extract "$work/ref.tar.gz" "$work/out" -- tar -xzf "$work/ref.tar.gz" -C "$work/out"
report "extract tar.gz" "tar -xzf"
diff -r "$work/out/corpus" corpus >/dev/null || { echo "extracted tree differs" >&2; exit 1; }

compress -c corpus/text.dat >"$work/text.dat.Z"
pair clean_out clean_out "$qp" extract "$work/text.dat.Z" "$work/out" -- compress -dc "$work/text.dat.Z" ">" "$work/out/text.dat"
report "decode .Z" "compress -dc"
cmp "$work/out/text.dat" corpus/text.dat
