#!/bin/bash
# Installs everything (install-deps.sh all), builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test suite through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh all
BUILD=${BUILD_DIR:-build-asan}
cmake -S . -B "$BUILD" -G Ninja -DZT_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD" -j "$(nproc)"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The tests' temporary files, and the temporary folders of the programs they
# run (as root and as other users), stay in the build folder, not in /tmp.
export TMPDIR="$(cd "$BUILD" && pwd)/tmp"
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"
chmod 1777 "$TMPDIR"
cd "$BUILD"
ctest --output-on-failure -j "$(nproc)" --timeout 300
