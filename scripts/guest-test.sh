#!/usr/bin/env bash
# The real-kernel stage: simulated bootloaders attached to Linux's own USB stack (the USB/IP
# virtual host controller) in a small QEMU guest, and velora driving them through libusb, usbfs,
# udev and the udev rule as on a real machine.
#
# Usage: scripts/guest-test.sh [BUILD_DIR]   (default build/linux, with velora and velora-usb-probe)
#
# Downloads (never installs) Debian's current kernel image, busybox-static and udev once into
# build/guest/debs, takes the uncompressed kernel and the USB/IP modules from them, packs an
# initramfs with velora and its shared libraries, udevd with packaging/udev/70-velora.rules, the
# usbip tools and the tests (scripts/guest/tests.sh), and boots it under QEMU (TCG, one vCPU, no
# network). The guest prints PASS/FAIL lines on its serial console; this script copies them,
# keeps the whole console in build/guest/console.log and fails on any FAIL or a missing end.
#   VELORA_GUEST_TIMEOUT  seconds before the guest is killed (default 280)
#   VELORA_GUEST_ONLY     a word: run only the guest tests whose name contains it
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/linux}" && pwd)
guest=$root/build/guest
timeout_s=${VELORA_GUEST_TIMEOUT:-280}

velora=$build/bin/velora
probe=$build/bin/velora-usb-probe
for program in "$velora" "$probe"; do
  [ -x "$program" ] || { echo "guest-test: $program is missing: build the linux preset first" >&2; exit 2; }
done
for tool in qemu-system-x86_64 usbip dpkg-deb apt-get python3; do
  command -v "$tool" >/dev/null || { echo "guest-test: $tool is missing: run scripts/install-deps.sh native" >&2; exit 2; }
done

# --- the packages, downloaded once -----------------------------------------------------------
debs=$guest/debs
mkdir -p "$debs"
kernel_package=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
if [ -z "$kernel_package" ]; then
  apt-get update -qq
  kernel_package=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
fi
for package in "$kernel_package" busybox-static udev; do
  if ! ls "$debs/${package}_"*.deb >/dev/null 2>&1; then
    echo "guest-test: downloading $package"
    (cd "$debs" && apt-get download -q "$package" 2>&1 | grep -v '^W: Download is performed unsandboxed' || true)
    ls "$debs/${package}_"*.deb >/dev/null 2>&1 || { echo "guest-test: could not download $package" >&2; exit 1; }
  fi
done

