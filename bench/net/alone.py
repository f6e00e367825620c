#!/usr/bin/python3
"""bench/net without the wire: the console's media path and headless Chromium, interleaved, against
one simulator on the same host, for when matrix.sh's namespaces are in use. Run it as root inside a
network namespace of its own that has a non-loopback interface (libnice ignores lo; local
addresses route over lo), under Xvfb. Faults: --media sets the simulator's media settings (e.g.
{"video_loss_percent": 5}: video RTP and retransmissions dropped, RTCP not), --cap puts a tc tbf
on that namespace's loopback. Figures are matrix.py's own figures() over the same frame files."""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import shutil
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "bench", "av"))
import matrix  # noqa: E402
import run as avrun  # noqa: E402

p = argparse.ArgumentParser()
p.add_argument("--console", default=ROOT + "/build/av-bench/bench/av/bench_av_console")
p.add_argument("--modules", default=ROOT + "/build/av-bench/bench/av/page/node_modules")
p.add_argument("--media", default="{}")
p.add_argument("--cap", type=int, default=0)
p.add_argument("--profile", default="720p30")
p.add_argument("--rounds", type=int, default=2)
p.add_argument("--seconds", type=int, default=8)
p.add_argument("--clicks", type=int, default=0)
p.add_argument("--receivers", default="console,chromium")
a = p.parse_args()
control = avrun.control
tmp = tempfile.mkdtemp(prefix="bench-net-alone-")
ready = os.path.join(tmp, "ready.json")
click = os.path.join(tmp, "click.wav"); avrun.click_wav(click)
sim = subprocess.Popen(["/usr/bin/python3", ROOT + "/tools/fleetsim/run", "--port", "0", "--ready-file", ready], stdout=subprocess.DEVNULL, stderr=open(tmp + "/sim.log", "w"))
try:
    for _ in range(300):
        if os.path.exists(ready) and os.path.getsize(ready) > 0: break
        time.sleep(0.1)
    ends = json.load(open(ready)); ctl, hub = ends["control"], ends["hub"]
    control(ctl, "POST", "/hub", {"video_scale": 1.0})
    control(ctl, "POST", "/media", dict({"stamp": True, "echo": True}, **json.loads(a.media)))
    token = control(ctl, "POST", "/tokens", {"sub": "op-mara-0001", "ttl": 86400})["token"]
    if a.cap:
        subprocess.run(["tc", "qdisc", "add", "dev", "lo", "root", "tbf", "rate", "%dkbit" % a.cap, "burst", "32kbit", "latency", "200ms"], check=True)
    names = a.receivers.split(",")
    for r in range(a.rounds):
        for name in names[r % len(names):] + names[:r % len(names)]:
            fr = os.path.join(tmp, "f.txt")
            if os.path.exists(fr): os.remove(fr)
            common = ["--hub", hub, "--token", token, "--seconds", str(a.seconds), "--clicks", str(a.clicks), "--frames", fr, "--profile", a.profile]
            argv = {"console": [a.console] + common + ["--click", click],
                    "chromium": ["/usr/bin/python3", ROOT + "/bench/av/chromium_receiver.py"] + common + ["--modules", a.modules, "--timeout", str(a.seconds + 60)]}[name]
            pr = subprocess.run(argv, capture_output=True, text=True, timeout=a.seconds + 90)
            own = avrun.last_json(pr.stdout)
            f = matrix.figures(matrix.read_frames(fr), a.seconds)
            print("round %d %-8s good %.1f fps %.1f freezes %d frozen %.0f lat %.1f first %.0f audio %s (%s)" % (
                r + 1, name, f.get("good_fps", 0), f.get("fps", 0), f.get("freezes", 0), f.get("freeze_ms", 0), f.get("lat_p50_ms", -1),
                own.get("first_frame_ms", -1), own.get("audio_rtt_p50_ms"), own.get("audio_rtt_count")), flush=True)
            time.sleep(1)
finally:
    sim.terminate()
    sim.wait()
    shutil.rmtree(tmp, ignore_errors=True)
