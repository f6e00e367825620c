"""Draws the workshop's part and chassis pictures: one drawn template per category, tinted with
the part's accent colour, with the variant's own details. Seeded: the same input gives the same
pictures. Writes 1024 x 640 palette PNGs (the size of the largest picture view) to
<out>/parts/<part id>.png and <out>/parts/platform-<platform id>.png.

The list below follows the parts catalogue (src/workshop/partscatalogue.cpp); the catalogue test
checks that every picture it names exists.
"""
import math
import random
import sys
import zlib
from pathlib import Path

from PIL import Image, ImageChops, ImageDraw, ImageFilter

W, H = 1024, 640
S = 2  # drawn at twice the size, then reduced: smooth edges
TEAL = (93, 230, 200)

PARTS = [
    ("shell-graphite", "chassis", "#2f3430", "carbon"),
    ("shell-sand", "chassis", "#b69a6a", "matte"),
    ("shell-orange", "chassis", "#d86c35", "stripes"),
    ("shell-green", "chassis", "#17875b", "panels"),
    ("motor-torque", "motors", "#b88b43", "torque"),
    ("motor-balance", "motors", "#d2a454", "balance"),
    ("motor-sprint", "motors", "#d76b3e", "sprint"),
    ("light-flood", "headlights", "#f1c56e", "flood"),
    ("light-drive", "headlights", "#f5dfad", "drive"),
    ("light-dual", "headlights", "#fff0c7", "dual"),
    ("camera-standard", "camera", "#b28a49", "standard"),
    ("camera-wide", "camera", "#d1aa62", "wide"),
    ("camera-night", "camera", "#8e7449", "night"),
    ("battery-6", "battery", "#c49b50", 6),
    ("battery-9", "battery", "#8b764e", 9),
    ("battery-12", "battery", "#e3b85e", 12),
    ("antenna-installed", "antenna", "#c49b50", "whip"),
    ("antenna-dual-8", "antenna", "#d2a454", "dual"),
    ("antenna-lte-mesh", "antenna", "#e3b85e", "paddle"),
    ("antenna-puck", "antenna", "#8b764e", "puck"),
    ("antenna-helical-12", "antenna", "#f5dfad", "helical"),
    ("antenna-flex-6", "antenna", "#b58d4c", "flex"),
]

PLATFORMS = [
    ("park-01", "compact"),
    ("park-02", "wide"),
    ("park-03", "high"),
]


def rgb(hex_colour):
    h = hex_colour.lstrip("#")
    return tuple(int(h[i:i + 2], 16) for i in (0, 2, 4))


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def shades(accent):
    """Base, light, dark and darkest tints of an accent, lifted when the accent is very dark."""
    lum = 0.3 * accent[0] + 0.59 * accent[1] + 0.11 * accent[2]
    base = mix(accent, (150, 160, 160), 0.25) if lum < 70 else accent
    return {
        "base": base,
        "light": mix(base, (255, 255, 255), 0.35),
        "dark": mix(base, (0, 0, 0), 0.42),
        "deep": mix(base, (0, 0, 0), 0.68),
    }


def sc(*values):
    return [v * S for v in values]


def background(accent, rng):
    img = Image.new("RGB", (W * S, H * S))
    d = ImageDraw.Draw(img)
    for y in range(H * S):
        t = y / (H * S)
        d.line([(0, y), (W * S, y)], fill=mix((10, 20, 26), (4, 8, 11), t))
    for x in range(0, W * S, 64 * S):
        d.line([(x, 0), (x, H * S)], fill=(13, 27, 33), width=S)
    for y in range(0, H * S, 64 * S):
        d.line([(0, y), (W * S, y)], fill=(13, 27, 33), width=S)
    # A soft glow of the accent behind the object.
    glow = Image.radial_gradient("L").resize((W * S, int(H * S * 1.2)))
    glow = ImageChops.invert(glow).point(lambda v: int(v * 0.42))
    layer = Image.new("RGB", img.size, accent)
    mask = Image.new("L", img.size, 0)
    mask.paste(glow.crop((0, int(H * S * 0.1), W * S, int(H * S * 1.1))), (0, 0))
    img = Image.composite(layer, img, mask)
    d = ImageDraw.Draw(img)
    # Sparse marks on the grid.
    for _ in range(26):
        x, y = rng.randrange(W) * S, rng.randrange(H) * S
        d.rectangle([x, y, x + 3 * S, y + S], fill=(24, 52, 56))
    return img


