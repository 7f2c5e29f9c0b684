#!/usr/bin/env bash
# Installs what is missing, builds, and turns the example map into examples/universe.bod.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
build/kestrin examples/universe.xml
