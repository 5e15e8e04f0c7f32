#!/usr/bin/env bash
# A 64-bit Windows zip as a developer uses it: unpack it, build the example program against the
# unpacked folder with MinGW (find_package(Velora) -> the DLL's import library and header), put
# it beside velora_upgrade.dll and run it there under 64-bit Wine on a simulated device.
#   scripts/check-zip-example.sh Velora-<version>-win64.zip
# Needs the linux build's velora (to make the package) and the win64 build's Wine prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
zip=$(cd "$(dirname "${1:?usage: check-zip-example.sh ZIP}")" && pwd)/$(basename "$1")
top=$(basename "$zip" .zip)
velora=${VELORA:-$root/build/linux/bin/velora}
export WINEDEBUG=-all WINEPREFIX=${WINEPREFIX:-$root/build/win64/wineprefix}

fail() { echo "check-zip-example: $*" >&2; exit 1; }

work=$root/build/check-zip-example
rm -rf "$work" && mkdir -p "$work"
(cd "$work" && cmake -E tar xf "$zip")
folder=$work/$top
[ -f "$folder/velora_upgrade.dll" ] || fail "$zip holds no velora_upgrade.dll"

cmake -S examples/flash-one-device -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-x86_64.cmake" \
  -DCMAKE_PREFIX_PATH="$folder" \
  -DCMAKE_EXE_LINKER_FLAGS="-static -static-libgcc -static-libstdc++" >/dev/null
cmake --build "$work/build" >/dev/null
cp "$work/build/flash-one-device.exe" "$folder/"

head -c 50000 /dev/urandom >"$work/app.bin"
"$velora" pack --product 0xAABB0011 -o "$folder/firmware.bin" --section 0x000000:1:"$work/app.bin" >/dev/null

# Run from the unpacked folder, as a user would: the program finds the DLL beside it.
(cd "$folder" && "$root/scripts/wine-run.sh" flash-one-device.exe "sim:image1=flash.img,write_delay_us=500" firmware.bin \
   >"$work/out.txt" 2>"$work/err.txt") || fail "the example failed: $(cat "$work/out.txt" "$work/err.txt")"
grep -q '^upgrade ok' "$work/out.txt" || fail "the example printed: $(cat "$work/out.txt")"
cmp -s -n 50000 "$folder/flash.img" "$work/app.bin" || fail "the simulated flash does not hold the package's data"
echo "check-zip-example: built against $top with MinGW, flashed a simulated device under Wine"
