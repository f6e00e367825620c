"""Driving with a gamepad, end to end: the built console under Xvfb against the fleet simulator,
with a virtual SDL pad inside the console's process (the development build's test socket,
PELORIN_TEST_GAMEPAD_SOCKET). The operator opens Marlin's deck, plugs the pad in and drives
forward with the stick, unplugs it mid-drive (the robot stops), plugs it in again with the stick
held forward (nothing moves), centres the stick (still nothing) and drives again. Every ended
connection must have left its robot still, and the hub must have seen no breach of the command
contract.
"""

import os
import socket
import time

from e2ekit import console_log, control, drive_bindings, open_deck, screenshot, start_signed_in, wait_for, xdotool

OPERATOR = "op-mara-0001"
ROBOT = "BR-0002"

SCENARIO = {
    "name": "gamepad end to end",
    "assignments": [{"operator": OPERATOR, "robot": ROBOT}],
}

# A new pad is seen by the next hot-plug check (1 s) and drives after settling (250 ms).
PLUG_S = 1.6


class Pad:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(str(path))
        self.reader = self.sock.makefile("r")

    def send(self, line):
        self.sock.sendall((line + "\n").encode())
        answer = self.reader.readline().strip()
        assert answer == "ok", "%s: %s" % (line, answer)


def forward(world, since):
    events = control(world, "GET", "/robots/%s/events?event=profile_command&since=%d" % (ROBOT, since))
    return [e["data"]["enabled"] for e in events if e["data"]["profile_id"] == "motion.forward"]


def last_seq(world):
    events = control(world, "GET", "/robots/%s/events" % ROBOT)
    return events[-1]["seq"] if events else 0


def moving(world):
    return control(world, "GET", "/robots/" + ROBOT)["state"]["moving"]


def test_deck_gamepad(world):
    socket_path = world["tmp"] / "pad.sock"
    world["env"]["PELORIN_TEST_GAMEPAD_SOCKET"] = str(socket_path)
    console, db = start_signed_in(world, OPERATOR, drive_bindings([ROBOT]))
    wait_for("the test gamepad socket", socket_path.exists)
    open_deck(world, ROBOT)
    # The deck's controls are enabled once the link's first stops have gone out.
    wait_for("the link's first stops", lambda: False in forward(world, 0), timeout=20)
    time.sleep(1.0)
    xdotool(world, "mousemove", "480", "300")
    pad = Pad(socket_path)

    # Plugged in at rest, then the stick forward: the robot drives.
    pad.send("plug")
    time.sleep(PLUG_S)
    since = last_seq(world)
    pad.send("axis lefty -30000")
    wait_for("the forward start", lambda: True in forward(world, since), timeout=10)
    assert moving(world), console_log(world)
    if os.environ.get("PELORIN_SCREENSHOT_DIR"):
        time.sleep(0.5)
        screenshot(world).save(os.path.join(os.environ["PELORIN_SCREENSHOT_DIR"], "deck-gamepad.png"))

    # Unplugged mid-drive: the stop, at once.
    since = last_seq(world)
    pad.send("unplug")
    wait_for("the forward stop", lambda: False in forward(world, since), timeout=5)
    wait_for("the robot still", lambda: not moving(world), timeout=5)

    # Plugged in again with the stick held forward: nothing moves, also once it has settled.
    since = last_seq(world)
    pad.send("plug")
    pad.send("axis lefty -30000")
    time.sleep(PLUG_S + 1.0)
    assert forward(world, since) == [], forward(world, since)
    assert not moving(world)
    # Centred: still nothing; then forward again: the robot drives, and stops when centred.
    pad.send("axis lefty 0")
    time.sleep(0.5)
    assert forward(world, since) == []
    pad.send("axis lefty -30000")
    wait_for("the forward start after rest", lambda: True in forward(world, since), timeout=10)
    assert moving(world)
    pad.send("axis lefty 0")
    wait_for("the forward stop after centring", lambda: forward(world, since)[-1:] == [False], timeout=5)
    assert not moving(world)

    # Leave the deck and close the console: every connection it ended left the robot still.
    xdotool(world, "key", "Escape")
    time.sleep(1.0)
    console.terminate()
    console.wait(timeout=20)
    verdicts = control(world, "GET", "/robots/%s/verdicts" % ROBOT)
    assert verdicts and all(not v["moving"] for v in verdicts if v["by"] == "console"), verdicts
    violations = control(world, "GET", "/violations")
    assert all(not v for v in violations.values()), violations
