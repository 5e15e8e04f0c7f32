#!/usr/bin/env bash
# Makes the release packages into build/packages/:
#   velora_<version>_amd64.deb    Debian 12: velora, the library for other programs, udev rule,
#                                 man page, bash completion (built by the linux-package preset)
#   Velora-<version>-win32.zip    Windows: Velora.exe with res\, VeloraDemo.exe, the command
#                                 line, velora_upgrade.dll with its import libraries and header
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

cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"
rm -f build/win32/packages/*.zip
cpack --config build/win32/CPackConfig.cmake -G ZIP >/dev/null
cp build/win32/packages/*.zip "$out"/

ls -l "$out"
