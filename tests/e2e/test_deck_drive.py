"""The deck from sign-in to leaving, with the built console under Xvfb and the fleet simulator.

The operator signs in (the console is started with the sign-in callback, as the desktop does
after the browser), opens BRONTAL CONTROL for Marlin (an s3 board: JPEG frames through the hub),
sees the test pattern drawn in the video bezel, drives forward and then left with real X key
presses and releases, switches to Kestrel with the roster picker (a p4 board: the same pattern
arrives as H.264 over WebRTC), drives it forward, and leaves with Escape. The
simulator's event log must show each start and then its stop, every ended connection must have
left its robot still, and the hub must have seen no breach of the command contract.

The drive controls are bound the way the setup editor stores them, in the console's store before
it starts: the deck sends nothing for an unbound control.
"""

import time


from e2ekit import (VIDEO, bound_session, control, drive_bindings, open_deck, pick, screenshot, start_signed_in,
                    store_value, wait_for, xdotool)

OPERATOR = "op-mara-0001"
JPEG_ROBOT, OTHER_ROBOT = "BR-0002", "BR-0001"

# The default robots; Marlin (s3) first in this operator's roster, so it is the active robot.
SCENARIO = {
    "name": "deck end to end",
    "assignments": [
        {"operator": OPERATOR, "robot": JPEG_ROBOT, "expires_in_s": 7 * 86400, "access_detail": "rental"},
        {"operator": OPERATOR, "robot": OTHER_ROBOT},
    ],
}


def colour_bars(image):
    """Share of the video area in the test pattern's yellow, cyan and magenta bars (scan lines and
    JPEG noise allowed for). The placeholder and the theme have none of the three together."""
    area = image.crop(VIDEO).convert("RGB")
    counts = {"yellow": 0, "cyan": 0, "magenta": 0}
    pixels = list(area.getdata())
    for r, g, b in pixels:
        hi, lo = 100, 70
        if r > hi and g > hi and b < lo:
            counts["yellow"] += 1
        elif g > hi and b > hi and r < lo:
            counts["cyan"] += 1
        elif r > hi and b > hi and g < lo:
            counts["magenta"] += 1
    return {k: v / len(pixels) for k, v in counts.items()}


def pattern_shown(world):
    shot = screenshot(world)
    shares = colour_bars(shot)
    return shot if min(shares.values()) > 0.03 else None


def commands_since(world, robot, since):
    events = control(world, "GET", "/robots/%s/events?event=profile_command&since=%d" % (robot, since))
    return [(e["data"]["profile_id"], e["data"]["enabled"]) for e in events]


def last_seq(world, robot):
    events = control(world, "GET", "/robots/%s/events" % robot)
    return events[-1]["seq"] if events else 0


def ended(world, robot):
    return [v for v in control(world, "GET", "/robots/%s/verdicts" % robot) if v["by"] == "console"]


def drive(world, key, profile, hold=0.3, robot=JPEG_ROBOT):
    """Holds `key` for `hold` seconds after the robot has the start, then lets go until the robot
    has the stop. Gives the profile commands the robot received meanwhile."""
    since = last_seq(world, robot)
    xdotool(world, "keydown", key)
    wait_for(profile + " start", lambda: (profile, True) in commands_since(world, robot, since))
    assert control(world, "GET", "/robots/" + robot)["state"]["moving"]
    time.sleep(hold)
    xdotool(world, "keyup", key)
    wait_for(profile + " stop", lambda: (profile, False) in commands_since(world, robot, since))
    sent = commands_since(world, robot, since)
    assert sent.index((profile, True)) < sent.index((profile, False)), sent
    assert sent.count((profile, True)) == 1, sent
    wait_for("the robot to stop", lambda: not control(world, "GET", "/robots/" + robot)["state"]["moving"])
    return sent


