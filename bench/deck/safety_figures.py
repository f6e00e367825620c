#!/usr/bin/python3
"""How fast the robot hears that the operator let go: the built console under Xvfb against
tools/fleetsim, driving Marlin (BR-0002, s3), the drive controls bound as in the e2e tests.

    bench/deck/safety_figures.py [--rounds 30] [--signal-rounds 5] [--silence-rounds 6] [--build-dir build/dev]

- key release -> stop: W is held (0.3 s after the robot has the start), then released with an XTest
  key event from this process, as xdotool does; the time is taken just before the event is sent.
- pad release -> stop: the same with the left mouse button on the drive pad's forward button.
- SIGTERM -> stops: the console is on the deck, W held and the robot driving; SIGTERM; the time
  until the simulator has all four direction stops. One console per round.
- silence -> stops: W held and the robot driving; `/faults/silent` (the hub's open connections go
  quiet); the time until the four stops have arrived on the console's new connection.

Each arrival is the simulator's receive stamp (`mono_us`, CLOCK_MONOTONIC) of the command; the send
side is this script's time.monotonic_ns() (CLOCK_MONOTONIC as well): both clocks are this machine's.
Figures are printed, not checked. Rounds alternate key and pad.
"""

import argparse
import ctypes
import signal
import statistics
import time
from pathlib import Path

from consolebench import e2ekit_for

ROOT = Path(__file__).resolve().parents[2]
OPERATOR = "op-mara-0001"
ROBOT = "BR-0002"
SCENARIO = {"name": "deck safety figures",
            "assignments": [{"operator": OPERATOR, "robot": ROBOT, "expires_in_s": 7 * 86400}]}
DIRECTIONS = ("motion.forward", "motion.reverse", "motion.left", "motion.right")


