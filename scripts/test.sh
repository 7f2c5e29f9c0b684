#!/usr/bin/env bash
# Installs what is missing, checks the sources' format (scripts/format-check.sh), builds, runs
# the checks of .clang-tidy (scripts/tidy.sh), and runs the whole test suite: the unit tests of
# both programs (those of kestrin.exe under Wine), the end-to-end suite against both; then packs
# and checks the release packages (scripts/package.sh); then builds the suite once more with
# AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/) and runs it there too. Each
# build is configured and built once.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/format-check.sh
scripts/build-windows.sh
scripts/tidy.sh
ctest --preset windows -j "$(nproc)"
ctest --preset default -j "$(nproc)"
scripts/package.sh
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$(nproc)"
ctest --preset asan -j "$(nproc)"
