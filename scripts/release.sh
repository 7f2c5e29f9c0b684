#!/usr/bin/env bash
# Installs what is missing, builds both programs and packs them into build-release/:
# kestrin-<version>-win64.zip and kestrin-<version>-linux-x86_64.tar.gz, each holding the
# program, kestrin.ini with every key at its default, the example map universe.xml and the
# player's guide; then checks them (scripts/package.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build-windows.sh
scripts/package.sh
