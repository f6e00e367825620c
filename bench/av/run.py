#!/usr/bin/python3
"""bench/av: the console's media path beside two reference receivers, interleaved against one
fleet simulator at 1280x720 30 fps with burned-in stamps and the audio echo. Prints each run, the
medians and the ratios against the references of the same run. Called by run.sh."""

import argparse
import json
import math
import shutil
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))


def control(base, method, path, body=None):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(base + path, data=data, method=method, headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=10) as r:
        return json.loads(r.read())


def click_wav(path):
    """50 ms of 1 kHz at half scale, 48 kHz mono: what the console plays into the robot's speaker."""
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(48000)
        w.writeframes(b"".join(struct.pack("<h", int(16384 * math.sin(2 * math.pi * 1000 * i / 48000)))
                               for i in range(2400)))


def last_json(text):
    for line in reversed(text.strip().splitlines()):
        if line.startswith("{"):
            return json.loads(line)
    return {"error": "no result"}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--console", required=True, help="bench_av_console")
    p.add_argument("--modules", help="node_modules of the page (setup.sh); without it no Chromium")
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--seconds", type=float, default=10)
    p.add_argument("--clicks", type=int, default=5)
    p.add_argument("--json", help="write every run here")
    args = p.parse_args()

    tmp = tempfile.mkdtemp(prefix="bench-av-")
    ready = os.path.join(tmp, "ready.json")
    sim = subprocess.Popen(["/usr/bin/python3", os.path.join(ROOT, "tools", "fleetsim", "run"), "--port", "0",
                            "--ready-file", ready], stdout=subprocess.DEVNULL, stderr=open(os.path.join(tmp, "sim.log"), "w"))
    try:
        for _ in range(300):
            if os.path.exists(ready) and os.path.getsize(ready) > 0:
                break
            time.sleep(0.1)
        with open(ready) as fh:
            ends = json.load(fh)
        ctl, hub = ends["control"], ends["hub"]
        control(ctl, "POST", "/media", {"stamp": True, "echo": True})
        control(ctl, "POST", "/hub", {"video_scale": 1.0})
        token = control(ctl, "POST", "/tokens", {"sub": "op-mara-0001"})["token"]
        click = os.path.join(tmp, "click.wav")
        click_wav(click)

        common = ["--hub", hub, "--token", token, "--seconds", "%d" % args.seconds, "--clicks", str(args.clicks)]
        receivers = {
            "console": [args.console] + common + ["--click", click],
            "webrtcbin": ["/usr/bin/python3", os.path.join(HERE, "webrtcbin_receiver.py")] + common,
        }
        if args.modules:
            receivers["chromium"] = (["/usr/bin/python3", os.path.join(HERE, "chromium_receiver.py")] + common +
                                     ["--modules", args.modules])
        names = list(receivers)
        runs = {n: [] for n in names}
        loads = [os.getloadavg()[0]]
        for r in range(args.rounds):
            order = names[r % len(names):] + names[:r % len(names)]  # each receiver takes each place
            for name in order:
                proc = subprocess.run(receivers[name], capture_output=True, text=True, timeout=180)
                figures = last_json(proc.stdout)
                if "error" in figures:
                    sys.stderr.write(proc.stderr[-2000:])
                figures["load"] = os.getloadavg()[0]
                runs[name].append(figures)
                print("round %d %-9s %s" % (r + 1, name, json.dumps(figures)), flush=True)
                time.sleep(1)  # the robot's session ends before the next receiver opens one
        loads.append(os.getloadavg()[0])
    finally:
        sim.terminate()
        sim.wait(10)
        shutil.rmtree(tmp, ignore_errors=True)

    def med(name, key):
        values = [f[key] for f in runs.get(name, []) if isinstance(f.get(key), (int, float)) and f[key] >= 0]
        return statistics.median(values) if values else float("nan")

    c = lambda k: med("console", k)  # noqa: E731
    w = lambda k: med("webrtcbin", k)  # noqa: E731
    g = lambda k: med("chromium", k)  # noqa: E731
    for f in runs["console"]:
        f["rss_added_mb"] = f.get("rss_session_mb", 0) - f.get("rss_before_mb", 0)

    print("\nmedians of %d rounds, %.0f s windows, load %.1f-%.1f" % (args.rounds, args.seconds, min(loads),
                                                                      max(loads)))
    print("%-34s %10s %10s %10s" % ("", "console", "webrtcbin", "chromium"))
    rows = [
        ("offer -> first frame (ms)", c("first_frame_ms"), w("first_frame_ms"), g("first_frame_ms")),
        ("stamp -> painted/decoded/presented", c("stamp_to_painted_p50_ms"), w("stamp_to_decoded_p50_ms"),
         g("stamp_to_presented_p50_ms")),
        ("appsink -> end of paint p50 (ms)", c("appsink_to_painted_p50_ms"), float("nan"), float("nan")),
        ("frames per second", c("fps"), w("fps"), g("fps")),
        ("CPU (% of a core)", c("cpu_pct"), w("cpu_pct"), g("cpu_pct")),
        ("memory (MB: RSS added / PSS)", c("rss_added_mb"), w("pss_mb"), g("pss_mb")),
        ("audio round trip p50 (ms)", c("audio_rtt_p50_ms"), w("audio_rtt_p50_ms"), g("audio_rtt_p50_ms")),
    ]
    for label, *v in rows:
        print("%-34s %10.1f %10.1f %10.1f" % (label, *v))

    print("\nratios (goal in brackets)")
    print("first frame, console / chromium         %.2f  [<= 1.0]" % (c("first_frame_ms") / g("first_frame_ms")))
    print("stamp->painted / chromium's presented   %.2f  [<= 0.3]" %
          (c("stamp_to_painted_p50_ms") / g("stamp_to_presented_p50_ms")))
    print("stamp->painted - webrtcbin's decoded    %+.1f ms [<= +10]" %
          (c("stamp_to_painted_p50_ms") - w("stamp_to_decoded_p50_ms")))
    print("appsink -> end of paint p50             %.1f ms [<= 8], painted fps %.1f [>= 29]" %
          (c("appsink_to_painted_p50_ms"), c("fps")))
    print("CPU, console / chromium                 %.2f  [<= 0.6]" % (c("cpu_pct") / g("cpu_pct")))
    print("CPU, console / webrtcbin                %.2f" % (c("cpu_pct") / w("cpu_pct")))
    print("RSS added by a session                  %.1f MB [<= 60]" % c("rss_added_mb"))
    print("audio round trip, console / webrtcbin   %.2f, console / chromium %.2f" %
          (c("audio_rtt_p50_ms") / w("audio_rtt_p50_ms"), c("audio_rtt_p50_ms") / g("audio_rtt_p50_ms")))
    if args.json:
        with open(args.json, "w") as fh:
            json.dump({"runs": runs, "loads": loads}, fh, indent=1)


if __name__ == "__main__":
    main()
