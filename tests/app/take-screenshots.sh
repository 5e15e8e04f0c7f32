#!/usr/bin/env bash
# Takes the screenshots in docs/ (main-idle, main-upgrading, main-result, about) of
# VeloraDemo.exe under 64-bit Wine in a virtual X display. The program runs on a Wine
# virtual desktop, where Wine draws the window decorations itself, so the About box and
# the message boxes show their caption and frame as they do on Windows.
# Usage: tests/app/take-screenshots.sh [build folder, default build/win64]
#
# Wine has no Chinese fonts of its own: with fonts-wqy-microhei installed, the script maps
# the program's "微软雅黑" and the dialog font's Chinese characters to WenQuanYi Micro Hei
# in a Wine prefix of its own, so the About box and the window menu show their texts.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build/win64}")
docs=$(realpath docs)

cmake --build "$build" --target app_screenshots
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export WINEDEBUG=-all WINEPREFIX="$build/wineprefix-screenshots"
wine=$PWD/scripts/wine-run.sh

font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
if [[ -f $font ]]; then
  {
    printf 'Windows Registry Editor Version 5.00\r\n\r\n'
    printf '[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
    printf '"微软雅黑"="WenQuanYi Micro Hei"\r\n\r\n'
    printf '[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink]\r\n'
    printf '"Tahoma"=hex(7):%s\r\n' "$(printf 'wqy-microhei.ttc,WenQuanYi Micro Hei\0\0' |
      iconv -f UTF-8 -t UTF-16LE | od -An -tx1 -v | tr -s ' \n' ',' | sed 's/^,//; s/,$//')"
  } | iconv -f UTF-8 -t UTF-16 >"$work/fonts.reg"
  xvfb-run -a "$wine" regedit /S "Z:${work//\//\\}\\fonts.reg"
  /usr/lib/wine/wineserver -w || true
else
  echo "note: no CJK font ($font): Chinese texts will show as boxes" >&2
fi

(cd "$build/bin" &&
  xvfb-run -a -s "-screen 0 1024x768x24" \
    "$wine" explorer /desktop=velora,1024x768 app_screenshots.exe "Z:${work//\//\\}")
/usr/lib/wine/wineserver -w || true

for shot in main-idle main-upgrading main-result about; do
  convert "$work/$shot.bmp" "$docs/$shot.png"
  echo "docs/$shot.png"
done
