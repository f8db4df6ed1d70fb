#!/bin/bash
# Installs the Debian 12 packages, and the browser tests' npm packages, that
# a set of tasks needs:
#   install-deps.sh [all]  everything: building, running and testing
#                          (scripts/test.sh): the "run" set, the test suites'
#                          libraries, Python, the openssl and acl tools,
#                          Chromium, the X server, window manager and
#                          screenshot tools of the desktop tests, and the
#                          npm packages of tests/browser
#   install-deps.sh run    what a release build of the programs (no tests, no
#                          benchmarks) and the demo program folder need
#                          (scripts/run.sh): compiler and build tools, the
#                          libraries the programs link, Qt's Czech
#                          translations for the manager, curl
# Safe to run again, and then needs no network: apt-get runs only for missing
# packages, and npm ci (which first deletes node_modules) only where
# tests/browser/node_modules is not what the last npm ci here made. After
# npm ci succeeds, node_modules/.install-deps-stamp holds the sha256sum lines
# of package.json, package-lock.json and each installed top-level package's
# package.json; npm ci runs again where that file is missing or
# `sha256sum -c` finds one of them changed or gone. npm ci takes the packages
# from npm's cache where they are there, so a new checkout needs no network
# either; where they are not and the registry cannot be reached, it ends
# without retrying (a request without an answer gives up after 15 s) with one
# line that says what to do.
set -euo pipefail

SET=${1:-all}
case "$SET" in
  run|all) ;;
  *) echo "usage: $0 [all|run]" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."

# Building the programs (release), running them and the demo folder.
PKGS=(
  g++ cmake ninja-build pkg-config
  libboost-dev libssl-dev libpcre2-dev nlohmann-json3-dev libxml2-dev zlib1g-dev libsystemd-dev
  qt6-base-dev qt6-translations-l10n libxcb1-dev
  curl
)
# Only the tests and benchmarks (and a checkout) need these.
if [ "$SET" = all ]; then
  PKGS+=(
    git python3 openssl acl
    libgtest-dev libgmock-dev libbenchmark-dev
    chromium
    xvfb xauth icewm xdotool imagemagick x11-utils
  )
fi
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
# One query for all (dpkg-query exits 1 when one of them is unknown).
declare -A have=()
while read -r name want ok state; do
  if [ "$ok $state" = "ok installed" ]; then have[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${PKGS[@]}" 2>/dev/null || true)
missing=()
for p in "${PKGS[@]}"; do
  [ -n "${have[$p]:-}" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  # Through env: sudo does not pass on the caller's environment.
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
[ "$SET" = all ] || exit 0

# Browser tests: playwright-core from the committed lock file, driving the
# Debian Chromium above (it downloads no browser of its own). Node.js and npm
# come with the machine; without them the browser tests report "skipped".
if ! command -v npm >/dev/null 2>&1; then
  echo "install-deps: npm not found, the browser tests will be skipped" >&2
  exit 0
fi
cd tests/browser
STAMP=node_modules/.install-deps-stamp
# Why npm ci must run; nothing where node_modules is what the last npm ci
# here made from the present package.json and package-lock.json.
npm_ci_reason() {
  local failed
  if [ ! -d node_modules ]; then
    echo "no node_modules"
  elif [ ! -f "$STAMP" ]; then
    echo "node_modules has no stamp of an npm ci by install-deps.sh"
  elif ! failed=$(sha256sum -c --quiet "$STAMP" 2>/dev/null); then
    case "$failed" in
      package.json:*|package-lock.json:*) echo "package.json or package-lock.json changed since the last npm ci" ;;
      node_modules/*) failed=${failed%%:*}; echo "${failed%/package.json} changed or gone since the last npm ci" ;;
      *) echo "$STAMP holds no sha256sum lines" ;;
    esac
  fi
}
why=$(npm_ci_reason)
[ -n "$why" ] || exit 0
echo "install-deps: tests/browser: npm ci ($why)" >&2
# From npm's cache where the packages are there, so no network is needed.
# Where they are not and the registry cannot be reached, npm fails at once
# rather than retrying (its own waits add up to minutes), and a request that
# gets no answer gives up after 15 s. npm's output is kept for a failure.
rm -f "$STAMP"
status=0
out=$(npm ci --prefer-offline --no-audit --no-fund --loglevel=error \
  --fetch-retries=0 --fetch-timeout=15000 2>&1) || status=$?
if [ "$status" != 0 ]; then
  # npm 10 and later write "npm error code X", npm 9 "npm ERR! code X".
  code=$(sed -n -E 's/^npm (error|ERR!) code ([A-Za-z0-9_-]*).*/\2/p;T;q' <<<"$out")
  case "$code" in
    EAI_AGAIN|EAI_FAIL|ENOTFOUND|ENETUNREACH|EHOSTUNREACH|ECONNREFUSED|ECONNRESET|ETIMEDOUT|ERR_SOCKET_TIMEOUT|FETCH_ERROR|ENOTCACHED)
      echo "install-deps: tests/browser: npm ci failed ($code): the packages are neither in npm's cache" \
        "($(npm config get cache 2>/dev/null || echo '~/.npm')) nor can the registry be reached; connect to the network," \
        "or copy a filled npm cache there from a machine that ran install-deps.sh, then run it again" >&2 ;;
    *)
      printf '%s\n' "$out" >&2
      echo "install-deps: tests/browser: npm ci failed with exit code $status (npm's messages above)" >&2 ;;
  esac
  exit 1
fi
# The stamp: what this install was made from, and each installed package.
shopt -s nullglob
sha256sum package.json package-lock.json node_modules/*/package.json node_modules/@*/*/package.json >"$STAMP.new"
mv "$STAMP.new" "$STAMP"
