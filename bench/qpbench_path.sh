# Sourced by the timing scripts after they set $here: $root is the project, $qp the qpbench
# to time (the script's first argument, else $QPBENCH, else the build's), as an absolute path
# so that the script may change folders.
root=$(dirname "$here")
qp=${1:-${QPBENCH:-$root/build/bench/qpbench}}
[ -x "$qp" ] || { echo "qpbench not found: $qp" >&2; exit 2; }
qp=$(cd "$(dirname "$qp")" && pwd)/$(basename "$qp")
