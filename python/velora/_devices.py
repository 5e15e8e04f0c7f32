"""velora.devices(): the bootloader devices present now."""

from __future__ import annotations

import ctypes
from dataclasses import dataclass

from velora import _library as native


@dataclass(frozen=True)
class Device:
    """One present bootloader device. Texts the system does not know are empty, ids 0."""

    path: str  #: what flash() takes, e.g. "usb:1-4.2:0" or a "sim:" path
    description: str
    manufacturer: str
    product: str
    serial: str
    port: str  #: bus and port chain, e.g. "1-4.2"
    vid: int
    pid: int

    def __str__(self) -> str:
        return self.path


def devices() -> list[Device]:
    """The bootloader devices present now, in the order the system reports them.

    Simulated devices when VELORA_SIM_DEVICES is set (see the README). An empty list when
    none is present, and also when this system cannot list devices at all.
    """
    lib = native.library()
    handle = ctypes.c_void_p()
    if lib.velora_list_devices(ctypes.byref(handle)) != native.OK:
        return []
    try:
        found = []
        for index in range(lib.velora_device_count(handle)):
            vid, pid = ctypes.c_uint16(), ctypes.c_uint16()
            lib.velora_device_usb_id(handle, index, ctypes.byref(vid), ctypes.byref(pid))

            def text(field: int, index: int = index) -> str:
                return native.read_text(lib.velora_device_text, handle, index, field)

            found.append(
                Device(
                    path=text(native.DEVICE_PATH),
                    description=text(native.DEVICE_DESCRIPTION),
                    manufacturer=text(native.DEVICE_MANUFACTURER),
                    product=text(native.DEVICE_PRODUCT),
                    serial=text(native.DEVICE_SERIAL),
                    port=text(native.DEVICE_PORT),
                    vid=vid.value,
                    pid=pid.value,
                )
            )
        return found
    finally:
        lib.velora_free_device_list(handle)
