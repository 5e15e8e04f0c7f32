#!/usr/bin/env bash
# Installs what is missing, builds the Linux tools and walks the main road on a simulated
# bootloader: a three-section package made with `velora pack`, flashed with a progress bar,
# then the device's identity with `velora info`.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh native
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)" --target velora

velora=build/linux/bin/velora
work=build/linux/demo
rm -rf "$work" && mkdir -p "$work"

# Firmware: a bootloader area (type 1), an application area (type 2), and a config area that
# the device erases but does not program (type 3).
head -c 20000 /dev/urandom >"$work/boot.bin"
head -c 100000 /dev/urandom >"$work/app.bin"
head -c 4096 /dev/urandom >"$work/config.bin"

"$velora" pack --product 0xAABB0011 -o "$work/firmware.bin" \
  --section 0x000000:1:"$work/boot.bin":00112233445566778899aabbccddeeff \
  --section 0x010000:2:"$work/app.bin" \
  --section 0x0f0000:3:"$work/config.bin"
"$velora" inspect "$work/firmware.bin"

device="sim:image1=$work/flash1.img,image2=$work/flash2.img,write_delay_us=3000,erase_delay_us=1000,info1=Velora demo board,info2=rev B,app=demo-app 1.0,odm=7"
"$velora" flash --device "$device" "$work/firmware.bin"
"$velora" info --device "$device"
