"""The dev build as the desktop's handler of ostelmar-quellor:// links.

scripts/register-dev-handler (which scripts/demo runs on a desktop) writes a desktop entry for the
build into the user's applications folder and makes it the default for the scheme. Then the
desktop's own xdg-open, given the sign-in page's callback, starts a second copy of the build, which
hands the link to the running console: the console adopts the token. The user's folders are a
temporary home here.
"""

import os
import subprocess

from e2ekit import BIN, SRC, signin_callback, store_value, wait_for

OPERATOR = "op-mara-0001"


def test_registered_handler_hands_the_token_to_the_console(world):
    env, tmp = dict(world["env"]), world["tmp"]
    home = tmp / "home"
    home.mkdir()
    env.update(HOME=str(home))
    for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "BROWSER", "DESKTOP_SESSION"):
        env.pop(name, None)
    registered = subprocess.run(["bash", str(SRC / "scripts/register-dev-handler"), BIN], env=env,
                                capture_output=True, text=True, timeout=30)
    assert registered.returncode == 0, registered.stderr
    assert "ostelmar-quellor:// links now open " + os.path.realpath(BIN) in registered.stdout
    entry = (home / ".local/share/applications/org.ostelmar.quellor-dev.desktop").read_text()
    assert "Exec=%s %%u" % os.path.realpath(BIN) in entry
    assert "MimeType=x-scheme-handler/ostelmar-quellor;" in entry
    query = subprocess.run(["xdg-mime", "query", "default", "x-scheme-handler/ostelmar-quellor"], env=env,
                           capture_output=True, text=True, timeout=30)
    assert query.stdout.strip() == "org.ostelmar.quellor-dev.desktop"

    console = subprocess.Popen([BIN], env=env, stdout=subprocess.DEVNULL,
                               stderr=open(tmp / "console.log", "w"))
    world["procs"].append(console)
    db = tmp / "data" / "local-store.sqlite"
    wait_for("the default settings", lambda: store_value(db, "ostelmar.systemSettings.v1"))

    callback = signin_callback(OPERATOR)
    token = callback.split("token=", 1)[1]
    # The desktop's own xdg-open (the one on PATH in this world is the stand-in browser).
    subprocess.run(["/usr/bin/xdg-open", callback], env=env, check=True, timeout=30)
    assert wait_for("the token", lambda: store_value(db, "ostelmar.auth_token"), timeout=30) == token
    console.terminate()
    console.wait(15)
