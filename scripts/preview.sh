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
# The example map with one gate bent out of its pair, so that the picture also shows a one-way
# gate and a gate to a sector that the map does not hold.
sed 's/gid="2" gx="5" gy="5" gtid="3"/gid="2" gx="7" gy="5" gtid="3"/' examples/universe.xml \
  >"$work/universe.xml"
cmp -s examples/universe.xml "$work/universe.xml" && { echo "no gate to bend" >&2; exit 1; }
(cd "$work" && "$kestrin" universe.xml)
mkdir -p docs
rsvg-convert --output docs/preview.png "$work/universe.svg"
echo "Wrote docs/preview.png"
