#!/usr/bin/python3
"""A long run of the built console against tools/fleetsim, watching what it holds.

The console runs under Xvfb (1280x800), signed in as Mara, on the deck of Kestrel (BR-0001, p4:
720p30 H.264 and PCMA audio over WebRTC) and Marlin (BR-0002, s3: JPEG frames through the hub),
both robots sending telemetry at 50 Hz. On a fixed schedule: a drive key pressed and released with
real X key events every few seconds; the comms terminal every 2 minutes (SCAN DEVICES, then the
first device's menu with Enter, one of its first four items chosen with Down and Enter, and back out
with ArrowLeft until the terminal closes: while the device list shows, it takes every key, drive
keys included, and each key keeps it open); a robot switch with the roster picker every 2 minutes;
the hub dropped every 5 minutes (every connection cut; the console reconnects); and the settings
screen visited every 5 minutes (then back to the deck). A run shorter than 30 minutes (the smoke)
does each of them within its length, at proportionally shorter intervals. Every 10 s it samples
the console's RSS, PSS, open file descriptors, threads, GStreamer streaming threads (threads named
after an element's pad, "name:src"/"name:sink") and CPU, and the GStreamer elements alive: the
console runs with GStreamer's leaks tracer watching GstElement, which lists them on SIGUSR1.

At the end it prints each figure's growth after the warm-up (the first 5 minutes, or the first
third of a shorter run) with the element types that grew, the simulator's list of command-contract
violations and every ended connection that left a robot moving, the file descriptors, threads and
elements before each hub drop against 20 s after it, and for the drive presses how many started a
drive at the robot, grouped by the scripted step before them and how long before (every press
that started nothing is listed). Exit status 1 on a violation, a robot left moving or a console
that ended.

    bench/soak/soak.sh [--minutes N] [--build-dir build/dev]
"""

import argparse
import collections
import os
import re
import signal
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench/deck"))
from consolebench import e2ekit_for  # noqa: E402

OPERATOR = "op-mara-0001"
ROBOTS = ("BR-0001", "BR-0002")  # Kestrel (p4, WebRTC) first in the roster, then Marlin (s3)
SCENARIO = {"name": "soak", "assignments": [{"operator": OPERATOR, "robot": r} for r in ROBOTS]}
MENU_SETTINGS_ITEM = (300, 620)
SCAN_DEVICES = (1109, 411)
DRIVE_KEYS = (("w", "motion.forward"), ("a", "motion.left"), ("s", "motion.reverse"), ("d", "motion.right"))


class GstElements:
    """GStreamer elements alive in the console, from GStreamer's own leaks tracer: the console runs
    with it watching GstElement (and its subclasses) only, and on SIGUSR1 the tracer writes one
    "object-alive" line per element to the GStreamer debug log."""

    def __init__(self, log_path):
        self.path = Path(log_path)
        self.offset = 0
        self.types = collections.Counter()  # the last listing, by element type

    @staticmethod
    def environment(log_path):
        return {"GST_TRACERS": 'leaks(filters="GstElement",stack-traces-flags=disabled)', "GST_LEAKS_TRACER_SIG": "1",
                "GST_DEBUG": "GST_TRACER:7", "GST_DEBUG_FILE": str(log_path), "GST_DEBUG_NO_COLOR": "1"}

    def count(self, pid):
        """Asks for the listing and counts it (-1 when the tracer did not answer within 3 s)."""
        try:
            os.kill(pid, signal.SIGUSR1)
        except OSError:
            return -1
        deadline = time.monotonic() + 3.0
        chunk, last, stable = b"", -1, 0
        while time.monotonic() < deadline:
            time.sleep(0.1)
            try:
                with self.path.open("rb") as f:
                    f.seek(self.offset)
                    chunk = f.read()
            except OSError:
                continue
            if b"No objects alive" in chunk:
                break
            n = chunk.count(b"object-alive,")
            stable = stable + 1 if n == last and n > 0 else 0
            last = n
            if stable >= 3:
                break
        self.offset += len(chunk)
        self.types = collections.Counter(m.group(1).decode() for m in
                                         re.finditer(rb"object-alive, type-name=\(string\)(\w+)", chunk))
        if b"No objects alive" in chunk:
            return 0
        return sum(self.types.values()) if self.types else -1


