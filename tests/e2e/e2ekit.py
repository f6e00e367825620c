"""What the end-to-end tests and the deck benchmarks share: the fleet simulator, Xvfb, a stand-in
system browser, the console's environment, and small readers of the simulator and the store.

`console_world` is a context manager so that scripts under bench/ can use it as well as the
pytest fixture in conftest.py.
"""

import contextlib
import html.parser
import json
import os
import select
import shutil
import signal
import sqlite3
import subprocess
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request
from pathlib import Path

BIN = os.environ.get("PELORIN_BIN", "")
SRC = Path(os.environ.get("PELORIN_SOURCE_DIR", Path(__file__).resolve().parents[2]))
SIGNIN = os.environ.get("PELORIN_SIGNIN_URL", "")
SCREEN = (1280, 800)


def wait_for(what, predicate, timeout=20.0, interval=0.1):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise AssertionError("timed out waiting for " + what)


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


class FormReader(html.parser.HTMLParser):
    """Collects the sign-in form's action and the fields a browser would submit."""

    def __init__(self):
        super().__init__()
        self.action, self.fields = None, {}

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "form":
            self.action = a.get("action")
        elif tag == "input" and a.get("name"):
            if a.get("type") == "radio" and "checked" not in a:
                return
            self.fields[a["name"]] = a.get("value", "")


def store_value(db, key):
    try:
        con = sqlite3.connect("file:%s?mode=ro" % db, uri=True, timeout=1)
        try:
            row = con.execute("SELECT value FROM kv WHERE key = ?", (key,)).fetchone()
        finally:
            con.close()
    except sqlite3.Error:
        return None
    return row[0] if row else None


def control(world, method, path, body=None):
    """One call to the simulator's control API; the decoded JSON answer."""
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(world["control"] + path, data=data, method=method,
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=10) as answer:
        text = answer.read()
    return json.loads(text) if text else None


def signin_callback(operator, signin=None):
    """The ostelmar-quellor:// address the sign-in page redirects a browser to for `operator`."""
    query = urllib.parse.urlencode({"auth_redirect": "ostelmar-quellor://auth", "operator": operator})
    opener = urllib.request.build_opener(NoRedirect)
    try:
        opener.open((signin or SIGNIN).rstrip("/") + "/signin?" + query)
    except urllib.error.HTTPError as redirect:
        assert redirect.code == 302, redirect.code
        return redirect.headers["Location"]
    raise AssertionError("the sign-in page did not redirect")


def xdotool(world, *args):
    subprocess.run(["xdotool", *args], env=world["env"], check=True)


def screenshot(world):
    """The whole Xvfb screen as a PIL image."""
    from PIL import ImageGrab
    return ImageGrab.grab(xdisplay=world["display"])


def auto_repeat(world):
    """The X server's keyboard auto-repeat: (on, delay ms, interval ms), read through libX11."""
    import ctypes

    class KeyboardState(ctypes.Structure):
        _fields_ = [("key_click_percent", ctypes.c_int), ("bell_percent", ctypes.c_int),
                    ("bell_pitch", ctypes.c_uint), ("bell_duration", ctypes.c_uint), ("led_mask", ctypes.c_ulong),
                    ("global_auto_repeat", ctypes.c_int), ("auto_repeats", ctypes.c_char * 32)]

    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XGetKeyboardControl.argtypes = [ctypes.c_void_p, ctypes.POINTER(KeyboardState)]
    x11.XkbGetAutoRepeatRate.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.POINTER(ctypes.c_uint),
                                         ctypes.POINTER(ctypes.c_uint)]
    display = x11.XOpenDisplay(world["display"].encode())
    assert display, "cannot open " + world["display"]
    try:
        state, delay, interval = KeyboardState(), ctypes.c_uint(), ctypes.c_uint()
        x11.XGetKeyboardControl(display, ctypes.byref(state))
        x11.XkbGetAutoRepeatRate(display, 0x100, ctypes.byref(delay), ctypes.byref(interval))  # the core keyboard
        return bool(state.global_auto_repeat), delay.value, interval.value
    finally:
        x11.XCloseDisplay(display)


