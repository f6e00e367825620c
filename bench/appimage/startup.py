#!/usr/bin/python3
"""The AppImage against the native build of the same release, measured in the same run.

    bench/appimage/startup.py [rounds=7]

Needs dist/pelorin-<version>-x86_64.AppImage and the release build it was made from
(build/package-sim/bin/pelorin; `scripts/package --sim` makes both). Under a private Xvfb, with
a fresh data folder each start, it alternates the two: the time from exec to the first mapped
window named PELORIN (xdotool), then ends the program with SIGTERM. Prints the size of the
AppImage, the medians and the ratio AppImage / native. Run it in a network namespace of its own
(`unshare -n`) so that nothing it starts meets the simulator of another run."""

import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def first_window(cmd, env, display):
    data = tempfile.mkdtemp(prefix="bench-startup-")
    Path(data, "desktop-integration").write_text("declined\n")  # no first-start offer
    env = dict(env, PELORIN_DATA_DIR=data, XDG_CACHE_HOME=data + "/cache", DISPLAY=display)
    started = time.monotonic()
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while time.monotonic() - started < 60:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^PELORIN$"], env=env,
                                   capture_output=True).stdout.strip()
            if found:
                return time.monotonic() - started
            time.sleep(0.01)
        raise SystemExit("no window within 60 s: " + " ".join(cmd))
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(20)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        subprocess.run(["rm", "-rf", data])


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    version = re.search(r"project\(pelorin VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text()).group(1)
    image = ROOT / "dist" / ("pelorin-%s-x86_64.AppImage" % version)
    native = ROOT / "build" / "package-sim" / "bin" / "pelorin"
    for path in (image, native):
        if not path.exists():
            raise SystemExit("missing %s: run scripts/package --sim first" % path)
    display = ":%d" % (40 + os.getpid() % 20)
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    env = dict(os.environ)
    env.pop("QT_QPA_PLATFORM", None)
    try:
        times = {"native": [], "appimage": []}
        first_window([str(image)], env, display)  # warm the page cache for both
        first_window([str(native)], env, display)
        for _ in range(rounds):
            times["appimage"].append(first_window([str(image)], env, display))
            times["native"].append(first_window([str(native)], env, display))
    finally:
        xvfb.send_signal(signal.SIGTERM)
        xvfb.wait()
    med = {k: statistics.median(v) for k, v in times.items()}
    print("AppImage %s: %.1f MB" % (image.name, image.stat().st_size / 1e6))
    for k in ("native", "appimage"):
        print("start to first window, %-8s median %.3f s  (%s)" % (k, med[k], " ".join("%.3f" % t for t in times[k])))
    print("ratio AppImage / native: %.2f" % (med["appimage"] / med["native"]))


if __name__ == "__main__":
    main()
