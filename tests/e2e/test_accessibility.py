"""The console as an assistive client sees it: the built console under Xvfb on a private D-Bus
session with its own accessibility bus, read with pyatspi (AT-SPI) against the fleet simulator.

On the menu and on the deck the tree must hold the named controls with their roles and states,
and what an assistive client can do must be what a click does: Toggle on LOW BEAM and Press on
LIGHT 01 reach the robot (the simulator's record of what it received) and the switches then
show what the robot has; the drive pad's keys offer no action (an action has no release).
The deck's plain buttons read as what they are: the resolutions as radio choices (checked), the
chat channels as page tabs (selected), the roster trigger as a button that opens a list
(expanded while open); the painted head-up display is a group of its readings.
"""

import os
import select
import subprocess
import time

import pytest

from e2ekit import control, drive_bindings, open_deck, robot_events, start_signed_in, wait_for

OPERATOR = "op-mara-0001"
ROBOT = "BR-0002"
SCENARIO = {"name": "accessibility", "assignments": [{"operator": OPERATOR, "robot": ROBOT}]}
LIGHTS = {"headlight_1.100": "headlight_1.100", "headlight_2.100": "headlight_2.100", "auxlight_1": "auxlight_1"}

# (accessible name, role, states it must have, states it must not have), per screen.
MENU = [
    ("Quellor navigation", None, (), ()),
    ("Quellor main menu", None, (), ()),  # the root, named by its screen
    ("MARA QUELLON", None, ("focused",), ()),  # the first control has the focus
]
DECK = [
    ("LOW BEAM headlight", "check box", ("enabled", "focusable"), ("checked",)),
    ("HIGH BEAM headlight", "check box", ("enabled", "focusable"), ("checked",)),
    ("LIGHT 01", "check box", ("enabled", "focusable"), ("checked",)),
    ("LOW BEAM power 50%", "radio button", ("enabled", "focusable"), ("checked",)),
    ("HIGH BEAM power 100%", "radio button", ("enabled", "focusable", "checked"), ()),
    ("Move up", "push button", ("enabled",), ("pressed", "focusable")),
    ("Move left", "push button", ("enabled",), ("pressed",)),
    ("Move down", "push button", ("enabled",), ("pressed",)),
    ("Move right", "push button", ("enabled",), ("pressed",)),
    ("Brake and stop all movement", "push button", ("enabled",), ("pressed", "focusable")),
    ("Servo Position 1", "radio button", ("enabled", "focusable", "checked"), ()),
    ("Servo Position 2", "radio button", ("enabled", "focusable"), ("checked",)),
    ("Video resolution 320×240", "radio button", ("enabled", "checked"), ()),
    ("Video resolution 640×480", "radio button", ("enabled",), ("checked",)),
    ("CREW 03", "page tab", ("enabled", "focusable", "selected"), ()),
    ("LOCAL 02", "page tab", ("enabled", "focusable"), ("selected",)),
    ("Active Brontal MARLIN BR-0002", "push button", ("enabled", "focused", "expandable"), ("expanded",)),
    ("Head-up display readings", "panel", (), ()),
    ("Brontal control", None, (), ("focused",)),
    ("Start recording", "check box", ("enabled",), ("checked",)),
]
# The head-up display's readings, in order, as "{name}: {value}".
HUD = ("Clock", "Link", "Current and voltage", "Battery", "Temperature", "Frame rate", "Signal", "Log")


