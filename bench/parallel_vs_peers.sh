#!/bin/sh
# The writers that code on all processors against their parallel peers, on a tree corpus of
# this machine (a copy of /usr/include/c++, /usr/share/doc without its links, and three large
# libraries, about 240 MB in 6,700 files). Ours and the peer take turns within one run; each
# line gives the median wall times and their ratio (ours / peer), and the sizes:
#   zip, bzip2 entries   qpbench create --method bzip2   vs 7zz a -tzip -mm=BZip2
#   zip, PPMd entries    qpbench create --method ppmd    vs 7zz a -tzip -mm=PPMd
#                        and vs the same at our model    7zz ... -mo=16 -mmem=64m
#   tar.gz               qpbench create x.tar.gz         vs tar -I pigz -cf
#   tar.bz2              qpbench create x.tar.bz2        vs tar -I lbzip2 -cf
# Every archive of ours is checked by the peers (unzip -t and 7zz t, gzip -t, bzip2 -t) and
# the tar archives are extracted by GNU tar and compared with the corpus.
#
#   bench/parallel_vs_peers.sh [QPBENCH] [RUNS] [CORPUS]
#
# RUNS defaults to 5; CORPUS to a fresh copy built in the scratch folder. QP_ONLY=<text> runs
# only the jobs whose label contains the text (e.g. QP_ONLY=bz for the two bzip2 jobs). The machine may be
# busy: the turns put ours and the peer under the same load, and the load average is printed.
# How busy each thread was during one of these jobs: bench/thread_timeline.py -- COMMAND.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/qpbench_path.sh"
runs=${2:-5}
for t in 7zz tar pigz lbzip2 gzip bzip2 unzip; do
  command -v $t >/dev/null || { echo "needs $t" >&2; exit 2; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/qppar.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

if [ $# -ge 3 ]; then
  corpus=$(cd "$3" && pwd)
else
  corpus="$work/corpus"
  mkdir -p "$corpus/bin"
  cp -a /usr/include/c++ "$corpus/cxx"
  cp -a /usr/share/doc "$corpus/doc"
  find "$corpus" -type l -delete
  for f in libclang-15.so.15.0.6 libicudata.so.72.1 libz3.so.4; do
    [ -f "/usr/lib/x86_64-linux-gnu/$f" ] && cp "/usr/lib/x86_64-linux-gnu/$f" "$corpus/bin/"
  done
fi
base=$(dirname "$corpus")
name=$(basename "$corpus")

echo "commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)," \
  "$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "corpus: $(du -sm "$corpus" | cut -f1) MB in $(find "$corpus" -type f | wc -l) files; median of $runs, turns alternate"

now() { date +%s.%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# job <label> <our archive> <peer archive> <our command> -- <peer command>: alternating runs.
job() {
  label=$1
  qa=$2
  pa=$3
  shift 3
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
  : >"$work/q.t"
  : >"$work/p.t"
  i=0
  while [ "$i" -lt "$runs" ]; do
    rm -f "$qa" "$pa"
    t0=$(now)
    (cd "$base" && sh -c "$ours") >/dev/null 2>&1 || { echo "failed: $ours" >&2; exit 1; }
    t1=$(now)
    echo "$t1 - $t0" | bc -l >>"$work/q.t"
    t0=$(now)
    (cd "$base" && sh -c "$peer") >/dev/null 2>&1 || { echo "failed: $peer" >&2; exit 1; }
    t1=$(now)
    echo "$t1 - $t0" | bc -l >>"$work/p.t"
    i=$((i + 1))
  done
  q=$(median <"$work/q.t")
  p=$(median <"$work/p.t")
  printf '%-18s ours %7.3f s, peer %7.3f s, ratio %.2f; sizes %s / %s bytes\n' "$label" "$q" "$p" \
    "$(echo "$q / $p" | bc -l)" "$(stat -c %s "$qa")" "$(stat -c %s "$pa")"
}

# same_tree <archive> <tar option>: GNU tar extracts it to the corpus as it is.
same_tree() {
  rm -rf "$work/out"
  mkdir "$work/out"
  tar -x "$2" -f "$1" -C "$work/out"
  diff -r "$work/out/$name" "$corpus" >/dev/null || { echo "$1: extracted tree differs" >&2; exit 1; }
}

only=${QP_ONLY:-}
want() { [ -z "$only" ] || case "$1" in *"$only"*) true ;; *) false ;; esac; }

want "zip bzip2" && {
job "zip bzip2" "$work/q.zip" "$work/p.zip" \
  "$qp" create "$work/q.zip" "$name" --method bzip2 -- 7zz a -tzip -mm=BZip2 -bd "$work/p.zip" "$name"
unzip -tq "$work/q.zip" >/dev/null && 7zz t "$work/q.zip" >/dev/null || { echo "zip bzip2: peers refuse ours" >&2; exit 1; }
}
want "zip PPMd" && {
job "zip PPMd" "$work/q.zip" "$work/p.zip" \
  "$qp" create "$work/q.zip" "$name" --method ppmd -- 7zz a -tzip -mm=PPMd -bd "$work/p.zip" "$name"
7zz t "$work/q.zip" >/dev/null || { echo "zip PPMd: 7zz refuses ours" >&2; exit 1; }
}
# Our writer's PPMd model is fixed at order 16 in 64 MB; the peer's default is order 8 in
# 16 MB, a smaller and faster model. The same job with the peer at our model:
want "zip PPMd o16" && {
job "zip PPMd o16" "$work/q.zip" "$work/p.zip" \
  "$qp" create "$work/q.zip" "$name" --method ppmd -- 7zz a -tzip -mm=PPMd -mo=16 -mmem=64m -bd "$work/p.zip" "$name"
}
want "tar.gz" && {
job "tar.gz" "$work/q.tar.gz" "$work/p.tar.gz" \
  "$qp" create "$work/q.tar.gz" "$name" -- tar -I pigz -cf "$work/p.tar.gz" "$name"
gzip -t "$work/q.tar.gz"
same_tree "$work/q.tar.gz" -z
}
want "tar.bz2" && {
job "tar.bz2" "$work/q.tar.bz2" "$work/p.tar.bz2" \
  "$qp" create "$work/q.tar.bz2" "$name" -- tar -I lbzip2 -cf "$work/p.tar.bz2" "$name"
bzip2 -t "$work/q.tar.bz2"
same_tree "$work/q.tar.bz2" -j
}
echo "load at the end $(cut -d' ' -f1-3 /proc/loadavg); all archives of ours passed the peers' tests"
