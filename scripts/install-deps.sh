#!/bin/bash
# Installs the Debian 12 packages that building, running and testing need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
PKGS=(
  g++ cmake ninja-build pkg-config git python3 openssl
  libgtest-dev libgmock-dev libbenchmark-dev
  libboost-dev libssl-dev libpcre2-dev nlohmann-json3-dev libxml2-dev zlib1g-dev libsystemd-dev acl
  chromium
  qt6-base-dev qt6-translations-l10n libxcb1-dev xvfb xauth icewm xdotool imagemagick x11-utils
)
missing=()
for p in "${PKGS[@]}"; do
  [ -z "$p" ] && continue
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Browser tests: playwright-core from the committed lock file, driving the
# Debian Chromium above (it downloads no browser of its own). Node.js and npm
# come with the machine; without them the browser tests report "skipped".
if command -v npm >/dev/null 2>&1; then
  (cd "$(dirname "$0")/../tests/browser" && npm ci --no-audit --no-fund --loglevel=error)
else
  echo "install-deps: npm not found, the browser tests will be skipped" >&2
fi
