#!/usr/bin/env bash
# Installs what is missing, checks the sources are formatted, builds every preset and runs
# every test suite:
# native (linux), AddressSanitizer + UBSan (linux-asan), ThreadSanitizer (linux-tsan), the
# linux build driving simulated boards through a real kernel's USB stack in a QEMU guest
# (scripts/guest-test.sh), a short bounded run of every libFuzzer target (linux-fuzz),
# the Windows tests under 64-bit Wine in Xvfb (win64), and the shipping 32-bit build (win32,
# built only: this machine cannot execute 32-bit code). Then what a user gets: an install into
# a staging folder with the example program built against it, the arm64 .deb (cross-built, its
# velora run under qemu-aarch64), the .deb and the Windows zips (scripts/package.sh), and the
# .deb installed on this machine and checked.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)

# Each stage's duration, printed at the end of the run (also when a stage fails).
stage_names=()
stage_seconds=()
stage_started=$SECONDS
run_started=$SECONDS
end_stage() {
  [ ${#stage_names[@]} -eq 0 ] && return
  local last=$((${#stage_names[@]} - 1))
  [ -n "${stage_seconds[$last]:-}" ] || stage_seconds[$last]=$((SECONDS - stage_started))
}
step() {
  end_stage
  printf '\n==== %s\n' "$*"
  stage_names+=("$*")
  stage_started=$SECONDS
}
print_stage_times() {
  end_stage
  printf '\n==== stage times\n'
  local i
  for i in "${!stage_names[@]}"; do
    printf '%6d s  %s\n' "${stage_seconds[$i]}" "${stage_names[$i]}"
  done
  printf '%6d s  in all\n' $((SECONDS - run_started))
}
trap print_stage_times EXIT

step "install what is missing (scripts/install-deps.sh)"
scripts/install-deps.sh all

step "the sources are formatted (scripts/format.sh)"
scripts/format.sh --check

for preset in linux linux-asan linux-tsan; do
  step "build $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  step "test $preset"
  ctest --preset "$preset" -j "$jobs"
done

step "the real kernel: boards on Linux's USB stack through USB/IP, in a QEMU guest"
scripts/guest-test.sh build/linux

step "install into a staging folder; the example program against it"
rm -rf build/stage
cmake --install build/linux --prefix build/stage >/dev/null
scripts/check-install.sh build/stage

step "build linux-fuzz"
cmake --preset linux-fuzz >/dev/null
cmake --build --preset linux-fuzz -j "$jobs"
step "fuzz smoke (each target 20 s on its seed corpus)"
fuzz/run-fuzzers.sh build/linux-fuzz 20

step "build win32"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"

step "build win64"
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j "$jobs"
step "the Wine prefix of the win64 build"
WINEPREFIX=$PWD/build/win64/wineprefix scripts/wine-run.sh --init
step "test win64 (Wine, Xvfb)"
# A suite that fails is run once more, and its first failure stays in the log: once in about
# six fresh runs, engine_tests' first run under Wine stalled for minutes while the GUI suites
# ran beside it (not seen on Linux, nor reproduced under Wine by hand); the stall is an open
# finding, and a failure that repeats still fails the stage.
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset win64 -j "$jobs" --repeat until-pass:2
step "Windows zip (win64): unpacked, the example built against it, run there under Wine"
rm -rf build/win64/packages
cpack --config build/win64/CPackConfig.cmake -G ZIP >/dev/null
scripts/check-zip.sh build/win64/packages/Velora-*-win64.zip
scripts/check-zip-example.sh build/win64/packages/Velora-*-win64.zip
/usr/lib/wine/wineserver -k 2>/dev/null || true

# The arm64 build runs no test suite under QEMU (docs/development.md says what they would cost):
# it builds only the package's programs and library, and its velora flashes a simulated device.
step "the arm64 .deb (linux-arm64, cross-built)"
scripts/package.sh --no-deps deb-arm64
step "the arm64 .deb's velora under qemu-aarch64: pack, check, flash a simulated device"
scripts/check-arm64.sh build/packages/velora_*_arm64.deb

step "packages: the .deb and the Windows zips"
scripts/package.sh --no-deps deb win32 win64
scripts/check-zip.sh build/packages/Velora-*-win32.zip
scripts/check-zip.sh build/packages/Velora-*-win64.zip

step "the .deb installed on this machine"
SUDO=
[ "$(id -u)" -ne 0 ] && SUDO=sudo
was_installed=$(dpkg-query -W -f='${Status}' velora 2>/dev/null | grep -c 'install ok installed' || true)
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --reinstall ./build/packages/velora_*_"$(dpkg --print-architecture)".deb >/dev/null
scripts/check-install.sh --system
[ "$was_installed" -ne 0 ] || $SUDO env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq velora >/dev/null

step "all suites passed"
