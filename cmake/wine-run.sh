#!/bin/sh
# Runs a Windows program under Wine for the tests, the same way every time: a Wine prefix of
# the build's own (build-windows/wine), no debug output, no display, and the locale C.UTF-8,
# which gives English system texts, the code pages 1252 (ANSI) and 437 (OEM), and file names
# stored as UTF-8. KESTRIN_WINE_LOCALE picks another locale (with LOCPATH when it is built).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${KESTRIN_WINEPREFIX:-$here/build-windows/wine}"
export WINEDEBUG=-all LC_ALL=${KESTRIN_WINE_LOCALE:-C.UTF-8}
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$(dirname "$WINEPREFIX")"
# The prefix is made once. The runs share one Wine server, started here with the services
# that Wine boots beside it, away from any run: a service started by a run would hold that
# run's output open for as long as it lives. The server stays a minute after the last run, so
# that the runs of one suite, whatever their gaps, do not meet it on its way out (a run that
# connects as it ends fails without a word); a run under a file size limit must find it
# running, or it would start under that limit.
# (flock -o: the server must not inherit the lock.) A start that fails is tried once more, and
# a second failure says so: a run must never end with exit code 1 and not a word.
start_server() {
  flock -o "$WINEPREFIX.lock" sh -c '
    {
      if [ ! -f "$WINEPREFIX/.kestrin-ready" ]; then
        wineboot --init && wineserver --wait && touch "$WINEPREFIX/.kestrin-ready"
      fi
      if wineserver -p60; then wine wineboot.exe; fi
    } </dev/null >"$WINEPREFIX.log" 2>&1
  '
}
start_server || start_server || {
  echo "wine-run.sh: the Wine server did not start:" >&2
  cat "$WINEPREFIX.log" >&2
  exit 1
}
exec wine "$@"
