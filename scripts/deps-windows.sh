#!/usr/bin/env bash
# Installs what the Windows build needs on top of the Linux one (Debian 12): the mingw-w64
# cross compiler, Wine to run the tests, and Debian's pugixml source package, unpacked into
# build-windows/pugixml to be compiled with the cross compiler.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh g++-mingw-w64-x86-64 wine wine64 dpkg-dev

[ -f build-windows/pugixml/src/pugixml.cpp ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
# The source package comes from the machine's own suites and mirror: a deb-src twin of each
# binary entry.
if ! apt-get source --print-uris pugixml >/dev/null 2>&1; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      $sudo tee /etc/apt/sources.list.d/kestrin-deb-src.sources >/dev/null
  else
    sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list |
      $sudo tee /etc/apt/sources.list.d/kestrin-deb-src.list >/dev/null
  fi
  $sudo apt-get update
fi
fetch=$(mktemp -d)
trap 'rm -rf "$fetch"' EXIT
(cd "$fetch" && apt-get source pugixml)
mkdir -p build-windows
rm -rf build-windows/pugixml
mv "$fetch"/pugixml-*/ build-windows/pugixml
