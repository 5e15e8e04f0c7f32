"""Packages and simulated devices for the tests of the Python package.

The package bytes are written here from docs/package-format.md, independently of the engine.
"""

from __future__ import annotations

import itertools
import struct
from pathlib import Path

import pytest

SIM_DEFAULT_PRODUCT = 0xAABB0011
_device_numbers = itertools.count()


def package_bytes(sections, product=SIM_DEFAULT_PRODUCT, magic=0xBB7863D1) -> bytes:
    """A package of (address, area type, data) sections."""
    out = struct.pack("<IIII", magic, product, 0, len(sections))
    for address, area, data in sections:
        out += struct.pack("<IIII", 0xBB7863DD, address, len(data), area) + bytes(16) + data
    return out


@pytest.fixture
def one_section_package(tmp_path: Path) -> Path:
    """8192 bytes for area type 1 at 0x10000."""
    path = tmp_path / "firmware.bin"
    path.write_bytes(package_bytes([(0x10000, 1, bytes(range(256)) * 32)]))
    return path


@pytest.fixture
def sim_device():
    """Makes "sim:" paths no other test uses (the simulator keeps a device per path)."""

    def make(settings: str = "") -> str:
        path = f"sim:serial=PY-{next(_device_numbers)}"
        return f"{path},{settings}" if settings else path

    return make
