#!/bin/bash
# Prepares the demo program folder from a build and prints how to use it:
#   demo-folder.sh BUILD DEMO   (absolute folders; scripts/run.sh calls it)
#   WB_PORT, WB_WEB_PORT  endpoint and web ports of a new settings file
#                         (default 22703 and 8080)
# A folder prepared before keeps its settings, its security code and its
# certificate store: the point-of-sale keeps working across runs.
set -euo pipefail
BUILD=$1
DEMO=$2
PORT=${WB_PORT:-22703}
WEB_PORT=${WB_WEB_PORT:-8080}
WBTOOL="$BUILD/tools/wbtool"

# The program folder is the folder of the executable: Settings/, Data/,
# LocalData/ and Log/ are made beside it. A copy keeps the demo folder apart
# from the build (run this script again after a rebuild).
mkdir -p "$DEMO/Settings" "$DEMO/Data/media" "$DEMO/LocalData"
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
# A new code only when the file holds none; a stored one is read back. Any
# other failure of the read (an unreadable file, a mistyped key) stops the
# new code too, with its reason.
if CODE=$("$WBTOOL" code --ini "$INI" 2>/dev/null); then
  CODE_FROM="kept from $INI"
else
  CODE=$("$WBTOOL" setcode --ini "$INI" --new)
  CODE_FROM="new"
fi
# The "ScramblerKey" of [Settings], read as the server's ini reader
# (TMemIniFileComments::SetStrings) reads it: lines end at CR, LF or both and
# are trimmed of blanks and control characters; ";", "#" or "//" starts a
# comment; only a line that starts with "[" and ends with "]" is a header, so
# "[Settings] ; main" leaves the section as it was. Names in any case; the
# key's first line counts, one without "=" as no key. Empty where there is
# none. awk reads to the end (no write into the pipe fails under pipefail)
# and gets NUL as \001, which its patterns can name; the server trims both.
scrambler_key() {
  sed '1s/^\xEF\xBB\xBF//' "$1" | tr '\r\000' '\n\001' | LC_ALL=C awk '
    found { next }
    { gsub(/^[\001- ]+|[\001- ]+$/, "") }
    $0 == "" || /^(;|#|\/\/)/ { next }
    /^\[.*\]$/ {
      s = substr($0, 2, length($0) - 2); gsub(/^[\001- ]+|[\001- ]+$/, "", s)
      in_settings = (tolower(s) == "settings"); next
    }
    in_settings {
      eq = index($0, "="); k = eq ? substr($0, 1, eq - 1) : $0
      sub(/[\001- ]+$/, "", k)
      if (tolower(k) == "scramblerkey") {
        key = eq ? substr($0, eq + 1) : ""; gsub(/^[\001- ]+|[\001- ]+$/, "", key); found = 1
      }
    }
    END { print key }'
}
# The ports as the server reads them (keys in any case, blanks around "=",
# the defaults for what is missing).
PORTS=$("$WBTOOL" ports --ini "$INI")
read -r PORT WEB_PORT <<< "$PORTS"
# The store's certificate stays beside it as a PEM file (public: a client
# that is given the security code checks the server with it); the key lives
# only in the store.
CERT="$DEMO/Settings/security_server_cert.pem"
STORE="$DEMO/Settings/security_server.xml"
if [ ! -f "$STORE" ]; then
  TMP=$(mktemp -d)
  "$BUILD/tools/wbcertstore" --selfsigned localhost --cert "$CERT" --key "$TMP/key.pem" \
    --out "$STORE" > /dev/null
  rm -rf "$TMP"
fi
# The file is given to a client only while it is the store's first
# certificate, the one the server presents: a store made again by hand from
# another certificate leaves a stale file, with which a client would refuse
# this server.
CLIENT_INFO=""
if [ ! -f "$CERT" ]; then
  CERT_INFO="No certificate file: this folder's store was made before one was kept. Delete
$STORE and run this again for a new store and its $CERT."
elif WHY=$("$WBTOOL" checkcert --ini "$INI" --cert "$CERT" 2>&1 > /dev/null); then
  CERT_INFO="Server certificate (for a client given the code): $CERT"
  # A token of the code alone (--code) is made with the default scrambler
  # key: the command is shown only where the server's key is that one.
  KEY=$(scrambler_key "$INI")
  case "${KEY^^}" in
    ""|5A17C09B)
      CLIENT_INFO="or, as a client that has only the code and the certificate:
  echo $CODE | \"$WBTOOL\" send --port $PORT --code - --cert \"$CERT\" get-info
" ;;
    *)
      CLIENT_INFO="No wbtool --code command: this folder's ScramblerKey ($KEY) is not the default key, with which
wbtool --code makes its token, so this server would refuse it.
" ;;
  esac
  # The point-of-sale's own request, with curl. The token is made with the
  # settings file's scrambler key (one of the code alone has the default
  # key); curl checks the address against the certificate's names (the
  # demo's: localhost, 127.0.0.1, ::1).
  if TOKEN=$("$WBTOOL" token --ini "$INI" 2>&1); then
    CLIENT_INFO+="or with curl, as the point-of-sale server sends it (the token never expires: keep it as secret as the code):
  curl --cacert \"$CERT\" -H \"Authorization: Bearer $TOKEN\" -H \"Content-Type: application/json; charset=utf-8\" --data-binary '{\"command\":{\"method\":\"set\",\"cmd\":\"item\",\"data\":{\"id_pickup\":\"102\",\"state\":\"preparing\"}}}' https://127.0.0.1:$PORT/wurloboard/v1/
"
  else
    CLIENT_INFO+="No curl command: ${TOKEN#wbtool: }
"
  fi
else
  STATUS=$?
  WHY=${WHY#wbtool: }
  CERT_INFO="No certificate to give: ${WHY:-wbtool checkcert ended with exit code $STATUS and no reason}.
Copy the certificate the store was made from (the --cert file given to wbcertstore) to $CERT,
or delete $STORE and run this again for a new store and its certificate file."
fi

cat <<INFO

Demo program folder: $DEMO
Security code (give it to the point-of-sale server): $CODE ($CODE_FROM)
Board page: http://127.0.0.1:$WEB_PORT/
$CERT_INFO
Post a test pickup (in another terminal):
  "$WBTOOL" send --ini "$INI" set-item 101 preparing
${CLIENT_INFO}Stop the server with Ctrl+C. To run it as a service from the desktop instead, start the
service manager (as root, or it asks for root through pkexec):
  "$DEMO/WurloBoardSrvSvcMgr"

INFO
