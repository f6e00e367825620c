#!/usr/bin/python3
"""bench/net: the console's media path and the two reference receivers (bench/av) under network
faults, interleaved. The fleet simulator (hub and robots) runs in a network namespace of its own,
the receivers in this process's (matrix.sh starts it under `unshare -n`), and the two are joined
through a third, the wire: a veth pair from each side into it, bridged there. Faults are made on
the wire:

- random loss: an nftables bridge rule, `numgen random`, in both directions;
- outages: an nftables bridge rule that drops everything, for a number of seconds;
- bandwidth caps: a `tc tbf` qdisc on the wire's port towards the receivers (the video's way);
- delay with jitter: this kernel has no netem, so the two bridges are joined by vde's
  `wirefilter` (a user-space relay between a tap device and a vde hub on another tap) with `-d
  MS+JITTER`, which delays each direction by MS +- JITTER ms (uniform; packets may reorder).

Addresses: 198.18.25.1 (the simulator) and 198.18.25.2 (the receivers), from the range set aside
for benchmarks (RFC 2544); they exist only in the namespaces made here and die with them.

Each receiver writes every frame it shows (CLOCK_MONOTONIC ms, burned-in stamp ms) to a file; the
figures are computed here the same way for all three. Called by matrix.sh."""

import argparse
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
AV = os.path.join(ROOT, "bench", "av")
HUB_ADDR, RX_ADDR = "198.18.25.1", "198.18.25.2"
FREEZE_MS = 200
SETTLE_S = 2      # after the first frame, as in bench/av
OUTAGE_AT_S = 3   # an outage starts this long into the window
TAIL_S = 8        # and the window goes on this long after it

BUSY = {"busy_picture": True, "video_kbps": 3000}
QUIET = {"busy_picture": False, "video_kbps": None}
# name, faults. loss in percent, outage in seconds, cap in kbit/s, delay and jitter in ms; media: the
# simulator's media settings for the case; profile: the one asked for (720p30 otherwise).
CASES = [
    ("clean", {}),
    ("loss 1%", {"loss": 1}),
    ("loss 5%", {"loss": 5}),
    ("loss 10%", {"loss": 10}),
    ("outage 1 s", {"outage": 1}),
    ("outage 5 s", {"outage": 5}),
    ("outage 10 s", {"outage": 10}),
    ("outage 30 s", {"outage": 30}),
    ("cap 2 Mbit/s", {"cap": 2000}),
    ("cap 400 kbit/s", {"cap": 400}),
    ("delay 100+-20 ms", {"delay": 100, "jitter": 20}),
    # The simulator's robot at a realistic 720p30 rate (~3.3 Mbit/s: its encoder's 3 Mbit/s target and a
    # noisy band in every frame), then at the lower profile the low-bandwidth advice switches to
    # (the same target scaled by pixel rate: ~1.5 Mbit/s at 544p25).
    ("cap 2 Mbit/s busy", {"cap": 2000, "media": BUSY}),
    ("cap 2 Mbit/s busy 544p25", {"cap": 2000, "media": BUSY, "profile": "544p25"}),
]
# The console without its loss policy (no NACK/retransmission, no key-frame request): --receivers
# console,console-untuned,... compares the two in the same run.
UNTUNED = {"AV_NACK": "0", "AV_KEYFRAME": "0"}
# ... and with retransmission requests but without the key-frame policy.
NACK_ONLY = {"AV_KEYFRAME": "0"}
SMOKE = ["clean", "loss 5%", "outage 5 s"]


def run(*cmd, check=True):
    return subprocess.run(list(cmd), check=check, capture_output=True, text=True)


def control(base, method, path, body=None):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(base + path, data=data, method=method, headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=10) as r:
        return json.loads(r.read())


class Namespace:
    """A network namespace held by a sleeping child (bounded: it ends by itself after two hours)."""

    def __init__(self):
        self.holder = subprocess.Popen(["unshare", "-n", "sleep", "7200"])
        mine = os.readlink("/proc/self/ns/net")
        for _ in range(100):
            try:
                if os.readlink("/proc/%d/ns/net" % self.holder.pid) != mine:
                    break
            except OSError:
                pass
            time.sleep(0.02)
        self.pid = self.holder.pid
        self.run("ip", "link", "set", "lo", "up")

    def cmd(self, *cmd):
        return ["nsenter", "-t", str(self.pid), "-n"] + list(cmd)

    def run(self, *cmd, check=True):
        return run(*self.cmd(*cmd), check=check)

    def close(self):
        self.holder.kill()
        self.holder.wait()


