#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: the unit tests of both
# programs (those of kestrin.exe under Wine), then the end-to-end suite against both.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
scripts/build-windows.sh
ctest --preset windows -j "$(nproc)"
ctest --preset default -j "$(nproc)"