def floor_shadow(img, cx, cy, rx, ry):
    shadow = Image.new("L", img.size, 0)
    ImageDraw.Draw(shadow).ellipse(sc(cx - rx, cy - ry, cx + rx, cy + ry), fill=150)
    shadow = shadow.filter(ImageFilter.GaussianBlur(18 * S))
    return Image.composite(Image.new("RGB", img.size, (0, 0, 0)), img, shadow)


def frame_marks(d):
    """Corner brackets of a technical plate."""
    c = (40, 80, 84)
    for x, y, dx, dy in ((24, 24, 1, 1), (W - 24, 24, -1, 1), (24, H - 24, 1, -1), (W - 24, H - 24, -1, -1)):
        d.line(sc(x, y, x + 40 * dx, y), fill=c, width=2 * S)
        d.line(sc(x, y, x, y + 40 * dy), fill=c, width=2 * S)


def box3d(d, x, y, w, h, depth, col, radius=18):
    """A box in three-quarter view: front face, top face and right side."""
    dx, dy = depth * 0.8, depth * 0.55
    d.polygon(sc(x, y, x + dx, y - dy, x + w + dx, y - dy, x + w, y), fill=col["light"])
    d.polygon(sc(x + w, y, x + w + dx, y - dy, x + w + dx, y + h - dy, x + w, y + h), fill=col["dark"])
    d.rounded_rectangle(sc(x, y, x + w, y + h), radius=radius * S, fill=col["base"])


# --- templates -------------------------------------------------------------------------------


def draw_chassis(img, col, variant, rng):
    img = floor_shadow(img, 520, 520, 330, 40)
    d = ImageDraw.Draw(img)
    x, y, w, h, depth = 230, 250, 500, 230, 150
    dx, dy = depth * 0.8, depth * 0.55
    # Shell: a top with a raised canopy, sloped front, side skirt.
    d.polygon(sc(x, y, x + dx, y - dy, x + w + dx, y - dy, x + w, y), fill=col["light"])
    d.polygon(sc(x + w, y, x + w + dx, y - dy, x + w + dx, y + h - dy - 40, x + w, y + h - 40), fill=col["dark"])
    d.rounded_rectangle(sc(x, y, x + w, y + h - 40), radius=14 * S, fill=col["base"])
    d.polygon(sc(x + 20, y + h - 40, x + w - 20, y + h - 40, x + w - 40, y + h, x + 40, y + h), fill=col["deep"])
    # Canopy.
    cx, cy = x + 150, y - 30
    d.polygon(sc(cx, cy, cx + 60, cy - 45, cx + 260, cy - 45, cx + 230, cy), fill=col["base"])
    d.polygon(sc(cx, cy, cx + 230, cy, cx + 230, cy + 24, cx, cy + 24), fill=col["dark"])
    d.line(sc(cx + 70, cy - 36, cx + 220, cy - 36), fill=TEAL, width=3 * S)
    # Vents and fasteners.
    for i in range(6):
        vx = x + 40 + i * 26
        d.rounded_rectangle(sc(vx, y + 40, vx + 12, y + 110), radius=5 * S, fill=col["deep"])
    for fx, fy in ((x + 18, y + 18), (x + w - 18, y + 18), (x + 18, y + h - 58), (x + w - 18, y + h - 58)):
        d.ellipse(sc(fx - 6, fy - 6, fx + 6, fy + 6), fill=col["light"], outline=col["deep"], width=2 * S)
    # Sensor slot on the front.
    d.rounded_rectangle(sc(x + 260, y + 60, x + w - 40, y + 84), radius=10 * S, fill=(10, 18, 22))
    d.rounded_rectangle(sc(x + 270, y + 66, x + w - 50, y + 78), radius=6 * S, fill=TEAL)
    if variant == "carbon":
        for i in range(0, int(w), 14):
            d.line(sc(x + i, y + 130, x + i + 10, y + 170), fill=col["dark"], width=2 * S)
            d.line(sc(x + i + 10, y + 130, x + i, y + 170), fill=col["light"], width=S)
    elif variant == "matte":
        for _ in range(900):
            px, py = x + rng.uniform(10, w - 10), y + rng.uniform(10, h - 50)
            d.point(sc(px, py), fill=col["dark"])
        d.line(sc(x, y + 140, x + w, y + 140), fill=col["dark"], width=2 * S)
    elif variant == "stripes":
        for i in range(5):
            sx = x + 300 + i * 34
            d.polygon(sc(sx, y + 110, sx + 18, y + 110, sx - 12, y + 180, sx - 30, y + 180), fill=(240, 236, 220))
    elif variant == "panels":
        for px in (x + 170, x + 340):
            d.line(sc(px, y + 6, px, y + h - 46), fill=col["deep"], width=3 * S)
        d.line(sc(x + 6, y + 125, x + w - 6, y + 125), fill=col["deep"], width=3 * S)
        for px in (x + 85, x + 255, x + 420):
            d.rounded_rectangle(sc(px - 22, y + 150, px + 22, y + 162), radius=5 * S, fill=col["light"])
    return img


