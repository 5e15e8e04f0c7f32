#!/usr/bin/env bash
# Makes the release packages into build/packages/:
#   velora_<version>_amd64.deb    Debian 12: velora, the library for other programs, udev rule,
#                                 man page, bash completion (built by the linux-package preset)
#   Velora-<version>-win32.zip    Windows: Velora.exe with res\, VeloraDemo.exe, the command
#                                 line, velora_upgrade.dll with its import libraries and header
#   Velora-<version>-win64.zip    the same for 64-bit Windows
# Usage: scripts/package.sh [--no-deps]   (--no-deps: do not run scripts/install-deps.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

[ "${1:-}" = --no-deps ] || scripts/install-deps.sh all

jobs=$(nproc)
out=build/packages
mkdir -p "$out"

cmake --preset linux-package >/dev/null
cmake --build --preset linux-package -j "$jobs"
rm -f build/linux-package/packages/*.deb
cpack --config build/linux-package/CPackConfig.cmake -G DEB >/dev/null
cp build/linux-package/packages/*.deb "$out"/

for preset in win32 win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  rm -f "build/$preset/packages/"*.zip
  cpack --config "build/$preset/CPackConfig.cmake" -G ZIP >/dev/null
  cp "build/$preset/packages/"*.zip "$out"/
done

ls -l "$out"
