#!/usr/bin/env bash
# Checks the arm64 .deb on this (x86-64) machine: its velora, run under user-mode QEMU
# (qemu-aarch64 from Debian's qemu-user, the target's C library from the cross toolchain's
# /usr/aarch64-linux-gnu), packs a package (also from an ELF and an Intel HEX file, which must
# give the same bytes), checks it and flashes it onto a simulated device, whose flash must then
# hold the package's data. The package is unpacked into a folder, not
# installed. This is the arm64 build's only run: its test suites are not run under QEMU (see
# docs/development.md for what they would cost).
# Usage: scripts/check-arm64.sh velora_<version>_arm64.deb
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "check-arm64: $*" >&2; exit 1; }

deb=${1:?usage: check-arm64.sh velora_<version>_arm64.deb}
[ -f "$deb" ] || fail "no $deb"
[ "$(dpkg-deb -f "$deb" Architecture)" = arm64 ] || fail "$deb is not for arm64"
depends=$(dpkg-deb -f "$deb" Depends)
grep -q libusb-1.0-0 <<<"$depends" || fail "the package does not depend on libusb: $depends"

work=build/check-arm64
rm -rf "$work" && mkdir -p "$work"
dpkg-deb -x "$deb" "$work/root"
velora=$work/root/usr/bin/velora
file -b "$velora" | grep -q 'ARM aarch64' || fail "$velora is not an arm64 program: $(file -b "$velora")"
[ -n "$(find "$work/root/usr/lib/aarch64-linux-gnu" -name 'libvelora_upgrade.so.1' 2>/dev/null)" ] \
  || fail "the library is not in /usr/lib/aarch64-linux-gnu"

# -L: the loader and C library of the cross toolchain. Its libc.so.6 is named first, since the
# loader would otherwise take the multiarch one (libc6:arm64, another build: the two must not
# mix); the other libraries (libusb, libelf) come from multiarch.
run() {
  qemu-aarch64 -L /usr/aarch64-linux-gnu -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib "$velora" "$@"
}

echo "velora under qemu-aarch64: $(run --version)"

# A package for the simulated device's product: one written area, one erased-only area; once
# from raw files, once from an ELF program and an Intel HEX file holding the same bytes.
head -c 70000 /dev/urandom >"$work/app.bin"
head -c 4096 /dev/urandom >"$work/config.bin"
run pack --product 0xAABB0011 -o "$work/firmware.bin" \
  --section 0x000000:1:"$work/app.bin" --section 0x0f0000:3:"$work/config.bin" >"$work/pack.log" 2>&1 \
  || fail "pack: $(cat "$work/pack.log")"
aarch64-linux-gnu-ld -N -b binary --section-start=.data=0 -e 0 -o "$work/app.elf" "$work/app.bin"
objcopy -I binary -O ihex --change-addresses 0x0f0000 "$work/config.bin" "$work/config.hex"
run pack --product 0xAABB0011 -o "$work/from-images.bin" \
  --elf "$work/app.elf":1 --hex "$work/config.hex":3 >"$work/pack-images.log" 2>&1 \
  || fail "pack --elf --hex: $(cat "$work/pack-images.log")"
cmp -s "$work/firmware.bin" "$work/from-images.bin" \
  || fail "pack --elf --hex made another package than the raw sections"
run check "$work/firmware.bin" >"$work/check.log" 2>&1 || fail "check: $(cat "$work/check.log")"

image=$work/flash.img
run flash --device "sim:image1=$image" "$work/firmware.bin" >"$work/flash.log" 2>&1 \
  || fail "flash: $(cat "$work/flash.log")"
cmp -s -n 70000 "$image" "$work/app.bin" || fail "the simulated flash does not hold the package's data"
echo "check-arm64: pack (also from ELF and HEX), check and flash onto a simulated device under" \
  "qemu-aarch64: flash verified"