def start_bus(world):
    """A private session bus and the accessibility bus on it; both stopped with the world."""
    daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=world["env"])
    world["procs"].append(daemon)
    ready, _, _ = select.select([daemon.stdout], [], [], 10)
    assert ready, "dbus-daemon gave no address"
    address = daemon.stdout.readline().decode().strip()
    assert address, "dbus-daemon gave no address"
    world["env"]["DBUS_SESSION_BUS_ADDRESS"] = address
    world["env"].update(QT_ACCESSIBILITY="1", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=world["env"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    world["procs"].append(launcher)
    # This process is the assistive client: pyatspi finds the bus through the session bus.
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
    os.environ["DISPLAY"] = world["display"]


def application(pyatspi, console):
    """The console's application node on the accessibility bus."""
    def find():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == console.pid:
                    return app
            except Exception:  # an application that went away meanwhile
                continue
        return None
    return wait_for("the console on the accessibility bus", find, timeout=30)


def walk(node, found, depth=0):
    """Every showing node under `node` by name (the first of each name wins)."""
    if node is None or depth > 40:
        return
    try:
        name, count = node.name, node.childCount
    except Exception:
        return
    if name and name not in found:
        found[name] = node
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        walk(child, found, depth + 1)


def focused(pyatspi, node, depth=0):
    """The node that has the keyboard focus under `node` (a showing one), or None."""
    if depth > 40:
        return None
    try:
        state = node.getState()
        if depth and state.contains(pyatspi.STATE_FOCUSED):
            return node
        if depth and not state.contains(pyatspi.STATE_SHOWING):
            return None
        count = node.childCount
    except Exception:  # a node that went away meanwhile
        return None
    for i in range(count):
        try:
            found = focused(pyatspi, node.getChildAtIndex(i), depth + 1)
        except Exception:
            continue
        if found is not None:
            return found
    return None


def focused_name(pyatspi, app):
    node = focused(pyatspi, app)
    try:
        return node.name if node is not None else None
    except Exception:
        return None


def nodes(app):
    found = {}
    walk(app, found)
    return found


def states(pyatspi, node):
    state = node.getState()
    return {pyatspi.stateToString(s) for s in state.getStates()}


def check_table(pyatspi, app, table):
    """Waits until every row's name is in the tree, then checks role and states."""
    found = wait_for("the named controls", lambda: (lambda f: f if all(r[0] in f for r in table) else None)(nodes(app)),
                     timeout=20)
    problems = []
    for name, role, has, lacks in table:
        node = found[name]
        if role is not None and node.getRoleName() != role:
            problems.append("%s: role %s, not %s" % (name, node.getRoleName(), role))
        s = states(pyatspi, node)
        problems += ["%s: not %s" % (name, x) for x in has if x not in s]
        problems += ["%s: %s" % (name, x) for x in lacks if x in s]
    assert not problems, problems
    return found


def actions(node):
    try:
        a = node.queryAction()
    except NotImplementedError:
        return {}
    return {a.getName(i): i for i in range(a.nActions)}


def received(world, profile, enabled, since=0):
    return [e for e in robot_events(world, ROBOT, event="profile_command", since=since)
            if e["data"].get("profile_id") == profile and e["data"].get("enabled") is enabled]


def test_names_roles_states_and_actions(world):
    start_bus(world)
    pyatspi = pytest.importorskip("pyatspi")
    store = drive_bindings([ROBOT])
    store["ostelmar.controlProfileBindings.v1." + ROBOT].update(LIGHTS)
    console, _ = start_signed_in(world, OPERATOR, store=store)
    app = application(pyatspi, console)
    check_table(pyatspi, app, MENU)

    open_deck(world, ROBOT)
    found = check_table(pyatspi, app, DECK)
    assert "camera" in found["Brontal live video stream"].description

    # The painted head-up display reads as its readings, with the robot's values once online.
    hud = found["Head-up display readings"]
    readings = [hud.getChildAtIndex(i).name for i in range(hud.childCount)]
    assert [r.split(": ")[0] for r in readings] == list(HUD), readings
    wait_for("the robot's battery on the display",
             lambda: "segments" in hud.getChildAtIndex(HUD.index("Battery")).name)

    # Toggle on LOW BEAM is a click: the robot gets the headlight, and the switch then shows it.
    toggle = actions(found["LOW BEAM headlight"])
    assert "Toggle" in toggle, toggle
    found["LOW BEAM headlight"].queryAction().doAction(toggle["Toggle"])
    wait_for("the headlight at the robot", lambda: received(world, "headlight_1.100", True))
    assert control(world, "GET", "/robots/" + ROBOT)["state"]["headlights"]["1"] == 100
    wait_for("LOW BEAM shown on", lambda: "checked" in states(pyatspi, found["LOW BEAM headlight"]))

    press = actions(found["LIGHT 01"])
    found["LIGHT 01"].queryAction().doAction(press["Press"])
    wait_for("the strip at the robot", lambda: received(world, "auxlight_1", True))
    wait_for("LIGHT 01 shown on", lambda: "checked" in states(pyatspi, found["LIGHT 01"]))

    # Toggle on REC records, as a click does: the button is renamed by the recording it started,
    # and the second Toggle stops it (never a check box flipped with nothing recording).
    rec = found["Start recording"]
    rec.queryAction().doAction(actions(rec)["Toggle"])
    wait_for("the recording", lambda: rec.name == "Stop recording" and "checked" in states(pyatspi, rec))
    rec.queryAction().doAction(actions(rec)["Toggle"])
    wait_for("the recording stopped", lambda: rec.name == "Start recording" and "checked" not in states(pyatspi, rec))

    # The roster trigger opens its list and says so; pressed again it closes it.
    trigger = found["Active Brontal MARLIN BR-0002"]
    trigger.queryAction().doAction(actions(trigger)["Press"])
    wait_for("the roster list open", lambda: "expanded" in states(pyatspi, trigger))
    trigger.queryAction().doAction(actions(trigger)["Press"])
    wait_for("the roster list closed", lambda: "expanded" not in states(pyatspi, trigger))

    # A chat tab is chosen like a click.
    local = found["LOCAL 02"]
    local.queryAction().doAction(actions(local)["Press"])
    wait_for("LOCAL selected", lambda: "selected" in states(pyatspi, local))
    assert "selected" not in states(pyatspi, found["CREW 03"])

    # The drive pad holds a direction only while held: no action an assistive client could take.
    for name in ("Move up", "Move left", "Move down", "Move right"):
        assert actions(found[name]) == {}, name
    # BRAKE's press stops everything and ends by itself.
    since = robot_events(world, ROBOT)[-1]["seq"]
    brake = found["Brake and stop all movement"]
    brake.queryAction().doAction(actions(brake)["Press"])
    wait_for("the brake at the robot", lambda: received(world, "motion.brake", True, since))
    wait_for("the brake let go", lambda: received(world, "motion.brake", False, since))
    time.sleep(0.3)
    assert not control(world, "GET", "/robots/" + ROBOT)["state"]["moving"]
