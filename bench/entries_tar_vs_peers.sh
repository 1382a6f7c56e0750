#!/bin/sh
# Per-entry and per-byte cost against the peers, in one run with the two sides taking turns:
#   test a zip of 100,000 small entries      qpbench test       vs unzip -tqq
#   extract that zip                         qpbench extract    vs unzip -qq
#   create a plain tar of the corpus         qpbench create     vs tar -cf
#   extract that tar                         qpbench extract    vs tar -xf
#
#   bench/entries_tar_vs_peers.sh [QPBENCH] [RUNS] [SCRATCH]
#
# The zip is made by zip -r from 100,000 files of 0 to 99 bytes of text (100 folders); the
# corpus is a copy of /usr/include/c++, /usr/share/doc, the largest Qt 6 libraries and a few
# large programs (about 250 MB, 7,000 to 8,000 files). Both are built in SCRATCH (default a new
# folder under /tmp, removed at the end). Each job runs RUNS times per side (default 7) after
# one warm-up each, ours and the peer alternating; output folders and archives are removed
# outside the timing. Printed per job: the medians of processor time (user + system, from the
# kernel's accounting of each finished process) and of wall time, and the median of the
# pairwise ratios ours / peer. On a machine shared with other work, processor time is the
# figure to quote; wall time includes waits for the disk and for the processors.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/qpbench_path.sh"
runs=${2:-7}
for t in zip unzip tar python3; do
  command -v "$t" >/dev/null || { echo "needs $t" >&2; exit 2; }
done
if [ -n "${3:-}" ]; then
  work=$3
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/qpentries.XXXXXX")
  trap 'rm -rf "$work"' EXIT INT TERM
fi

# The small entries: deterministic text, the same on every run.
if [ ! -s "$work/small.zip" ]; then
  python3 - "$work/small" <<'PY'
import os, random, sys
root = sys.argv[1]
rnd = random.Random(28)
words = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"]
for i in range(100000):
    d = os.path.join(root, "d%03d" % (i // 1000))
    os.makedirs(d, exist_ok=True)
    text = " ".join(rnd.choice(words) for _ in range(20))[: rnd.randrange(100)]
    with open(os.path.join(d, "f%06d.txt" % i), "w") as f:
        f.write(text)
PY
  (cd "$work" && zip -q -r small.zip small)
  rm -rf "$work/small"
fi

# The corpus.
if [ ! -d "$work/corpus" ]; then
  mkdir -p "$work/corpus/bin"
  cp -a /usr/include/c++ "$work/corpus/" 2>/dev/null || true
  cp -a /usr/share/doc "$work/corpus/" 2>/dev/null || true
  for f in $(ls -S /usr/lib/x86_64-linux-gnu/libQt6*.so.6.* 2>/dev/null | head -6) \
           $(ls -S /usr/bin/* 2>/dev/null | head -8 | tail -4); do
    [ -f "$f" ] && cp "$f" "$work/corpus/bin/"
  done
fi

echo "commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)," \
  "$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "zip: $(stat -c %s "$work/small.zip") bytes, $(unzip -Z1 "$work/small.zip" | wc -l) entries;" \
  "corpus: $(du -sm "$work/corpus" | cut -f1) MB, $(find "$work/corpus" | wc -l) names"

python3 - "$qp" "$runs" "$work" <<'PY'
import os, shutil, statistics, subprocess, sys, time

qp, runs, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]
z, corpus = os.path.join(work, "small.zip"), "corpus"
out = os.path.join(work, "out")
ref_tar = os.path.join(work, "ref.tar")


def clean():
    for p in (out, os.path.join(work, "q.tar"), os.path.join(work, "g.tar")):
        if os.path.isdir(p):
            shutil.rmtree(p)
        elif os.path.exists(p):
            os.remove(p)
    os.makedirs(out)
    os.sync()


def timed(cmd):
    """Processor seconds (user + system of the process and its children) and wall seconds."""
    clean()
    t0 = time.monotonic()
    p = subprocess.Popen(cmd, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, ru = os.wait4(p.pid, 0)
    wall = time.monotonic() - t0
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: " + " ".join(cmd))
    return ru.ru_utime + ru.ru_stime, wall


def job(name, ours, peer, peer_name):
    timed(ours), timed(peer)  # warm-up: the page cache holds both inputs
    oc, ow, pc, pw = [], [], [], []
    for _ in range(runs):
        c, w = timed(ours)
        oc.append(c), ow.append(w)
        c, w = timed(peer)
        pc.append(c), pw.append(w)
    med = statistics.median
    print("%-15s cpu qpbench %.3f s, %s %.3f s, ratio %.2f | wall %.3f s, %.3f s, ratio %.2f"
          % (name, med(oc), peer_name, med(pc), med([a / b for a, b in zip(oc, pc) if b > 0]),
             med(ow), med(pw), med([a / b for a, b in zip(ow, pw) if b > 0])))


job("test zip", [qp, "test", z], ["unzip", "-tqq", z], "unzip -tqq")
job("extract zip", [qp, "extract", z, out], ["unzip", "-qq", z, "-d", out], "unzip -qq")
job("create tar", [qp, "create", "q.tar", corpus], ["tar", "-cf", "g.tar", corpus], "tar -cf")
subprocess.run(["tar", "-cf", ref_tar, corpus], cwd=work, check=True)
job("extract tar", [qp, "extract", ref_tar, out], ["tar", "-xf", ref_tar, "-C", out], "tar -xf")
# The outputs agree with the peers'.
clean()
subprocess.run([qp, "extract", ref_tar, out], check=True, stdout=subprocess.DEVNULL)
subprocess.run(["diff", "-r", "--no-dereference", os.path.join(out, corpus), os.path.join(work, corpus)], check=True)
subprocess.run([qp, "create", "q.tar", corpus], cwd=work, check=True, stdout=subprocess.DEVNULL)
subprocess.run(["tar", "-df", "q.tar"], cwd=work, check=True)
print("load after: " + open("/proc/loadavg").read().split(" ", 3)[0:3].__str__())
PY
