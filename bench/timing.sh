# Sourced by the job benchmarks: the clock and the best of several timed runs.
#
# best <command...>: the shortest wall time of $runs runs, in seconds; the folder $work/out is
# removed between runs and outside the timing.
now() { date +%s.%N; }

best() {
  b=""
  i=0
  while [ "$i" -lt "$runs" ]; do
    rm -rf "$work/out"
    t0=$(now)
    "$@" >/dev/null
    t1=$(now)
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc -l)" -eq 1 ]; then b=$t; fi
    i=$((i + 1))
  done
  rm -rf "$work/out"
  echo "$b"
}

# cpu_best <command...>: the smallest processor time (user + system, the command and its
# children) of $runs runs, in seconds; steadier than wall time on a shared machine.
cpu_best() {
  b=""
  i=0
  while [ "$i" -lt "$runs" ]; do
    rm -rf "$work/out"
    /usr/bin/time -o "$work/cpu" -f "%U %S" "$@" >/dev/null 2>&1
    t=$(awk '{ print $1 + $2 }' "$work/cpu")
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc -l)" -eq 1 ]; then b=$t; fi
    i=$((i + 1))
  done
  rm -rf "$work/out"
  echo "$b"
}
