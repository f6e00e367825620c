"""A new operator's first drive, from a fresh data folder against the default world.

The console starts with nothing stored but the sign-in callback (as the desktop hands it over after
the browser's redirect), the operator opens BRONTAL CONTROL on the first robot of the roster and
holds W: the simulator's robot receives the drive and stops on the release, without SETUP. The
controls are bound by the conventional ids of the profiles the robot publishes; nothing of that
is stored as a binding.
"""

import time

from e2ekit import control, open_deck, robot_events, start_signed_in, store_value, wait_for, xdotool

OPERATOR = "op-mara-0001"
FIRST = "BR-0001"  # Kestrel, the first of this operator's default roster


def profile_commands(world, since):
    return [(e["data"].get("profile_id"), e["data"].get("enabled"))
            for e in robot_events(world, FIRST, event="profile_command", since=since)]


def last_seq(world):
    events = robot_events(world, FIRST)
    return events[-1]["seq"] if events else 0


def test_first_open_drives_without_setup(world):
    console, db = start_signed_in(world, OPERATOR)
    assert store_value(db, "ostelmar.activeBrontalId") == FIRST
    open_deck(world, FIRST)
    wait_for("the robot's profiles", lambda: store_value(db, "ostelmar.activeHardwareProfiles.v1." + FIRST),
             timeout=30)
    xdotool(world, "mousemove", "480", "300")  # over the video: no widget takes keys

    # The deck may still be linking: a key already down then starts nothing until pressed again,
    # so each try presses anew.
    since = last_seq(world)
    started = False
    deadline = time.monotonic() + 40
    while not started and time.monotonic() < deadline:
        xdotool(world, "keydown", "w")
        try:
            wait_for("the drive", lambda: ("motion.forward", True) in profile_commands(world, since), timeout=3)
            started = True
        except AssertionError:
            xdotool(world, "keyup", "w")
            time.sleep(0.5)
    assert started, "holding W never drove the robot"
    assert control(world, "GET", "/robots/" + FIRST)["state"]["moving"]
    time.sleep(1.0)  # held through the X server's auto-repeat
    xdotool(world, "keyup", "w")
    wait_for("the stop", lambda: ("motion.forward", False) in profile_commands(world, since))
    sent = profile_commands(world, since)
    starts = [i for i, c in enumerate(sent) if c == ("motion.forward", True)]
    assert len(starts) == 1, sent
    assert starts[0] < sent.index(("motion.forward", False), starts[0]), sent
    wait_for("the robot to stop", lambda: not control(world, "GET", "/robots/" + FIRST)["state"]["moving"])
    assert store_value(db, "ostelmar.controlProfileBindings.v1." + FIRST) is None

    xdotool(world, "key", "Escape")
    time.sleep(1.0)
    xdotool(world, "key", "Escape")
    assert console.wait(15) == 0
    violations = control(world, "GET", "/violations")
    assert all(not v for v in violations.values()), violations