def seed_store(db, entries):
    """Writes `entries` (key: JSON-able value) into the console's store before it starts, as the
    console itself would have saved them (the setup editor's bindings, say)."""
    db.parent.mkdir(parents=True, exist_ok=True)
    con = sqlite3.connect(db)
    try:
        con.execute("PRAGMA journal_mode=WAL")
        con.execute("CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)")
        con.executemany("INSERT OR REPLACE INTO kv VALUES (?, ?)",
                        [(k, v if isinstance(v, str) else json.dumps(v)) for k, v in entries.items()])
        con.commit()
    finally:
        con.close()


def drive_bindings(robots):
    """The drive and brake controls bound to the simulator's profiles of the same names."""
    controls = ("motion.forward", "motion.reverse", "motion.left", "motion.right", "motion.brake")
    return {"ostelmar.controlProfileBindings.v1." + r: {c: c for c in controls} for r in robots}


def start_signed_in(world, operator, store=None):
    """Starts the console with the sign-in callback for `operator` (as the desktop does after the
    browser's redirect) and waits for the menu with the roster loaded. Gives (process, store path)."""
    db = world["tmp"] / "data" / "local-store.sqlite"
    if store:
        seed_store(db, store)
    console = subprocess.Popen([BIN, signin_callback(operator)], env=world["env"], stdout=subprocess.DEVNULL,
                               stderr=open(world["tmp"] / "console.log", "w"))
    world["procs"].append(console)
    wait_for("the token", lambda: store_value(db, "ostelmar.auth_token"), timeout=30)
    wait_for("the active robot", lambda: store_value(db, "ostelmar.activeBrontalId"), timeout=30)
    time.sleep(1.0)  # the menu's first paint
    return console, db


def bound_session(world, robot):
    """The simulator's hub connections that are bound to `robot`."""
    return [s for s in control(world, "GET", "/sessions") if s.get("robot") == robot and s.get("auth_sent")]


def robot_events(world, robot, **query):
    """The robot's event log from the simulator, narrowed by `query` (event, kind, since, sid)."""
    path = "/robots/%s/events" % robot
    if query:
        path += "?" + urllib.parse.urlencode(query)
    return control(world, "GET", path)


def console_log(world, lines=40):
    """The last lines of the console's stderr (its log categories, without the sound system's
    complaints about a machine with no sound card), for a failure message."""
    try:
        text = (world["tmp"] / "console.log").read_text(errors="replace")
    except OSError:
        return "(no console log)"
    noise = ("ALSA lib", "AL lib", "No audio device", "PulseAudioService")
    return "\n".join([line for line in text.splitlines() if not line.startswith(noise)][-lines:])


# Where things are on the 1280 x 800 screen.
MENU_DECK_ITEM = (300, 375)
PICKER_TRIGGER = (390, 45)
PICKER_ROW_Y = (99, 143, 187)  # the roster list's rows, in roster order
VIDEO = (190, 240, 770, 400)  # inside the bezel, below the HUD's top row, above the grey ramp
BEZEL = (204, 96, 755, 510)  # the whole picture inside the bezel's frame; its centre is x 480
PAD_UP = (101, 591)  # the drive pad's forward button (W), bottom left


def open_deck(world, robot):
    """BRONTAL CONTROL on the menu; waits for the deck's hub connection to `robot`."""
    xdotool(world, "mousemove", *map(str, MENU_DECK_ITEM), "click", "1")
    wait_for("the deck's hub connection", lambda: bound_session(world, robot), timeout=30)


def pick(world, row):
    """Opens the roster picker and chooses the robot in `row` (0 = the roster's first)."""
    xdotool(world, "mousemove", *map(str, PICKER_TRIGGER), "click", "1")
    time.sleep(0.5)
    xdotool(world, "mousemove", "360", str(PICKER_ROW_Y[row]), "click", "1")