class Net:
    """The receivers' side (here), the simulator's side and the wire between them."""

    def __init__(self, tmp, delay=0, jitter=0):
        self.hub = Namespace()
        self.wire = Namespace()
        self.relays = []
        try:
            self._build(tmp, delay, jitter)
        except BaseException:
            self.close()
            raise

    def _build(self, tmp, delay, jitter):
        run("ip", "link", "set", "lo", "up")
        run("ip", "link", "add", "pln-rx", "type", "veth", "peer", "name", "w-rx", "netns", str(self.wire.pid))
        self.hub.run("ip", "link", "add", "pln-hub", "type", "veth", "peer", "name", "w-hub", "netns",
                     str(self.wire.pid))
        run("ip", "addr", "add", RX_ADDR + "/24", "dev", "pln-rx")
        run("ip", "link", "set", "pln-rx", "up")
        self.hub.run("ip", "addr", "add", HUB_ADDR + "/24", "dev", "pln-hub")
        self.hub.run("ip", "link", "set", "pln-hub", "up")
        # Not "veth*": libnice ignores interfaces whose names start so.
        w = self.wire.run
        if delay or jitter:
            # w-rx - br-rx - tap-a = vde hub = wirefilter = tap-b - br-hub - w-hub
            sock = os.path.join(tmp, "vde")
            for tap in ("tap-a", "tap-b"):
                w("ip", "tuntap", "add", "dev", tap, "mode", "tap")
            for br, ports in (("br-rx", ("w-rx", "tap-a")), ("br-hub", ("w-hub", "tap-b"))):
                w("ip", "link", "add", br, "type", "bridge")
                for port in ports:
                    w("ip", "link", "set", port, "master", br)
                    w("ip", "link", "set", port, "up")
                w("ip", "link", "set", br, "up")
            log = open(os.path.join(tmp, "vde.log"), "w")
            self.relays.append(subprocess.Popen(self.wire.cmd("vde_switch", "--hub", "--tap", "tap-a", "--sock", sock),
                                                stdin=subprocess.PIPE, stdout=log, stderr=log))
            for _ in range(100):
                if os.path.exists(os.path.join(sock, "ctl")):
                    break
                time.sleep(0.05)
            self.relays.append(subprocess.Popen(
                self.wire.cmd("wirefilter", "-v", sock + ":tap://tap-b", "-d", "%d+%d" % (delay, jitter)),
                stdin=subprocess.PIPE, stdout=log, stderr=log))
        else:
            w("ip", "link", "add", "br0", "type", "bridge")
            for port in ("w-rx", "w-hub"):
                w("ip", "link", "set", port, "master", "br0")
                w("ip", "link", "set", port, "up")
            w("ip", "link", "set", "br0", "up")
        w("nft", "add table bridge faults")
        w("nft", "add chain bridge faults forward { type filter hook forward priority 0 ; }")
        # Bridge ports forward once they have come up (no STP: at once, but not within the same call).
        for _ in range(50):
            if "state UP" in run("ip", "link", "show", "pln-rx").stdout:
                break
            time.sleep(0.1)

    def loss(self, percent):
        self.wire.run("nft", "add rule bridge faults forward numgen random mod 1000 < %d drop" % int(percent * 10))

    def cut(self):
        self.wire.run("nft", "add rule bridge faults forward drop")

    def clear(self):
        self.wire.run("nft", "flush chain bridge faults forward")
        self.wire.run("tc", "qdisc", "del", "dev", "w-rx", "root", check=False)

    def cap(self, kbit):
        self.wire.run("tc", "qdisc", "add", "dev", "w-rx", "root", "tbf", "rate", "%dkbit" % kbit,
                      "burst", "32kbit", "latency", "200ms")

    @staticmethod
    def rtt_ms(origin):
        """The shortest of 10 TCP connects to the simulator's hub (SYN to SYN-ACK: one round trip)."""
        host, port = origin.split("//")[1].split(":")
        best = float("inf")
        for _ in range(10):
            t0 = time.monotonic()
            with socket.create_connection((host, int(port)), timeout=5):
                best = min(best, (time.monotonic() - t0) * 1000)
        return best

    def close(self):
        for p in self.relays:
            p.kill()
            p.wait()
        # The pair goes with either end, but a namespace is torn down some time after its last
        # process: the next wire's "pln-rx" must not find this one still there.
        run("ip", "link", "del", "pln-rx", check=False)
        self.hub.close()
        self.wire.close()


