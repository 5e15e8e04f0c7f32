#!/usr/bin/env bash
# Checks that a Windows zip holds what a user unpacks and starts: the programs (the windowed one
# with res\ beside it, the demo, the command line), the library with its import libraries and
# header, README and LICENSE.
#   scripts/check-zip.sh Velora-<version>-win32.zip
set -euo pipefail
zip=${1:?usage: check-zip.sh ZIP}
top=$(basename "$zip" .zip)
listing=$(cmake -E tar tf "$zip")

missing=0
for entry in Velora.exe VeloraDemo.exe velora-cli.exe velora_upgrade.dll res/dlgbk.png res/button/normal.png \
             res/close/normal.png res/min/normal.png include/velora/upgrade.h \
             lib/libvelora_upgrade.dll.a lib/velora_upgrade.lib README.md LICENSE CHANGELOG.md; do
  grep -qx "$top/$entry" <<<"$listing" || { echo "check-zip: $zip lacks $entry" >&2; missing=1; }
done
[ "$missing" -eq 0 ] || exit 1
# Every program and the DLL start from the unpacked folder: they may import only DLLs of
# Windows itself (no MinGW runtime DLLs, nothing that is not in the zip).
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
(cd "$unpacked" && cmake -E tar xf "$OLDPWD/$zip")
for binary in "$unpacked/$top"/*.exe "$unpacked/$top"/*.dll; do
  imports=$(objdump -p "$binary" | sed -n 's/^\s*DLL Name: //p')
  [ -n "$imports" ] || { echo "check-zip: cannot read the imports of $(basename "$binary")" >&2; exit 1; }
  while read -r dll; do
    case "${dll,,}" in
      kernel32.dll|user32.dll|gdi32.dll|gdiplus.dll|comctl32.dll|comdlg32.dll|shell32.dll|ole32.dll|\
      oleaut32.dll|advapi32.dll|setupapi.dll|cfgmgr32.dll|msimg32.dll|ws2_32.dll|msvcrt.dll|\
      shlwapi.dll|uxtheme.dll|version.dll|api-ms-win-*) ;;
      *) echo "check-zip: $(basename "$binary") needs $dll, which is neither in the zip nor part of Windows" >&2
         exit 1 ;;
    esac
  done <<<"$imports"
done
echo "check-zip: $zip holds the programs, res\\, the library and the documents"