def skip_reason():
    """Why the console cannot be run here, or None."""
    if not BIN or not SIGNIN.startswith("http://127.0.0.1:"):
        return "needs the dev build pointed at the local fleet simulator"
    for tool in ("Xvfb", "xdotool", "openbox", "xprop"):
        if not shutil.which(tool):
            return tool + " is not installed"
    return None


def start_xvfb():
    """An Xvfb screen on a display number that no other X server uses: Xvfb picks it (-displayfd).
    The X sockets' folder is shared by every network namespace on the machine, so a fixed or
    guessed number can land on another run's screen. Gives (":N", process)."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % SCREEN,
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 20
    try:
        while not number.endswith(b"\n") and time.monotonic() < deadline and xvfb.poll() is None:
            ready, _, _ = select.select([read_end], [], [], 0.2)
            if ready:
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                number += chunk
    finally:
        os.close(read_end)
    if not number.strip().isdigit():
        xvfb.kill()
        raise AssertionError("Xvfb did not report its display")
    return ":" + number.strip().decode(), xvfb


def start_window_manager(display):
    """Openbox on `display`, as an operator's desktop has a window manager: it places, focuses and
    stacks the console's windows and dialogs. Returns once it has taken the screen."""
    env = dict(os.environ, DISPLAY=display)
    wm = subprocess.Popen(["openbox", "--sm-disable"],
                          env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def managed():
        if wm.poll() is not None:
            raise AssertionError("openbox exited with %s" % wm.returncode)
        probe = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                               capture_output=True, text=True)
        return "window id" in probe.stdout

    wait_for("the window manager", managed)
    return wm


@contextlib.contextmanager
def console_world(scenario=None):
    """Starts the simulator on the build's ports (with `scenario`, a JSON-able dict, if given) and
    an Xvfb screen; yields the environment in which to start the console. Everything started here,
    or added to `procs`, is stopped at the end."""
    base = urllib.parse.urlsplit(SIGNIN).port
    tmp = Path(tempfile.mkdtemp(prefix="pelorin-e2e-"))
    procs = []
    try:
        ready = tmp / "fleetsim.json"
        args = ["/usr/bin/python3", str(SRC / "tools/fleetsim/run"), "--port", str(base), "--ready-file", str(ready)]
        if scenario is not None:
            (tmp / "scenario.json").write_text(json.dumps(scenario))
            args += ["--scenario", str(tmp / "scenario.json")]
        sim = subprocess.Popen(args, stdout=open(tmp / "fleetsim.log", "w"), stderr=subprocess.STDOUT)
        procs.append(sim)
        wait_for("the fleet simulator", lambda: ready.exists() and ready.stat().st_size > 0 or sim.poll() is not None)
        assert sim.poll() is None, (tmp / "fleetsim.log").read_text()

        display, xvfb = start_xvfb()
        procs.append(xvfb)
        procs.append(start_window_manager(display))

        # The system browser: a stand-in that notes the address it was asked to open.
        bindir = tmp / "bin"
        bindir.mkdir()
        opened = tmp / "opened.txt"
        (bindir / "xdg-open").write_text('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % opened)
        (bindir / "xdg-open").chmod(0o755)

        env = dict(os.environ, DISPLAY=display, PATH="%s:%s" % (bindir, os.environ.get("PATH", "")),
                   PELORIN_DATA_DIR=str(tmp / "data"), XDG_CURRENT_DESKTOP="", XDG_RUNTIME_DIR=str(tmp))
        env.pop("QT_QPA_PLATFORM", None)
        yield {"tmp": tmp, "env": env, "opened": opened, "control": "http://127.0.0.1:%d" % (base + 5),
               "procs": procs, "display": display}
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
        shutil.rmtree(tmp, ignore_errors=True)