def cylinder(d, x, y, length, radius, col, cap):
    """A horizontal can: body, shaded band and a round end."""
    d.rectangle(sc(x, y - radius, x + length, y + radius), fill=col["base"])
    d.rectangle(sc(x, y - radius, x + length, y - radius * 0.45), fill=col["light"])
    d.rectangle(sc(x, y + radius * 0.5, x + length, y + radius), fill=col["dark"])
    d.ellipse(sc(x + length - radius * 0.35, y - radius, x + length + radius * 0.35, y + radius), fill=cap)


def draw_motors(img, col, variant, rng):
    img = floor_shadow(img, 512, 520, 330, 36)
    d = ImageDraw.Draw(img)
    can = {"torque": 200, "balance": 240, "sprint": 300}[variant]
    gear = {"torque": 150, "balance": 110, "sprint": 80}[variant]
    r = {"torque": 62, "balance": 56, "sprint": 50}[variant]
    metal = {"base": (120, 130, 134), "light": (170, 180, 182), "dark": (70, 78, 82), "deep": (40, 46, 50)}
    for row, cy in enumerate((250, 420)):
        x0 = 512 - (can + gear + 60) / 2
        # Gearbox block, motor can, shaft.
        d.rounded_rectangle(sc(x0, cy - r - 14, x0 + gear, cy + r + 14), radius=10 * S, fill=col["dark"])
        d.rectangle(sc(x0, cy - r - 14, x0 + gear, cy - r + 6), fill=col["base"])
        for bx in (x0 + 18, x0 + gear - 18):
            for by in (cy - r, cy + r):
                d.ellipse(sc(bx - 6, by - 6, bx + 6, by + 6), fill=col["light"])
        cylinder(d, x0 + gear, cy, can, r, metal, (150, 158, 160))
        d.rectangle(sc(x0 + gear, cy - r, x0 + gear + 22, cy + r), fill=col["base"])
        d.rectangle(sc(x0 - 50, cy - 10, x0, cy + 10), fill=(200, 206, 208))
        d.rectangle(sc(x0 - 50, cy - 10, x0 - 40, cy + 10), fill=(90, 96, 98))
        if variant == "sprint":
            for i in range(8):
                fx = x0 + gear + 40 + i * 30
                d.rectangle(sc(fx, cy - r - 10, fx + 10, cy + r + 10), fill=metal["dark"])
        # Leads.
        lx = x0 + gear + can + r * 0.35
        d.line(sc(lx, cy - 12, lx + 50, cy - 30), fill=(200, 60, 50), width=5 * S)
        d.line(sc(lx, cy + 12, lx + 50, cy + 30), fill=(30, 30, 30), width=5 * S)
        d.line(sc(x0 + gear + 34, cy - r + 8, x0 + gear + can - 20, cy - r + 8), fill=TEAL, width=2 * S)
    return img


