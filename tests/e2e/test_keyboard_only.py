"""An operator without a mouse: the whole first hour with real X key events (auto-repeat on) against
the fleet simulator, read back through the accessibility bus (what has the focus) and the
simulator (what the robots received).

From a fresh start: AUTHENTICATE (the menu's first control has the focus) and the browser's round
trip, BRONTAL CONTROL, the roster list (the active robot selected, the cursor apart) to switch to
another robot, LOW BEAM and its power by Tab and Enter, W held while a cap has the focus (it
drives and stops, the cap does not move), SCAN DEVICES and the comms terminal's menu by its keys,
Escape out of the terminal, out of the deck and out of the program.
"""

import subprocess
import time
import urllib.error
import urllib.parse
import urllib.request

import pytest

from e2ekit import (BIN, FormReader, NoRedirect, auto_repeat, bound_session, console_log, control, robot_events,
                    store_value, wait_for, xdotool)
from test_accessibility import application, focused, focused_name, key, nodes, start_bus, states, tab_to

FIRST, OTHER = "BR-0001", "BR-0002"  # KESTREL and MARLIN, the first two of the default roster


def browser_sign_in(url):
    """What the system browser does with the sign-in page: submits its form; gives the callback."""
    form = FormReader()
    form.feed(urllib.request.urlopen(url).read().decode())
    action = urllib.parse.urljoin(url, form.action or "/signin")
    try:
        urllib.request.build_opener(NoRedirect).open(
            urllib.request.Request(action, data=urllib.parse.urlencode(form.fields).encode()))
    except urllib.error.HTTPError as redirect:
        assert redirect.code == 302
        return redirect.headers["Location"]
    raise AssertionError("the sign-in form did not redirect")


def app_node(pyatspi, app, name):
    """The first node named `name` under the console's application."""
    return wait_for(name, lambda: nodes(app).get(name))


def received(world, robot, event, since=0):
    return [e for e in robot_events(world, robot, since=since) if e["event"] == event]


def commands(world, robot, since=0):
    return [(e["data"].get("profile_id"), e["data"].get("enabled"))
            for e in robot_events(world, robot, event="profile_command", since=since)]


def last_seq(world, robot):
    events = robot_events(world, robot)
    return events[-1]["seq"] if events else 0


