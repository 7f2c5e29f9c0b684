#!/usr/bin/env bash
# Runs kestrin [program, default build/kestrin] N times (400) on examples/universe.xml with a Preview, sends a signal [SIGNAL, default INT] after a random delay and counts what is left: hidden files, and old files that were changed without the run's whole set of new files in their place.
set -euo pipefail
set -m # a background job of a script would otherwise ignore SIGINT
program=$(realpath "${1:-build/kestrin}")
runs=${2:-400}
signal=${3:-INT}
status_of_signal=$((128 + $(kill -l "$signal")))
examples=$(realpath "$(dirname "$0")/../examples")
. "$(dirname "$0")/temp-kestrin.sh"
temp_kestrin "$program"
cd "$work"
cp "$examples/universe.xml" map.xml
printf '[system]\nOutFile = map.bod\nPreview = map.svg\nTitle = All\nGate = All\n' | temp_settings
"$kestrin" map.xml > /dev/null
tail -n +2 map.bod > new.bod
cp map.svg new.svg

# One run's time in microseconds; the signal comes anywhere from the start to twice that.
start=$(date +%s%N)
"$kestrin" map.xml > /dev/null
span=$((($(date +%s%N) - start) / 1000 * 2))

hidden=0 mixed=0 killed=0
exec 3>&2 2> /dev/null # the shell's line for each job that a signal ended
for ((i = 0; i < runs; i++)); do
  rm -f .kestrin-*
  printf 'an older scene\r\n' > map.bod
  printf '<svg>an older picture</svg>\n' > map.svg
  "$kestrin" map.xml > /dev/null 2>&1 &
  pid=$!
  delay=$(((RANDOM * 32768 + RANDOM) % span))
  sleep "$(printf '0.%06d' "$delay")"
  kill -"$signal" "$pid" 2> /dev/null || true
  status=0
  wait "$pid" || status=$?
  [ "$status" -eq "$status_of_signal" ] && killed=$((killed + 1))
  leftovers=$(find . -maxdepth 1 -name '.kestrin-*' | wc -l)
  hidden=$((hidden + leftovers))
  scene=old picture=old
  [ "$(cat map.bod)" = "$(printf 'an older scene\r\n')" ] || scene=new
  cmp -s map.svg <(printf '<svg>an older picture</svg>\n') || picture=new
  if [ "$scene" = new ] && ! tail -n +2 map.bod | cmp -s - new.bod; then scene=broken; fi
  if [ "$picture" = new ] && ! cmp -s map.svg new.svg; then picture=broken; fi
  if [ "$scene" != "$picture" ] || [ "$scene" = broken ]; then mixed=$((mixed + 1)); fi
done
exec 2>&3
echo "runs $runs, ended by SIG$signal $killed, hidden files left $hidden, runs that left a changed old file beside an old one or a broken file $mixed"