def draw_headlights(img, col, variant, rng):
    # The beam first: a translucent cone towards the right.
    beam = Image.new("L", img.size, 0)
    bd = ImageDraw.Draw(beam)
    spread = {"flood": 230, "drive": 90, "dual": 160}[variant]
    bd.polygon(sc(470, 300, 1024, 320 - spread, 1024, 320 + spread), fill=95)
    beam = beam.filter(ImageFilter.GaussianBlur(30 * S))
    img = Image.composite(Image.new("RGB", img.size, col["light"]), img, beam)
    img = floor_shadow(img, 380, 520, 230, 30)
    d = ImageDraw.Draw(img)
    housing = {"base": (58, 64, 68), "light": (96, 104, 108), "dark": (32, 36, 40), "deep": (18, 20, 24)}
    box3d(d, 190, 190, 290, 230, 90, housing, radius=26)
    d.rectangle(sc(270, 420, 300, 480), fill=housing["dark"])
    d.rectangle(sc(220, 470, 360, 490), fill=housing["base"])
    d.rounded_rectangle(sc(210, 210, 460, 400), radius=20 * S, fill=(14, 16, 18))
    if variant == "flood":
        for i in range(4):
            for j in range(3):
                cx, cy = 250 + i * 58, 250 + j * 55
                d.ellipse(sc(cx - 22, cy - 22, cx + 22, cy + 22), fill=col["dark"])
                d.ellipse(sc(cx - 13, cy - 13, cx + 13, cy + 13), fill=col["light"])
                d.ellipse(sc(cx - 5, cy - 5, cx + 5, cy + 5), fill=(255, 255, 250))
    elif variant == "drive":
        d.ellipse(sc(245, 215, 425, 395), fill=col["dark"])
        for k in range(6):
            rr = 80 - k * 12
            d.ellipse(sc(335 - rr, 305 - rr, 335 + rr, 305 + rr), outline=col["light"], width=2 * S)
        d.ellipse(sc(315, 285, 355, 325), fill=(255, 255, 250))
    else:
        for cx, spot in ((275, True), (395, False)):
            d.ellipse(sc(cx - 55, 250, cx + 55, 360), fill=col["dark"])
            if spot:
                d.ellipse(sc(cx - 20, 285, cx + 20, 325), fill=(255, 255, 250))
                d.ellipse(sc(cx - 40, 265, cx + 40, 345), outline=col["light"], width=3 * S)
            else:
                for i in range(3):
                    for j in range(3):
                        ex, ey = cx - 30 + i * 30, 275 + j * 30
                        d.ellipse(sc(ex - 9, ey - 9, ex + 9, ey + 9), fill=col["light"])
    d.line(sc(220, 205, 440, 205), fill=TEAL, width=2 * S)
    return img


def draw_camera(img, col, variant, rng):
    img = floor_shadow(img, 512, 540, 250, 30)
    d = ImageDraw.Draw(img)
    board = {"base": (24, 70, 56), "light": (40, 104, 84), "dark": (14, 44, 36), "deep": (8, 26, 22)}
    box3d(d, 330, 150, 340, 340, 36, board, radius=16)
    for hx, hy in ((352, 172), (648, 172), (352, 468), (648, 468)):
        d.ellipse(sc(hx - 12, hy - 12, hx + 12, hy + 12), fill=(200, 180, 110))
        d.ellipse(sc(hx - 6, hy - 6, hx + 6, hy + 6), fill=(10, 14, 16))
    # Traces.
    for i in range(9):
        tx = 360 + i * 32
        d.line(sc(tx, 470, tx, 440, tx + 14, 425), fill=board["light"], width=2 * S)
    # Ribbon connector at the bottom.
    d.rectangle(sc(420, 490, 580, 520), fill=(210, 170, 90))
    d.rectangle(sc(430, 520, 570, 600), fill=(190, 140, 60))
    # Lens: mount, barrel, glass.
    lens_r = {"standard": 92, "wide": 118, "night": 88}[variant]
    d.rectangle(sc(500 - 110, 320 - 110, 500 + 110, 320 + 110), fill=(20, 22, 24))
    d.ellipse(sc(500 - lens_r - 14, 320 - lens_r - 14, 500 + lens_r + 14, 320 + lens_r + 14), fill=col["dark"])
    d.ellipse(sc(500 - lens_r, 320 - lens_r, 500 + lens_r, 320 + lens_r), fill=col["base"])
    gr = lens_r * (0.78 if variant == "wide" else 0.62)
    d.ellipse(sc(500 - gr, 320 - gr, 500 + gr, 320 + gr), fill=(12, 20, 34))
    d.ellipse(sc(500 - gr * 0.6, 320 - gr * 0.6, 500 + gr * 0.6, 320 + gr * 0.6), fill=(28, 44, 70))
    d.ellipse(sc(500 - gr * 0.5, 320 - gr * 0.7, 500 - gr * 0.1, 320 - gr * 0.35), fill=(150, 200, 230))
    if variant == "wide":
        d.arc(sc(500 - gr, 320 - gr, 500 + gr, 320 + gr), 200, 320, fill=(190, 230, 255), width=3 * S)
    if variant == "night":
        for ex in (375, 625):
            d.ellipse(sc(ex - 40, 280, ex + 40, 360), fill=(30, 30, 34))
            for k in range(3):
                rr = 30 - k * 9
                d.ellipse(sc(ex - rr, 320 - rr, ex + rr, 320 + rr), outline=(170, 40, 60), width=3 * S)
            d.ellipse(sc(ex - 8, 312, ex + 8, 328), fill=(230, 70, 90))
    d.line(sc(360, 160, 640, 160), fill=TEAL, width=2 * S)
    return img


