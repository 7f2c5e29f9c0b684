#!/usr/bin/env bash
# Installs what is missing, builds both programs and packs them into build-release/:
# kestrin-<version>-win64.zip and kestrin-<version>-linux-x86_64.tar.gz, each holding the
# program, an example kestrin.ini and README.md.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
scripts/build-windows.sh
rm -rf build-release
for build in build build-windows; do
  cpack --config "$build/CPackConfig.cmake" -B "$PWD/build-release"
done
rm -rf build-release/_CPack_Packages
ls -l build-release
