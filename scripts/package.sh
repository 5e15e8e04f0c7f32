#!/usr/bin/env bash
# Makes the release packages into build/packages/:
#   velora_<version>_amd64.deb    Debian 12: velora, the library for other programs, udev rule,
#                                 man page, bash completion (built by the linux-package preset)
#   velora_<version>_arm64.deb    the same for 64-bit Arm, cross-built (the linux-arm64 preset)
#   Velora-<version>-win32.zip    Windows: Velora.exe with res\, VeloraDemo.exe, the command
#                                 line, velora_upgrade.dll with its import libraries and header
#   Velora-<version>-win64.zip    the same for 64-bit Windows
# Usage: scripts/package.sh [--no-deps] [deb|deb-arm64|win32|win64 ...]
#   --no-deps   do not run scripts/install-deps.sh
#   the names   make only these packages (all four when none is named)
set -euo pipefail
cd "$(dirname "$0")/.."

deps=yes
if [ "${1:-}" = --no-deps ]; then
  deps=no
  shift
fi
wanted=("$@")
[ ${#wanted[@]} -gt 0 ] || wanted=(deb deb-arm64 win32 win64)
for name in "${wanted[@]}"; do
  case $name in
    deb | deb-arm64 | win32 | win64) ;;
    *) echo "package.sh: unknown package '$name' (deb, deb-arm64, win32, win64)" >&2; exit 2 ;;
  esac
done
[ $deps = no ] || scripts/install-deps.sh all

jobs=$(nproc)
out=build/packages
mkdir -p "$out"

# One package: configure and build the preset, then CPack's generator.
make_package() {
  local preset=$1 generator=$2 extension=$3
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  rm -f "build/$preset/packages/"*."$extension"
  cpack --config "build/$preset/CPackConfig.cmake" -G "$generator" >/dev/null
  cp "build/$preset/packages/"*."$extension" "$out"/
}

for name in "${wanted[@]}"; do
  case $name in
    deb) make_package linux-package DEB deb ;;
    deb-arm64) make_package linux-arm64 DEB deb ;;
    win32 | win64) make_package "$name" ZIP zip ;;
  esac
done

ls -l "$out"