def draw_battery(img, col, cells, rng):
    img = floor_shadow(img, 512, 530, 340, 36)
    d = ImageDraw.Draw(img)
    cols_ = {6: 3, 9: 3, 12: 4}[cells]
    rows = cells // cols_
    cw, ch = 92, 78
    pack_w, pack_h = cols_ * cw + 60, rows * ch + 70
    x, y = 512 - pack_w / 2 - 40, 330 - pack_h / 2 + 30
    wrap = {"base": col["base"], "light": col["light"], "dark": col["dark"], "deep": col["deep"]}
    box3d(d, x, y, pack_w, pack_h, 110, wrap, radius=22)
    # Cell ends seen through the wrap's window on the top.
    dx, dy = 110 * 0.8, 110 * 0.55
    for r_ in range(rows):
        for c in range(cols_):
            t = (r_ + 0.5) / rows
            cx = x + 30 + c * cw + cw / 2 + dx * (1 - t) * 0.9
            cy = y - dy * (1 - t) + 6
            d.ellipse(sc(cx - 26, cy - 9, cx + 26, cy + 9), fill=col["deep"])
            d.ellipse(sc(cx - 14, cy - 5, cx + 14, cy + 5), fill=(190, 196, 198))
    # Label band, cells' outline on the front, balance lead.
    d.rounded_rectangle(sc(x + 24, y + 30, x + pack_w - 24, y + 80), radius=8 * S, fill=col["deep"])
    for i in range(cells):
        lx = x + 40 + i * (pack_w - 80) / cells
        d.rectangle(sc(lx, y + 46, lx + (pack_w - 80) / cells - 8, y + 64), fill=TEAL if i < cells - 1 else col["light"])
    for c in range(cols_):
        cx = x + 30 + c * cw
        d.line(sc(cx, y + 100, cx, y + pack_h - 20), fill=col["dark"], width=2 * S)
    lx = x + pack_w
    d.line(sc(lx - 30, y + 20, lx + 70, y - 40, lx + 140, y - 30), fill=(200, 60, 50), width=7 * S)
    d.line(sc(lx - 30, y + 40, lx + 80, y - 10, lx + 150, y), fill=(30, 30, 30), width=7 * S)
    d.rounded_rectangle(sc(lx + 130, y - 50, lx + 180, y + 14), radius=6 * S, fill=(220, 190, 60))
    # Charge mark.
    bx, by = x + pack_w / 2, y + pack_h - 60
    d.polygon(sc(bx + 6, by - 34, bx - 20, by + 4, bx - 2, by + 4, bx - 8, by + 34, bx + 20, by - 6, bx + 2, by - 6),
              fill=col["light"])
    return img


