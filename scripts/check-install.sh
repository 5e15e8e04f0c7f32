#!/usr/bin/env bash
# Checks an installed Velora as a user of it would: the command line runs, the example
# program builds against the installed library (with find_package and with pkg-config) and
# flashes a simulated device, whose flash must then hold the package's data.
# Also the man page's EXAMPLES, ENVIRONMENT, EXIT STATUS and FILES, and the documents and
# examples installed beside the program.
#   scripts/check-install.sh PREFIX   an install made with `cmake --install BUILD --prefix PREFIX`
#   scripts/check-install.sh --system the installed .deb: also velora on PATH, man page, completion
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

fail() { echo "check-install: $*" >&2; exit 1; }

if [ "${1:-}" = --system ]; then
  mode=system
  velora=$(command -v velora) || fail "velora is not on PATH"
  [ "$velora" = /usr/bin/velora ] || fail "velora on PATH is $velora, not the package's /usr/bin/velora"
  man velora 2>/dev/null | grep -q 'velora flash' || fail "'man velora' does not show the flash command"
  bash -c 'source /usr/share/bash-completion/completions/velora && complete -p velora' >/dev/null \
    || fail "the bash completion does not load"
  pkg-config --cflags --libs velora-upgrade >/dev/null || fail "pkg-config does not know velora-upgrade"
  for rule in packaging/udev/*.rules; do
    [ -e "$rule" ] || continue
    [ -f "/usr/lib/udev/rules.d/$(basename "$rule")" ] || fail "the udev rule $(basename "$rule") is not installed"
  done
  echo "velora on PATH: $velora ($("$velora" --version))"
  echo "pkg-config --cflags --libs velora-upgrade: $(pkg-config --cflags --libs velora-upgrade)"
  find_args=()
  pc_env=()
else
  mode=staged
  prefix=$(cd "${1:?usage: check-install.sh PREFIX | --system}" && pwd)
  velora=$prefix/bin/velora
  [ -x "$velora" ] || fail "no $velora"
  pc_dir=$(dirname "$(find "$prefix" -name velora-upgrade.pc -print -quit)")
  [ -f "$pc_dir/velora-upgrade.pc" ] || fail "no velora-upgrade.pc below $prefix"
  find_args=(-DCMAKE_PREFIX_PATH="$prefix")
  pc_env=(PKG_CONFIG_PATH="$pc_dir")
fi

# The man page's hand-written sections, and the documents and examples beside the program.
if [ "$mode" = system ]; then
  man_text=$(man velora 2>/dev/null)
  doc_dir=/usr/share/doc/velora
  dpkg-query -W -f='${Recommends}' velora | grep -qw bash-completion \
    || fail "the package does not recommend bash-completion"
else
  man_page=$prefix/share/man/man1/velora.1
  # Made only where help2man was found (scripts/install-deps.sh installs it).
  man_text=$([ ! -f "$man_page" ] || man -l "$man_page" 2>/dev/null)
  doc_dir=$prefix/share/doc/velora
fi
if [ -n "$man_text" ] || [ "$mode" = system ]; then
  for section in 'EXIT STATUS' ENVIRONMENT FILES EXAMPLES; do
    grep -qx "$section" <<<"$man_text" || fail "the man page has no $section section"
  done
  for variable in VELORA_DEVICE VELORA_SIM_DEVICES VELORA_USB_TIMEOUT_MS; do
    grep -q "$variable" <<<"$man_text" || fail "the man page does not describe $variable"
  done
fi
for doc in README.md json.md package-format.md c-and-python.md record.md examples/flash-one-device/main.cpp \
           examples/flash-one-device/CMakeLists.txt examples/python/flash_one_device.py; do
  [ -f "$doc_dir/$doc" ] || fail "$doc is not installed in $doc_dir"
done

work=$root/build/check-install-$mode
rm -rf "$work" && mkdir -p "$work"

# A package for the simulated device's product: one written area, one erased-only area.
head -c 70000 /dev/urandom >"$work/app.bin"
head -c 4096 /dev/urandom >"$work/config.bin"
"$velora" pack --product 0xAABB0011 -o "$work/firmware.bin" \
  --section 0x000000:1:"$work/app.bin" --section 0x0f0000:3:"$work/config.bin" >"$work/pack.log" 2>&1

flash_with() {
  local program=$1 image=$work/flash-$2.img
  "$program" "sim:image1=$image,write_delay_us=500" "$work/firmware.bin" >"$work/$2.out" 2>"$work/$2.err" \
    || fail "$program: $(cat "$work/$2.out" "$work/$2.err")"
  grep -qx 'upgrade ok' "$work/$2.out" || fail "$program printed: $(cat "$work/$2.out")"
  cmp -s -n 70000 "$image" "$work/app.bin" || fail "$program: the simulated flash does not hold the package's data"
  echo "example ($2): upgrade ok, flash verified"
}

# With the CMake package: find_package(Velora) -> Velora::upgrade.
cmake -S examples/flash-one-device -B "$work/with-cmake-package" "${find_args[@]}" >/dev/null
cmake --build "$work/with-cmake-package" >/dev/null
flash_with "$work/with-cmake-package/flash-one-device" cmake-package

# With pkg-config, from the example's CMakeLists and from a plain compiler command line.
env "${pc_env[@]}" cmake -S examples/flash-one-device -B "$work/with-pkg-config" -DVELORA_USE_PKG_CONFIG=ON >/dev/null
cmake --build "$work/with-pkg-config" >/dev/null
flash_with "$work/with-pkg-config/flash-one-device" pkg-config

# shellcheck disable=SC2046  # pkg-config's words are meant to split
c++ -std=c++17 -o "$work/flash-one-device" examples/flash-one-device/main.cpp \
  $(env "${pc_env[@]}" pkg-config --cflags --libs velora-upgrade) -pthread
libdir=$(env "${pc_env[@]}" pkg-config --variable=libdir velora-upgrade)
LD_LIBRARY_PATH=$libdir flash_with "$work/flash-one-device" compiler-line

# The Python package loads the library this install put beside it: no LD_LIBRARY_PATH, no
# VELORA_LIBRARY. Debian's python3 finds the .deb's package by itself.
if [ "$mode" = system ]; then
  [ -f /usr/lib/python3/dist-packages/velora/__init__.py ] || fail "the Python package is not in /usr/lib/python3/dist-packages"
  py_env=()
else
  location=$(find "$prefix" -path '*/velora/_location.py' -print -quit)
  [ -n "$location" ] || fail "no velora/_location.py below $prefix"
  py_env=(PYTHONPATH="$(dirname "$(dirname "$location")")")
fi
env -u LD_LIBRARY_PATH -u VELORA_LIBRARY "${py_env[@]}" /usr/bin/python3 examples/python/flash_one_device.py \
  "$work/firmware.bin" "sim:image1=$work/flash-python.img" >"$work/python.out" 2>"$work/python.err" \
  || fail "the Python example: $(cat "$work/python.out" "$work/python.err")"
grep -qx 'upgrade ok' "$work/python.out" || fail "the Python example printed: $(cat "$work/python.out")"
cmp -s -n 70000 "$work/flash-python.img" "$work/app.bin" || fail "the Python example: the simulated flash does not hold the package's data"
echo "Python package: upgrade ok, flash verified"

echo "check-install ($mode): all good"
