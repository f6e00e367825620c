#!/usr/bin/python3
"""The AppImage as a user meets it, against the fleet simulator on the dev ports, under Xvfb:

  session  start it with the sign-in callback (as the desktop does after the browser), open the
           deck (live WebRTC video on a p4 robot, then JPEG video on an s3 robot), drive, quit;
  update   the older AppImage, running, finds the newer release in the simulator's feed (the
           entry scripts/package wrote), downloads, verifies and installs it in place (path and
           mode kept) and restarts as the newer version, whose own update check names it.

    appimage_e2e.py session OLD.AppImage
    appimage_e2e.py update OLD.AppImage NEW-FEED-ENTRY.json [--shots DIR] [--runner PROGRAM]

Needs the simulator's sources (PELORIN_SOURCE_DIR or this tree), Xvfb and xdotool. Run it in a
network namespace of its own (the simulator takes the fixed dev ports); WebRTC also needs an
interface other than loopback there. Used by verify.py inside the bare system, and runnable
on the build machine."""

import argparse
import hashlib
import os
import shutil
import signal
import stat
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "tests" / "e2e"))
os.environ.setdefault("PELORIN_SIGNIN_URL", "http://127.0.0.1:47800")

import e2ekit  # noqa: E402
from e2ekit import control, wait_for, xdotool  # noqa: E402

OPERATOR = "op-mara-0001"
# The main menu's SYSTEM SETTINGS item and the update panel's INSTALL AND RESTART, on 1280 x 800.
MENU_SETTINGS_ITEM = (300, 620)
PANEL = (1050, 600)  # over the settings screen's right column: the wheel scrolls it to its end
INSTALL_BUTTON = (978, 559)  # there, at the end
OFFER_NOT_NOW = (786, 416)  # the desktop integration offer, centred on the screen


