"""The AppImage start-up program on a tiny image: mounted through FUSE, extracted where FUSE is
missing, extracted on request, and refusing damaged files. Each case gets its own TMPDIR, so a
mount point or an extracted folder left behind is seen."""

import json
import os
import shutil
import signal
import struct
import subprocess
import time

import pytest

RUNTIME = os.environ.get("PELORIN_RUNTIME", "")

APPRUN = r"""#!/bin/sh
# Reports what it was given, then behaves as $MODE says.
{
  printf '{"appdir": "%s", "appimage": "%s", "argv0": "%s", "owd": "%s", "data": "%s", ' \
    "$APPDIR" "$APPIMAGE" "$ARGV0" "$OWD" "$(cat "$APPDIR/share/data.txt")"
  if grep -q " $APPDIR fuse" /proc/mounts; then printf '"fuse": true, '; else printf '"fuse": false, '; fi
  printf '"args": ['
  sep=""
  for a in "$@"; do printf '%s"%s"' "$sep" "$a"; sep=", "; done
  printf ']}'
} > "$REPORT"
case "$MODE" in
  wait)
    trap 'echo stopped > "$REPORT.stopped"; exit 0' TERM
    touch "$REPORT.ready"
    while :; do sleep 0.05; done
    ;;
esac
exit 7
"""


def fuse_usable():
    if not os.access("/dev/fuse", os.R_OK | os.W_OK):
        return False
    return os.geteuid() == 0 or shutil.which("fusermount3") is not None


@pytest.fixture(scope="module")
def image(tmp_path_factory):
    if not RUNTIME or not os.path.exists(RUNTIME):
        pytest.skip("the runtime is not built")
    root = tmp_path_factory.mktemp("image")
    app = root / "app"
    (app / "share").mkdir(parents=True)
    (app / "AppRun").write_text(APPRUN)
    (app / "AppRun").chmod(0o755)
    (app / "share" / "data.txt").write_text("payload")
    (app / "share" / "tool").write_text("#!/bin/sh\n")
    (app / "share" / "tool").chmod(0o750)
    os.symlink("share/data.txt", app / "link")
    sqfs = root / "app.sqfs"
    subprocess.run(["mksquashfs", str(app), str(sqfs), "-comp", "zstd", "-root-owned", "-noappend",
                    "-quiet", "-no-progress"], check=True, stdout=subprocess.DEVNULL)
    out = root / "Test-x86_64.AppImage"
    out.write_bytes(open(RUNTIME, "rb").read() + sqfs.read_bytes())
    out.chmod(0o755)
    return {"path": out, "runtime": open(RUNTIME, "rb").read(), "sqfs": sqfs.read_bytes()}


@pytest.fixture
def tmpdir_env(tmp_path):
    tmp = tmp_path / "tmp"
    tmp.mkdir()
    env = dict(os.environ, TMPDIR=str(tmp), REPORT=str(tmp_path / "report.json"))
    env.pop("APPIMAGE_EXTRACT_AND_RUN", None)
    return tmp, env


def wait_empty(folder, limit=10.0):
    """The FUSE server unmounts once the program has ended: give it a moment."""
    end = time.monotonic() + limit
    while os.listdir(folder) and time.monotonic() < end:
        time.sleep(0.05)
    return os.listdir(folder)


def no_fuse_command(cmd):
    """`cmd` in a private mount namespace whose /dev/fuse cannot be opened."""
    return ["unshare", "-m", "sh", "-c", 'mount --bind /dev/null /dev/fuse && exec "$@"', "sh"] + cmd