class Simulator:
    def __init__(self, net, tmp):
        ready = os.path.join(tmp, "ready.json")
        self.proc = subprocess.Popen(net.hub.cmd("/usr/bin/python3", os.path.join(ROOT, "tools", "fleetsim", "run"),
                                                 "--host", HUB_ADDR, "--port", "0", "--ready-file", ready),
                                     stdout=subprocess.DEVNULL, stderr=open(os.path.join(tmp, "sim.log"), "a"))
        for _ in range(300):
            if os.path.exists(ready) and os.path.getsize(ready) > 0:
                break
            if self.proc.poll() is not None:
                raise RuntimeError("the simulator ended: see %s" % os.path.join(tmp, "sim.log"))
            time.sleep(0.1)
        with open(ready) as fh:
            ends = json.load(fh)
        self.control = ctl = ends["control"]
        self.hub = ends["hub"]
        control(ctl, "POST", "/media", {"stamp": True, "echo": True})
        control(ctl, "POST", "/hub", {"video_scale": 1.0})
        self.token = control(ctl, "POST", "/tokens", {"sub": "op-mara-0001", "ttl": 86400})["token"]

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def read_frames(path):
    frames = []
    try:
        with open(path) as fh:
            for line in fh:
                parts = line.split()
                if len(parts) == 2:
                    try:
                        frames.append((float(parts[0]), float(parts[1])))
                    except ValueError:
                        pass
    except OSError:
        pass
    return frames


def percentile(values, q):
    if not values:
        return float("nan")
    s = sorted(values)
    return s[min(len(s) - 1, int(round(q / 100 * (len(s) - 1))))]


def intact(frames):
    """The frames whose stamp could be read, is newer than the last one read and not from the future:
    a picture decoded with lost packets shows a broken stamp row, or a mix of old and new bits."""
    out, last = [], float("-inf")
    for t, ms in frames:
        if ms >= 0 and last < ms <= t:
            out.append((t, ms))
            last = ms
    return out


def figures(frames, seconds, outage=None):
    """Window: SETTLE_S after the first frame, `seconds` long. outage: (start ms, end ms) or None.
    fps counts every frame shown; good fps, freezes (gaps > FREEZE_MS) and latency count intact
    frames only, so that a broken picture counts as frozen."""
    out = {}
    if not frames:
        return {"error": "no frame"}
    start = frames[0][0] + SETTLE_S * 1000
    end = start + seconds * 1000
    good = [(t, ms) for t, ms in intact(frames) if start <= t <= end]
    out["fps"] = len([t for t, _ in frames if start <= t <= end]) / seconds
    out["good_fps"] = len(good) / seconds
    gaps, last = [], start
    for t in [t for t, _ in good] + [end]:
        if t - last > FREEZE_MS:
            gaps.append(t - last)
        last = t
    out["freezes"] = len(gaps)
    out["freeze_ms"] = sum(gaps)
    lat = [t - ms for t, ms in good]
    out["lat_p50_ms"] = percentile(lat, 50)
    out["lat_p95_ms"] = percentile(lat, 95)
    if outage:
        back = outage[1]
        # The first intact frame made after the network came back: none held in a buffer counts.
        after = [t for t, ms in intact(frames) if t > back and ms >= back]
        out["recovery_ms"] = after[0] - back if after else float("inf")
    return out


