"""The link figures under loss, with the built console under Xvfb and the fleet simulator.

The operator opens the deck for Kestrel (a p4 board: H.264 over WebRTC). With the whole picture
arriving, the HUD's figures row reads "LINK OK" in its muted colour; then the simulator drops a
share of the robot's outgoing video RTP packets (the media setting `video_loss_percent`), the
row turns warm, and the deck log's "LINK // WARNING // ..." line (also on the console's log)
names the loss over its limit.
"""

import time

from e2ekit import console_log, control, open_deck, screenshot, start_signed_in, wait_for

OPERATOR = "op-mara-0001"
ROBOT = "BR-0001"
SCENARIO = {"name": "link warning", "assignments": [{"operator": OPERATOR, "robot": ROBOT}]}
ROW = (130, 178, 640, 196)  # the figures row at the top left of the picture, 1280 x 800
WARM = (0xFF, 0x4D, 0x5E)


def warm_pixels(shot):
    """Pixels of the row in the warning colour (or near it, antialiased)."""
    count = 0
    for y in range(ROW[1], ROW[3]):
        for x in range(ROW[0], ROW[2]):
            r, g, b = shot.getpixel((x, y))[:3]
            if abs(r - WARM[0]) + abs(g - WARM[1]) + abs(b - WARM[2]) < 60:
                count += 1
    return count


def warnings(world):
    text = (world["tmp"] / "console.log").read_text(errors="replace")
    return [line for line in text.splitlines() if "LINK // WARNING // " in line]


def test_loss_turns_the_figures_row_warm_and_logs_the_warning(world):
    start_signed_in(world, OPERATOR)
    open_deck(world, ROBOT)
    wait_for("the video", lambda: any(s["state"] == "connected"
                                      for s in control(world, "GET", "/media")["sessions"].get(ROBOT, [])),
             timeout=20)
    # A clean link for a few statistics ticks: no warning.
    time.sleep(4)
    assert warm_pixels(screenshot(world)) == 0, console_log(world)
    assert not warnings(world), console_log(world)
    control(world, "POST", "/media", {"video_loss_percent": 25})
    wait_for("the warning in the log", lambda: warnings(world), timeout=15)
    assert "(OVER LIMIT)" in warnings(world)[0], warnings(world)
    wait_for("the warm row", lambda: warm_pixels(screenshot(world)) > 20, timeout=5)
    control(world, "POST", "/media", {"video_loss_percent": 0})
