#!/bin/sh
# Runs a Windows program under 64-bit Wine in the prefix $WINEPREFIX, creating the prefix
# first when it is not there yet. Wine programs started at once on a missing prefix all try
# to create it and to start a server, and all but one can fail; here the first one creates
# it under a lock while the others wait, so any number of tests may start together.
#   WINEPREFIX=DIR scripts/wine-run.sh PROGRAM.exe [ARGS...]
#   WINEPREFIX=DIR scripts/wine-run.sh --init          (only make sure the prefix exists)
set -eu
: "${WINEPREFIX:?set WINEPREFIX to the Wine prefix folder}"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
ready="$WINEPREFIX/.velora-prefix-ready"

if [ ! -f "$ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$ready" ]; then
    # No Mono or Gecko: nothing here needs them, and their installers would ask on screen.
    if ! log=$(WINEDLLOVERRIDES="mscoree,mshtml=" "$wine" wineboot --init 2>&1); then
      printf '%s\n' "$log" >&2
      echo "wine-run: could not create the Wine prefix $WINEPREFIX" >&2
      exit 1
    fi
    # wineboot returns before the prefix is written out; the server ends when it is.
    "$wineserver" -w
    touch "$ready"
  fi
  exec 9>&-
fi

[ "${1:-}" = --init ] && exit 0
exec "$wine" "$@"
