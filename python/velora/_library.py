"""Finding libvelora_upgrade and declaring the C functions of velora/velora.h to ctypes."""

from __future__ import annotations

import ctypes
import os
import sys
from functools import cache

#: Names the library file to load, for a build tree or an unusual install.
LIBRARY_VARIABLE = "VELORA_LIBRARY"

OK = 0
WOKEN = 1
ERR_BUFFER_TOO_SMALL = -4
ERR_PATH = -2
WAIT_FOREVER = -1
EVENT_OK = 256
EVENT_PROGRESS = 257

DEVICE_PATH = 0
DEVICE_DESCRIPTION = 1
DEVICE_MANUFACTURER = 2
DEVICE_PRODUCT = 3
DEVICE_SERIAL = 4
DEVICE_PORT = 5


class Outcome(ctypes.Structure):
    """velora_outcome."""

    _fields_ = [
        ("event", ctypes.c_int32),
        ("stage", ctypes.c_int32),
        ("fault", ctypes.c_int32),
        ("has_section", ctypes.c_int32),
        ("section", ctypes.c_uint32),
        ("address", ctypes.c_uint32),
        ("package_product", ctypes.c_uint32),
        ("has_device_product", ctypes.c_int32),
        ("device_product", ctypes.c_uint32),
        ("sha256_complete", ctypes.c_int32),
        ("sha256", ctypes.c_uint8 * 32),
        ("bytes_written", ctypes.c_uint64),
        ("milliseconds", ctypes.c_uint64),
    ]


#: The event callback: cdecl on every platform, as the header says.
EventCallback = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32)


def _candidates() -> list[str]:
    named = os.environ.get(LIBRARY_VARIABLE)
    if named:
        return [named]
    found = []
    try:
        # Written by the install step: where that install put the library.
        from velora import _location  # type: ignore[attr-defined]

        found.append(_location.LIBRARY)
    except ImportError:
        pass
    # The dynamic loader's own search (the linker cache on Linux, the DLL search on Windows).
    found.append("velora_upgrade.dll" if sys.platform == "win32" else "libvelora_upgrade.so.1")
    return found


def _declare(lib: ctypes.CDLL) -> None:
    i32, size, p = ctypes.c_int32, ctypes.c_size_t, ctypes.c_void_p
    char_p, size_p = ctypes.c_char_p, ctypes.POINTER(ctypes.c_size_t)
    text = [char_p, size, size_p]
    signatures = {
        "velora_result_text": (char_p, [i32]),
        "velora_open": (i32, [char_p, char_p, EventCallback, p, ctypes.POINTER(p)]),
        "velora_close": (None, [p]),
        "velora_check": (i32, [p]),
        "velora_check_reason": (i32, [p, *text]),
        "velora_start": (i32, [p]),
        "velora_percent": (i32, [p, ctypes.POINTER(i32)]),
        "velora_wait": (i32, [p, i32]),
        "velora_outcome_of": (i32, [p, ctypes.POINTER(Outcome)]),
        "velora_message": (i32, [p, *text]),
        "velora_reason": (i32, [p, *text]),
        "velora_list_devices": (i32, [ctypes.POINTER(p)]),
        "velora_device_count": (size, [p]),
        "velora_device_text": (i32, [p, size, i32, *text]),
        "velora_device_usb_id": (
            i32,
            [p, size, ctypes.POINTER(ctypes.c_uint16), ctypes.POINTER(ctypes.c_uint16)],
        ),
        "velora_free_device_list": (None, [p]),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes


@cache
def library() -> ctypes.CDLL:
    """The loaded library; OSError naming every place tried when it cannot be loaded."""
    tried = []
    for candidate in _candidates():
        try:
            lib = ctypes.CDLL(candidate)
        except OSError as error:
            tried.append(f"{candidate}: {error}")
            continue
        _declare(lib)
        return lib
    raise OSError(
        "the Velora library (libvelora_upgrade) cannot be loaded; set "
        f"{LIBRARY_VARIABLE} to its file. Tried: " + "; ".join(tried)
    )


def read_text(function, *args) -> str:
    """A text from one of the (buffer, size, needed) functions; '' when it has none."""
    needed = ctypes.c_size_t(0)
    while True:
        size = max(needed.value, 1)
        buffer = ctypes.create_string_buffer(size)
        result = function(*args, buffer, size, ctypes.byref(needed))
        if result == OK:
            return buffer.value.decode("utf-8", errors="replace")
        if result != ERR_BUFFER_TOO_SMALL:
            return ""


def result_text(result: int) -> str:
    """The library's words for a result code."""
    return library().velora_result_text(result).decode("utf-8")