class XTest:
    """Key and button events straight into the X server (XTest, what xdotool uses), so that the
    time taken just before an event is not blurred by starting a process."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.dpy = self.x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open " + display)

    def key(self, name, down):
        code = self.x11.XKeysymToKeycode(self.dpy, self.x11.XStringToKeysym(name.encode()))
        stamp = time.monotonic_ns() // 1000
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 1 if down else 0, 0)
        self.x11.XFlush(self.dpy)
        return stamp

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)
        self.x11.XFlush(self.dpy)

    def button(self, down):
        stamp = time.monotonic_ns() // 1000
        self.xtst.XTestFakeButtonEvent(self.dpy, 1, 1 if down else 0, 0)
        self.x11.XFlush(self.dpy)
        return stamp

    def close(self):
        self.x11.XCloseDisplay(self.dpy)


def summary(name, samples_us):
    if not samples_us:
        return "  %-36s no samples" % name
    ms = sorted(s / 1000 for s in samples_us)
    p99 = ms[min(len(ms) - 1, max(0, -(-99 * len(ms) // 100) - 1))]  # nearest rank
    return "  %-36s n=%-3d median %8.1f ms   p99 %8.1f ms   min %8.1f   max %8.1f" % (
        name, len(ms), statistics.median(ms), p99, ms[0], ms[-1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=30, help="key and pad releases each")
    ap.add_argument("--signal-rounds", type=int, default=5)
    ap.add_argument("--silence-rounds", type=int, default=6)
    ap.add_argument("--hold", type=float, default=0.3, help="seconds held after the robot has the start")
    ap.add_argument("--build-dir", default=str(ROOT / "build/dev"))
    args = ap.parse_args()
    k = e2ekit_for(args.build_dir)

    def profile_commands(world, since=0, sid=None):
        query = {"event": "profile_command", "since": since}
        if sid:
            query["sid"] = sid
        return k.robot_events(world, ROBOT, **query)

    def last_seq(world):
        events = k.robot_events(world, ROBOT)
        return events[-1]["seq"] if events else 0

    def arrival(world, since, profile, enabled, sid=None, timeout=30):
        def found():
            return next((e for e in profile_commands(world, since, sid)
                         if e["data"].get("profile_id") == profile and e["data"].get("enabled") is enabled), None)
        return k.wait_for("%s %s" % (profile, enabled), found, timeout=timeout)

    def all_stops(world, since, sid=None, timeout=60):
        """The simulator's stamp of the last of the four direction stops after `since`."""
        def found():
            got = {}
            for e in profile_commands(world, since, sid):
                pid = e["data"].get("profile_id")
                if pid in DIRECTIONS and e["data"].get("enabled") is False:
                    got.setdefault(pid, e["mono_us"])
            return max(got.values()) if len(got) == 4 else None
        return k.wait_for("the four stops", found, timeout=timeout)

    def deck(world):
        console, _ = k.start_signed_in(world, OPERATOR, k.drive_bindings([ROBOT]))
        k.open_deck(world, ROBOT)
        k.wait_for("frames", lambda: k.control(world, "GET", "/robots/" + ROBOT)["state"]["frames_sent"] > 0,
                   timeout=30)
        time.sleep(1.5)
        k.xdotool(world, "mousemove", "480", "300")
        return console

    def sid_of(world):
        def live():
            return [s["sid"] for s in k.bound_session(world, ROBOT) if not s.get("silenced")]
        return k.wait_for("the deck's connection", live, timeout=30)[-1]

    key_us, pad_us, signal_us, signal_exit_us, silence_us, silence_auth_us = [], [], [], [], [], []
    print("deck safety figures: console %s" % k.BIN, flush=True)

    # Key and pad releases, alternating, on one console.
    with k.console_world(SCENARIO) as world:
        deck(world)
        xt = XTest(world["display"])
        try:
            for n in range(args.rounds * 2):
                pad = n % 2 == 1
                since = last_seq(world)
                if pad:
                    xt.move(*k.PAD_UP)
                    time.sleep(0.1)
                    xt.button(True)
                else:
                    xt.move(480, 300)
                    time.sleep(0.1)
                    xt.key("w", True)
                start = arrival(world, since, "motion.forward", True)
                time.sleep(args.hold)
                released = xt.button(False) if pad else xt.key("w", False)
                stop = arrival(world, start["seq"], "motion.forward", False)
                (pad_us if pad else key_us).append(stop["mono_us"] - released)
                time.sleep(0.3)
        finally:
            xt.close()
        violations = k.control(world, "GET", "/violations")
        assert all(not v for v in violations.values()), violations

    # SIGTERM while driving: one console per round.
    for _ in range(args.signal_rounds):
        with k.console_world(SCENARIO) as world:
            console = deck(world)
            sid = sid_of(world)
            since = last_seq(world)
            k.xdotool(world, "keydown", "w")
            arrival(world, since, "motion.forward", True, sid)
            time.sleep(args.hold)
            started = last_seq(world)
            sent = time.monotonic_ns() // 1000
            console.send_signal(signal.SIGTERM)
            status = console.wait(20)
            exited = time.monotonic_ns() // 1000
            k.xdotool(world, "keyup", "w")
            if status != 0:
                print("  (a console exited with status %d)" % status)
            signal_us.append(all_stops(world, started, sid) - sent)
            signal_exit_us.append(exited - sent)

    # Silence while driving: rounds on one console, each ending with a fresh press on the new connection.
    with k.console_world(SCENARIO) as world:
        deck(world)
        for _ in range(args.silence_rounds):
            sid = sid_of(world)
            k.xdotool(world, "keyup", "w")
            time.sleep(0.3)
            since = last_seq(world)
            k.xdotool(world, "keydown", "w")
            arrival(world, since, "motion.forward", True, sid)
            time.sleep(1.5)  # telemetry on this connection since the start
            started = last_seq(world)
            sent = time.monotonic_ns() // 1000
            k.control(world, "POST", "/faults/silent")
            auth = k.wait_for("a new connection", lambda: next(
                (e for e in k.robot_events(world, ROBOT, event="auth_quellor", since=started) if e["sid"] != sid),
                None), timeout=60)
            silence_us.append(all_stops(world, started, auth["sid"]) - sent)
            silence_auth_us.append(auth["mono_us"] - sent)
            time.sleep(1.0)
        k.xdotool(world, "keyup", "w")
        violations = k.control(world, "GET", "/violations")
        assert all(not v for v in violations.values()), violations

    print()
    print("Times from the operator's action (this script, CLOCK_MONOTONIC) to the simulator's receive stamp")
    print("(CLOCK_MONOTONIC): both clocks are this machine's. p99 is the nearest rank: with few rounds, the max.")
    print(summary("key release (W) -> forward stop", key_us))
    print(summary("pad release (forward button) -> stop", pad_us))
    print(summary("SIGTERM -> all four stops", signal_us))
    print(summary("SIGTERM -> process exited", signal_exit_us))
    print(summary("silence -> new connection bound", silence_auth_us))
    print(summary("silence -> all four stops (new conn)", silence_us))


if __name__ == "__main__":
    main()
