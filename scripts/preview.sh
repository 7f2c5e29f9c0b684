#!/usr/bin/env bash
# Installs what is missing, builds, runs the example map with Preview set and turns the
# picture into docs/preview.png. The program runs from a temporary copy with its own
# settings, so build/kestrin.ini and examples/universe.bod stay as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
. scripts/temp-kestrin.sh
temp_kestrin build/kestrin
temp_settings <<INI
[system]
OutFile = $work/universe.bod
Box = All
Title = Map
Gate = Map
Preview = $work/universe.svg
INI
"$kestrin" examples/universe.xml
mkdir -p docs
rsvg-convert --output docs/preview.png "$work/universe.svg"
echo "Wrote docs/preview.png"
