#!/bin/bash
# Installs what is needed, builds the programs (release build), prepares a
# demo program folder and runs the board server in it in the foreground.
#   BUILD_DIR  build folder (default build)
#   DEMO_DIR   program folder (default <build folder>/demo)
#   WB_PORT, WB_WEB_PORT  endpoint and web ports (default 22703 and 8080)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZT_BUILD_BENCH=OFF -DZT_BUILD_TESTS=OFF
# Only what runs here: the server, the manager and the two tools.
cmake --build "$BUILD" -j "$(nproc)" --target WurloBoardSrvSvc WurloBoardSrvSvcMgr wbtool wbcertstore
BUILD=$(cd "$BUILD" && pwd)
DEMO=${DEMO_DIR:-$BUILD/demo}
PORT=${WB_PORT:-22703}
WEB_PORT=${WB_WEB_PORT:-8080}
WBTOOL="$BUILD/tools/wbtool"

# The program folder is the folder of the executable: Settings/, Data/,
# LocalData/ and Log/ are made beside it. A copy keeps the demo folder apart
# from the build (run this script again after a rebuild).
mkdir -p "$DEMO/Settings" "$DEMO/Data/media" "$DEMO/LocalData"
DEMO=$(cd "$DEMO" && pwd)
install -m 0755 "$BUILD/board/program/WurloBoardSrvSvc" "$DEMO/WurloBoardSrvSvc"
# The service manager runs the server program of its own folder.
if [ -x "$BUILD/board/program/WurloBoardSrvSvcMgr" ]; then
  install -m 0755 "$BUILD/board/program/WurloBoardSrvSvcMgr" "$DEMO/WurloBoardSrvSvcMgr"
fi
INI="$DEMO/Settings/WurloBoardSrvSvc.ini"
if [ ! -f "$INI" ]; then
  (umask 077 && printf '[Settings]\r\nServerPort=%s\r\nWebServerPort=%s\r\n\r\n[Settings\\AllowedClients]\r\n0=127.0.0.1\r\n' \
    "$PORT" "$WEB_PORT" > "$INI")
fi
CODE=$("$WBTOOL" setcode --ini "$INI" --new)
if [ ! -f "$DEMO/Settings/security_server.xml" ]; then
  TMP=$(mktemp -d)
  "$BUILD/tools/wbcertstore" --selfsigned localhost --cert "$TMP/cert.pem" --key "$TMP/key.pem" \
    --out "$DEMO/Settings/security_server.xml" --delete-sources > /dev/null
  rm -rf "$TMP"
fi
WEB_PORT=$(sed -n 's/^WebServerPort=\([0-9]*\).*/\1/p' "$INI" | head -n 1)

cat <<INFO

Demo program folder: $DEMO
Security code (give it to the point-of-sale server): $CODE
Board page: http://127.0.0.1:${WEB_PORT:-8080}/
Post a test pickup (in another terminal):
  "$WBTOOL" send --ini "$INI" set-item 101 preparing
Stop the server with Ctrl+C. To run it as a service from the desktop instead, start the
service manager (as root, or it asks for root through pkexec):
  "$DEMO/WurloBoardSrvSvcMgr"

INFO
cd "$DEMO"
exec ./WurloBoardSrvSvc
