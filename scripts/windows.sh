#!/usr/bin/env bash
# Installs what is missing, builds build-windows/kestrin.exe and runs the Windows tests under
# Wine: the unit tests, then the end-to-end suite against kestrin.exe.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build-windows.sh
ctest --preset windows -j "$(nproc)"
ctest --preset default -L windows -j "$(nproc)"
