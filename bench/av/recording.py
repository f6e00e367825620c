#!/usr/bin/python3
"""bench/av: what recording costs the console. The console's media path (bench_av_console) against
one fleet simulator at 1280x720 30 fps with burned-in stamps, in alternating runs without and with
a recording of the session (H.264 and audio as received, muxed to Matroska in a temporary folder);
prints each run, the medians and the differences against the runs without recording of the same
invocation.

Goals: CPU with recording <= +2 % of a core; stamp -> painted with recording <= 1.05x; no stall of
the UI thread over 16 ms that the runs without recording do not have.

    bench/av/recording.sh [--rounds 5] [--seconds 10]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from run import ROOT, control, last_json


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--console", required=True, help="bench_av_console")
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--seconds", type=int, default=10)
    args = p.parse_args()

    tmp = tempfile.mkdtemp(prefix="bench-rec-")
    ready = os.path.join(tmp, "ready.json")
    sim = subprocess.Popen(["/usr/bin/python3", os.path.join(ROOT, "tools", "fleetsim", "run"), "--port", "0",
                            "--ready-file", ready], stdout=subprocess.DEVNULL,
                           stderr=open(os.path.join(tmp, "sim.log"), "w"))
    runs = {"plain": [], "recording": []}
    try:
        for _ in range(300):
            if os.path.exists(ready) and os.path.getsize(ready) > 0:
                break
            time.sleep(0.1)
        with open(ready) as fh:
            ends = json.load(fh)
        ctl, hub = ends["control"], ends["hub"]
        control(ctl, "POST", "/media", {"stamp": True})
        control(ctl, "POST", "/hub", {"video_scale": 1.0})
        token = control(ctl, "POST", "/tokens", {"sub": "op-mara-0001"})["token"]
        common = [args.console, "--hub", hub, "--token", token, "--seconds", str(args.seconds), "--clicks", "0"]
        for r in range(args.rounds):
            order = ["plain", "recording"] if r % 2 == 0 else ["recording", "plain"]
            for name in order:
                folder = os.path.join(tmp, "clips-%d" % r)
                cmd = common + (["--record", folder] if name == "recording" else [])
                proc = subprocess.run(cmd, capture_output=True, text=True, timeout=180)
                figures = last_json(proc.stdout)
                if "error" in figures:
                    sys.stderr.write(proc.stderr[-2000:])
                runs[name].append(figures)
                print("round %d %-9s %s" % (r + 1, name, json.dumps(figures)), flush=True)
                shutil.rmtree(folder, ignore_errors=True)
                time.sleep(1)
    finally:
        sim.terminate()
        sim.wait(10)
        shutil.rmtree(tmp, ignore_errors=True)

    def med(name, key):
        values = [f[key] for f in runs[name] if key in f and f[key] is not None and f[key] >= 0]
        return statistics.median(values) if values else float("nan")

    print("\nmedians of %d rounds, %d s windows" % (args.rounds, args.seconds))
    for key in ("cpu_pct", "fps", "stamp_to_painted_p50_ms", "appsink_to_painted_p50_ms", "ui_stall_max_ms",
                "ui_stalls_over_16ms", "recorded_frames", "recorded_mb"):
        print("%-28s %10.2f %10.2f" % (key, med("plain", key), med("recording", key)))
    cpu = med("recording", "cpu_pct") - med("plain", "cpu_pct")
    latency = med("recording", "stamp_to_painted_p50_ms") / med("plain", "stamp_to_painted_p50_ms")
    stalls = max(f.get("ui_stalls_over_16ms", 0) for f in runs["recording"])
    plain_stalls = max(f.get("ui_stalls_over_16ms", 0) for f in runs["plain"])
    print("CPU, recording - plain (%% of a core)  %+.2f  [<= +2]" % cpu)
    print("stamp -> painted, recording / plain  %.3f  [<= 1.05]" % latency)
    print("UI stalls over 16 ms, most in a run   %d recording, %d plain  [no more than plain]" % (stalls, plain_stalls))


if __name__ == "__main__":
    main()
