#!/usr/bin/env python3
"""Flashes a firmware package onto one bootloader device, with a progress bar.

    python3 flash_one_device.py firmware.bin                       # the one device present
    python3 flash_one_device.py firmware.bin sim:image1=flash.img  # a device by path

Exit status 0 when the device was flashed, 1 when the run failed, 2 when no device was chosen.
"""

from __future__ import annotations

import sys

import velora


def choose_device(argv: list[str]) -> str | None:
    if len(argv) > 2:
        return argv[2]
    present = velora.devices()
    if len(present) == 1:
        return present[0].path
    if not present:
        print("no bootloader device found", file=sys.stderr)
    else:
        print("several devices present; name one of them:", file=sys.stderr)
        for device in present:
            print(f"  {device.path}  serial {device.serial}", file=sys.stderr)
    return None


def show_progress(percent: int) -> None:
    filled = percent * 40 // 100
    print(f"\r[{'#' * filled}{' ' * (40 - filled)}] {percent:3d}%", end="", file=sys.stderr, flush=True)


def main(argv: list[str]) -> int:
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    package = argv[1]
    checked = velora.check(package)
    if not checked:
        print(f"{package}: invalid package: {checked.reason}", file=sys.stderr)
        return 1
    device = choose_device(argv)
    if device is None:
        return 2
    result = velora.flash(device, package, progress=show_progress)
    print(file=sys.stderr)
    print(result.message)
    if not result.ok:
        print(result.reason, file=sys.stderr)
        return 1
    print(f"{result.seconds:.1f} s, package sha256 {result.sha256}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