@pytest.mark.parametrize("how", ["fuse", "env", "flag", "no-fuse-device"])
def test_runs_apprun_with_arguments_and_environment(image, tmpdir_env, tmp_path, how):
    tmp, env = tmpdir_env
    args = ["plain", "two words", "", "ostelmar-quellor://auth?token=a.b.c"]
    cmd = [str(image["path"])]
    if how == "fuse" and not fuse_usable():
        pytest.skip("FUSE is not usable here")
    if how == "env":
        env["APPIMAGE_EXTRACT_AND_RUN"] = "1"
    if how == "flag":
        cmd.append("--appimage-extract-and-run")
    if how == "no-fuse-device":
        if os.geteuid() != 0 or not os.path.exists("/dev/fuse"):
            pytest.skip("needs root to hide /dev/fuse")
        cmd = no_fuse_command(cmd)
    proc = subprocess.run(cmd + args, env=env, cwd=tmp_path, capture_output=True, timeout=60)
    assert proc.returncode == 7, proc.stderr.decode()
    report = json.loads(open(env["REPORT"]).read())
    assert report["args"] == args
    assert report["appimage"] == str(image["path"])
    assert report["owd"] == str(tmp_path)
    assert report["data"] == "payload"
    assert report["fuse"] == (how == "fuse")
    prefix = ".mount_pelorin." if how == "fuse" else ".pelorin-extract."
    assert os.path.dirname(report["appdir"]) == str(tmp)
    assert os.path.basename(report["appdir"]).startswith(prefix)
    assert wait_empty(tmp) == [], "the mount point or the extracted folder was left behind"


def test_extract_writes_files_modes_and_links(image, tmpdir_env, tmp_path):
    _, env = tmpdir_env
    dest = tmp_path / "out"
    proc = subprocess.run([str(image["path"]), "--appimage-extract", str(dest)], env=env, capture_output=True,
                          timeout=60)
    assert proc.returncode == 0, proc.stderr.decode()
    assert (dest / "share" / "data.txt").read_text() == "payload"
    assert (dest / "AppRun").stat().st_mode & 0o777 == 0o755
    assert (dest / "share" / "tool").stat().st_mode & 0o777 == 0o750
    assert os.readlink(dest / "link") == "share/data.txt"
    # By default into ./squashfs-root of the working directory.
    proc = subprocess.run([str(image["path"]), "--appimage-extract"], env=env, cwd=tmp_path, capture_output=True,
                          timeout=60)
    assert proc.returncode == 0
    assert (tmp_path / "squashfs-root" / "share" / "data.txt").read_text() == "payload"


@pytest.mark.parametrize("how", ["fuse", "extract"])
def test_termination_signal_reaches_the_program(image, tmpdir_env, how):
    """A TERM sent to the AppImage's process reaches the program (so it can deliver its stops),
    and its folder goes afterwards."""
    tmp, env = tmpdir_env
    if how == "fuse" and not fuse_usable():
        pytest.skip("FUSE is not usable here")
    if how == "extract":
        env["APPIMAGE_EXTRACT_AND_RUN"] = "1"
    env["MODE"] = "wait"
    proc = subprocess.Popen([str(image["path"])], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        end = time.monotonic() + 30
        while not os.path.exists(env["REPORT"] + ".ready") and time.monotonic() < end and proc.poll() is None:
            time.sleep(0.05)
        assert os.path.exists(env["REPORT"] + ".ready"), proc.stderr.read().decode() if proc.poll() else ""
        proc.send_signal(signal.SIGTERM)
        assert proc.wait(timeout=30) == 0
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert open(env["REPORT"] + ".stopped").read().strip() == "stopped"
    assert wait_empty(tmp) == []


@pytest.mark.parametrize("damage", ["no-image", "garbage-tail", "truncated-image"])
def test_damaged_file_is_refused_without_leftovers(image, tmpdir_env, tmp_path, damage):
    tmp, env = tmpdir_env
    body = {"no-image": image["runtime"],
            "garbage-tail": image["runtime"] + b"PK\x03\x04" + b"\0" * 4096,
            # Short of the bytes its superblock says it uses (the file is padded beyond them).
            "truncated-image": image["runtime"] + image["sqfs"][: struct.unpack_from("<Q", image["sqfs"], 40)[0] - 1]}[damage]
    path = tmp_path / "damaged.AppImage"
    path.write_bytes(body)
    path.chmod(0o755)
    for extra_env in ({}, {"APPIMAGE_EXTRACT_AND_RUN": "1"}):
        proc = subprocess.run([str(path), "x"], env=dict(env, **extra_env), capture_output=True, timeout=60)
        assert proc.returncode not in (0, 7), "a damaged file must not run the program"
        assert not os.path.exists(env["REPORT"])
        assert b"carries no application image" in proc.stderr
        assert wait_empty(tmp) == []