def test_keyboard_only_first_hour(world):
    assert auto_repeat(world)[0], "the X server's auto-repeat is off"
    start_bus(world)
    pyatspi = pytest.importorskip("pyatspi")
    console = subprocess.Popen([BIN], env=world["env"], stdout=subprocess.DEVNULL,
                               stderr=open(world["tmp"] / "console.log", "w"))
    world["procs"].append(console)
    db = world["tmp"] / "data" / "local-store.sqlite"
    app = application(pyatspi, console)

    # The menu opens with its first control focused; Enter on it opens the sign-in page.
    wait_for("the menu's first control focused", lambda: focused_name(pyatspi, app) == "AUTHENTICATE")
    key(world, "Return")
    url = wait_for("the sign-in page", lambda: world["opened"].exists() and world["opened"].read_text().strip())
    callback = browser_sign_in(url.splitlines()[-1])
    second = subprocess.run([BIN, callback], env=world["env"], capture_output=True, text=True, timeout=20)
    assert second.returncode == 0, second.stderr
    wait_for("the token", lambda: store_value(db, "ostelmar.auth_token"), timeout=30)
    assert wait_for("the active robot", lambda: store_value(db, "ostelmar.activeBrontalId"), timeout=30) == FIRST

    # BRONTAL CONTROL: the deck opens on the roster trigger.
    tab_to(world, pyatspi, app, "BRONTAL CONTROL")
    key(world, "Return")
    wait_for("the deck's hub connection", lambda: bound_session(world, FIRST), timeout=30)
    wait_for("the deck's first control focused",
             lambda: focused_name(pyatspi, app) == "Active Brontal KESTREL BR-0001", timeout=10)

    # Enter opens the roster list: the active robot is the selected row, the cursor starts on it
    # and the arrow moves the cursor alone; Enter takes the robot under the cursor.
    key(world, "Return")
    roster = wait_for("the roster list focused",
                      lambda: (lambda n: n if n is not None and n.name == "Available Brontales" else None)(
                          focused(pyatspi, app)))
    assert roster.getRoleName() == "list"

    def rows():
        return {roster.getChildAtIndex(i).name.split("  ")[0]: states(pyatspi, roster.getChildAtIndex(i))
                for i in range(roster.childCount)}
    before = rows()
    assert "selected" in before["KESTREL"] and "focused" in before["KESTREL"], before
    key(world, "Down")
    after = wait_for("the cursor on MARLIN", lambda: (lambda r: r if "focused" in r["MARLIN"] else None)(rows()))
    assert "selected" in after["KESTREL"] and "selected" not in after["MARLIN"], after
    key(world, "Return")
    wait_for("the deck linked to MARLIN", lambda: bound_session(world, OTHER), timeout=30)
    assert store_value(db, "ostelmar.activeBrontalId") == OTHER
    wait_for("the new deck's first control focused",
             lambda: focused_name(pyatspi, app) == "Active Brontal MARLIN BR-0002", timeout=10)
    wait_for("MARLIN's controls", lambda: "enabled" in states(pyatspi, app_node(pyatspi, app, "LOW BEAM headlight")),
             timeout=30)

    # LOW BEAM on and its power to 50 %, each by Tab and Enter: the robot gets both.
    since = last_seq(world, OTHER)
    tab_to(world, pyatspi, app, "LOW BEAM headlight")
    key(world, "Return")
    wait_for("the headlight at the robot", lambda: ("headlight_1.100", True) in commands(world, OTHER, since))
    tab_to(world, pyatspi, app, "LOW BEAM power 50%")
    key(world, "Return")
    wait_for("the headlight at 50 %",
             lambda: control(world, "GET", "/robots/" + OTHER)["state"]["headlights"]["1"] == 50)
    assert "checked" in states(pyatspi, app_node(pyatspi, app, "LOW BEAM power 50%"))

    # W held while the cap has the focus drives (once, through the auto-repeat) and stops on the
    # release; the cap neither moves nor loses the focus.
    since = last_seq(world, OTHER)
    xdotool(world, "keydown", "w")
    try:
        wait_for("the drive", lambda: ("motion.forward", True) in commands(world, OTHER, since), timeout=5)
        time.sleep(0.8)
    finally:
        xdotool(world, "keyup", "w")
    wait_for("the stop", lambda: ("motion.forward", False) in commands(world, OTHER, since))
    assert commands(world, OTHER, since).count(("motion.forward", True)) == 1
    assert focused_name(pyatspi, app) == "LOW BEAM power 50%"
    wait_for("the robot stopped", lambda: not control(world, "GET", "/robots/" + OTHER)["state"]["moving"])

    # SCAN DEVICES, then the comms terminal by its keys: the first device's menu, its first item.
    since = last_seq(world, OTHER)
    tab_to(world, pyatspi, app, "Scan nearby Bluetooth devices")
    key(world, "Return")
    wait_for("the scan at the robot", lambda: received(world, OTHER, "control_command", since))
    wait_for("the terminal focused", lambda: focused_name(pyatspi, app) not in (None, "Scan nearby Bluetooth devices"))
    hud = app_node(pyatspi, app, "Head-up display readings")
    wait_for("the devices found (the deck log's line on the display)",
             lambda: " DETECTED" in hud.getChildAtIndex(hud.childCount - 1).name)
    key(world, "Return")
    wait_for("the device's menu asked for", lambda: received(world, OTHER, "vostrel:menu.get", since))
    time.sleep(0.5)  # the menu on screen
    key(world, "Return")
    wait_for("the menu item run", lambda: received(world, OTHER, "vostrel:exec", since), timeout=10)

    # Escape closes the terminal (the deck stays), Escape leaves the deck, Escape ends the program.
    key(world, "Escape")
    wait_for("the terminal closed", lambda: focused_name(pyatspi, app) == "Scan nearby Bluetooth devices")
    assert bound_session(world, OTHER)
    key(world, "Escape")
    wait_for("the menu again", lambda: focused_name(pyatspi, app) == "MARA QUELLON", timeout=10)
    key(world, "Escape")
    assert console.wait(15) == 0, console_log(world)
    assert not control(world, "GET", "/robots/" + OTHER)["state"]["moving"]
    violations = control(world, "GET", "/violations")
    assert all(not v for v in violations.values()), violations

