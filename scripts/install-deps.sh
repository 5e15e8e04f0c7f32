#!/usr/bin/env bash
# Installs the Debian 12 packages the build needs; does nothing when they are all present.
# Usage: scripts/install-deps.sh [native|all]
#   native  what the Linux build and its tests need
#   all     that plus the Windows cross toolchains, Wine and Xvfb
set -euo pipefail

scope=${1:-all}

native=(
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev libusb-1.0-0-dev umockdev libumockdev-dev
  help2man man-db dpkg-dev file
  python3 python3-pytest  # the Python package's tests (tests/python)
  clang-format-14  # scripts/format.sh; the test run checks the tree is formatted
  libelf-dev  # velora pack --elf
)
windows=(
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  wine wine64 xvfb xauth imagemagick python3
  lld llvm  # the Visual C++ import library and the Visual C++-ABI client (with clang)
)

wanted=("${native[@]}")
[ "$scope" = all ] && wanted+=("${windows[@]}")

missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=
[ "$(id -u)" -ne 0 ] && SUDO=sudo
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