def sample(pid, elements=None, clk=os.sysconf("SC_CLK_TCK")):
    proc = Path("/proc/%d" % pid)
    status = dict(line.split(":", 1) for line in (proc / "status").read_text().splitlines() if ":" in line)
    rollup = {}
    for line in (proc / "smaps_rollup").read_text().splitlines():
        parts = line.split()
        if len(parts) >= 2 and parts[0].endswith(":") and parts[1].isdigit():
            rollup[parts[0][:-1]] = int(parts[1])
    pss = rollup.get("Pss", 0)
    gst = 0
    for task in (proc / "task").iterdir():
        try:
            name = (task / "comm").read_text().strip()
        except OSError:
            continue
        if name.endswith((":src", ":sink")) or ":src" in name or ":sink" in name:
            gst += 1
    stat = (proc / "stat").read_text().rsplit(")", 1)[1].split()
    return {"rss_mb": int(status["VmRSS"].split()[0]) / 1024, "pss_mb": pss / 1024,
            # Where the PSS lies: private and shared anonymous memory (the heaps), mapped files
            # (libraries, fonts), and shared memory (the X server's images).
            "pss_anon_mb": rollup.get("Pss_Anon", 0) / 1024, "pss_file_mb": rollup.get("Pss_File", 0) / 1024,
            "pss_shmem_mb": rollup.get("Pss_Shmem", 0) / 1024,
            "fds": len(os.listdir(proc / "fd")), "threads": int(status["Threads"]), "gst_threads": gst,
            "cpu_s": (int(stat[11]) + int(stat[12])) / clk, "gst_elements": elements.count(pid) if elements else -1,
            "gst_types": dict(elements.types) if elements else {}}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--minutes", type=float, default=60.0)
    ap.add_argument("--build-dir", default=str(ROOT / "build/dev"))
    ap.add_argument("--drive-every", type=float, default=4.0)
    ap.add_argument("--shots", default=os.environ.get("TMPDIR", "/tmp"), help="where a failed step's screenshot goes")
    args = ap.parse_args()
    k = e2ekit_for(args.build_dir)
    total = args.minutes * 60
    warmup = min(300.0, total / 3)
    full = args.minutes >= 30
    switch_every = 120.0 if full else total / 3
    drop_every = 300.0 if full else total / 2.5
    settings_every = drop_every
    reconnects = []  # (before the drop, 20 s after it)
    pending = None  # (when to look again, the sample before the drop)
    problems = []
    samples = []  # (t, sample, event-free window since the last reconnect)
    counts = {"drives": 0, "device scans": 0, "switches": 0, "hub drops": 0, "settings visits": 0}
    presses = []  # each drive press: wall time, robot, profile, and the last scripted disturbance before it
    last_step = ["start", 0.0]  # the last disturbance (switch, hub drop, settings visit, scan) and when it ended
    with k.console_world(SCENARIO) as world:
        for r in ROBOTS:
            k.control(world, "POST", "/robots/%s/state" % r, {"telemetry_rate_hz": 50})
        elements = GstElements(world["tmp"] / "gst-tracer.log")
        world["env"].update(GstElements.environment(elements.path))
        console, _ = k.start_signed_in(world, OPERATOR, k.drive_bindings(list(ROBOTS)))
        k.open_deck(world, ROBOTS[0])
        current = 0
        start = time.monotonic()
        next_sample = next_drive = 0.0
        next_switch, next_drop, next_settings = switch_every, drop_every, settings_every / 2
        next_terminal = switch_every / 2

        def click(at_xy, pause):
            k.xdotool(world, "mousemove", *map(str, at_xy), "click", "1")
            time.sleep(pause)
        key = 0

        def at():
            return time.monotonic() - start

        def alive():
            if console.poll() is not None:
                raise SystemExit("the console ended (status %s)\n%s" % (console.returncode, k.console_log(world)))

        def deck_bound(robot, timeout=45):
            k.wait_for(robot + "'s deck", lambda: k.bound_session(world, robot), timeout=timeout)

        deck_bound(ROBOTS[0])
        while at() < total:
            alive()
            now = at()
            if now >= next_sample:
                s = sample(console.pid, elements)
                s["robot"] = ROBOTS[current]
                samples.append((now, s))
                print("  %6.0f s  %s  RSS %6.1f MB  PSS %6.1f MB (anon %6.1f)  fds %4d  threads %3d  gst threads %3d  elements %4d  cpu %7.1f s"
                      % (now, s["robot"], s["rss_mb"], s["pss_mb"], s["pss_anon_mb"], s["fds"], s["threads"], s["gst_threads"], s["gst_elements"],
                         s["cpu_s"]),
                      flush=True)
                next_sample += 10
            if pending and now >= pending[0]:
                reconnects.append((pending[1], sample(console.pid, elements)))
                pending = None
            if now >= next_switch:
                current = 1 - current
                k.pick(world, current)
                counts["switches"] += 1
                try:
                    deck_bound(ROBOTS[current])
                except AssertionError:
                    # Kept as a finding (with what the screen showed), then the switch is tried again.
                    shot = Path(args.shots) / ("soak-switch-%d.png" % counts["switches"])
                    k.screenshot(world).save(shot)
                    problems.append("switch %d at %.0f s: %s's deck not up within 45 s (%s)"
                                    % (counts["switches"], now, ROBOTS[current], shot))
                    print("  " + problems[-1], flush=True)
                    k.pick(world, current)
                    deck_bound(ROBOTS[current])
                last_step[:] = ["switch", at()]
                next_switch += switch_every
            elif now >= next_drop and not pending:
                pending = (now + 20, sample(console.pid, elements))
                k.control(world, "POST", "/faults/drop", {"mode": "abort"})
                time.sleep(1.0)
                deck_bound(ROBOTS[current], timeout=60)
                counts["hub drops"] += 1
                last_step[:] = ["hub drop", at()]
                next_drop += drop_every
            elif now >= next_settings:
                k.xdotool(world, "mousemove", "480", "300")
                k.xdotool(world, "key", "Escape")  # the deck to the menu
                time.sleep(1.5)
                k.xdotool(world, "mousemove", *map(str, MENU_SETTINGS_ITEM), "click", "1")
                time.sleep(3.0)
                k.xdotool(world, "key", "Escape")  # back to the menu
                time.sleep(1.5)
                k.open_deck(world, ROBOTS[current])
                counts["settings visits"] += 1
                last_step[:] = ["settings visit", at()]
                next_settings += settings_every
            elif now >= next_terminal:
                # The scan's device list takes every key while it shows (and each key keeps it
                # open), so the step goes through a device's menu and then closes the terminal.
                click(SCAN_DEVICES, 3.0)
                counts["device scans"] += 1
                for keys, pause in ((("Return",), 2.0), (("Down",) * ((counts["device scans"] - 1) % 4), 0.5),
                                    (("Return",), 2.0), (("Left",), 1.0), (("Left",), 1.0), (("Left",), 1.0)):
                    for name in keys:
                        k.xdotool(world, "key", name)
                        time.sleep(0.15)
                    time.sleep(pause)
                last_step[:] = ["device scan", at()]
                next_terminal += switch_every
            elif now >= next_drive:
                letter, profile = DRIVE_KEYS[key % len(DRIVE_KEYS)]
                key += 1
                k.xdotool(world, "mousemove", "480", "300")
                presses.append({"time": time.time(), "robot": ROBOTS[current], "profile": profile,
                                "after": last_step[0], "age": at() - last_step[1]})
                k.xdotool(world, "keydown", letter)
                time.sleep(0.3)
                k.xdotool(world, "keyup", letter)
                counts["drives"] += 1
                next_drive = now + args.drive_every
            time.sleep(0.2)
        alive()
        samples.append((at(), dict(sample(console.pid, elements), robot=ROBOTS[current])))
        violations = k.control(world, "GET", "/violations")
        commands = {r: k.robot_events(world, r, event="profile_command") for r in ROBOTS}
        starts = sum(1 for r in ROBOTS for e in commands[r] if e["data"].get("enabled") is True)
        for p in presses:
            p["started"] = any(e["data"].get("enabled") is True and e["data"].get("profile_id") == p["profile"]
                               and p["time"] - 0.05 <= e["time"] <= p["time"] + 1.5 for e in commands[p["robot"]])
        event_logs = {r: k.robot_events(world, r) for r in ROBOTS}
        menus = sum(1 for r in ROBOTS for e in event_logs[r] if e["event"] == "vostrel:menu.get")
        menu_actions = sum(1 for r in ROBOTS for e in event_logs[r] if e["event"] in ("vostrel:exec", "vostrel:payment.init"))
        scans = sum(1 for r in ROBOTS for e in k.robot_events(world, r, event="control_command")
                    if e["data"].get("action") == "ble_scan")
        moving = {r: [v for v in k.control(world, "GET", "/robots/%s/verdicts" % r) if v["moving"] or v["held_motion"]]
                  for r in ROBOTS}
        still = {r: not k.control(world, "GET", "/robots/" + r)["state"]["moving"] for r in ROBOTS}
        k.xdotool(world, "key", "Escape")

    print()
    print("soak: %.1f min; %s" % (total / 60, ", ".join("%d %s" % (n, what) for what, n in counts.items())))
    base = [s for t, s in samples if t >= warmup]
    if len(base) >= 2:
        first, last = base[0], base[-1]
        print("growth after the first %.0f s (first sample after it -> last):" % warmup)
        for name in ("rss_mb", "pss_mb", "pss_anon_mb", "pss_file_mb", "pss_shmem_mb", "fds", "threads",
                     "gst_threads", "gst_elements"):
            a, b = first[name], last[name]
            print("  %-13s %8.1f -> %8.1f  %+7.1f (%.3fx)  max %.1f"
                  % (name, a, b, b - a, b / a if a else float("nan"), max(s[name] for s in base)))
        cpu = (last["cpu_s"] - first["cpu_s"]) / max(1e-9, samples[-1][0] - [t for t, _ in samples if t >= warmup][0])
        grown = {t: (first["gst_types"].get(t, 0), n) for t, n in last["gst_types"].items()
                 if n > first["gst_types"].get(t, 0)}
        if grown:
            print("  elements that grew: " + ", ".join("%s %d -> %d" % (t, a, b) for t, (a, b) in sorted(grown.items())))
        print("  cpu          %.1f %% of one core after the warm-up" % (100 * cpu))
        # The two decks hold different amounts (WebRTC video against JPEG frames): like with like.
        for r in ROBOTS:
            on = [s for s in base if s.get("robot") == r]
            if len(on) >= 2:
                print("  on %s (%d samples): %s" % (r, len(on), ", ".join(
                    "%s %.1f -> %.1f (%.3fx)" % (name, on[0][name], on[-1][name], on[-1][name] / on[0][name] if on[0][name] else float("nan"))
                    for name in ("rss_mb", "pss_mb", "pss_anon_mb", "fds", "threads", "gst_elements"))))
        print("  (goal for the one-hour run: RSS and PSS growth <= 5 %; fds and threads back to their level)")
    for n, (before, after) in enumerate(reconnects, 1):
        print("hub drop %d: fds %d -> %d, threads %d -> %d, gst threads %d -> %d, elements %d -> %d (before -> 20 s after)"
              % (n, before["fds"], after["fds"], before["threads"], after["threads"], before["gst_threads"],
                 after["gst_threads"], before["gst_elements"], after["gst_elements"]))
    print("drive starts the robots received: %d for %d key presses; device scans received: %d for %d clicks; "
          "device menus fetched: %d, menu actions: %d" % (starts, counts["drives"], scans, counts["device scans"],
                                                         menus, menu_actions))
    for r, log_ in event_logs.items():
        print("%s: %d events in the simulator's log (first seq %s)" % (r, len(log_), log_[0]["seq"] if log_ else "-"))
    print("drive presses that started a drive, by the last scripted step before them:")
    for after in sorted({p["after"] for p in presses}):
        for lo, hi in ((0, 5), (5, 15), (15, 1e9)):
            group = [p for p in presses if p["after"] == after and lo <= p["age"] < hi]
            if group:
                print("  after %-15s %3.0f-%-4s s: %3d of %3d" % (after, lo, "" if hi > 1e8 else "%.0f" % hi,
                                                                sum(p["started"] for p in group), len(group)))
    for p in presses:
        if not p["started"]:
            print("  missed: %s %s at %.3f, %.1f s after %s" % (p["robot"], p["profile"], p["time"], p["age"], p["after"]))
    print("violations: %s" % ({r: v for r, v in violations.items() if v} or "none"))
    print("connections that left a robot moving: %s" % ({r: v for r, v in moving.items() if v} or "none"))
    print("robots still at the end: %s" % still)
    if problems:
        print("findings: " + "; ".join(problems))
    if any(violations.values()):
        problems.append("violations")
    if any(moving.values()) or not all(still.values()):
        problems.append("a robot left moving")
    if problems:
        print("FAILED: " + ", ".join(problems))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