def test_deck_drive_switch_and_leave(world):
    # Signed in: the token is kept and the roster's first robot is the active one.
    console, db = start_signed_in(world, OPERATOR, drive_bindings([JPEG_ROBOT, OTHER_ROBOT]))
    assert store_value(db, "ostelmar.activeBrontalId") == JPEG_ROBOT

    # BRONTAL CONTROL opens the deck: one hub connection bound to Marlin, its camera streaming.
    open_deck(world, JPEG_ROBOT)
    wait_for("frames from the robot", lambda: control(world, "GET", "/robots/" + JPEG_ROBOT)["state"]["frames_sent"] > 0)

    # The operator sees the moving test pattern in the bezel, not the placeholder.
    first = wait_for("the test pattern on screen", lambda: pattern_shown(world), timeout=30)
    def later_frame():
        shot = pattern_shown(world)
        return shot is not None and shot.crop(VIDEO).tobytes() != first.crop(VIDEO).tobytes()

    wait_for("a later frame", later_frame, timeout=15)

    # Drive: W then A, each held and let go (within the X server's auto-repeat delay of 660 ms; see
    # the next test for longer holds); the pointer rests over the video (no widget takes keys).
    xdotool(world, "mousemove", "480", "300")
    drive(world, "w", "motion.forward")
    drive(world, "a", "motion.left")

    # The picker: Kestrel. Marlin's connection ends with the robot still; Kestrel's deck links up.
    old_connections = len(ended(world, JPEG_ROBOT))
    pick(world, 1)
    wait_for("Marlin's connection to end", lambda: len(ended(world, JPEG_ROBOT)) > old_connections)
    wait_for("Kestrel's deck", lambda: bound_session(world, OTHER_ROBOT), timeout=30)
    assert store_value(db, "ostelmar.activeBrontalId") == OTHER_ROBOT
    assert not bound_session(world, JPEG_ROBOT)

    # Kestrel is a p4 robot: its picture comes over WebRTC (H.264) into the same bezel, and it
    # drives the same way.
    def webrtc_connected():
        sessions = control(world, "GET", "/media")["sessions"].get(OTHER_ROBOT, [])
        return any(x["state"] == "connected" for x in sessions)

    wait_for("Kestrel's WebRTC session", webrtc_connected, timeout=45)
    wait_for("Kestrel's video on screen", lambda: pattern_shown(world), timeout=30)
    xdotool(world, "mousemove", "480", "300")
    drive(world, "w", "motion.forward", robot=OTHER_ROBOT)

    # Escape leaves the deck for the menu (its connection ends); Escape on the menu ends the program.
    time.sleep(1.0)
    xdotool(world, "mousemove", "480", "300")
    xdotool(world, "key", "Escape")
    wait_for("Kestrel's connection to end", lambda: ended(world, OTHER_ROBOT))
    assert console.poll() is None, "the first Escape belongs to the deck"
    time.sleep(1.0)
    xdotool(world, "key", "Escape")
    assert console.wait(15) == 0

    # Nothing breached the command contract, and no connection left a robot moving.
    violations = control(world, "GET", "/violations")
    assert all(not v for v in violations.values()), violations
    for robot in (JPEG_ROBOT, OTHER_ROBOT):
        verdicts = control(world, "GET", "/robots/%s/verdicts" % robot)
        assert verdicts and not any(v["moving"] or v["held_motion"] for v in verdicts), verdicts
        assert not control(world, "GET", "/robots/" + robot)["state"]["moving"]


# A held key: the X server repeats it (after 660 ms, at its default rate). Without the console's
# request for repeats as presses only, X sends a release before each repeat, Qt flags it only when
# the repeat is already queued, and the deck stopped and restarted the robot at the repeat rate.
def test_held_key_auto_repeat_sends_one_start(world):
    console, db = start_signed_in(world, OPERATOR, drive_bindings([JPEG_ROBOT]))
    open_deck(world, JPEG_ROBOT)
    wait_for("the first frame", lambda: control(world, "GET", "/robots/" + JPEG_ROBOT)["state"]["frames_sent"] > 0)
    time.sleep(1.0)
    xdotool(world, "mousemove", "480", "300")
    # Held for 2 s: about 30 auto-repeats at the X server's default rate.
    sent = drive(world, "w", "motion.forward", hold=2.0)
    assert sent == [("motion.forward", True), ("motion.forward", False)], sent
