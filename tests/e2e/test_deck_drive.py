"""The deck from sign-in to leaving, with the built console under Xvfb and the fleet simulator.

The operator signs in (the console is started with the sign-in callback, as the desktop does
after the browser), opens BRONTAL CONTROL for Marlin (an s3 board: JPEG frames through the hub),
sees the test pattern drawn in the video bezel, drives forward and then left with real X key
presses and releases, switches to Kestrel with the roster picker, and leaves with Escape. The
simulator's event log must show each start and then its stop, every ended connection must have
left its robot still, and the hub must have seen no breach of the command contract.

The drive controls are bound the way the setup editor stores them, in the console's store before
it starts: the deck sends nothing for an unbound control.
"""

import json
import sqlite3
import subprocess
import time

from e2ekit import BIN, control, screenshot, signin_callback, store_value, wait_for, xdotool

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
BINDINGS = {c: c for c in ("motion.forward", "motion.reverse", "motion.left", "motion.right", "motion.brake")}

# Where things are on the 1280 x 800 screen.
MENU_DECK_ITEM = (300, 375)
PICKER_TRIGGER = (390, 45)
PICKER_SECOND_ROW = (360, 143)
VIDEO = (190, 240, 770, 400)  # inside the bezel, below the HUD's top row, above the grey ramp


def seed_store(db):
    """What the setup editor would have saved: the drive and brake controls bound for both robots."""
    db.parent.mkdir(parents=True, exist_ok=True)
    con = sqlite3.connect(db)
    try:
        con.execute("PRAGMA journal_mode=WAL")
        con.execute("CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)")
        for robot in (JPEG_ROBOT, OTHER_ROBOT):
            con.execute("INSERT INTO kv VALUES (?, ?)",
                        ("ostelmar.controlProfileBindings.v1." + robot, json.dumps(BINDINGS)))
        con.commit()
    finally:
        con.close()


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


def bound_session(world, robot):
    return [s for s in control(world, "GET", "/sessions") if s.get("robot") == robot and s.get("auth_sent")]


def ended(world, robot):
    return [v for v in control(world, "GET", "/robots/%s/verdicts" % robot) if v["by"] == "console"]


def drive(world, key, profile):
    """Holds `key` until the robot has the start, then lets go until it has the stop."""
    since = last_seq(world, JPEG_ROBOT)
    xdotool(world, "keydown", key)
    wait_for(profile + " start", lambda: (profile, True) in commands_since(world, JPEG_ROBOT, since))
    assert control(world, "GET", "/robots/" + JPEG_ROBOT)["state"]["moving"]
    xdotool(world, "keyup", key)
    wait_for(profile + " stop", lambda: (profile, False) in commands_since(world, JPEG_ROBOT, since))
    sent = commands_since(world, JPEG_ROBOT, since)
    assert sent.index((profile, True)) < sent.index((profile, False)), sent
    assert sent.count((profile, True)) == 1, sent  # auto-repeat of the held key starts nothing more
    wait_for("the robot to stop", lambda: not control(world, "GET", "/robots/" + JPEG_ROBOT)["state"]["moving"])
    return sent


def test_deck_drive_switch_and_leave(world):
    env, tmp = world["env"], world["tmp"]
    db = tmp / "data" / "local-store.sqlite"
    seed_store(db)
    console = subprocess.Popen([BIN, signin_callback(OPERATOR)], env=env, stdout=subprocess.DEVNULL,
                               stderr=open(tmp / "console.log", "w"))
    world["procs"].append(console)

    # Signed in: the token is kept and the roster's first robot is the active one.
    wait_for("the token", lambda: store_value(db, "ostelmar.auth_token"), timeout=30)
    assert wait_for("the active robot", lambda: store_value(db, "ostelmar.activeBrontalId"), timeout=30) == JPEG_ROBOT
    time.sleep(1.0)  # the menu's first paint

    # BRONTAL CONTROL opens the deck: one hub connection bound to Marlin, its camera streaming.
    xdotool(world, "mousemove", *map(str, MENU_DECK_ITEM), "click", "1")
    wait_for("the deck's hub connection", lambda: bound_session(world, JPEG_ROBOT), timeout=30)
    wait_for("frames from the robot", lambda: control(world, "GET", "/robots/" + JPEG_ROBOT)["state"]["frames_sent"] > 0)

    # The operator sees the moving test pattern in the bezel, not the placeholder.
    first = wait_for("the test pattern on screen", lambda: pattern_shown(world), timeout=30)
    second = wait_for("a later frame", lambda: (lambda s: s if s and s.crop(VIDEO).tobytes() != first.crop(
        VIDEO).tobytes() else None)(pattern_shown(world)), timeout=15)
    assert second is not None

    # Drive: W then A, each held and let go; the pointer rests over the video (no widget takes keys).
    xdotool(world, "mousemove", "480", "300")
    drive(world, "w", "motion.forward")
    drive(world, "a", "motion.left")

    # The picker: Kestrel. Marlin's connection ends with the robot still; Kestrel's deck links up.
    old_connections = len(ended(world, JPEG_ROBOT))
    xdotool(world, "mousemove", *map(str, PICKER_TRIGGER), "click", "1")
    time.sleep(0.5)
    xdotool(world, "mousemove", *map(str, PICKER_SECOND_ROW), "click", "1")
    wait_for("Marlin's connection to end", lambda: len(ended(world, JPEG_ROBOT)) > old_connections)
    wait_for("Kestrel's deck", lambda: bound_session(world, OTHER_ROBOT), timeout=30)
    assert store_value(db, "ostelmar.activeBrontalId") == OTHER_ROBOT
    assert not bound_session(world, JPEG_ROBOT)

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