unpacked=$guest/unpacked
for deb in "$debs"/*.deb; do
  stamp=$unpacked/.$(basename "$deb")
  if [ ! -e "$stamp" ]; then
    dpkg-deb -x "$deb" "$unpacked"
    touch "$stamp"
  fi
done
kernel_version=${kernel_package#linux-image-}
module_dir=$unpacked/lib/modules/$kernel_version/kernel
vmlinux=$guest/vmlinux-$kernel_version
if [ ! -s "$vmlinux" ]; then
  python3 "$root/scripts/guest/kernel-parts.py" vmlinux "$unpacked/boot/vmlinuz-$kernel_version" "$vmlinux.part"
  mv "$vmlinux.part" "$vmlinux"
fi

# --- the initramfs ---------------------------------------------------------------------------
tree=$guest/tree
rm -rf "$tree"
mkdir -p "$tree"/{bin,sbin,usr/bin,usr/sbin,lib/systemd,lib64,etc/udev/rules.d,lib/udev/rules.d,modules,proc,sys,dev,run,tmp,root,home/tester}

# Copies programs with the shared libraries they load (resolved on this machine, which is the
# guest's Debian release).
copy_with_libraries() {
  local target=$1
  shift
  local program
  for program in "$@"; do
    cp -L "$program" "$tree/$target/"
    strip --strip-debug "$tree/$target/$(basename "$program")" 2>/dev/null || true  # a smaller initramfs boots faster
    ldd "$program" | awk '/=> \// {print $3} /^\t\/lib64/ {print $1}' | while read -r library; do
      mkdir -p "$tree$(dirname "$library")"
      [ -e "$tree$library" ] || cp -L "$library" "$tree$library"
    done
  done
}
copy_with_libraries usr/bin "$velora" "$probe"
copy_with_libraries bin "$unpacked/bin/udevadm"
copy_with_libraries usr/sbin "$(command -v usbip)"
cp "$unpacked/bin/busybox" "$tree/bin/busybox"
ln -s busybox "$tree/bin/sh"
mkdir -p "$tree/var" && ln -s /run "$tree/var/run"  # where usbip attach records its connections
ln -s /bin/udevadm "$tree/lib/systemd/systemd-udevd"
cp "$unpacked/lib/udev/rules.d/50-udev-default.rules" "$tree/lib/udev/rules.d/"
cp "$root/packaging/udev/70-velora.rules" "$tree/lib/udev/rules.d/"
[ -e /usr/share/hwdata/usb.ids ] && mkdir -p "$tree/usr/share/hwdata" && cp /usr/share/hwdata/usb.ids "$tree/usr/share/hwdata/"

python3 "$root/scripts/guest/kernel-parts.py" modules "$module_dir" vhci-hcd >"$tree/modules/order"
while read -r module; do
  mkdir -p "$tree/modules/$(dirname "$module")"
  cp "$module_dir/$module" "$tree/modules/$module"
done <"$tree/modules/order"

# Users: root; tester in plugdev (the group the udev rule grants); stranger in no such group.
cat >"$tree/etc/passwd" <<'USERS'
root:x:0:0:root:/root:/bin/sh
tester:x:1000:1000:tester:/home/tester:/bin/sh
stranger:x:1001:1001:stranger:/tmp:/bin/sh
USERS
cat >"$tree/etc/group" <<'GROUPS'
root:x:0:
plugdev:x:46:tester
tester:x:1000:
stranger:x:1001:
GROUPS
chown 1000:1000 "$tree/home/tester"
cp "$root/scripts/guest/init" "$tree/init"
cp "$root/scripts/guest/tests.sh" "$tree/tests.sh"
echo "${VELORA_GUEST_ONLY:-}" >"$tree/etc/velora-guest-only"

initramfs=$guest/initramfs.cpio.gz
(cd "$tree" && find . | "$unpacked/bin/busybox" cpio -o -H newc 2>/dev/null | gzip -1) >"$initramfs"

# --- the boot --------------------------------------------------------------------------------
console=$guest/console.log
echo "guest-test: booting $kernel_version ($(du -h "$initramfs" | cut -f1) initramfs), at most $timeout_s s"
set +e
timeout --kill-after=10 "$timeout_s" qemu-system-x86_64 -accel tcg -cpu max -smp 1 -m 1024 \
  -nographic -no-reboot -nic none -serial stdio -monitor none -display none \
  -kernel "$vmlinux" -initrd "$initramfs" \
  -append "console=ttyS0 panic=-1 quiet loglevel=3 rdinit=/init" </dev/null >"$console" 2>&1
qemu_status=$?
set -e
tr -d '\r' <"$console" | grep -E '^(PASS|FAIL|BENCH|NOTE|GUEST:)' || true
passed=$(tr -d '\r' <"$console" | grep -c '^PASS ' || true)
failed=$(tr -d '\r' <"$console" | grep -c '^FAIL ' || true)
if [ "$qemu_status" -eq 124 ] || [ "$qemu_status" -eq 137 ]; then
  echo "guest-test: the guest did not finish within $timeout_s s (console: $console)"
  failed=$((failed + 1))
elif ! tr -d '\r' <"$console" | grep -q '^GUEST: done'; then
  echo "guest-test: the guest ended before its tests did (console: $console)"
  failed=$((failed + 1))
fi
echo "guest: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
