#!/bin/sh
# Times the checksum tool's digest loop (qpdigest) against coreutils on one large file, in
# the same run, and prints each ratio (coreutils time / qpdigest time: 1.0 is as fast,
# above 1 faster). The file is read once before timing so both read from the page cache.
#
#   bench/checksum_vs_coreutils.sh [QPDIGEST] [SIZE_MB] [RUNS]
#
# Defaults: build/bench/qpdigest, 2048 MB, best of 3 runs.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
qp=${1:-$root/build/bench/qpdigest}
size=${2:-2048}
runs=${3:-3}
[ -x "$qp" ] || { echo "qpdigest not found: $qp" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
file=$work/big.bin
# Pseudo-random content (not zeros), made quickly from a short random seed.
head -c 64M /dev/urandom > "$work/seed"
i=0
while [ $((i * 64)) -lt "$size" ]; do cat "$work/seed"; i=$((i + 1)); done | head -c "${size}M" > "$file"
rm -f "$work/seed"
cat "$file" > /dev/null

now() { date +%s.%N; }
best() {
  b=""
  n=0
  while [ "$n" -lt "$runs" ]; do
    t0=$(now)
    "$@" > "$work/out"
    t1=$(now)
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc -l)" = 1 ]; then b=$t; fi
    n=$((n + 1))
  done
  echo "$b"
}

echo "file: ${size} MB; CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
for pair in md5:md5sum sha1:sha1sum sha256:sha256sum sha512:sha512sum; do
  algo=${pair%%:*}
  tool=${pair#*:}
  ours=$("$qp" "$algo" "$file" | cut -d' ' -f1 | tr 'A-F' 'a-f')
  theirs=$("$tool" "$file" | cut -d' ' -f1)
  [ "$ours" = "$theirs" ] || { echo "$algo: digests differ" >&2; exit 1; }
  tq=$(best "$qp" "$algo" "$file")
  tc=$(best "$tool" "$file")
  printf '%-7s qpdigest %6.2f s  %-10s %6.2f s  ratio %.2f\n' "$algo" "$tq" "$tool" "$tc" "$(echo "$tc / $tq" | bc -l)"
done
