"""What the console says to a screen reader without moving the focus, and the comms terminal as
an assistive client reads it: the built console under Xvfb on a private D-Bus session with its
own accessibility bus (the harness of test_accessibility.py), against the fleet simulator.

A status change reaches the bus as the "showing" event of an accessible notification named by
the announcement (the event Orca speaks for that role, whatever has the focus).
"""

import time

import pytest

from e2ekit import control, drive_bindings, open_deck, wait_for
from test_accessibility import application, start_bus, start_signed_in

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


def test_a_status_change_is_announced(world):
    start_bus(world)
    pyatspi = pytest.importorskip("pyatspi")
    said = Announcements(pyatspi)
    console, _ = start_signed_in(world, OPERATOR, store=drive_bindings([ROBOT]))
    application(pyatspi, console)

    open_deck(world, ROBOT)
    said.wait("the robot online announced", "DECK STATUS. ROBOT ONLINE")
    control(world, "POST", "/robots/%s/state" % ROBOT, {"online": False})
    said.wait("the robot offline announced", "DECK STATUS. TARGET OFFLINE")
    heard = said.pump()
    # Paced: the log's own line of the robot going offline follows, never interleaved mid-word.
    assert heard.count("DECK STATUS. TARGET OFFLINE") == 1, heard
