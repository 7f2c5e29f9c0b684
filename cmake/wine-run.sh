#!/bin/sh
# Runs a Windows program under Wine for the tests, the same way every time: a Wine prefix of
# the build's own (build-windows/wine), no debug output, no display, and the locale C.UTF-8,
# which gives English system texts, the code pages 1252 (ANSI) and 437 (OEM), and file names
# stored as UTF-8.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${KESTRIN_WINEPREFIX:-$here/build-windows/wine}"
export WINEDEBUG=-all LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
# The first run makes the prefix, once, before any test: its messages must not mix with the
# output of a program under test.
if [ ! -f "$WINEPREFIX/.kestrin-ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  flock "$WINEPREFIX.lock" sh -c '
    [ -f "$WINEPREFIX/.kestrin-ready" ] && exit 0
    wineboot --init && wineserver --wait && touch "$WINEPREFIX/.kestrin-ready"
  ' >"$WINEPREFIX.log" 2>&1 || { cat "$WINEPREFIX.log" >&2; exit 1; }
fi
# The runs share one server, kept for ten seconds after the last one ends. A run under a file
# size limit must find it running, or the server would start under that limit too.
wineserver -p10 >/dev/null 2>&1 || true
exec wine "$@"