def draw_antenna(img, col, variant, rng):
    img = floor_shadow(img, 512, 545, 200, 26)
    d = ImageDraw.Draw(img)
    base = {"base": (58, 64, 68), "light": (100, 108, 112), "dark": (32, 36, 40), "deep": (18, 20, 24)}
    # Mount: a threaded base on a plate.
    d.ellipse(sc(392, 500, 632, 560), fill=base["dark"])
    d.ellipse(sc(392, 490, 632, 550), fill=base["base"])
    d.rectangle(sc(482, 440, 542, 520), fill=(190, 160, 90))
    for i in range(6):
        d.line(sc(482, 446 + i * 12, 542, 452 + i * 12), fill=(140, 110, 60), width=2 * S)
    top = 440
    if variant == "whip":
        d.rounded_rectangle(sc(494, 120, 530, top), radius=16 * S, fill=col["dark"])
        d.rounded_rectangle(sc(500, 120, 512, top), radius=6 * S, fill=col["light"])
        d.ellipse(sc(490, 104, 534, 140), fill=col["base"])
    elif variant == "dual":
        d.rounded_rectangle(sc(490, 90, 534, 290), radius=20 * S, fill=col["dark"])
        d.rounded_rectangle(sc(484, 290, 540, top), radius=14 * S, fill=col["base"])
        d.rectangle(sc(484, 282, 540, 298), fill=col["deep"])
        d.rounded_rectangle(sc(497, 100, 507, 280), radius=5 * S, fill=col["light"])
        d.rounded_rectangle(sc(493, 300, 505, 430), radius=5 * S, fill=col["light"])
    elif variant == "paddle":
        d.rounded_rectangle(sc(440, 110, 584, top), radius=30 * S, fill=col["base"])
        d.rounded_rectangle(sc(440, 110, 470, top), radius=20 * S, fill=col["light"])
        d.rounded_rectangle(sc(560, 110, 584, top), radius=14 * S, fill=col["dark"])
        for i in range(5):
            d.line(sc(470, 160 + i * 50, 560, 160 + i * 50), fill=col["dark"], width=2 * S)
    elif variant == "puck":
        d.ellipse(sc(330, 330, 694, 470), fill=col["dark"])
        d.chord(sc(330, 250, 694, 450), 180, 360, fill=col["base"])
        d.rectangle(sc(330, 348, 694, 400), fill=col["base"])
        d.ellipse(sc(330, 300, 694, 400), fill=col["light"])
        d.ellipse(sc(420, 325, 604, 375), fill=col["base"])
        d.ellipse(sc(500, 342, 524, 358), fill=TEAL)
    elif variant == "helical":
        d.rounded_rectangle(sc(504, 100, 520, top), radius=8 * S, fill=base["light"])
        turns = 11
        for i in range(turns):
            y0 = 120 + i * (top - 150) / turns
            d.arc(sc(430, y0, 594, y0 + 46), 0, 180, fill=col["base"], width=9 * S)
            d.arc(sc(430, y0 + 8, 594, y0 + 54), 180, 360, fill=col["dark"], width=7 * S)
        d.ellipse(sc(380, 70, 644, 140), outline=col["light"], width=5 * S)
    else:  # flex
        pts = []
        for i in range(40):
            t = i / 39
            pts.append((512 + math.sin(t * 2.6) * 90 * t, top - t * 320))
        for k in range(len(pts) - 1):
            d.line(sc(*pts[k], *pts[k + 1]), fill=col["dark"], width=34 * S)
        for k in range(len(pts) - 1):
            d.line(sc(pts[k][0] - 6, pts[k][1], pts[k + 1][0] - 6, pts[k + 1][1]), fill=col["light"], width=8 * S)
        ex, ey = pts[-1]
        d.ellipse(sc(ex - 20, ey - 20, ex + 20, ey + 20), fill=col["base"])
    # Signal arcs on both sides.
    for k in range(3):
        rr = 170 + k * 55
        d.arc(sc(512 - rr, 260 - rr, 512 + rr, 260 + rr), 155, 205, fill=TEAL, width=3 * S)
        d.arc(sc(512 - rr, 260 - rr, 512 + rr, 260 + rr), 335, 25, fill=TEAL, width=3 * S)
    return img


