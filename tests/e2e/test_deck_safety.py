"""The robot stops when the operator lets go: the built console under Xvfb against the fleet simulator.

A key already down when driving becomes possible (the deck opens, the robot comes online, a new
connection is ready, another robot is picked) starts nothing until it has been let go and pressed
again, however long the X server keeps repeating it. When the link to the hub breaks while a drive
may be running, the console keeps reconnecting, with a red banner over the video, until a connection
has delivered the stops; a hub that goes silent is given up and replaced. Quitting by signal stops the
robot before the connection ends, as closing the window does. Leaving the deck while the hub is away
leaves a courier behind that delivers the stops later.

Everything is watched from outside, the way an operator or the robot sees it: the simulator's event
log per connection (`sid`), its verdicts on each ended connection, and screenshots. The drive
controls are bound in the console's store before it starts, as in test_deck_drive.py.
"""

import signal
import time

import pytest

from e2ekit import (BEZEL, MENU_DECK_ITEM, SCREEN, auto_repeat, bound_session, console_log, control, drive_bindings,
                    open_deck, pick, robot_events, screenshot, start_signed_in, wait_for, xdotool)

OPERATOR = "op-mara-0001"
# Marlin and Osprey, both s3 boards (JPEG frames through the hub): rows 0 and 1 of the roster picker.
ROBOT, SECOND = "BR-0002", "BR-0003"
SCENARIO = {
    "name": "deck safety",
    "assignments": [
        {"operator": OPERATOR, "robot": ROBOT, "expires_in_s": 7 * 86400, "access_detail": "rental"},
        {"operator": OPERATOR, "robot": SECOND},
    ],
}
DIRECTIONS = ("motion.forward", "motion.reverse", "motion.left", "motion.right")
STOPS = {(d, False) for d in DIRECTIONS}
FORWARD_ON = ("motion.forward", True)
# The hub link's usual five reconnection attempts wait 1, 2, 4, 5 and 5 s, each up to half again
# (and at most 5 s): all five are spent 19.5 s after the loss at the latest.
USUAL_ATTEMPTS_SPENT_S = 19.5
DANGER = (0xff, 0x5c, 0x6a)  # the banner's red


def within(world, what, predicate, timeout=30.0):
    """wait_for with the console's own log in the failure message."""
    try:
        return wait_for(what, predicate, timeout=timeout)
    except AssertionError:
        raise AssertionError("timed out waiting for %s\n-- console log --\n%s" % (what, console_log(world))) from None


def commands(entries):
    return [(e["data"].get("profile_id"), e["data"].get("enabled")) for e in entries if e["event"] == "profile_command"]


def sent_on(world, robot, sid):
    return commands(robot_events(world, robot, sid=sid))


def moving(world, robot):
    return control(world, "GET", "/robots/" + robot)["state"]["moving"]


def frames(world, robot):
    return control(world, "GET", "/robots/" + robot)["state"]["frames_sent"]


def connection(world, robot, other_than=()):
    """The sid of the one connection bound to `robot` that is not in `other_than`, once there is one."""
    def found():
        sids = [s["sid"] for s in bound_session(world, robot) if s["sid"] not in other_than]
        return sids[0] if len(sids) == 1 else None

    return within(world, robot + "'s connection", found)


def on_deck(world, online=True):
    """Signed in, on Marlin's deck with its picture and telemetry arriving, the pointer resting over
    the video. Gives (console, the deck connection's sid)."""
    control(world, "POST", "/robots/%s/state" % SECOND, {"online": True, "maintenance": False})
    if not online:
        control(world, "POST", "/robots/%s/state" % ROBOT, {"online": False})
    console, _ = start_signed_in(world, OPERATOR, drive_bindings([ROBOT, SECOND]))
    open_deck(world, ROBOT)
    if online:
        within(world, "frames from the robot", lambda: frames(world, ROBOT) > 0)
        time.sleep(1.5)  # a few telemetry messages (2 Hz) on this connection
    xdotool(world, "mousemove", "480", "300")
    return console, connection(world, ROBOT)


def hold_w_until_driving(world, robot, sid):
    xdotool(world, "keydown", "w")
    within(world, "the forward start", lambda: FORWARD_ON in sent_on(world, robot, sid))
    assert moving(world, robot)


