#!/usr/bin/env bash
# Installs the Debian 12 packages the build needs; does nothing when they are all present.
# Usage: scripts/install-deps.sh [native|all]
#   native  what the Linux build and its tests need
#   all     that plus the Windows cross toolchains, Wine and Xvfb, and the arm64 cross build
#           with user-mode QEMU (adds arm64 to dpkg's architectures for its libraries)
set -euo pipefail

scope=${1:-all}

native=(
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev libusb-1.0-0-dev umockdev libumockdev-dev
  help2man man-db dpkg-dev file
  python3 python3-pytest  # the Python package's tests (tests/python)
  clang-format-14  # scripts/format.sh; the test run checks the tree is formatted
  qemu-system-x86 usbip cpio xz-utils  # the real-kernel stage (scripts/guest-test.sh)
  libelf-dev  # velora pack --elf
)
windows=(
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  wine wine64 xvfb xauth imagemagick python3
  lld llvm  # the Visual C++ import library and the Visual C++-ABI client (with clang)
)

# The linux-arm64 preset: Debian's cross compiler, the target's libraries through multiarch
# (libstdc++6:arm64 for dpkg-shlibdeps, which names the .deb's dependencies), and qemu-aarch64
# to run what it builds.
arm64=(
  crossbuild-essential-arm64 qemu-user
  libusb-1.0-0-dev:arm64 libelf-dev:arm64 libstdc++6:arm64
)

wanted=("${native[@]}")
[ "$scope" = all ] && wanted+=("${windows[@]}" "${arm64[@]}")

SUDO=
[ "$(id -u)" -ne 0 ] && SUDO=sudo

# The :arm64 packages are known to apt only once dpkg takes the architecture.
if [ "$scope" = all ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $SUDO dpkg --add-architecture arm64
fi

missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
