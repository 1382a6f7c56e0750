#!/bin/sh
# Times whole zip jobs of qpbench against Info-ZIP unzip on a zip of the benchmark corpus
# made by "zip -6 -r": extraction (qpbench extract / unzip -qq) and testing (qpbench test /
# unzip -tqq), all in one run, and prints each ratio (qpbench time / unzip time).
#
#   bench/extract_vs_unzip.sh [QPBENCH] [RUNS]
#
# QPBENCH defaults to $QPBENCH, else build/bench/qpbench beside this script's project.
# Uses hyperfine when installed, otherwise the best of RUNS (default 5) timed runs.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/qpbench_path.sh"
runs=${2:-5}
command -v zip >/dev/null && command -v unzip >/dev/null || { echo "needs zip and unzip" >&2; exit 2; }

[ -s "$here/corpus/text.dat" ] || sh "$here/make_corpus.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
(cd "$here" && zip -q -6 -r "$work/corpus.zip" corpus)
echo "archive: $(stat -c %s "$work/corpus.zip") bytes"

# Both extractors must give the same tree before anything is timed.
"$qp" extract "$work/corpus.zip" "$work/q"
unzip -qq "$work/corpus.zip" -d "$work/u"
diff -r "$work/q" "$work/u" >/dev/null || { echo "qpbench and unzip trees differ" >&2; exit 1; }
rm -rf "$work/q" "$work/u"

. "$here/timing.sh"

if command -v hyperfine >/dev/null; then
  hyperfine -w 1 -r "$runs" -N --prepare "rm -rf $work/out" \
    -n "qpbench extract" "$qp extract $work/corpus.zip $work/out" \
    -n "unzip -qq" "unzip -qq $work/corpus.zip -d $work/out" \
    --export-json "$work/x.json" >/dev/null
  hyperfine -w 1 -r "$runs" -N -n "qpbench test" "$qp test $work/corpus.zip" \
    -n "unzip -tqq" "unzip -tqq $work/corpus.zip" --export-json "$work/t.json" >/dev/null
  mean() { python3 -c "import json,sys; r=json.load(open(sys.argv[1]))['results']; print(r[int(sys.argv[2])]['min'])" "$1" "$2"; }
  qx=$(mean "$work/x.json" 0); ux=$(mean "$work/x.json" 1)
  qt=$(mean "$work/t.json" 0); ut=$(mean "$work/t.json" 1)
else
  qx=$(best "$qp" extract "$work/corpus.zip" "$work/out")
  ux=$(best unzip -qq "$work/corpus.zip" -d "$work/out")
  qt=$(best "$qp" test "$work/corpus.zip")
  ut=$(best unzip -tqq "$work/corpus.zip")
fi

printf 'extract: qpbench %.3f s, unzip %.3f s, ratio %.2f\n' "$qx" "$ux" "$(echo "$qx / $ux" | bc -l)"
printf 'test:    qpbench %.3f s, unzip %.3f s, ratio %.2f\n' "$qt" "$ut" "$(echo "$qt / $ut" | bc -l)"
