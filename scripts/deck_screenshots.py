"""Drives the console through its screens under Xvfb for scripts/deck-screenshots (see there)."""
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
import e2ekit  # noqa: E402

MENU_ITEM_Y = {"deck": 375, "workshop": 455, "map": 540, "settings": 620}


def window_size(world):
    text = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ".", "getwindowgeometry", "%@"],
                          env=world["env"], capture_output=True, text=True).stdout
    return " ".join(line.strip() for line in text.splitlines() if "Geometry" in line)


def main(scale, out):
    e2ekit.SCREEN = (1280 * scale, 800 * scale)
    with e2ekit.console_world() as world:
        if scale > 1:
            world["env"]["QT_SCALE_FACTOR"] = str(scale)
        e2ekit.start_signed_in(world, "op-mara-0001")
        time.sleep(1.5)
        e2ekit.screenshot(world).save(out + "-menu.png")
        for screen in ("deck", "settings"):
            e2ekit.xdotool(world, "mousemove", str(300 * scale), str(MENU_ITEM_Y[screen] * scale), "click", "1")
            if screen == "deck":
                e2ekit.wait_for("the deck's link", lambda: e2ekit.bound_session(world, "BR-0001"), timeout=30)
                time.sleep(12)  # ICE, the first frames and a steady HUD
            else:
                time.sleep(2.5)
            e2ekit.screenshot(world).save(out + "-" + screen + ".png")
            print(screen, "window", window_size(world))
            if screen == "deck":
                e2ekit.xdotool(world, "key", "F1")
                time.sleep(1.0)
                e2ekit.screenshot(world).save(out + "-deck-keys.png")
                e2ekit.xdotool(world, "key", "Escape")
                time.sleep(0.5)
            e2ekit.xdotool(world, "key", "Escape")
            time.sleep(1.5)
        print("menu window", window_size(world))


if __name__ == "__main__":
    main(int(sys.argv[1]), sys.argv[2])
