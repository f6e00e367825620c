"""What the console says to a screen reader without moving the focus, and the comms terminal as
an assistive client reads it: the built console under Xvfb on a private D-Bus session with its
own accessibility bus (the harness of test_accessibility.py), against the fleet simulator.

A status change and a terminal result reach the bus as the "showing" event of an accessible
notification named by the announcement (the event Orca speaks for that role, whatever has the
focus). The terminal's devices and menu items are list rows, the one under its cursor selected
and focused as the keys move it; its payment's QR code is an image that says what it is for and
never what it encodes.
"""

import pytest

from e2ekit import control, drive_bindings, open_deck, wait_for, xdotool
from test_accessibility import actions, application, nodes, start_bus, start_signed_in, states

OPERATOR = "op-mara-0001"
ROBOT = "BR-0002"
SCENARIO = {"name": "accessibility-announce", "assignments": [{"operator": OPERATOR, "robot": ROBOT}]}


class Announcements:
    """The notifications that showed on the bus, as (name, role), in order."""

    def __init__(self, pyatspi):
        from gi.repository import GLib
        self.context = GLib.MainContext.default()
        self.heard = []
        self.pyatspi = pyatspi
        pyatspi.Registry.registerEventListener(self.on_event, "object:state-changed:showing")

    def on_event(self, event):
        try:
            self.heard.append((event.source.name, event.source.getRoleName(), event.detail1))
        except Exception:  # an object that went away meanwhile
            pass

    def pump(self):
        while self.context.pending():
            self.context.iteration(False)
        return [name for name, role, shown in self.heard if role == "notification" and shown]

    def wait(self, what, text, timeout=20):
        return wait_for(what, lambda: text in self.pump(), timeout=timeout)


def tree(node, depth=0, out=None):
    """(depth, role, name, description, states) of every node under `node`, in order."""
    out = [] if out is None else out
    for i in range(node.childCount):
        try:
            child = node.getChildAtIndex(i)
            out.append((depth, child.getRoleName(), child.name, child.description, child))
        except Exception:
            continue
        tree(child, depth + 1, out)
    return out


def test_announcements_and_the_comms_terminal(world):
    # One console and one bus for the whole walk: pyatspi keeps its first accessibility bus.
    start_bus(world)
    pyatspi = pytest.importorskip("pyatspi")
    said = Announcements(pyatspi)
    console, _ = start_signed_in(world, OPERATOR, store=drive_bindings([ROBOT]))
    app = application(pyatspi, console)
    open_deck(world, ROBOT)
    said.wait("the robot online", "DECK STATUS. ROBOT ONLINE")

    scan = wait_for("SCAN DEVICES", lambda: nodes(app).get("Scan nearby Bluetooth devices"))
    wait_for("scanning allowed", lambda: "enabled" in states(pyatspi, scan))
    scan.queryAction().doAction(actions(scan)["Press"])
    terminal = wait_for("the terminal's device list", lambda: nodes(app).get("Vostrel devices"), timeout=20)
    rows = [terminal.getChildAtIndex(i) for i in range(terminal.childCount)]
    assert [r.name for r in rows] == ["KAFFEEBAR NORD", "GATE 7 TERMINAL", "VST-BCN-03"], [r.name for r in rows]
    assert {r.getRoleName() for r in rows} == {"list item"}
    assert "selected" in states(pyatspi, rows[0]) and "selected" not in states(pyatspi, rows[1])
    assert rows[0].description == "VST-CAFE-01, Signal strength 4 of 4", rows[0].description
    assert rows[0].getChildAtIndex(0).name == "Signal strength 4 of 4"

    # The keys are the terminal's; the selection follows its cursor.
    xdotool(world, "key", "Down")
    wait_for("the second device selected", lambda: "selected" in states(pyatspi, rows[1]))
    # A screen reader follows the cursor: the row under it is the focused object.
    assert "focused" in states(pyatspi, rows[1]) and "focused" not in states(pyatspi, rows[0])
    assert nodes(app)["Detected Vostrel devices"].getRoleName() == "panel"
    xdotool(world, "key", "Up", "Return")
    menu = wait_for("the device's menu", lambda: nodes(app).get("Menu items"), timeout=20)
    items = [menu.getChildAtIndex(i).name for i in range(menu.childCount)]
    assert items[:4] == ["ORDER ESPRESSO", "MACHINE STATUS", "OPENING HOURS", "PAY 2 ESPRESSO"], items

    # A result is announced; the payment's code is an image that says what it is for, not what
    # it encodes.
    xdotool(world, "key", "Return")
    said.wait("the result announced", "[OK] ORDER PLACED. PICKUP. COUNTER 2")
    xdotool(world, "key", "Return")
    wait_for("back in the menu", lambda: nodes(app).get("Menu items"))
    xdotool(world, "key", "Down", "Down", "Down", "Return")
    qr = wait_for("the payment's code", lambda: nodes(app).get("Vostrel payment QR code"), timeout=20)
    assert qr.getRoleName() == "image", qr.getRoleName()
    assert qr.description == "Payment link, to scan with a payment app", qr.description
    found = tree(app)
    assert any(name == "€ 6.90" and description == "Payment amount" for _, _, name, description, _ in found)
    # The code encodes https://pay.ostelmar.test/i/{intent id}?...: neither it nor the id is on the bus.
    texts = " ".join("%s %s" % (n or "", d or "") for _, _, n, d, _ in found)
    intents = [p["id"] for p in control(world, "GET", "/payments")]
    assert intents and not any(i in texts for i in intents) and "ostelmar.test" not in texts, texts

    # A status change is announced, once.
    control(world, "POST", "/robots/%s/state" % ROBOT, {"online": False})
    said.wait("the robot offline announced", "DECK STATUS. TARGET OFFLINE")
    assert said.pump().count("DECK STATUS. TARGET OFFLINE") == 1, said.pump()
