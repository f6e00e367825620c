#!/usr/bin/python3
"""HUD cost of fast telemetry: the built console's CPU on the deck with the robot's telemetry at
50 Hz, against the same deck at 2 Hz (the reference) in the same run.

The console runs under Xvfb (1280x800) against tools/fleetsim, signed in, on the deck of Marlin
(BR-0002, s3: JPEG frames through the hub). Rounds alternate the two rates (2, 50, 50, 2, ...);
each window starts after a settling pause. CPU is the run time the scheduler counted for the
console's threads over the window, in % of one core; the X server's share (the HUD's pixels land there) is
printed beside it. Two settings: with the JPEG stream (30 fps, as the operator sees it), and with
the hub holding the frames back (the last picture stays; the HUD alone changes).

    bench/deck/hud_cpu.py [--seconds 10] [--rounds 3] [--build-dir build/dev]

Goal: the console's CPU at 50 Hz at most 1.2x that at 2 Hz.
"""

import argparse
import statistics
import time
from pathlib import Path

from consolebench import e2ekit_for

ROOT = Path(__file__).resolve().parents[2]
ROBOT = "BR-0002"
OPERATOR = "op-mara-0001"
SCENARIO = {"name": "hud cpu", "assignments": [{"operator": OPERATOR, "robot": ROBOT}]}


def cpu_seconds(pid):
    """The process's CPU time: the scheduler's own run time of each of its threads (nanoseconds,
    /proc/PID/task/TID/schedstat), not the 10 ms ticks of /proc/PID/stat, which at 1-2 % of a core
    over a few seconds are only some tens. A thread that ends within a window takes its time with
    it (with the picture held back, the console's threads stay)."""
    total = 0
    for task in Path("/proc/%d/task" % pid).iterdir():
        try:
            total += int((task / "schedstat").read_text().split()[0])
        except (OSError, ValueError, IndexError):
            continue
    return total / 1e9


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=float, default=10.0)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--settle", type=float, default=3.0)
    ap.add_argument("--build-dir", default=str(ROOT / "build/dev"))
    args = ap.parse_args()
    k = e2ekit_for(args.build_dir)
    with k.console_world(SCENARIO) as world:
        console, _ = k.start_signed_in(world, OPERATOR)
        k.open_deck(world, ROBOT)
        k.wait_for("frames", lambda: k.control(world, "GET", "/robots/" + ROBOT)["state"]["frames_sent"] > 30)
        xvfb = world["procs"][1]
        k.xdotool(world, "mousemove", "1270", "790")  # the pointer out of the way

        def window(rate):
            k.control(world, "POST", "/robots/%s/state" % ROBOT, {"telemetry_rate_hz": rate})
            time.sleep(args.settle)
            c0, x0, t0 = cpu_seconds(console.pid), cpu_seconds(xvfb.pid), time.monotonic()
            time.sleep(args.seconds)
            c1, x1, t1 = cpu_seconds(console.pid), cpu_seconds(xvfb.pid), time.monotonic()
            assert console.poll() is None, "the console ended"
            return 100 * (c1 - c0) / (t1 - t0), 100 * (x1 - x0) / (t1 - t0)

        print("deck HUD CPU, telemetry 50 Hz against 2 Hz: %d rounds of %.0f s (console %% of one core; X server)"
              % (args.rounds, args.seconds))
        results = {}
        for setting in ("JPEG video 30 fps", "video held back"):
            if setting == "video held back":
                k.control(world, "POST", "/faults/answers", {"drop": ["deck:video"], "robot_id": ROBOT})
            samples = {2: [], 50: []}
            for r in range(args.rounds):
                for rate in ((2, 50) if r % 2 == 0 else (50, 2)):
                    samples[rate].append(window(rate))
                    print("  %-18s round %d  %2d Hz  console %6.2f %%  X %6.2f %%"
                          % (setting, r + 1, rate, *samples[rate][-1]), flush=True)
            results[setting] = {rate: (statistics.median(s[0] for s in v), statistics.median(s[1] for s in v))
                                for rate, v in samples.items()}
        k.control(world, "DELETE", "/faults/answers")
        k.control(world, "POST", "/robots/%s/state" % ROBOT, {"telemetry_rate_hz": 2})
        k.xdotool(world, "key", "Escape")

    print()
    print("  %-18s %14s %14s %8s %12s %12s" % ("setting", "2 Hz console", "50 Hz console", "ratio", "2 Hz X",
                                                "50 Hz X"))
    for setting, res in results.items():
        (c2, x2), (c50, x50) = res[2], res[50]
        print("  %-18s %12.2f %% %12.2f %% %7.2fx %10.2f %% %10.2f %%"
              % (setting, c2, c50, c50 / c2 if c2 else float("inf"), x2, x50))
    print("  goal: 50 Hz <= 1.2x of 2 Hz")


if __name__ == "__main__":
    main()
