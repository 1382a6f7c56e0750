#!/bin/sh
# Per-entry cost of whole zip jobs: qpbench beside Info-ZIP zip/unzip and 7zz on three trees
# made in a scratch folder (100,000 files of 1 KB; 1,000 files of 100 KB; one file of
# 100 MB), each timed as whole programs in one run, the median of RUNS runs (default 3).
#
#   bench/many_files.sh [QPBENCH] [RUNS] [SCRATCH]
#
# Jobs: create at the normal level (qpbench zip-create --level n, zip -6 -r -q, 7zz a -tzip
# -mx5), extract (qpbench extract, unzip -qq, 7zz x) and test (qpbench test, unzip -tqq,
# 7zz t) of the archive zip made. Prints one line per job with the times and the ratios
# qpbench / zip-or-unzip and qpbench / 7zz. SCRATCH defaults to a new folder under /tmp.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/qpbench_path.sh"
runs=${2:-3}
for t in zip unzip 7zz python3; do
  command -v "$t" >/dev/null || { echo "needs $t" >&2; exit 2; }
done
work=${3:-$(mktemp -d)}
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT INT TERM

# The trees: text-like contents so that deflate has work to do, the same on every run.
python3 - "$work" <<'PY'
import os, sys, random
root = sys.argv[1]
rnd = random.Random(13)
words = [b"alpha", b"bravo", b"charlie", b"delta", b"echo", b"foxtrot", b"golf", b"hotel",
         b"india", b"juliet", b"kilo", b"lima", b"mike", b"november", b"oscar", b"papa"]
def text(n):
    out = bytearray()
    while len(out) < n:
        out += b" ".join(rnd.choice(words) for _ in range(12)) + b"\n"
    return bytes(out[:n])
def tree(name, count, size, per_folder):
    for i in range(count):
        d = os.path.join(root, name, "d%03d" % (i // per_folder))
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "f%06d.txt" % i), "wb") as f:
            f.write(text(size))
tree("small", 100000, 1024, 1000)
tree("medium", 1000, 100 * 1024, 100)
tree("large", 1, 100 * 1024 * 1024, 1)
PY

. "$here/median.sh"

ratio() { echo "$1 / $2" | bc -l; }

echo "commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)," \
  "$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
for set in small medium large; do
  cd "$work"
  a="$work/$set"
  prep="rm -f $a-q.zip $a-z.zip $a-7.zip"
  qc=$(median "$qp" zip-create "$a-q.zip" "$set" --level n)
  zc=$(median zip -q -r -6 "$a-z.zip" "$set")
  sc=$(median 7zz a -tzip -mx5 -bd "$a-7.zip" "$set")
  "$qp" zip-create "$a-q.zip" "$set" --level n >/dev/null
  zip -q -r -6 "$a-z.zip" "$set"
  printf '%-6s create:  qpbench %7.3f s  zip %7.3f s  7zz %7.3f s  ratio %.2f / %.2f  sizes %s %s\n' "$set" \
    "$qc" "$zc" "$sc" "$(ratio "$qc" "$zc")" "$(ratio "$qc" "$sc")" \
    "$(stat -c %s "$a-q.zip")" "$(stat -c %s "$a-z.zip")"
  prep="rm -rf $work/out"
  qx=$(median "$qp" extract "$a-z.zip" "$work/out")
  ux=$(median unzip -qq "$a-z.zip" -d "$work/out")
  sx=$(median 7zz x -bd -y "-o$work/out" "$a-z.zip")
  printf '%-6s extract: qpbench %7.3f s  unzip %7.3f s  7zz %7.3f s  ratio %.2f / %.2f\n' "$set" \
    "$qx" "$ux" "$sx" "$(ratio "$qx" "$ux")" "$(ratio "$qx" "$sx")"
  prep=":"
  qt=$(median "$qp" test "$a-z.zip")
  ut=$(median unzip -tqq "$a-z.zip")
  st=$(median 7zz t -bd "$a-z.zip")
  printf '%-6s test:    qpbench %7.3f s  unzip %7.3f s  7zz %7.3f s  ratio %.2f / %.2f\n' "$set" \
    "$qt" "$ut" "$st" "$(ratio "$qt" "$ut")" "$(ratio "$qt" "$st")"
  rm -rf "$work/out" "$a-q.zip" "$a-7.zip"
done
