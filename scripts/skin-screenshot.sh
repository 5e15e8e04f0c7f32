#!/bin/sh
# Takes docs/skin-controls.png: runs skin_preview.exe of a win64 build under Wine in a
# virtual X server and captures its window.
#   scripts/skin-screenshot.sh [build-dir [hover|press output.png]]   (default: build/win64)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/win64}" && pwd)
state=${2:-}
out=${3:-$root/docs/skin-controls.png}
bin=$build/bin
[ -f "$bin/skin_preview.exe" ] || { echo "no $bin/skin_preview.exe: build the skin_preview target first" >&2; exit 1; }
shot=$(mktemp -d)
trap 'rm -rf "$shot"' EXIT

cd "$bin"
rm -f preview-window.txt
xvfb-run -a -s "-screen 0 800x600x24" sh -c "
  WINEPREFIX='$build/wineprefix' '$root/scripts/wine-run.sh' skin_preview.exe 25 $state &
  for i in \$(seq 1 60); do [ -s preview-window.txt ] && break; sleep 1; done
  sleep 4
  import -window root '$shot/root.png'
  wait
"
read -r left top width height < preview-window.txt
rm -f preview-window.txt
mkdir -p "$(dirname "$out")"
convert "$shot/root.png" -crop "${width}x${height}+${left}+${top}" +repage "$out"
echo "wrote $out (${width} x ${height})"