def stays_still_while_w_held(world, robot, sid, seconds=3.0):
    """W is held (the X server repeats it about 25 times a second): nothing starts on `sid`."""
    on, delay_ms, _ = auto_repeat(world)
    assert on and delay_ms < seconds * 1000 / 2, "the X server does not repeat held keys here"
    time.sleep(seconds)
    assert FORWARD_ON not in sent_on(world, robot, sid), (sent_on(world, robot, sid), console_log(world))
    assert not moving(world, robot)


def let_go_then_drive(world, robot, sid):
    """Lets go of the held W, presses it again (the robot starts on `sid`) and lets go (it stops)."""
    xdotool(world, "keyup", "w")
    time.sleep(0.3)
    before = len(sent_on(world, robot, sid))
    xdotool(world, "keydown", "w")
    within(world, "the start of a fresh press", lambda: FORWARD_ON in sent_on(world, robot, sid)[before:])
    time.sleep(0.2)
    xdotool(world, "keyup", "w")
    within(world, "the stop of the fresh press",
           lambda: ("motion.forward", False) in sent_on(world, robot, sid)[before:])
    within(world, "the robot to stop", lambda: not moving(world, robot))


def delivery(world, robot, old_sids):
    """The entries of the first later connection to `robot` that carries the four stops, or None."""
    for e in robot_events(world, robot, event="auth_quellor"):
        if e["sid"] in old_sids:
            continue
        entries = robot_events(world, robot, sid=e["sid"])
        if STOPS <= set(commands(entries)):
            return entries
    return None


def assert_auth_then_stops(entries):
    """A connection that owes the robot its stops binds the robot and sends them before anything else."""
    first = [(e["event"], e["data"].get("profile_id") if isinstance(e["data"], dict) else None)
             for e in entries[:5]]
    assert entries[0]["event"] == "auth_quellor", first
    assert set(commands(entries[1:5])) == STOPS and len(commands(entries[1:5])) == 4, first


def ended(world, robot, sid):
    """The connection's entries once it has ended (the last one its disconnect), else None."""
    entries = robot_events(world, robot, sid=sid)
    return entries if entries and entries[-1]["event"] == "disconnect" else None


def assert_no_violations(world):
    violations = control(world, "GET", "/violations")
    assert all(not v for v in violations.values()), violations


