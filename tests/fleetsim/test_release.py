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


def test_large_linux_package_is_an_elf_image_and_rebuilt_at_a_new_size(fleet, tmp_path):
    fleet.control("POST", "/release", {"platforms": ["linux-x86_64"], "package_size": 3 * 1024 * 1024 + 5})
    feed = json.loads(fleet.get("release", "/latest-standby.json")[2])
    ok, headers = verify(fleet, tmp_path, feed["platforms"]["linux-x86_64"])
    assert ok and int(headers["Content-Length"]) == 3 * 1024 * 1024 + 5
    assert (tmp_path / os.path.basename(feed["platforms"]["linux-x86_64"]["url"])).read_bytes()[:4] == b"\x7fELF"
    assert fleet.control("GET", "/release")["packages"][os.path.basename(
        feed["platforms"]["linux-x86_64"]["url"])]["size"] == 3 * 1024 * 1024 + 5


def test_interrupted_package_resumes_with_a_range_request(fleet):
    fleet.control("POST", "/release", {"interrupt_after": 10000})
    feed = json.loads(fleet.get("release", "/latest-standby.json")[2])
    url = feed["platforms"]["linux-x86_64"]["url"]
    whole = None
    # The first answer announces the whole length and drops the connection after 10000 bytes.
    with pytest.raises(Exception):
        whole = http("GET", url)
    assert whole is None
    status, headers, rest = http("GET", url, headers={"Range": "bytes=10000-", "Accept-Encoding": "identity"})
    assert status == 206 and headers["Content-Range"] == "bytes 10000-65535/65536"
    assert headers["Accept-Ranges"] == "bytes" and len(rest) == 65536 - 10000
    status, _, full = http("GET", url)
    assert status == 200 and full[10000:] == rest
    logged = fleet.control("GET", "/requests?host=release&path=/packages/*")
    assert [e["headers"].get("range") for e in logged] == [None, "bytes=10000-", None]
    assert logged[1]["headers"]["accept-encoding"] == "identity"


def test_hung_feed_answers_nothing_until_reset(fleet):
    import threading
    fleet.control("POST", "/release", {"hang_feed": True})
    result = {}

    def ask():
        try:
            result["answer"] = http("GET", fleet.url("release", "/latest-standby.json"))[0]
        except Exception as exc:  # noqa: BLE001 - the test reads what happened
            result["answer"] = exc

    asker = threading.Thread(target=ask)
    asker.start()
    asker.join(1.5)
    assert asker.is_alive() and not result
    fleet.control("POST", "/release", {"hang_feed": False})
    asker.join(5)
    assert result["answer"] == 503
    assert fleet.get("release", "/latest-standby.json")[0] == 200


def test_feed_file_serves_a_packaged_release_with_its_own_signature(fleet, tmp_path):
    """`feed_file`: the entry scripts/package writes beside its package is announced, the
    package is served from beside it and keeps the signature the entry carries."""
    secret = os.path.join(os.path.dirname(PUBLIC_KEY), "test-release.key")
    pkg = tmp_path / "pelorin-0.3.0-x86_64.AppImage"
    pkg.write_bytes(b"\x7fELF" + os.urandom(5000))
    subprocess.run(["minisign", "-S", "-s", secret, "-m", str(pkg), "-x", str(pkg) + ".minisig"],
                   check=True, stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
    entry = {"version": "0.3.0", "notes": "packaged", "pub_date": "2027-01-01T00:00:00Z",
             "platforms": {"linux-x86_64": {
                 "url": "https://releases.example/packages/" + pkg.name,
                 "signature": base64.b64encode((tmp_path / (pkg.name + ".minisig")).read_bytes()).decode()}}}
    feed_file = tmp_path / "pelorin-0.3.0-x86_64.json"
    feed_file.write_text(json.dumps(entry))
    downloads = tmp_path / "downloads"
    downloads.mkdir()
    try:
        status, _, _ = http("POST", fleet.url("control", "/release"), body={"feed_file": str(tmp_path / "no.json")})
        assert status == 400
        fleet.control("POST", "/release", {"feed_file": str(feed_file)})
        feed = json.loads(fleet.get("release", "/latest-standby.json")[2])
        assert feed["version"] == "0.3.0" and feed["notes"] == "packaged" and list(feed["platforms"]) == ["linux-x86_64"]
        item = feed["platforms"]["linux-x86_64"]
        assert item["url"].startswith("http://127.0.0.1:") and item["url"].endswith("/packages/" + pkg.name)
        assert item["signature"] == entry["platforms"]["linux-x86_64"]["signature"]
        ok, headers = verify(fleet, downloads, item)
        assert ok and int(headers["Content-Length"]) == pkg.stat().st_size
        fleet.control("POST", "/release", {"corrupt_signature": True})
        feed = json.loads(fleet.get("release", "/latest-standby.json")[2])
        assert not verify(fleet, downloads, feed["platforms"]["linux-x86_64"])[0]
    finally:
        fleet.control("POST", "/release", {"feed_file": None, "corrupt_signature": False})
    feed = json.loads(fleet.get("release", "/latest-standby.json")[2])
    assert feed["version"] == "0.1.11" and "windows-x86_64" in feed["platforms"]
