"""Release feed: packages signed at start-up verify with Debian's minisign."""

import base64
import json
import os
import subprocess

import pytest

from conftest import PUBLIC_KEY, http


def verify(fleet, tmp_path, entry):
    status, headers, package = http("GET", entry["url"])
    assert status == 200 and headers["Content-Type"] == "application/octet-stream"
    pkg = tmp_path / os.path.basename(entry["url"])
    pkg.write_bytes(package)
    sig = tmp_path / (pkg.name + ".minisig")
    sig.write_bytes(base64.b64decode(entry["signature"], validate=True))
    proc = subprocess.run(["minisign", "-V", "-p", PUBLIC_KEY, "-m", str(pkg), "-x", str(sig)],
                          capture_output=True, timeout=20)
    return proc.returncode == 0, headers


@pytest.mark.parametrize("mode", ["prehashed", "legacy"])
def test_feed_packages_verify_with_minisign(fleet, tmp_path, mode):
    fleet.control("POST", "/release", {"signature": mode, "corrupt_signature": False})
    status, _, body = fleet.get("release", "/latest-standby.json")
    assert status == 200
    feed = json.loads(body)
    assert feed["version"] == "0.1.11" and feed["notes"] and feed["pub_date"].endswith("Z")
    assert {"windows-x86_64", "linux-x86_64"} <= set(feed["platforms"])
    ok, headers = verify(fleet, tmp_path, feed["platforms"]["windows-x86_64"])
    assert ok and int(headers["Content-Length"]) == 65536
    sig_line = base64.b64decode(feed["platforms"]["windows-x86_64"]["signature"]).decode().split("\n")[1]
    algorithm = base64.b64decode(sig_line)[:2]
    assert algorithm == (b"ED" if mode == "prehashed" else b"Ed")


def test_corrupted_signature_fails_and_no_update_gives_204(fleet, tmp_path):
    try:
        fleet.control("POST", "/release", {"corrupt_signature": True})
        feed = json.loads(fleet.get("release", "/latest-standby.json")[2])
        ok, _ = verify(fleet, tmp_path, feed["platforms"]["linux-x86_64"])
        assert not ok
        fleet.control("POST", "/release", {"available": False})
        status, _, body = fleet.get("release", "/latest-standby.json")
        assert status == 204 and body == b""
    finally:
        fleet.control("POST", "/release", {"available": True, "corrupt_signature": False})


def test_new_version_single_package_without_length(fleet, tmp_path):
    try:
        fleet.control("POST", "/release", {"version": "0.2.0", "top_level": True, "content_length": False,
                                           "platforms": ["windows-x86_64"]})
        feed = json.loads(fleet.get("release", "/latest-standby.json")[2])
        assert feed["version"] == "0.2.0" and "platforms" not in feed
        ok, headers = verify(fleet, tmp_path, feed)
        assert ok and "Content-Length" not in headers and headers["Transfer-Encoding"] == "chunked"
    finally:
        fleet.control("POST", "/release", {"version": "0.1.11", "top_level": False, "content_length": True,
                                           "platforms": ["windows-x86_64", "windows-x86_64-nsis",
                                                         "linux-x86_64"]})