def run_receiver(name, argv, seconds, frames_path, net, faults, timeout, env=None):
    """Runs one receiver; an outage is made OUTAGE_AT_S into its window. Returns its figures."""
    outage = {}

    def cut_when_ready():
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and not stop.is_set():
            got = read_frames(frames_path)
            if got:
                at = got[0][0] / 1000 + SETTLE_S + OUTAGE_AT_S
                while time.monotonic() < at and not stop.is_set():
                    time.sleep(0.01)
                if stop.is_set():
                    return
                net.cut()
                outage["start"] = time.monotonic() * 1000
                time.sleep(faults["outage"])
                net.clear()
                outage["end"] = time.monotonic() * 1000
                return
            time.sleep(0.05)

    stop = threading.Event()
    cutter = None
    if faults.get("outage"):
        cutter = threading.Thread(target=cut_when_ready, daemon=True)
        cutter.start()
    try:
        proc = subprocess.run(argv, capture_output=True, text=True, timeout=timeout, env=env)
        own = {}
        for line in reversed(proc.stdout.strip().splitlines()):
            if line.startswith("{"):
                own = json.loads(line)
                break
        if "error" in own or not own:
            sys.stderr.write("%s: %s\n" % (name, proc.stderr[-1500:]))
    except subprocess.TimeoutExpired:
        own = {"error": "timeout"}
    finally:
        stop.set()
        if cutter:
            cutter.join()
            net.clear()
    got = figures(read_frames(frames_path), seconds, (outage["start"], outage["end"]) if "end" in outage else None)
    got["first_frame_ms"] = own.get("first_frame_ms", float("nan"))
    got["cpu_pct"] = own.get("cpu_pct", float("nan"))
    if "error" in own:
        got["error"] = own["error"]
    return got


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--console", required=True, help="bench_av_console")
    p.add_argument("--modules", help="node_modules of bench/av's page; without it no Chromium")
    p.add_argument("--no-chromium", action="store_true")
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--seconds", type=float, default=10, help="window after the settling time")
    p.add_argument("--smoke", action="store_true", help="%s, one round, 6 s windows" % ", ".join(SMOKE))
    p.add_argument("--cases", help="comma-separated case names (default: all)")
    p.add_argument("--receivers", default="console,webrtcbin,chromium", help="also: console-untuned, console-nack-only")
    p.add_argument("--json", help="write every run here")
    p.add_argument("--outage-runs", type=int, help="runs of each outage case (default: --rounds); prints "
                   "recovery p50/p95/max per receiver")
    p.add_argument("--also", action="append", default=[], metavar="NAME=PATH",
                   help="another build of bench_av_console as receiver NAME (name it in --receivers): e.g. the "
                   "console before a change, in the same run")
    p.add_argument("--check", action="store_true", help="exit 1 when a receiver showed no frame or a console "
                   "no frame after an outage (the CI smoke)")
    p.add_argument("--tail", type=float, default=TAIL_S, help="window after an outage, s (a later frame: never)")
    args = p.parse_args()
    if args.smoke:
        args.rounds, args.seconds = 1, 6
    wanted = SMOKE if args.smoke else ([c.strip() for c in args.cases.split(",")] if args.cases else None)
    cases = [(n, f) for n, f in CASES if wanted is None or n in wanted]
    names = [n for n in args.receivers.split(",") if n != "chromium" or (args.modules and not args.no_chromium)]
    others = dict(a.split("=", 1) for a in args.also)

    tmp = tempfile.mkdtemp(prefix="bench-net-")
    results = []
    loads = [os.getloadavg()[0]]
    net = sim = None
    try:
        shape = None
        for case, faults in cases:
            want = (faults.get("delay", 0), faults.get("jitter", 0))
            if want != shape:  # a new wire (and simulator) only when the delay changes
                if sim:
                    sim.close()
                if net:
                    net.close()
                net = Net(tmp, *want)
                sim = Simulator(net, tmp)
                shape = want
            seconds = int(args.seconds)
            rounds = args.rounds
            if faults.get("outage"):
                seconds = max(seconds, int(OUTAGE_AT_S + faults["outage"] + args.tail))
                rounds = args.outage_runs or args.rounds
            common = ["--hub", sim.hub, "--token", sim.token, "--seconds", "%d" % seconds, "--clicks", "0"]
            for r in range(rounds):
                order = names[r % len(names):] + names[:r % len(names)]
                for name in order:
                    net.clear()
                    if faults.get("loss"):
                        net.loss(faults["loss"])
                    if faults.get("cap"):
                        net.cap(faults["cap"])
                    frames = os.path.join(tmp, "frames-%s-%s-%d.txt" % (case.split()[0], name, r + 1))
                    if os.path.exists(frames):
                        os.remove(frames)
                    control(sim.control, "POST", "/media", faults.get("media", QUIET))
                    argv = dict({n: [path] for n, path in others.items()}, **{
                        "console": [args.console],
                        "console-untuned": [args.console],
                        "console-nack-only": [args.console],
                        "webrtcbin": ["/usr/bin/python3", os.path.join(AV, "webrtcbin_receiver.py")],
                        "chromium": ["/usr/bin/python3", os.path.join(AV, "chromium_receiver.py"), "--modules",
                                     args.modules or "", "--timeout", str(seconds + 60)],
                    })[name] + common + ["--frames", frames, "--profile", faults.get("profile", "720p30")]
                    env = {"console-untuned": dict(os.environ, **UNTUNED),
                           "console-nack-only": dict(os.environ, **NACK_ONLY)}.get(name)
                    got = run_receiver(name, argv, seconds, frames, net, faults, seconds + 90, env)
                    net.clear()
                    got.update(case=case, receiver=name, round=r + 1, load=os.getloadavg()[0])
                    results.append(got)
                    print("%-17s round %d %-15s %s" % (case, r + 1, name, json.dumps(
                        {k: (round(v, 1) if isinstance(v, float) else v) for k, v in got.items()
                         if k not in ("case", "receiver", "round")})), flush=True)
                    time.sleep(1)  # the robot's session ends before the next receiver opens one
            print("%-17s round trip to the hub %.1f ms" % (case, net.rtt_ms(sim.hub)), flush=True)
        loads.append(os.getloadavg()[0])
    finally:
        if sim:
            sim.close()
        if net:
            net.close()
        if os.environ.get("BENCH_NET_KEEP"):
            print("kept " + tmp)
        else:
            shutil.rmtree(tmp, ignore_errors=True)

    def med(case, name, key):
        v = [g[key] for g in results if g["case"] == case and g["receiver"] == name and isinstance(g.get(key), (int, float))
             and g[key] == g[key]]
        return statistics.median(v) if v else float("nan")

    print("\nmedians of %d round(s) (outages: %d), %.0f s windows (outages: 3 s + the outage + %.0f s), "
          "load %.1f-%.1f" % (args.rounds, args.outage_runs or args.rounds, args.seconds, args.tail, min(loads),
                              max(loads)))
    cols = ["fps", "good_fps", "freezes", "freeze_ms", "lat_p50_ms", "lat_p95_ms", "recovery_ms", "first_frame_ms", "cpu_pct"]
    heads = ["fps", "good fps", "freezes", "frozen ms", "lat p50", "lat p95", "recovery", "first", "CPU %"]
    print("%-17s %-15s " % ("case", "receiver") + " ".join("%9s" % h for h in heads))
    for case, _ in cases:
        for name in names:
            cells = []
            for key in cols:
                v = med(case, name, key)
                cells.append("%9s" % ("-" if v != v else ("never" if v == float("inf") else "%.1f" % v)))
            print("%-17s %-15s " % (case, name) + " ".join(cells))
    outages = [(case, f) for case, f in cases if f.get("outage")]
    if outages:
        print("\nrecovery (end of the outage -> first intact frame made after it), ms; never: none within "
              "%.0f s" % args.tail)
        print("%-17s %-15s %5s %9s %9s %9s %6s" % ("case", "receiver", "runs", "p50", "p95", "max", "never"))
        for case, _ in outages:
            for name in names:
                v = sorted(g["recovery_ms"] for g in results if g["case"] == case and g["receiver"] == name
                           and isinstance(g.get("recovery_ms"), (int, float)) and g["recovery_ms"] == g["recovery_ms"])
                cell = lambda x: "-" if x != x else ("never" if x == float("inf") else "%.0f" % x)
                print("%-17s %-15s %5d %9s %9s %9s %6d" % (
                    case, name, len(v), cell(percentile(v, 50)), cell(percentile(v, 95)),
                    cell(v[-1] if v else float("nan")), sum(1 for x in v if x == float("inf"))))
    errors = [g for g in results if "error" in g]
    if args.json:
        with open(args.json, "w") as fh:
            json.dump({"runs": results, "loads": loads}, fh, indent=1, default=str)
    if args.check:
        errors += [g for g in results if g["receiver"].startswith("console") and g.get("recovery_ms") == float("inf")]
        for g in errors:
            print("FAILED: %s, %s, round %d: %s" % (g["case"], g["receiver"], g["round"],
                                                     g.get("error", "no frame after the outage")))
    return 1 if errors and (args.smoke or args.check) else 0


if __name__ == "__main__":
    sys.exit(main())