def banner(image):
    """The bounding box (left, top, right, bottom) of the stop-pending banner's red over the picture,
    or None when less than a small patch of it is shown."""
    area = image.crop(BEZEL).convert("RGB")
    width = area.size[0]
    xs, ys = [], []
    for i, (r, g, b) in enumerate(area.getdata()):
        if abs(r - DANGER[0]) < 40 and abs(g - DANGER[1]) < 40 and abs(b - DANGER[2]) < 40:
            xs.append(i % width)
            ys.append(i // width)
    if len(xs) < 3000:
        return None
    return (BEZEL[0] + min(xs), BEZEL[1] + min(ys), BEZEL[0] + max(xs), BEZEL[1] + max(ys))


def notice(image):
    """Whether the left-behind notice's red strip runs along the top of the screen."""
    strip = image.crop((0, 0, SCREEN[0], 24)).convert("RGB")
    red = sum(1 for r, g, b in strip.getdata()
              if abs(r - DANGER[0]) < 40 and abs(g - DANGER[1]) < 40 and abs(b - DANGER[2]) < 40)
    return red > 0.5 * strip.size[0] * strip.size[1]


def assert_banner_over_video(image):
    box = banner(image)
    assert box, "no banner over the video"
    left, top, right, bottom = box
    centre_x, centre_y = (BEZEL[0] + BEZEL[2]) / 2, (BEZEL[1] + BEZEL[3]) / 2
    assert abs((left + right) / 2 - centre_x) < 30 and abs((top + bottom) / 2 - centre_y) < 80, box
    assert right - left > (BEZEL[2] - BEZEL[0]) / 3, box
    # Dark text on the red.
    inside = image.crop(box).convert("RGB")
    dark = sum(1 for r, g, b in inside.getdata() if r < 90 and g < 60 and b < 60)
    assert dark > 0.02 * inside.size[0] * inside.size[1], box


# -- keys already down -----------------------------------------------------------------------------------

SETUP_BUTTON = (882, 45)  # the deck's SETUP, top right: the setup editor over the deck


@pytest.mark.parametrize("when", ["the deck opens", "the robot comes online", "the setup overlay closes"])
def test_a_key_down_before_driving_is_possible_starts_nothing_until_pressed_again(world, when):
    if when == "the deck opens":
        control(world, "POST", "/robots/%s/state" % SECOND, {"online": True, "maintenance": False})
        start_signed_in(world, OPERATOR, drive_bindings([ROBOT, SECOND]))
        xdotool(world, "mousemove", *map(str, MENU_DECK_ITEM))
        xdotool(world, "keydown", "w")
        open_deck(world, ROBOT)
        within(world, "frames from the robot", lambda: frames(world, ROBOT) > 0)
        xdotool(world, "mousemove", "480", "300")
        sid = connection(world, ROBOT)
    elif when == "the robot comes online":
        _, sid = on_deck(world, online=False)
        xdotool(world, "keydown", "w")
        time.sleep(1.0)
        control(world, "POST", "/robots/%s/state" % ROBOT, {"online": True})
        within(world, "frames from the robot", lambda: frames(world, ROBOT) > 0)
    else:
        console, sid = on_deck(world)
        xdotool(world, "mousemove", *map(str, SETUP_BUTTON), "click", "1")
        time.sleep(1.5)
        xdotool(world, "mousemove", "480", "300")
        xdotool(world, "keydown", "w")  # taken by the setup editor, not the deck
        time.sleep(0.5)
        xdotool(world, "key", "Escape")  # closes the editor; W still down
        time.sleep(1.0)
        assert console.poll() is None and bound_session(world, ROBOT), "Escape belongs to the overlay"
    stays_still_while_w_held(world, ROBOT, sid)
    let_go_then_drive(world, ROBOT, sid)
    assert_no_violations(world)


def test_w_held_through_a_silent_hub_stops_on_the_new_connection_and_waits_for_a_fresh_press(world):
    console, old = on_deck(world)
    hold_w_until_driving(world, ROBOT, old)

    # The hub goes silent: the socket stays open, nothing comes or goes. The console notices (the
    # robot's telemetry had been arriving), reconnects and sends the stops first thing.
    assert control(world, "POST", "/faults/silent")["silenced"] >= 1
    entries = within(world, "the stops on a new connection", lambda: delivery(world, ROBOT, {old}), timeout=40)
    assert_auth_then_stops(entries)
    new = entries[0]["sid"]
    within(world, "the robot to stop", lambda: not moving(world, ROBOT))

    # W is still held, the X server repeating it: the new connection starts nothing.
    stays_still_while_w_held(world, ROBOT, new)
    # The silent connection was let go of: the new one is the robot's only connection.
    within(world, "the silent connection to be closed", lambda: ended(world, ROBOT, old))
    assert [s["sid"] for s in bound_session(world, ROBOT)] == [new]
    let_go_then_drive(world, ROBOT, new)
    assert console.poll() is None
    assert_no_violations(world)


def test_w_held_through_a_robot_switch_stops_the_old_robot_and_starts_nothing_on_the_new_one(world):
    console, old = on_deck(world)
    hold_w_until_driving(world, ROBOT, old)

    # The picker: Osprey, W still held. Marlin's connection sends the stops, then ends.
    pick(world, 1)
    entries = within(world, "Marlin's connection to end", lambda: ended(world, ROBOT, old))
    sent = commands(entries)
    assert STOPS <= set(sent[sent.index(FORWARD_ON) + 1:]), sent
    verdict = entries[-1]["data"]
    assert not verdict["moving"] and not verdict["held_motion"], verdict
    assert not moving(world, ROBOT)

    new = connection(world, SECOND)
    before = frames(world, SECOND)
    within(world, "Osprey's frames", lambda: frames(world, SECOND) > before)
    xdotool(world, "mousemove", "480", "300")
    stays_still_while_w_held(world, SECOND, new)
    let_go_then_drive(world, SECOND, new)
    assert console.poll() is None
    assert_no_violations(world)


# -- quitting ----------------------------------------------------------------------------------------------

@pytest.mark.parametrize("signum", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP], ids=lambda s: s.name)
def test_a_quit_signal_while_driving_stops_the_robot_before_the_connection_ends(world, signum):
    console, sid = on_deck(world)
    hold_w_until_driving(world, ROBOT, sid)
    console.send_signal(signum)
    try:
        status = console.wait(20)
    finally:
        xdotool(world, "keyup", "w")
    assert status == 0, console_log(world)

    entries = within(world, "the connection's end", lambda: ended(world, ROBOT, sid))
    end = [e["event"] for e in entries].index("disconnect")
    sent = commands(entries[:end])
    after_start = sent[len(sent) - 1 - sent[::-1].index(FORWARD_ON) + 1:]
    assert STOPS <= set(after_start), sent
    # The brake released after the direction stops, never before.
    assert all(after_start.index(s) < after_start.index(("motion.brake", False)) for s in STOPS), sent
    assert FORWARD_ON not in after_start, sent
    verdict = entries[end]["data"]
    assert verdict["by"] == "console" and not verdict["moving"] and not verdict["held_motion"], verdict
    assert not moving(world, ROBOT)
    assert_no_violations(world)


