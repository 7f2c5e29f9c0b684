#!/usr/bin/env bash
# Installs what is missing and cross-compiles build-windows/kestrin.exe with its unit tests;
# then configures and builds the Linux build, whose end-to-end suite also runs against
# kestrin.exe because kestrin.exe is there when it is configured. Each build is configured
# and built once.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps-windows.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)"
scripts/build.sh
