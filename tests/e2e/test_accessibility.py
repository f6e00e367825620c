"""The console as an assistive client sees it: the built console under Xvfb on a private D-Bus
session with its own accessibility bus, read with pyatspi (AT-SPI) against the fleet simulator.

On the menu and on the deck the tree must hold the named controls with their roles and states,
and what an assistive client can do must be what a click does: Toggle on LOW BEAM and Press on
LIGHT 01 reach the robot (the simulator's record of what it received) and the switches then
show what the robot has; the drive pad's keys offer no action (an action has no release).
The deck's plain buttons read as what they are: the resolutions as radio choices (checked), the
chat channels as page tabs (selected), the roster trigger as a button that opens a list
(expanded while open); the painted head-up display is a group of its readings.

Then, reached with the keyboard, every other screen and overlay is checked the same way:
settings, the map (its layer switch's Toggle changes the map's layer), the workshop, the
picker's list (the active robot selected, the cursor apart), the key list (one line per key),
the speaker dialog and the setup editor (modal dialogs; page tabs; selectors labelled by their
captions); each screen opens with its first named control focused, and each deck control's key
is in its description.
"""

import os
import select
import subprocess
import time

import pytest

from e2ekit import bound_session, control, drive_bindings, open_deck, robot_events, start_signed_in, wait_for, xdotool

OPERATOR = "op-mara-0001"
ROBOT = "BR-0002"
OTHER = "BR-0001"  # KESTREL, second in this roster: a P4 board with the audio row (the speaker dialog)
SCENARIO = {"name": "accessibility",
            "assignments": [{"operator": OPERATOR, "robot": ROBOT}, {"operator": OPERATOR, "robot": OTHER}]}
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


def key(world, name):
    """One real X key press and release."""
    xdotool(world, "key", name)
    time.sleep(0.15)


def tab_to(world, pyatspi, app, name, limit=60):
    """Tab until `name` has the focus (the focus read from the accessibility bus)."""
    for _ in range(limit):
        if focused_name(pyatspi, app) == name:
            return
        key(world, "Tab")
    raise AssertionError("Tab never reached %s (last: %s)" % (name, focused_name(pyatspi, app)))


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
        # A caption and its field may share a name: the row's role picks the field.
        if role is not None and found[name].getRoleName() != role:
            found[name] = find_node(app, name, role) or found[name]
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

    # The rest of the console, on the same bus (a client connects to one bus per process).
    key(world, "Escape")
    walk_every_screen_and_overlay(world, pyatspi, app)


# The other screens and the deck's overlays, reached with the keyboard (the focus read from the bus).
SETTINGS = [
    ("System settings", None, (), ()),
    ("Return to the Quellor main menu", "push button", ("enabled", "focused"), ()),
    ("Recordings folder", "text", ("enabled", "focusable"), ()),
    ("Free disk space kept", "spin button", ("enabled", "focusable"), ()),
    ("CHECK FOR UPDATES", "push button", ("enabled", "focusable"), ()),
    ("CONTROL HUB URL", "text", ("enabled", "focusable"), ("focused",)),
    ("Enable camera CRT scanline overlay", "check box", ("enabled", "focusable"), ()),
    ("Music volume", "slider", ("enabled", "focusable"), ()),
    ("INPUT DEVICE", "combo box", ("enabled", "focusable", "expandable"), ("expanded",)),
]
MAP = [
    ("Technopark map", None, (), ()),
    ("Search structure or district", "text", ("enabled", "focused"), ()),
    ("EXIT MAP", "push button", ("enabled", "focusable"), ()),
    ("Technopark districts", None, (), ()),
    ("D-01 CAPITOLINA", "push button", ("enabled", "focusable", "checked"), ()),
    ("D-02 COLOSSEALIS", "push button", ("enabled", "focusable"), ("checked",)),
    ("ROADS ON", "push button", ("enabled", "focusable", "checked"), ()),
    ("Zoom in", "push button", ("enabled", "focusable"), ()),
    ("SENATE HOUSE, OPERATIONAL", "push button", ("enabled", "focusable", "pressed"), ()),
    ("BRT-1851, active", "push button", ("enabled", "focusable"), ()),
    ("Close building details", "push button", ("enabled", "focusable"), ()),
]
WORKSHOP = [
    ("Workshop", None, (), ()),
    ("RETURN TO MAIN MENU", "push button", ("enabled", "focused"), ()),
]
KEY_LIST = [
    ("Deck keys", "dialog", ("modal",), ()),
    ("Deck keys table", "panel", ("focused",), ()),
    ("SPACE: BRAKE (HOLD), motion.brake", "label", (), ()),
    ("H: HEADLIGHT 1 ON / OFF, headlight_1.100", "label", (), ()),
    ("F1 / ?: THIS LIST (ESC OR F1 CLOSES IT)", "label", (), ()),
]
SPEAKER = [
    ("Speaker sounds", "dialog", ("modal",), ()),
    ("Close speaker sounds", "push button", ("enabled", "focused"), ()),
    ("Play click", "push button", ("enabled", "focusable"), ()),
    ("Stop sound", "push button", ("focusable",), ("enabled",)),
]
SETUP = [
    ("Pelorin setup", "dialog", ("modal", "focused"), ()),
    ("Close control setup", "push button", ("enabled", "focusable"), ()),
    ("Widgets", "page tab", ("enabled", "focusable", "selected"), ()),
    ("Keyboard", "page tab", ("enabled", "focusable"), ("selected", "checked")),
    ("Profile bindings", "page tab", ("enabled", "focusable"), ("selected", "checked")),
    ("Two-position rocker", "radio button", ("enabled", "checked"), ()),
    ("Angle slider", "radio button", ("enabled",), ("checked",)),
    ("POSITION 01", "combo box", ("enabled", "focusable", "expandable"), ()),
    ("DONE", "push button", ("enabled", "focusable"), ()),
]
# Each deck control's key, in its description.
KEYS = [("LOW BEAM headlight", "Key H"), ("HIGH BEAM headlight", "Key J"), ("Servo Position 1", "Key Z"),
        ("Servo Position 2", "Key X"), ("Start recording", "Key F9"), ("Save a still", "Key F8"),
        ("Move up", "Hold W or the up arrow"), ("Brake and stop all movement", "Hold Space")]