def test_the_display_going_away_while_driving_still_stops_the_robot(world):
    """The X server dies under the console: Qt ends the program at once (status 1, no teardown), and
    the exit handler still puts the stops on the wire before the connection goes."""
    console, sid = on_deck(world)
    hold_w_until_driving(world, ROBOT, sid)
    xvfb = next(p for p in world["procs"] if p.args and "Xvfb" in str(p.args[0]))
    xvfb.kill()
    console.wait(20)

    entries = within(world, "the connection's end", lambda: ended(world, ROBOT, sid))
    end = [e["event"] for e in entries].index("disconnect")
    sent = commands(entries[:end])
    after_start = sent[len(sent) - 1 - sent[::-1].index(FORWARD_ON) + 1:]
    assert STOPS <= set(after_start), sent
    assert not entries[end]["data"]["moving"], entries[end]["data"]
    assert not moving(world, ROBOT)
    assert_no_violations(world)


# -- the hub away ----------------------------------------------------------------------------------------

OUTAGE_S = 26  # longer than the usual five attempts can reach, with room for a slow machine


def test_w_held_through_a_hub_outage_keeps_reconnecting_until_the_stops_are_delivered(world):
    console, old = on_deck(world)
    assert banner(screenshot(world)) is None
    hold_w_until_driving(world, ROBOT, old)

    down = time.monotonic()
    control(world, "POST", "/faults/hub-stop", {"seconds": OUTAGE_S})
    shot = within(world, "the banner", lambda: (lambda s: s if banner(s) else None)(screenshot(world)), timeout=15)
    assert_banner_over_video(shot)

    # The usual five attempts are spent and the hub is still away: the console is still at it.
    time.sleep(max(0.0, down + USUAL_ATTEMPTS_SPENT_S + 1.0 - time.monotonic()))
    assert control(world, "GET", "/faults")["hub"] == "stopped"
    assert console.poll() is None
    assert_banner_over_video(screenshot(world))
    assert moving(world, ROBOT)

    # The hub listens again: the stops arrive with nobody touching anything (W is still held).
    entries = within(world, "the stops after the outage", lambda: delivery(world, ROBOT, {old}), timeout=OUTAGE_S + 40)
    assert_auth_then_stops(entries)
    new = entries[0]["sid"]
    within(world, "the robot to stop", lambda: not moving(world, ROBOT))
    within(world, "the banner to go", lambda: banner(screenshot(world)) is None, timeout=15)
    stays_still_while_w_held(world, ROBOT, new, seconds=2.0)
    let_go_then_drive(world, ROBOT, new)
    assert_no_violations(world)


def test_leaving_the_deck_while_the_hub_is_away_leaves_a_courier_that_stops_the_robot(world):
    console, old = on_deck(world)
    hold_w_until_driving(world, ROBOT, old)
    control(world, "POST", "/faults/hub-stop", {"seconds": 12})
    within(world, "the banner", lambda: banner(screenshot(world)), timeout=15)
    xdotool(world, "keyup", "w")
    time.sleep(0.5)
    xdotool(world, "key", "Escape")  # back to the menu, the robot maybe still moving
    within(world, "the left-behind notice on the menu", lambda: notice(screenshot(world)), timeout=10)
    assert console.poll() is None
    assert moving(world, ROBOT)

    entries = within(world, "the courier's stops", lambda: delivery(world, ROBOT, {old}), timeout=12 + 40)
    assert_auth_then_stops(entries)
    courier = entries[0]["sid"]
    within(world, "the robot to stop", lambda: not moving(world, ROBOT))
    # Its errand done, the courier leaves, the robot still.
    left = within(world, "the courier to leave", lambda: ended(world, ROBOT, courier))
    assert not left[-1]["data"]["moving"], left[-1]
    assert FORWARD_ON not in commands(entries), commands(entries)
    within(world, "the notice to go", lambda: not notice(screenshot(world)), timeout=15)
    assert console.poll() is None
    assert_no_violations(world)
