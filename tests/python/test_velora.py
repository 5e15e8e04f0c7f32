"""The velora Python package against simulated devices, through the built library."""

from __future__ import annotations

import hashlib
import os
import subprocess
import sys

import pytest

import velora
from conftest import package_bytes


def test_devices_lists_the_simulated_devices_with_their_texts_and_ids(monkeypatch):
    monkeypatch.setenv("VELORA_SIM_DEVICES", "sim:serial=A1;sim:serial=B2,vid=0x1234,pid=0x5678")
    found = velora.devices()
    assert [d.path for d in found] == ["sim:serial=A1", "sim:serial=B2,vid=0x1234,pid=0x5678"]
    assert [d.serial for d in found] == ["A1", "B2"]
    assert (found[1].vid, found[1].pid) == (0x1234, 0x5678)
    assert str(found[0]) == "sim:serial=A1"


def test_check_answers_the_verdict_and_says_why(tmp_path, one_section_package):
    valid = velora.check(one_section_package)
    assert valid and valid.ok and valid.reason == ""

    broken = tmp_path / "broken.bin"
    broken.write_bytes(package_bytes([(0, 1, b"x" * 16)], magic=0x12345678))
    result = velora.check(str(broken))
    assert not result
    assert "magic is 0x12345678" in result.reason

    assert "cannot be opened" in velora.check(tmp_path / "missing.bin").reason


def test_flash_reports_progress_and_the_result(one_section_package, sim_device):
    seen = []
    result = velora.flash(sim_device(), one_section_package, progress=seen.append)
    assert seen == [15, 30, 65, 100]
    assert result.ok and result
    assert result.message == "upgrade ok"
    assert result.reason == "every section was written and verified"
    assert result.stage == "finished"
    assert result.sha256 == hashlib.sha256(one_section_package.read_bytes()).hexdigest()
    assert result.seconds >= 0.0


@pytest.mark.parametrize(
    "settings, message, stage, reason",
    [
        ("product=0x11223344", "open file fail!", "product-mismatch", "0x11223344"),
        ("stall=5", "erase flash fail!", "erase", "stalled"),
        ("badstatus=3", "write flash fail!", "status", "reported status"),
    ],
    ids=["product-mismatch", "erase-stalled", "status-not-zero"],
)
def test_a_failed_run_is_a_result_not_an_exception(
    one_section_package, sim_device, settings, message, stage, reason
):
    result = velora.flash(sim_device(settings), one_section_package)
    assert not result.ok
    assert (result.message, result.stage) == (message, stage)
    assert reason in result.reason


def test_a_device_from_the_list_can_be_flashed(monkeypatch, one_section_package, sim_device):
    monkeypatch.setenv("VELORA_SIM_DEVICES", sim_device())
    (device,) = velora.devices()
    assert velora.flash(device, one_section_package).ok


def test_a_progress_callback_that_raises_ends_the_call_not_the_run(one_section_package, sim_device):
    device = sim_device()

    def fail(percent):
        raise RuntimeError("receiver gave up")

    with pytest.raises(RuntimeError, match="receiver gave up"):
        velora.flash(device, one_section_package, progress=fail)
    # The abandoned run ends by itself; the device is then free for the next one.
    for _ in range(200):
        result = velora.flash(device, one_section_package)
        if result.stage != "open":
            break
    assert result.ok


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda pkg: velora.flash(123, pkg), TypeError),
        (lambda pkg: velora.flash("sim:", pkg, progress=5), TypeError),
        (lambda pkg: velora.check(b"firmware.bin"), TypeError),
        (lambda pkg: velora.check("a" * 300), ValueError),
    ],
    ids=["device-not-a-path", "progress-not-callable", "package-as-bytes", "path-too-long"],
)
def test_misuse_raises(one_section_package, call, error):
    with pytest.raises(error):
        call(one_section_package)


def test_a_missing_library_is_named_in_the_error():
    env = dict(os.environ, VELORA_LIBRARY=os.path.join(os.sep, "nowhere", "libvelora_upgrade.so"))
    completed = subprocess.run(
        [sys.executable, "-c", "import velora; velora.devices()"],
        env=env,
        capture_output=True,
        text=True,
    )
    assert completed.returncode != 0
    assert "cannot be loaded" in completed.stderr and "nowhere" in completed.stderr
