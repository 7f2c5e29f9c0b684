#!/usr/bin/env bash
# Runs build/kestrin on the hostile maps at full size (the suite runs smaller ones) and prints
# each run's exit code, peak memory and time. Not part of the suite: the maps take about
# 600 MB in a temporary folder, which is removed afterwards. Installs GNU time when it is
# missing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh time
[ -x build/kestrin ] || scripts/build.sh
. scripts/temp-kestrin.sh
temp_kestrin build/kestrin
printf '[system]\nGalaxy = 2, 1\nBox = Map\nTitle = Map\nGate = Map\n' | temp_settings

root='<universe xmlns="XUNIVERS.xsd">'
sector='<o t="1" x="0" y="0" r="2" size="1" m="1" p="-1"'
gate='<o t="18" s="3" x="0" y="0" z="0" gid="1" gx="1"/>'
outside='<o t="1" x="2" y="0" r="2" size="1" m="1" p="-1"><o t="18" s="1" x="0" y="0" z="0" gid="1" gx="1"/></o>'
repeat() { # text count
  awk -v t="$1" -v n="$2" 'BEGIN { for (i = 0; i < n; i++) printf "%s", t }'
}

make_maps() {
  { printf '%s%s>%s' "$root" "$sector" "${gate%/>}>"
    repeat '<a>' 1000000; repeat '</a>' 1000000
    printf '</o></o></universe>'; } >"$work/deep-closed.xml"
  { printf '%s' "$root"; repeat '<a>' 1000000; } >"$work/deep-open.xml"
  { printf '%s%s nameid="' "$root" "$sector"; head -c 100000000 /dev/zero | tr '\0' n
    printf '">%s</o></universe>' "$gate"; } >"$work/value-100mb.xml"
  { printf '%s%s><o t="18" s="' "$root" "$sector"; head -c 100000000 /dev/zero | tr '\0' s
    printf '" x="0" y="0" z="0" gid="1" gx="1"/></o></universe>'; } >"$work/gate-code-100mb.xml"
  { printf '%s' "$root"; repeat "$sector>$gate</o>$outside" 500000
    printf '</universe>'; } >"$work/sectors-1m.xml"
  { printf '<?xml version="1.0"?>\n<!DOCTYPE universe [\n<!ENTITY a "aaaaaaaaaa">\n'
    prev=a
    for e in b c d e f g h i j; do
      printf '<!ENTITY %s "%s">\n' "$e" "$(repeat "&$prev;" 10)"
      prev=$e
    done
    printf ']>\n%s%s a="&j;&j;&j;">%s</o></universe>' "$root" "$sector" "$gate"; } >"$work/entities.xml"
  iconv -f UTF-8 -t UTF-16 "$work/sectors-1m.xml" >"$work/sectors-1m-utf16.xml"
  { printf '%s' "$root"
    repeat $'<\xff\xfe t="1" x="0" y="0" \xc3="\xff" b="\xc0\x80" c="\xed\xa0\x80" d="\xf8">'"$gate"$'</\xff\xfe>' 100000
    printf '</universe>'; } >"$work/invalid-utf8.xml"
  { printf '%s%s>%s</o></universe>' "$root" "$sector" "$gate"; head -c 100000000 /dev/zero; } >"$work/nul-100mb.xml"
  head -c 50000000 "$work/sectors-1m.xml" >"$work/cut-in-a-tag.xml"
  : >"$work/empty.xml"
}

make_maps
printf '%-22s %10s %5s %10s %8s  %s\n' map bytes exit peak-KiB seconds "last line"
for map in deep-closed deep-open value-100mb gate-code-100mb sectors-1m entities \
  sectors-1m-utf16 invalid-utf8 nul-100mb cut-in-a-tag empty; do
  set +e
  (cd "$work" && /usr/bin/time -f '%M %e' -o time.txt ./kestrin "$map.xml" >out.txt 2>err.txt)
  code=$?
  set -e
  read -r peak seconds < <(tail -n 1 "$work/time.txt")
  last="$(cat "$work/out.txt" "$work/err.txt" | grep -v '^$' | tail -n 1 | cut -c1-70)"
  printf '%-22s %10s %5s %10s %8s  %s\n' "$map" "$(stat -c %s "$work/$map.xml")" "$code" \
    "$peak" "$seconds" "$last"
  rm -f "$work/$map.bod"
done
