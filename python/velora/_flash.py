"""velora.check() and velora.flash(): a package's check and one upgrade run."""

from __future__ import annotations

import ctypes
import os
import queue
from collections.abc import Callable
from dataclasses import dataclass
from typing import Optional, Union

from velora import _library as native
from velora._devices import Device

PathArgument = Union[str, "os.PathLike[str]"]

_STAGES = (
    "finished",
    "package",
    "open",
    "product-query",
    "product-mismatch",
    "capability",
    "erase",
    "write",
    "status",
    "package-changed",
)


@dataclass(frozen=True)
class CheckResult:
    """What velora.check() found; true when the package is valid."""

    ok: bool
    reason: str  #: why the package is not valid; "" when it is

    def __bool__(self) -> bool:
        return self.ok


@dataclass(frozen=True)
class FlashResult:
    """What one run did; true when every section was written and verified."""

    ok: bool
    message: str  #: as the Windows program shows it: "upgrade ok", "erase flash fail!", ...
    reason: str  #: why the run ended as it did, in one sentence
    seconds: float  #: from the start of the run to its end
    sha256: Optional[str]  #: of the package bytes sent (hex); None unless the run read them all
    stage: str  #: where the run ended: "finished", "package", "open", "erase", ... ("start":
    #: no run could be started)
    event: int  #: the final event's number (256 for success)

    def __bool__(self) -> bool:
        return self.ok


def _path(value: object, name: str) -> bytes:
    if isinstance(value, Device):
        value = value.path
    if not isinstance(value, (str, os.PathLike)):
        raise TypeError(f"{name} must be a str or os.PathLike, not {type(value).__name__}")
    text = os.fspath(value)
    if not isinstance(text, str):
        raise TypeError(f"{name} must name a path as text, not bytes")
    return text.encode("utf-8", errors="surrogateescape")


def _open(device: Optional[bytes], package: Optional[bytes], callback) -> ctypes.c_void_p:
    handle = ctypes.c_void_p()
    result = native.library().velora_open(device, package, callback, None, ctypes.byref(handle))
    if result == native.ERR_PATH:
        raise ValueError("a path is not valid text or is 260 characters or longer")
    if result != native.OK:
        raise MemoryError(native.result_text(result))
    return handle


def check(package: PathArgument) -> CheckResult:
    """Checks that the package file is structurally valid, as a run checks it first.

    Raises TypeError when `package` is not a path, ValueError when it is too long.
    """
    lib = native.library()
    handle = _open(None, _path(package, "package"), native.EventCallback())
    try:
        valid = lib.velora_check(handle) == native.OK
        return CheckResult(ok=valid, reason=native.read_text(lib.velora_check_reason, handle))
    finally:
        lib.velora_close(handle)


def flash(
    device: Union[str, Device],
    package: PathArgument,
    progress: Optional[Callable[[int], object]] = None,
) -> FlashResult:
    """Flashes `package` onto `device` and returns what the run did.

    `device` is a path from velora.devices() (or the Device itself). `progress`, when given,
    is called with each progress value in percent, on the calling thread, while the run goes
    on. A run cannot be cancelled: if `progress` raises, the run goes on to its end without a
    receiver and the exception propagates. Failures of the run are in the result, never
    raised; TypeError and ValueError are raised only for arguments that cannot be used.
    """
    if progress is not None and not callable(progress):
        raise TypeError("progress must be callable or None")
    device_path = _path(device, "device")
    package_path = _path(package, "package")
    lib = native.library()

    # The C callback runs on the run's thread: it only queues the events for this thread.
    events: queue.SimpleQueue[tuple[int, int]] = queue.SimpleQueue()
    callback = native.EventCallback(lambda user, event, value: events.put((event, value)))
    handle = _open(device_path, package_path, callback)
    try:
        if lib.velora_start(handle) != native.OK:
            return FlashResult(False, "upgrade fail!", "the run could not be started", 0.0, None,
                               "start", 0)
        while True:
            event, value = events.get()
            if event != native.EVENT_PROGRESS:
                break
            if progress is not None:
                progress(value)
        lib.velora_wait(handle, native.WAIT_FOREVER)
        outcome = native.Outcome()
        lib.velora_outcome_of(handle, ctypes.byref(outcome))
        return FlashResult(
            ok=outcome.event == native.EVENT_OK,
            message=native.read_text(lib.velora_message, handle),
            reason=native.read_text(lib.velora_reason, handle),
            seconds=outcome.milliseconds / 1000.0,
            sha256=bytes(outcome.sha256).hex() if outcome.sha256_complete else None,
            stage=_STAGES[outcome.stage] if 0 <= outcome.stage < len(_STAGES) else "unknown",
            event=outcome.event,
        )
    finally:
        # Returns once no callback runs; `callback` may go after it.
        lib.velora_close(handle)
        del callback
