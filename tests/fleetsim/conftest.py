"""Starts the fleet simulator as a real process on free ports for the tests."""

import asyncio
import json
import os
import random
import re
import signal
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

import pytest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
RUN = os.path.join(ROOT, "tools", "fleetsim", "run")
PUBLIC_KEY = os.path.join(ROOT, "tools", "fleetsim", "keys", "test-release.pub")


def ports_free(base, count=6):
    socks = []
    try:
        for port in range(base, base + count):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            socks.append(s)
            s.bind(("127.0.0.1", port))
        return True
    except OSError:
        return False
    finally:
        for s in socks:
            s.close()


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


_opener = urllib.request.build_opener(NoRedirect)


def http(method, url, body=None, headers=None, form=None, raw=None):
    """One request; gives (status, headers, body bytes). Never follows redirects."""
    data = None
    hdrs = dict(headers or {})
    if form is not None:
        data = urllib.parse.urlencode(form).encode()
        hdrs["Content-Type"] = "application/x-www-form-urlencoded"
    elif body is not None:
        data = json.dumps(body).encode()
        hdrs["Content-Type"] = "application/json"
    elif raw is not None:
        data = raw
    req = urllib.request.Request(url, data=data, method=method, headers=hdrs)
    try:
        with _opener.open(req, timeout=10) as resp:
            return resp.status, resp.headers, resp.read()
    except urllib.error.HTTPError as err:
        return err.code, err.headers, err.read()


class Fleet:
    def __init__(self, proc, endpoints, workdir):
        self.proc = proc
        self.ep = endpoints
        self.workdir = workdir

    def url(self, host, path):
        return self.ep[host] + path

    def get(self, host, path, token=None, headers=None):
        hdrs = dict(headers or {})
        if token is not None:
            hdrs["Authorization"] = "Bearer " + token
        return http("GET", self.url(host, path), headers=hdrs)

    def control(self, method, path, body=None):
        status, _, raw = http(method, self.url("control", path), body=body)
        assert status == 200, (path, status, raw)
        return json.loads(raw)

    def token(self, **kw):
        return self.control("POST", "/tokens", kw)["token"]

    def events(self, robot, event=None):
        path = "/robots/%s/events" % robot
        if event:
            path += "?event=" + urllib.parse.quote(event)
        return self.control("GET", path)


def start_fleet(workdir, scenario=None, attempts=8, any_ports=False):
    """Starts the simulator on a base port whose six ports are free (retrying on a
    race), or with any_ports on ports the system picks (--port 0)."""
    rng = random.Random()
    last = ""
    for _ in range(attempts):
        base = 0 if any_ports else rng.randrange(20000, 60000, 10)
        # Keep clear of the fixed dev ports the end-to-end tests run on beside us.
        if base and abs(base - 47800) < 16:
            continue
        if base and not ports_free(base):
            continue
        ready = os.path.join(workdir, "ready-%d.json" % base)
        cmd = [RUN, "--port", str(base), "--ready-file", ready,
               "--log-level", os.environ.get("FLEETSIM_TEST_LOG", "WARNING")]
        if scenario:
            cmd += ["--scenario", scenario]
        log = open(os.path.join(workdir, "fleetsim-%d.log" % base), "wb")
        proc = subprocess.Popen(cmd, stdout=log, stderr=subprocess.STDOUT)
        deadline = time.time() + 20
        while time.time() < deadline:
            if os.path.exists(ready):
                with open(ready) as fh:
                    fleet = Fleet(proc, json.load(fh), workdir)
                fleet.log_path = log.name
                return fleet
            if proc.poll() is not None:
                break
            time.sleep(0.05)
        if proc.poll() is None:
            proc.kill()
        proc.wait()
        last = read_log(log.name)
    raise RuntimeError("fleet simulator did not start:\n" + last)


def read_log(path):
    with open(path, "rb") as fh:
        return fh.read().decode(errors="replace")


def stop_fleet(fleet):
    if fleet.proc.poll() is None:
        fleet.proc.send_signal(signal.SIGTERM)
        try:
            fleet.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            fleet.proc.kill()
            fleet.proc.wait()
    return fleet.proc.returncode


@pytest.fixture(scope="session")
def workdir():
    keep = os.environ.get("FLEETSIM_TEST_KEEP")  # a folder to keep the simulator's logs in
    if keep:
        os.makedirs(keep, exist_ok=True)
        yield keep
        return
    with tempfile.TemporaryDirectory(prefix="fleetsim-test-") as d:
        yield d


@pytest.fixture(scope="session")
def fleet(workdir):
    f = start_fleet(workdir)
    yield f
    code = stop_fleet(f)
    text = read_log(f.log_path)
    assert code == 0, "simulator exited with %s" % code
    # Whatever the tests sent, nothing in the simulator may have failed.
    failures = [line for line in text.splitlines()
                if re.search(r" fleetsim[\w.]* (ERROR|CRITICAL) ", line) or "never retrieved" in line]
    assert not failures, text


@pytest.fixture(autouse=True)
def _reset(request):
    if "fleet" in request.fixturenames:
        request.getfixturevalue("fleet").control("POST", "/reset")
    yield


def run(coro, timeout=20):
    return asyncio.run(asyncio.wait_for(coro, timeout))
