#!/usr/bin/env bash
# Starts N runs (40) of kestrin [program, default build/kestrin] at once on one scene, every second
# one with the fault shim [shim, default build/libkestrin_fault_shim.so] sending it SIGTERM right
# after its scene's rename, for R rounds (40), and counts the rounds that ended without the new
# scene (none at all, the old one although half the runs succeeded, or a file that is no run's
# whole scene) and the hidden files left.
set -euo pipefail
program=$(realpath "${1:-build/kestrin}")
shim=$(realpath "${2:-build/libkestrin_fault_shim.so}")
runs=${3:-40}
rounds=${4:-40}
examples=$(realpath "$(dirname "$0")/../examples")
. "$(dirname "$0")/temp-kestrin.sh"
temp_kestrin "$program"
cd "$work"
cp "$examples/universe.xml" map.xml
printf '[system]\nOutFile = map.bod\nTitle = All\nGate = All\n' | temp_settings
"$kestrin" map.xml > /dev/null
tail -n +2 map.bod > new.bod # the generation line holds the time

gone=0 old=0 broken=0 hidden=0
exec 3>&2 2> /dev/null # the shell's line for each job that a signal ended
for ((round = 0; round < rounds; round++)); do
  printf 'an older scene\r\n' > map.bod
  for ((i = 0; i < runs; i++)); do
    if ((i % 2)); then
      LD_PRELOAD=$shim KESTRIN_FAULTS=rename:1:SIGTERM+ "$kestrin" map.xml > /dev/null 2>&1 &
    else
      "$kestrin" map.xml > /dev/null 2>&1 &
    fi
  done
  wait || true
  if [ ! -e map.bod ]; then
    gone=$((gone + 1))
  elif [ "$(cat map.bod)" = "$(printf 'an older scene\r\n')" ]; then
    old=$((old + 1))
  elif ! tail -n +2 map.bod | cmp -s - new.bod; then
    broken=$((broken + 1))
  fi
  hidden=$((hidden + $(find . -maxdepth 1 -name '.kestrin-*' | wc -l)))
  rm -f .kestrin-*
done
exec 2>&3
echo "rounds $rounds of $runs runs, half ended by SIGTERM after the rename: no scene $gone, the old scene $old, a broken scene $broken, hidden files left $hidden"