def find_node(node, name, role, depth=0):
    """The first showing node under `node` with this name and role, or None."""
    if node is None or depth > 40:
        return None
    try:
        if node.name == name and node.getRoleName() == role:
            return node
        count = node.childCount
    except Exception:
        return None
    for i in range(count):
        try:
            found = find_node(node.getChildAtIndex(i), name, role, depth + 1)
        except Exception:
            continue
        if found is not None:
            return found
    return None


def unnamed_tab_stops(world, pyatspi, app, limit=80):
    """Tabs once round the screen's chain (back to where the focus was): the stops without a name."""
    start, unnamed = focused_name(pyatspi, app), []
    for _ in range(limit):
        key(world, "Tab")
        name = focused_name(pyatspi, app)
        if not name:
            node = focused(pyatspi, app)
            unnamed.append(node.getRoleName() if node is not None else None)
        elif name == start:
            return unnamed
    raise AssertionError("Tab never came back to " + start)


def labelled_by(pyatspi, node):
    """The names of the nodes that label `node`."""
    names = []
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            names += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return names


def walk_every_screen_and_overlay(world, pyatspi, app):
    """From the menu: settings, the map, the workshop, the deck with the picker's list, the key
    list, the speaker dialog and the setup editor, each reached with the keyboard."""
    wait_for("the menu's first control", lambda: focused_name(pyatspi, app) == "MARA QUELLON")

    # Settings, and back with Escape.
    tab_to(world, pyatspi, app, "QUELLOR SETTINGS")
    key(world, "Return")
    found = check_table(pyatspi, app, SETTINGS)
    assert labelled_by(pyatspi, found["INPUT DEVICE"]) == ["INPUT DEVICE"]
    assert unnamed_tab_stops(world, pyatspi, app) == []
    key(world, "Escape")
    wait_for("the menu", lambda: focused_name(pyatspi, app) == "MARA QUELLON")

    # The map: its layer switch answers Toggle with the model's change (the switch then reads it).
    tab_to(world, pyatspi, app, "TECHNOPARK MAP")
    key(world, "Return")
    found = check_table(pyatspi, app, MAP)
    roads = found["ROADS ON"]
    roads.queryAction().doAction(actions(roads)["Toggle"])
    wait_for("the roads layer off", lambda: roads.name == "ROADS OFF" and "checked" not in states(pyatspi, roads))
    roads.queryAction().doAction(actions(roads)["Toggle"])
    wait_for("the roads layer on", lambda: roads.name == "ROADS ON" and "checked" in states(pyatspi, roads))
    tab_to(world, pyatspi, app, "EXIT MAP")
    key(world, "Return")
    wait_for("the menu", lambda: focused_name(pyatspi, app) == "MARA QUELLON")

    # The workshop (this robot has no workshop profile: the notice and its way back).
    tab_to(world, pyatspi, app, "UPGRADE WORKSHOP")
    key(world, "Return")
    check_table(pyatspi, app, WORKSHOP)
    key(world, "Return")
    wait_for("the menu", lambda: focused_name(pyatspi, app) == "MARA QUELLON")

    # The deck; the picker's list: the active robot is selected, the cursor is apart from it.
    tab_to(world, pyatspi, app, "BRONTAL CONTROL")
    key(world, "Return")
    wait_for("the deck's hub connection", lambda: bound_session(world, ROBOT), timeout=30)
    wait_for("the deck's first control", lambda: focused_name(pyatspi, app) == "Active Brontal MARLIN BR-0002")
    key(world, "Return")
    roster = wait_for("the roster list", lambda: (lambda n: n if n is not None and n.name == "Available Brontales"
                                                  else None)(focused(pyatspi, app)))
    assert roster.getRoleName() == "list"
    trigger = nodes(app)["Active Brontal MARLIN BR-0002"]
    assert trigger.getChildAtIndex(trigger.childCount - 1).name == "Available Brontales"  # reachable in the tree

    def rows():
        return {roster.getChildAtIndex(i).name.split("  ")[0]: states(pyatspi, roster.getChildAtIndex(i))
                for i in range(roster.childCount)}
    assert [r.getRoleName() for r in (roster.getChildAtIndex(i) for i in range(roster.childCount))] == ["list item"] * 2
    listed = rows()
    assert {"selected", "focused"} <= listed["MARLIN"] and "selected" not in listed["KESTREL"], listed
    key(world, "Down")
    listed = wait_for("the cursor on KESTREL", lambda: (lambda r: r if "focused" in r["KESTREL"] else None)(rows()))
    assert "selected" in listed["MARLIN"] and "selected" not in listed["KESTREL"], listed
    key(world, "Return")
    wait_for("the deck linked to KESTREL", lambda: bound_session(world, OTHER), timeout=30)
    wait_for("the deck's first control", lambda: focused_name(pyatspi, app) == "Active Brontal KESTREL BR-0001")

    assert unnamed_tab_stops(world, pyatspi, app) == []
    found = nodes(app)
    problems = ["%s: %r" % (n, found[n].description if n in found else None) for n, d in KEYS
                if n not in found or found[n].description != d]
    assert not problems, problems
    assert "Escape" in found["Back to the menu"].description

    # F1: the key list, a modal dialog of one line per key, holds the focus; F1 gives it back.
    key(world, "F1")
    check_table(pyatspi, app, KEY_LIST)
    key(world, "F1")
    wait_for("the focus back", lambda: focused_name(pyatspi, app) == "Active Brontal KESTREL BR-0001")

    # The speaker dialog (a P4 board), and Escape out of it.
    wait_for("SPEAKER usable", lambda: "enabled" in states(pyatspi, nodes(app)["Open robot speaker sounds"]),
             timeout=30)
    tab_to(world, pyatspi, app, "Open robot speaker sounds")
    key(world, "Return")
    check_table(pyatspi, app, SPEAKER)
    key(world, "Escape")
    wait_for("the focus back", lambda: focused_name(pyatspi, app) == "Open robot speaker sounds")

    # The setup editor: a modal dialog with page tabs; its selectors are labelled by their captions.
    tab_to(world, pyatspi, app, "SETUP")
    key(world, "Return")
    found = check_table(pyatspi, app, SETUP)
    assert labelled_by(pyatspi, found["POSITION 01"]) == ["POSITION 01"]
    bindings = found["Profile bindings"]
    assert list(actions(bindings)) == ["Press"], actions(bindings)
    bindings.queryAction().doAction(0)
    wait_for("the bindings page", lambda: "selected" in states(pyatspi, bindings))
    assert "selected" not in states(pyatspi, found["Widgets"])
    forward = wait_for("the FORWARD selector", lambda: find_node(app, "FORWARD", "combo box"))
    assert labelled_by(pyatspi, forward) == ["FORWARD"]
    key(world, "Escape")
    wait_for("the focus back", lambda: focused_name(pyatspi, app) == "SETUP")
