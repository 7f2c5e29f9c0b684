#!/usr/bin/env bash
# Installs what is missing and builds build/kestrin and the test programs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
