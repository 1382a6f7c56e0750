#!/bin/sh
# Times the text encoder and decoder of qpbench against sharutils uuencode/uudecode and
# coreutils base64 on one file of incompressible bytes (default 100 MB), all in one run, and
# prints each ratio (peer time / qpbench time: above 1 means qpbench is faster).
#
#   bench/uue_vs_peers.sh [QPBENCH] [RUNS] [MEGABYTES]
#
# QPBENCH defaults to $QPBENCH, else build/bench/qpbench beside this script's project. Works in
# /dev/shm when it is there (so the disk's write-back is not what is timed), else in $TMPDIR.
# Each figure is the best of RUNS (default 3) runs.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/qpbench_path.sh"
runs=${2:-3}
mb=${3:-100}
for t in uuencode uudecode base64 bc; do
  command -v "$t" >/dev/null || { echo "needs $t" >&2; exit 2; }
done

base=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/qpuue.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
head -c "$((mb * 1000000))" /dev/urandom > "$work/data.bin"

now() { date +%s.%N; }
# best <command...>: the shortest wall time of $runs runs (standard output to a file).
best() {
  b=""
  i=0
  while [ "$i" -lt "$runs" ]; do
    rm -rf "$work/out"
    t0=$(now)
    "$@" > "$work/stdout"
    t1=$(now)
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc -l)" -eq 1 ]; then b=$t; fi
    i=$((i + 1))
  done
  echo "$b"
}
line() { printf '%-16s qpbench %.3f s, %s %.3f s, ratio %.2f\n' "$1" "$2" "$3" "$4" "$(echo "$4 / $2" | bc -l)"; }

# Every job must give the original bytes before anything is timed.
cd "$work"
"$qp" create "$work/q.uue" data.bin
"$qp" create "$work/q.b64" data.bin
uuencode data.bin data.bin > "$work/u.uue"
uuencode -m data.bin data.bin > "$work/u.b64"
base64 -w 76 data.bin > "$work/b.txt"
"$qp" extract "$work/u.uue" "$work/o1" && cmp -s "$work/o1/data.bin" data.bin
"$qp" extract "$work/u.b64" "$work/o2" && cmp -s "$work/o2/data.bin" data.bin
uudecode -o "$work/p.bin" "$work/q.uue" && cmp -s "$work/p.bin" data.bin
rm -rf "$work/o1" "$work/o2" "$work/p.bin"

line "UU encode" "$(best "$qp" create "$work/q.uue" data.bin)" uuencode "$(best uuencode data.bin data.bin)"
line "UU decode" "$(best "$qp" extract --overwrite "$work/u.uue" "$work/out")" uudecode \
  "$(best uudecode -o "$work/p.bin" "$work/u.uue")"
line "Base64 encode" "$(best "$qp" create "$work/q.b64" data.bin)" "base64" "$(best base64 -w 76 data.bin)"
line "Base64 decode" "$(best "$qp" extract --overwrite "$work/u.b64" "$work/out")" "base64 -d" \
  "$(best base64 -d "$work/b.txt")"
