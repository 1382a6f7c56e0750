#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds Quillpack and starts the main program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
if [ -x build/bin/qparc ]; then
  exec build/bin/qparc "$@"
fi
echo "Quillpack is built in build/bin/, but the main window (qparc) is not built yet."
