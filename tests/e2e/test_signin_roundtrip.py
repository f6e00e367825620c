"""The whole sign-in round trip with two real copies of the console.

The console runs under Xvfb against the fleet simulator on the ports that the dev build was
configured with. The test clicks the operator control, takes the address that the console hands
to the system browser (a stand-in xdg-open on PATH), submits the sign-in form like a browser,
launches a second copy with the ostelmar-quellor:// callback, and checks that the first copy
adopted the token and loaded the profile and roster, then leaves with Escape.
"""

import html.parser
import json
import os
import shutil
import signal
import sqlite3
import subprocess
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request
from pathlib import Path

import pytest

BIN = os.environ.get("PELORIN_BIN", "")
SRC = Path(os.environ.get("PELORIN_SOURCE_DIR", Path(__file__).resolve().parents[2]))
SIGNIN = os.environ.get("PELORIN_SIGNIN_URL", "")


def wait_for(what, predicate, timeout=20.0, interval=0.1):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise AssertionError("timed out waiting for " + what)


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


class FormReader(html.parser.HTMLParser):
    """Collects the sign-in form's action and the fields a browser would submit."""

    def __init__(self):
        super().__init__()
        self.action, self.fields = None, {}

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "form":
            self.action = a.get("action")
        elif tag == "input" and a.get("name"):
            if a.get("type") == "radio" and "checked" not in a:
                return
            self.fields[a["name"]] = a.get("value", "")
        elif tag == "option" and "selected" in a:
            pass


def store_value(db, key):
    try:
        con = sqlite3.connect("file:%s?mode=ro" % db, uri=True, timeout=1)
        try:
            row = con.execute("SELECT value FROM kv WHERE key = ?", (key,)).fetchone()
        finally:
            con.close()
    except sqlite3.Error:
        return None
    return row[0] if row else None


@pytest.fixture
def world():
    if not BIN or not SIGNIN.startswith("http://127.0.0.1:"):
        pytest.skip("needs the dev build pointed at the local fleet simulator")
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            pytest.skip(tool + " is not installed")
    base = urllib.parse.urlsplit(SIGNIN).port
    tmp = Path(tempfile.mkdtemp(prefix="pelorin-e2e-"))
    procs = []
    try:
        ready = tmp / "fleetsim.json"
        sim = subprocess.Popen(["/usr/bin/python3", str(SRC / "tools/fleetsim/run"), "--port", str(base),
                                "--ready-file", str(ready)], stdout=open(tmp / "fleetsim.log", "w"),
                               stderr=subprocess.STDOUT)
        procs.append(sim)
        wait_for("the fleet simulator", lambda: ready.exists() and ready.stat().st_size > 0 or sim.poll() is not None)
        assert sim.poll() is None, (tmp / "fleetsim.log").read_text()

        display = ":%d" % (70 + os.getpid() % 20)
        xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(xvfb)
        time.sleep(0.5)

        # The system browser: a stand-in that notes the address it was asked to open.
        bindir = tmp / "bin"
        bindir.mkdir()
        opened = tmp / "opened.txt"
        (bindir / "xdg-open").write_text('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % opened)
        (bindir / "xdg-open").chmod(0o755)

        env = dict(os.environ, DISPLAY=display, PATH="%s:%s" % (bindir, os.environ.get("PATH", "")),
                   PELORIN_DATA_DIR=str(tmp / "data"), QT_QPA_PLATFORM="xcb", XDG_CURRENT_DESKTOP="",
                   XDG_RUNTIME_DIR=str(tmp))
        env.pop("QT_QPA_PLATFORM", None)
        yield {"tmp": tmp, "env": env, "opened": opened, "control": "http://127.0.0.1:%d" % (base + 5),
               "procs": procs, "display": display}
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
        shutil.rmtree(tmp, ignore_errors=True)


def test_sign_in_round_trip(world):
    env, tmp = world["env"], world["tmp"]
    log = open(tmp / "console.log", "w")
    first = subprocess.Popen([BIN], env=env, stdout=subprocess.PIPE, stderr=log, text=True)
    world["procs"].append(first)
    db = tmp / "data" / "local-store.sqlite"
    # The first start leaves the default settings in the store.
    wait_for("the default settings", lambda: store_value(db, "ostelmar.systemSettings.v1"))
    time.sleep(0.5)

    # Click the operator control at the top right of the 1280 x 800 window.
    xdo = dict(env)
    subprocess.run(["xdotool", "mousemove", "1180", "50", "click", "1"], env=xdo, check=True)
    url = wait_for("the sign-in page to be opened", lambda: world["opened"].exists() and world["opened"].read_text().strip())
    assert url == SIGNIN.rstrip("/") + "/?auth_redirect=ostelmar-quellor%3A%2F%2Fauth", url

    # Sign in like a browser: load the page, submit its form, take the redirect.
    page = urllib.request.urlopen(url).read().decode()
    form = FormReader()
    form.feed(page)
    action = urllib.parse.urljoin(url, form.action or "/signin")
    data = urllib.parse.urlencode(form.fields).encode()
    opener = urllib.request.build_opener(NoRedirect)
    try:
        opener.open(urllib.request.Request(action, data=data))
        raise AssertionError("the sign-in form did not redirect")
    except urllib.error.HTTPError as redirect:
        assert redirect.code == 302
        callback = redirect.headers["Location"]
    assert callback.startswith("ostelmar-quellor://auth?token=")
    token = urllib.parse.parse_qs(urllib.parse.urlsplit(callback).query)["token"][0]

    # The desktop starts a second copy with the callback; it hands it over and ends.
    second = subprocess.run([BIN, callback], env=env, cwd=str(tmp), capture_output=True, text=True, timeout=20)
    assert second.returncode == 0, second.stderr
    line = first.stdout.readline().strip()
    assert line == "PELORIN received a secondary launch from %s" % tmp

    # The first copy adopts the token, loads profile and roster, and picks the active robot.
    assert wait_for("the token", lambda: store_value(db, "ostelmar.auth_token")) == token
    active = wait_for("the active robot", lambda: store_value(db, "ostelmar.activeBrontalId"))
    roster = json.loads(wait_for("the roster cache", lambda: store_value(db, "ostelmar.operator_brontales_cache.v2")))
    assert active == roster["robots"][0]["id"]
    assert roster["subject"] == json.loads(
        urllib.request.urlopen(world["control"] + "/scenario").read())["operators"][0]["sub"]
    requests = json.loads(urllib.request.urlopen(world["control"] + "/requests").read())
    paths = [(r["host"], r["path"], r["authorization"]) for r in requests]
    assert ("account", "/v1/auth/profile", "bearer") in paths
    assert ("account", "/v1/me/devices", "bearer") in paths
    assert token not in (tmp / "console.log").read_text()

    # Escape on the menu ends the program with status 0.
    subprocess.run(["xdotool", "key", "Escape"], env=xdo, check=True)
    assert first.wait(10) == 0
