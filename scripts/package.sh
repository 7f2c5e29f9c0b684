#!/usr/bin/env bash
# Builds the statically linked Linux program (preset release, build-release/), packs both
# programs into build-release/ and checks the packages: the files each holds, the CR LF texts
# of the Windows package, that the Linux program needs no shared library, and that each packed
# program, run from its own folder on the packed map with the packed settings, writes what
# build/kestrin writes with the defaults and Check = Yes (the packed settings are those), and
# again with the map's boxes, titles and gates. Needs build/ and build-windows/ built
# (scripts/build-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
rm -rf build-release/kestrin-*.zip build-release/kestrin-*.tar.gz build-release/_CPack_Packages
cpack --preset windows >/dev/null
cpack --preset release >/dev/null
rm -rf build-release/_CPack_Packages

version=$(sed -n 's/^project(kestrin VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
linux=kestrin-$version-linux-x86_64
windows=kestrin-$version-win64
fail() {
  echo "package check: $*" >&2
  exit 1
}

. scripts/temp-kestrin.sh
temp_kestrin build/kestrin
cp examples/universe.xml "$work/"
tar -xzf "build-release/$linux.tar.gz" -C "$work"
(cd "$work" && cmake -E tar xf "$OLDPWD/build-release/$windows.zip")

[ "$(cd "$work/$linux" && LC_ALL=C ls)" = "$(printf '%s\n' README.md kestrin kestrin.ini universe.xml)" ] ||
  fail "$linux holds" $(ls "$work/$linux")
[ "$(cd "$work/$windows" && LC_ALL=C ls)" = "$(printf '%s\n' README.txt kestrin-check.exe kestrin.exe kestrin.ini universe.xml)" ] ||
  fail "$windows holds" $(ls "$work/$windows")
cmp -s "$work/$windows/kestrin.exe" "$work/$windows/kestrin-check.exe" ||
  fail "kestrin-check.exe is not kestrin.exe"
same() { # source packed [crlf]
  if [ -n "${3:-}" ]; then
    sed 's/$/\r/' "$1" | cmp -s - "$work/$2" || fail "$2 is not $1 with CR LF line ends"
  else
    cmp -s "$1" "$work/$2" || fail "$2 is not $1"
  fi
}
# The packed settings are the example's with the lines of Check = Yes after the Preview key,
# and GameMaps = Yes where the example has it as a comment.
sed -e '/^Preview =$/r cmake/package-check.ini' -e 's/^; GameMaps = Yes$/GameMaps = Yes/' \
  examples/kestrin.ini >"$work/packed.ini"
grep -q '^Check = Yes$' "$work/packed.ini" || fail "no Check = Yes in the packed settings"
grep -q '^GameMaps = Yes$' "$work/packed.ini" || fail "no GameMaps = Yes in the packed settings"
same "$work/packed.ini" "$linux/kestrin.ini"
same docs/players-guide.md "$linux/README.md"
same examples/universe.xml "$linux/universe.xml"
same "$work/packed.ini" "$windows/kestrin.ini" crlf
same docs/players-guide.md "$windows/README.txt" crlf
same examples/universe.xml "$windows/universe.xml"
# The texts name no file of the repository, which a player does not have.
if grep -nE '(^|[^a-z])(build[a-z-]*|scripts|examples|tests|docs|src|bench|fuzz|cmake)/' docs/players-guide.md \
  examples/kestrin.ini cmake/package-check.ini; then
  fail "a packed text names a folder of the repository"
fi

needed=$(readelf -d "$work/$linux/kestrin" | grep NEEDED || true)
[ -z "$needed" ] || fail "the Linux program needs shared libraries:"$'\n'"$needed"

# Console and scene of a run in a folder; the scene's date stamp and the line ends aside.
run() { # folder program [launcher]
  (cd "$1" && ${3:-} "./$2" universe.xml | tr -d '\r' && sed '1s/   [0-9 :-]*\r$//' universe.bod)
}
# The selection words of the packed settings, turned to the map's.
draw_map() { # settings file
  sed -i 's/^Box = All\(\r\?\)$/Box = Map\1/; s/^Title = On\(\r\?\)$/Title = Map\1/;
    s/^Gate =\(\r\?\)$/Gate = Map\1/' "$1"
  [ "$(grep -c '= Map' "$1")" -eq 3 ] || fail "no selection words to change in $1"
}
wine=$PWD/cmake/wine-run.sh
printf '[system]\nCheck = Yes\n' | temp_settings
for settings in defaults map; do
  if [ $settings = map ]; then
    temp_settings <"$work/$linux/kestrin.ini"
    draw_map "$work/kestrin.ini"
    draw_map "$work/$linux/kestrin.ini"
    draw_map "$work/$windows/kestrin.ini"
  fi
  run "$work" kestrin >"$work/build.txt" || fail "build/kestrin failed: $(cat "$work/build.txt")"
  run "$work/$linux" kestrin >"$work/linux.txt" || fail "$linux/kestrin failed: $(cat "$work/linux.txt")"
  run "$work/$windows" kestrin.exe "$wine" >"$work/windows.txt" ||
    fail "$windows/kestrin.exe failed: $(cat "$work/windows.txt")"
  diff "$work/build.txt" "$work/linux.txt" || fail "$linux/kestrin differs ($settings)"
  diff "$work/build.txt" "$work/windows.txt" || fail "$windows/kestrin.exe differs ($settings)"
done
grep -q '} //R' "$work/build.txt" || fail "the run with the map's settings drew no gates"

echo "Packages checked: the files, no shared library for the Linux program, the same scene" \
  "from both programs with the packed settings:"
ls -l "build-release/$windows.zip" "build-release/$linux.tar.gz"
