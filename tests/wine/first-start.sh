#!/bin/sh
# Starts Windows programs at once on a Wine prefix that does not exist yet, as a test run on
# a fresh build does: every one of them must run. Without the lock in wine-run.sh, two first
# starts race to create the prefix and its server, and one of them fails.
#   first-start.sh WINE-RUN PROGRAM.exe [ARGS...]
set -u
wine_run=$1
shift
prefix=$(mktemp -d)/prefix
export WINEPREFIX="$prefix"
cleanup() {
  /usr/lib/wine/wineserver -k 2>/dev/null
  rm -rf "$(dirname "$prefix")"
}
trap cleanup EXIT

pids=
for i in 1 2 3; do
  "$wine_run" "$@" >"$prefix.$i.out" 2>&1 &
  pids="$pids $!"
done
failed=0
i=0
for pid in $pids; do
  i=$((i + 1))
  if ! wait "$pid"; then
    echo "start $i of 3 failed:" >&2
    cat "$prefix.$i.out" >&2
    failed=1
  fi
done
exit $failed
