#!/usr/bin/python3
"""Memory across robot switches: the built console's resident set after 50 switches with the
roster picker, against its resident set after the first switch (the reference) in the same run.

The console runs under Xvfb (1280x800) against tools/fleetsim, signed in, on the deck. Each switch
is a real click on the picker and on the other robot's row; both robots are s3 boards streaming
JPEG frames (Marlin BR-0002, and Osprey BR-0003 brought online for the run), so every deck builds a
hub link, decodes and draws video. A switch counts as done when the new deck's connection is bound
and its robot has sent it 15 more frames. RSS is VmRSS from /proc after a short settling pause.

    bench/deck/switch_rss.py [--switches 50] [--build-dir build/dev]

Goal: RSS after the last switch at most 1.05x the RSS after the first.
"""

import argparse
import time
from pathlib import Path

from consolebench import e2ekit_for

ROOT = Path(__file__).resolve().parents[2]
OPERATOR = "op-mara-0001"
ROBOTS = ("BR-0002", "BR-0003")  # roster rows 0 and 1
SCENARIO = {"name": "switch rss", "assignments": [{"operator": OPERATOR, "robot": r} for r in ROBOTS]}


def rss_mb(pid):
    for line in Path("/proc/%d/status" % pid).read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024
    raise RuntimeError("no VmRSS")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--switches", type=int, default=50)
    ap.add_argument("--settle", type=float, default=3.0)
    ap.add_argument("--build-dir", default=str(ROOT / "build/dev"))
    args = ap.parse_args()
    k = e2ekit_for(args.build_dir)
    with k.console_world(SCENARIO) as world:
        k.control(world, "POST", "/robots/BR-0003/state", {"online": True, "maintenance": False})
        console, _ = k.start_signed_in(world, OPERATOR)

        def frames(robot):
            return k.control(world, "GET", "/robots/" + robot)["state"]["frames_sent"]

        def settled_on(robot, since_frames):
            k.wait_for(robot + "'s deck", lambda: k.bound_session(world, robot), timeout=30)
            k.wait_for(robot + "'s frames", lambda: frames(robot) >= since_frames + 15, timeout=30)

        k.open_deck(world, ROBOTS[0])
        settled_on(ROBOTS[0], frames(ROBOTS[0]))
        at_deck = rss_mb(console.pid)
        print("robot switches with the picker: %d (RSS in MB)" % args.switches)
        print("  deck open on %s: %.1f" % (ROBOTS[0], at_deck))
        series = []
        current = 0
        for n in range(1, args.switches + 1):
            target = 1 - current
            before = frames(ROBOTS[target])
            k.pick(world, target)
            settled_on(ROBOTS[target], before)
            current = target
            if n in (1, args.switches):
                time.sleep(args.settle)
            series.append(rss_mb(console.pid))
            if n == 1 or n % 10 == 0 or n == args.switches:
                print("  after switch %2d (%s): %.1f" % (n, ROBOTS[current], series[-1]), flush=True)
        assert console.poll() is None, "the console ended"
        k.xdotool(world, "key", "Escape")

    first, last = series[0], series[-1]
    print()
    print("  RSS after the first switch %.1f MB, after switch %d %.1f MB: %.3fx (goal <= 1.05x)"
          % (first, args.switches, last, last / first))
    print("  highest after any switch %.1f MB (%.3fx)" % (max(series), max(series) / first))


if __name__ == "__main__":
    main()