def draw_platform(img, variant, rng):
    """A tracked chassis from the side, in three-quarter light: tracks, wheels, body."""
    col = shades((93, 230, 200))
    warm = shades((240, 184, 96))
    length = {"compact": 520, "wide": 640, "high": 620}[variant]
    track_h = {"compact": 110, "wide": 120, "high": 170}[variant]
    body_h = {"compact": 120, "wide": 110, "high": 130}[variant]
    lift = {"compact": 0, "wide": 0, "high": 60}[variant]
    img = floor_shadow(img, 512, 520, length * 0.6, 34)
    d = ImageDraw.Draw(img)
    x0 = 512 - length / 2
    ty = 500 - track_h
    # Far track, offset up and right.
    d.rounded_rectangle(sc(x0 + 60, ty - 40, x0 + length + 60, 460), radius=track_h / 2 * S, fill=(22, 28, 30))
    # Body on its struts.
    by = ty - lift - body_h + 20
    if lift:
        for sx in (x0 + 140, x0 + length - 140):
            d.rectangle(sc(sx, by + body_h - 10, sx + 30, ty + 10), fill=(70, 78, 82))
    depth = {"compact": 80, "wide": 150, "high": 110}[variant]
    box3d(d, x0 + 60, by, length - 120, body_h, depth, warm, radius=12)
    d.rounded_rectangle(sc(x0 + length - 200, by + 30, x0 + length - 80, by + 52), radius=8 * S, fill=(10, 18, 22))
    d.rounded_rectangle(sc(x0 + length - 192, by + 36, x0 + length - 88, by + 46), radius=5 * S, fill=TEAL)
    for i in range({"compact": 3, "wide": 5, "high": 4}[variant]):
        hx = x0 + 100 + i * 70
        d.ellipse(sc(hx - 8, by + 20, hx + 8, by + 36), fill=warm["light"])
    # Near track: belt, treads, wheels.
    d.rounded_rectangle(sc(x0, ty, x0 + length, 500), radius=track_h / 2 * S, fill=(30, 36, 38))
    n = int(length / 26)
    for i in range(n):
        tx = x0 + 20 + i * (length - 40) / n
        d.rectangle(sc(tx, ty - 2, tx + 12, ty + 10), fill=(58, 66, 70))
        d.rectangle(sc(tx, 490, tx + 12, 502), fill=(58, 66, 70))
    wheels = {"compact": 4, "wide": 5, "high": 5}[variant]
    wr = track_h / 2 - 14
    for i in range(wheels):
        wx = x0 + track_h / 2 + i * (length - track_h) / (wheels - 1)
        wy = ty + track_h / 2
        d.ellipse(sc(wx - wr, wy - wr, wx + wr, wy + wr), fill=col["dark"])
        d.ellipse(sc(wx - wr * 0.55, wy - wr * 0.55, wx + wr * 0.55, wy + wr * 0.55), fill=col["deep"])
        d.ellipse(sc(wx - 6, wy - 6, wx + 6, wy + 6), fill=col["light"])
    d.line(sc(x0 + 40, ty + 4, x0 + length - 40, ty + 4), fill=TEAL, width=2 * S)
    return img


TEMPLATES = {
    "chassis": draw_chassis,
    "motors": draw_motors,
    "headlights": draw_headlights,
    "camera": draw_camera,
    "battery": draw_battery,
    "antenna": draw_antenna,
}


def finish(img, path):
    img = img.resize((W, H), Image.LANCZOS)
    d = ImageDraw.Draw(img)
    for (x0, y0, x1, y1) in ((24, 24, 64, 24), (24, 24, 24, 64), (W - 24, 24, W - 64, 24), (W - 24, 24, W - 24, 64),
                             (24, H - 24, 64, H - 24), (24, H - 24, 24, H - 64), (W - 24, H - 24, W - 64, H - 24),
                             (W - 24, H - 24, W - 24, H - 64)):
        d.line([(x0, y0), (x1, y1)], fill=(40, 80, 84), width=2)
    img = img.quantize(colors=192, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
    img.save(path, optimize=True)


def main():
    out = Path(sys.argv[1]) / "parts"
    out.mkdir(parents=True, exist_ok=True)
    for part_id, category, accent, variant in PARTS:
        rng = random.Random(zlib.crc32(part_id.encode()))
        col = shades(rgb(accent))
        img = background(col["base"], rng)
        img = TEMPLATES[category](img, col, variant, rng)
        finish(img, out / f"{part_id}.png")
    for platform_id, variant in PLATFORMS:
        rng = random.Random(zlib.crc32(platform_id.encode()))
        img = background((93, 230, 200), rng)
        img = draw_platform(img, variant, rng)
        finish(img, out / f"platform-{platform_id}.png")


if __name__ == "__main__":
    main()
