"""Recording and stills with the built console under Xvfb and the fleet simulator.

The operator opens the deck for Marlin (an s3 board: JPEG frames through the hub), saves a still
with F8 and records about 10 s with F9 ... F9; then switches to Kestrel (a p4 board: H.264 and
A-law audio over WebRTC) and records again. The files land in the XDG Videos and Pictures folders
(named in user-dirs.dirs) under PELORIN; each clip is read back with GStreamer's discoverer and
must hold its picture track (Motion JPEG or H.264, as received), the robot's audio for the WebRTC
robot, and the telemetry subtitle track; the still is a PNG of the stream's own size with the
robot and the telemetry in its text chunks.
"""

import time

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstPbutils", "1.0")
from gi.repository import Gst, GstPbutils  # noqa: E402

from e2ekit import console_log, open_deck, pick, start_signed_in, wait_for, xdotool, control, bound_session  # noqa: E402

OPERATOR = "op-mara-0001"
JPEG_ROBOT, WEBRTC_ROBOT = "BR-0002", "BR-0001"
SCENARIO = {
    "name": "deck recording",
    "assignments": [
        {"operator": OPERATOR, "robot": JPEG_ROBOT, "expires_in_s": 7 * 86400, "access_detail": "rental"},
        {"operator": OPERATOR, "robot": WEBRTC_ROBOT},
    ],
}
SECONDS = 10.0
STREAM_SIZE = (640, 352)  # the simulator's 720p30 at its half scale


def discover(path):
    Gst.init(None)
    info = GstPbutils.Discoverer.new(10 * Gst.SECOND).discover_uri(Gst.filename_to_uri(str(path)))
    kinds = [s.get_caps().get_structure(0).get_name() for s in info.get_stream_list()]
    return info.get_duration() / Gst.SECOND, kinds


def files(folder, pattern):
    return sorted(folder.glob(pattern)) if folder.exists() else []


def record(world, folder):
    """F9, about SECONDS of recording, F9; the new, finished file and its reading."""
    before = set(files(folder, "*.mkv"))
    xdotool(world, "mousemove", "480", "300")
    xdotool(world, "key", "F9")
    new = wait_for("the recording's file", lambda: set(files(folder, "*.mkv")) - before, timeout=15)
    time.sleep(SECONDS)
    xdotool(world, "key", "F9")
    assert len(new) == 1, new
    path = new.pop()

    def finished():
        try:
            duration, kinds = discover(path)
        except gi.repository.GLib.Error:
            return None
        return (duration, kinds) if duration > 0 else None

    duration, kinds = wait_for("the finished file", finished, timeout=20)
    return path, duration, kinds


def test_record_jpeg_and_webrtc_robots(world):
    videos, pictures = world["tmp"] / "videos", world["tmp"] / "pictures"
    config = world["tmp"] / "config"
    config.mkdir()
    (config / "user-dirs.dirs").write_text('XDG_VIDEOS_DIR="%s"\nXDG_PICTURES_DIR="%s"\n' % (videos, pictures))
    world["env"]["XDG_CONFIG_HOME"] = str(config)
    start_signed_in(world, OPERATOR)
    open_deck(world, JPEG_ROBOT)
    wait_for("frames from the robot", lambda: control(world, "GET", "/robots/" + JPEG_ROBOT)["state"]["frames_sent"] > 0)
    time.sleep(2.0)

    # A still: the JPEG path's frame at its own size, with the robot and the telemetry.
    xdotool(world, "mousemove", "480", "300")
    xdotool(world, "key", "F8")
    try:
        still = wait_for("the still", lambda: files(pictures / "PELORIN", "*.png"), timeout=15)[0]
    except AssertionError:
        raise AssertionError(console_log(world))
    from PIL import Image
    with Image.open(still) as image:
        image.load()
        assert image.info.get("Robot") == JPEG_ROBOT, image.info
        assert image.info.get("Telemetry", "").startswith("BAT "), image.info
        assert "CMD " in image.info.get("Drive", ""), image.info
        assert image.size[0] >= 320, image.size
    assert JPEG_ROBOT in still.name

    clips = videos / "PELORIN"
    path, duration, kinds = record(world, clips)
    assert JPEG_ROBOT in path.name
    assert abs(duration - SECONDS) < 1.5, (duration, console_log(world))
    assert "image/jpeg" in kinds and "text/x-raw" in kinds, kinds

    # The WebRTC robot: H.264 as received, with its audio.
    pick(world, 1)
    wait_for("Kestrel's deck", lambda: bound_session(world, WEBRTC_ROBOT), timeout=30)

    def webrtc_connected():
        sessions = control(world, "GET", "/media")["sessions"].get(WEBRTC_ROBOT, [])
        return any(x["state"] == "connected" for x in sessions)

    wait_for("Kestrel's WebRTC session", webrtc_connected, timeout=45)
    time.sleep(2.0)

    # The media path's still: the decoded frame at the stream's own size, not the bezel's.
    before = set(files(pictures / "PELORIN", "*.png"))
    xdotool(world, "mousemove", "480", "300")
    xdotool(world, "key", "F8")
    new = wait_for("the WebRTC still", lambda: set(files(pictures / "PELORIN", "*.png")) - before, timeout=15)
    with Image.open(new.pop()) as image:
        image.load()
        assert image.info.get("Robot") == WEBRTC_ROBOT, image.info
        assert image.size == STREAM_SIZE, image.size
    path, duration, kinds = record(world, clips)
    assert WEBRTC_ROBOT in path.name
    assert abs(duration - SECONDS) < 1.5, (duration, console_log(world))
    assert "video/x-h264" in kinds and "audio/x-alaw" in kinds and "text/x-raw" in kinds, kinds
