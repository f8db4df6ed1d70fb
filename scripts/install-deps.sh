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
#   install-deps.sh --npm-current DIR
#                          installs nothing: exit 0 when DIR/node_modules holds
#                          what DIR/package-lock.json names, else says why and
#                          exits 1
# Safe to run again, and then needs no network: apt-get runs only for missing
# packages, and npm ci only where the installed npm packages differ from the
# lock file (npm ci first deletes node_modules, and offline it fails).
set -euo pipefail

# Exits 0 when DIR/node_modules holds what DIR/package-lock.json names: the
# same entries (path, name, version, integrity, link) in the list that npm
# writes to node_modules/.package-lock.json after an install, each package's
# folder there with its version, and package.json's dependencies the ones the
# lock file was made from. Else it says why on standard error and exits 1.
npm_current() {
  (cd "$1" && node - <<'JS'
const fs = require("fs");
const read = (f) => JSON.parse(fs.readFileSync(f, "utf8"));
// Values compared as JSON with the members in name order; {} is no value.
const canon = (v) => Array.isArray(v) ? v.map(canon)
  : v && typeof v === "object" ? (Object.keys(v).length ? Object.keys(v).sort().map((k) => [k, canon(v[k])]) : null)
  : v ?? null;
const same = (a, b) => JSON.stringify(canon(a)) === JSON.stringify(canon(b));
const KEYS = ["name", "version", "integrity", "link"];
function mismatch() {
  if (!fs.existsSync("node_modules")) return "no node_modules";
  let lock, pkg, got;
  try { lock = read("package-lock.json"); pkg = read("package.json"); } catch (e) { return e.message; }
  if (!fs.existsSync("node_modules/.package-lock.json")) return "no node_modules/.package-lock.json";
  try { got = read("node_modules/.package-lock.json").packages || {}; } catch (e) { return e.message; }
  const want = lock.packages || {};
  for (const k of ["dependencies", "devDependencies", "optionalDependencies", "peerDependencies"])
    if (!same(pkg[k], (want[""] || {})[k])) return `package.json's ${k} differ from package-lock.json's`;
  for (const [p, w] of Object.entries(want)) {
    if (p === "") continue;
    const g = got[p];
    // npm leaves out optional packages made for other systems.
    if (!g && w.optional && !fs.existsSync(p)) continue;
    if (!g) return `${p}: in package-lock.json, not installed`;
    for (const k of KEYS)
      if (!same(w[k], g[k])) return `${p}: ${k} ${g[k]} installed, ${w[k]} in package-lock.json`;
    if (!fs.existsSync(p)) return `${p}: missing`;
    if (w.link) continue;
    let v;
    try { v = read(`${p}/package.json`).version; } catch (e) { return `${p}: ${e.message}`; }
    if (v !== w.version) return `${p}: version ${v} there, ${w.version} in package-lock.json`;
  }
  for (const p of Object.keys(got))
    if (!(p in want)) return `${p}: installed, not in package-lock.json`;
  return "";
}
const why = mismatch();
if (why) { console.error(why); process.exit(1); }
JS
  )
}

if [ "${1:-}" = --npm-current ]; then
  [ $# = 2 ] || { echo "usage: $0 --npm-current DIR" >&2; exit 2; }
  npm_current "$2"
  exit
fi
SET=${1:-all}
case "$SET" in
  run|all) ;;
  *) echo "usage: $0 [all|run] | --npm-current DIR" >&2; exit 2 ;;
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
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
[ "$SET" = all ] || exit 0

# Browser tests: playwright-core from the committed lock file, driving the
# Debian Chromium above (it downloads no browser of its own). Node.js and npm
# come with the machine; without them the browser tests report "skipped".
if ! command -v npm >/dev/null 2>&1; then
  echo "install-deps: npm not found, the browser tests will be skipped" >&2
elif ! why=$(npm_current tests/browser 2>&1); then
  echo "install-deps: tests/browser: npm ci (${why:-the check of node_modules failed})" >&2
  (cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)
fi
