#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds everything and runs the whole test suite: the full
# build with warnings as errors, then everything again under the address and
# undefined-behaviour sanitizers, the Qt windows' tests included (offscreen).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs"

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"