def sha(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


def shot(world, shots, name):
    if shots:
        Path(shots).mkdir(parents=True, exist_ok=True)
        subprocess.run(["import", "-display", world["display"], "-window", "root", str(Path(shots) / name)],
                       check=False, env=world["env"])


RUNNER = None  # a program that runs its arguments somewhere else (verify.py: inside a bare root)


def start(world, image, store=None):
    """Starts the AppImage with the sign-in callback; waits for the token and the roster."""
    e2ekit.BIN = str(image)
    if RUNNER:
        wrapper = world["tmp"] / "bin" / "console-in-root"
        wrapper.write_text('#!/bin/sh\nexec "%s" "%s" "$@"\n' % (RUNNER, image))
        wrapper.chmod(0o755)
        e2ekit.BIN = str(wrapper)
    return e2ekit.start_signed_in(world, OPERATOR, store)


def open_settings(world):
    xdotool(world, "mousemove", *map(str, MENU_SETTINGS_ITEM), "click", "1")
    time.sleep(2)
    xdotool(world, "mousemove", *map(str, PANEL))
    for _ in range(20):
        xdotool(world, "click", "5")
        time.sleep(0.05)
    time.sleep(0.5)


def window_pid(world):
    out = subprocess.run(["xdotool", "search", "--name", "^PELORIN$", "getwindowpid"], env=world["env"],
                         capture_output=True, text=True).stdout.split()
    return int(out[0]) if out else None


def session(image):
    """The deck's end-to-end test (sign-in through the scheme, JPEG video on an s3 robot, the
    picker, live WebRTC video on a p4 robot, driving both, Escape twice) with the AppImage as the
    console."""
    env = dict(os.environ, PELORIN_BIN=str(image), PELORIN_SOURCE_DIR=str(HERE.parents[1]))
    test = HERE.parents[1] / "tests" / "e2e" / "test_deck_drive.py"
    return subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", str(test)], env=env).returncode


def update(world, image, feed_entry, shots=None):
    """Installs the release of `feed_entry` into the running `image` and checks the new copy."""
    apps = world["tmp"] / "Apps"
    apps.mkdir()
    target = apps / "PELORIN.AppImage"
    shutil.copy2(image, target)
    os.chmod(target, 0o750)
    before = sha(target)
    new_package = Path(feed_entry).parent / Path(feed_entry).name.replace(".json", ".AppImage")
    control(world, "DELETE", "/requests")
    control(world, "POST", "/release", {"feed_file": str(Path(feed_entry).resolve())})
    # Every robot of the roster in standby: the gate lets the install go.
    store = {"ostelmar.brontalControlSettings.v1." + r: {"isFeedPaused": True} for r in ("BR-0001", "BR-0002", "BR-0004")}
    console, db = start(world, target, store)
    # The menu may still be settling when the roster has come: try the menu item again if the
    # settings screen's own check does not come.
    for attempt in range(3):
        open_settings(world)
        try:
            wait_for("the panel's feed check",
                     lambda: control(world, "GET", "/requests?host=release&path=/latest-standby.json"), timeout=10)
            break
        except AssertionError:
            if attempt == 2:
                raise
            shot(world, shots, "no-settings-%d.png" % attempt)
            xdotool(world, "key", "Escape")  # back to the menu, wherever the click went
    time.sleep(2)
    shot(world, shots, "settings-old.png")
    started = time.monotonic()
    xdotool(world, "mousemove", *map(str, INSTALL_BUTTON), "click", "1")
    wait_for("the old copy to end", lambda: console.poll() is not None, timeout=120)
    assert console.returncode == 0, e2ekit.console_log(world)
    assert sha(target) == sha(new_package) != before, "the AppImage was not replaced by the new release"
    assert stat.S_IMODE(os.stat(target).st_mode) == 0o750, oct(os.stat(target).st_mode)
    assert sorted(os.listdir(apps)) == ["PELORIN.AppImage"], os.listdir(apps)
    # The new copy runs from the same path and reports its version: its panel's own check carries it.
    new_version = __import__("json").loads(Path(feed_entry).read_text())["version"]
    control(world, "DELETE", "/requests")
    pid = wait_for("the new copy's window", lambda: window_pid(world), timeout=60)
    restarted = time.monotonic() - started
    time.sleep(4)  # its menu's first paint
    # Started without a sign-in link, the AppImage offers desktop integration once: NOT NOW.
    shot(world, shots, "menu-new.png")
    xdotool(world, "mousemove", *map(str, OFFER_NOT_NOW), "click", "1")
    wait_for("the offer's answer", lambda: (world["tmp"] / "data" / "desktop-integration").exists())
    assert (world["tmp"] / "data" / "desktop-integration").read_text() == "declined\n"
    open_settings(world)
    agents = wait_for("the new copy's feed check",
                      lambda: [r["headers"].get("user-agent") for r in control(world, "GET", "/requests?host=release")],
                      timeout=30)
    assert any(a and a.endswith("/" + new_version) for a in agents), agents
    time.sleep(1.5)
    shot(world, shots, "settings-new.png")
    print("update: replaced in place (mode kept) and restarted as %s; download to restart %.1f s"
          % (new_version, restarted))
    # The new copy was started by the old one: end it by its process id.
    os.kill(pid, signal.SIGTERM)
    wait_for("the new copy to end", lambda: not Path("/proc/%d" % pid).exists(), timeout=30)
    return restarted


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("what", choices=["session", "update"])
    ap.add_argument("image")
    ap.add_argument("feed_entry", nargs="?")
    ap.add_argument("--shots")
    ap.add_argument("--runner", help="start the AppImage through this program")
    args = ap.parse_args()
    global RUNNER
    RUNNER = args.runner
    if args.what == "session":
        sys.exit(session(Path(args.image).resolve()))
    with e2ekit.console_world() as world:
        try:
            update(world, Path(args.image).resolve(), args.feed_entry, args.shots)
        except BaseException:
            print(e2ekit.console_log(world, 60), file=sys.stderr)
            raise


if __name__ == "__main__":
    main()
