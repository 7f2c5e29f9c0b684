#!/usr/bin/env bash
# Installs what is missing and cross-compiles build-windows/kestrin.exe with its unit tests;
# then points the Linux build's end-to-end suite at kestrin.exe as well.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps-windows.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)"
cmake --preset default -DKESTRIN_WINDOWS_EXE="$PWD/build-windows/kestrin.exe" >/dev/null
cmake --build --preset default -j "$(nproc)"
