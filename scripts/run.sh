#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds Quillpack and starts the main program; an archive
# given as argument is opened in it.
set -euo pipefail
# Paths given relative to the caller's folder stay valid after the change of folder below.
args=()
for a in "$@"; do
  if [ -e "$a" ]; then args+=("$(realpath -- "$a")"); else args+=("$a"); fi
done
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target programs
exec build/bin/qparc "${args[@]}"
