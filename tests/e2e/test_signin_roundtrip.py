"""The whole sign-in round trip with two real copies of the console.

The console runs under Xvfb against the fleet simulator on the ports that the dev build was
configured with. The test clicks the operator control, takes the address that the console hands
to the system browser (a stand-in xdg-open on PATH), submits the sign-in form like a browser,
launches a second copy with the ostelmar-quellor:// callback, and checks that the first copy
adopted the token and loaded the profile and roster, then leaves with Escape.
"""

import json
import subprocess
import time
import urllib.error
import urllib.parse
import urllib.request

from e2ekit import BIN, SIGNIN, FormReader, NoRedirect, store_value, wait_for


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
