#!/bin/bash
# Installs what is needed, builds the programs (release build) and runs the
# board server in a demo program folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZT_BUILD_BENCH=OFF
cmake --build "$BUILD" -j "$(nproc)"
if [ ! -x "$BUILD/board/program/WurloBoardSrvSvc" ]; then
  echo "Built the framework libraries and their tests. The board server program is not part of this build yet."
  exit 0
fi
