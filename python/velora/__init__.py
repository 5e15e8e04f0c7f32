"""Velora: upgrade the firmware of a USB device in its bootloader mode, from Python.

    import velora

    for device in velora.devices():
        print(device.path, device.serial)
    if velora.check("firmware.bin"):
        result = velora.flash(device, "firmware.bin", progress=lambda percent: print(percent))
        print(result.message, result.reason, result.seconds, result.sha256)

The package calls libvelora_upgrade (the engine of the velora command) through its C interface.
It finds the library where the Velora package installed it, or where VELORA_LIBRARY names it.
"""

from velora._devices import Device, devices
from velora._flash import CheckResult, FlashResult, check, flash

__all__ = ["CheckResult", "Device", "FlashResult", "check", "devices", "flash"]
