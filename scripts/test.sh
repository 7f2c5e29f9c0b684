#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite; then builds it once more
# with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/) and runs it there too.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
ctest --preset default -j "$(nproc)"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$(nproc)"
ctest --preset asan -j "$(nproc)"
