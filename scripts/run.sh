#!/bin/bash
# Installs what building and running the programs needs (install-deps.sh
# run: no test packages), builds the programs (release build), prepares a
# demo program folder and runs the board server in it in the foreground.
#   BUILD_DIR  build folder (default build)
#   DEMO_DIR   program folder (default <build folder>/demo)
#   WB_PORT, WB_WEB_PORT  endpoint and web ports of a new settings file
#                         (default 22703 and 8080)
# The folder is prepared by scripts/demo-folder.sh: a second run keeps its
# settings, security code and certificate store.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh run
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZT_BUILD_BENCH=OFF -DZT_BUILD_TESTS=OFF
# Only what runs here: the server, the manager and the two tools.
cmake --build "$BUILD" -j "$(nproc)" --target WurloBoardSrvSvc WurloBoardSrvSvcMgr wbtool wbcertstore
BUILD=$(cd "$BUILD" && pwd)
DEMO=${DEMO_DIR:-$BUILD/demo}
mkdir -p "$DEMO"
DEMO=$(cd "$DEMO" && pwd)
bash scripts/demo-folder.sh "$BUILD" "$DEMO"
cd "$DEMO"
exec ./WurloBoardSrvSvc
