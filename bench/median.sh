# Sourced by the timing scripts. median <command...>: the median wall time of $runs runs in
# seconds; $prep runs before each, outside the timing; $work is the script's scratch folder.
median() {
  i=0
  : >"$work/times"
  while [ "$i" -lt "$runs" ]; do
    eval "$prep"
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    t1=$(date +%s.%N)
    echo "$t1 - $t0" | bc -l >>"$work/times"
    i=$((i + 1))
  done
  sort -n "$work/times" | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}
