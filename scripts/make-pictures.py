"""Draws the console's bitmap pictures: the menu background and the hero picture."""
import math
import random
import sys
from pathlib import Path

from PIL import Image, ImageDraw, ImageFilter

out = Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)
rng = random.Random(1122)

# Menu background: dark blue-green grid with a faint horizon glow and scan lines.
w, h = 1920, 1080
bg = Image.new("RGB", (w, h), (6, 10, 14))
d = ImageDraw.Draw(bg)
for y in range(h):
    glow = max(0.0, 1.0 - abs(y - h * 0.62) / (h * 0.5))
    d.line([(0, y), (w, y)], fill=(int(6 + 10 * glow), int(12 + 30 * glow), int(16 + 28 * glow)))
for x in range(0, w, 64):
    d.line([(x, 0), (x, h)], fill=(18, 40, 44))
for y in range(0, h, 64):
    d.line([(0, y), (w, y)], fill=(18, 40, 44))
for _ in range(160):
    x, y = rng.randrange(w), rng.randrange(h)
    r = rng.choice((1, 1, 2))
    d.ellipse([x - r, y - r, x + r, y + r], fill=(80, 200, 180))
bg = bg.filter(ImageFilter.GaussianBlur(0.6))
d = ImageDraw.Draw(bg)
for y in range(0, h, 3):
    d.line([(0, y), (w, y)], fill=(4, 8, 10))
bg.save(out / "menu_bg.png", optimize=True)

# Hero picture: a stylised city skyline at dusk with a small robot silhouette.
w, h = 1600, 900
hero = Image.new("RGB", (w, h))
d = ImageDraw.Draw(hero)
for y in range(h):
    t = y / h
    d.line([(0, y), (w, y)], fill=(int(20 + 120 * t), int(18 + 60 * t), int(40 + 30 * (1 - t))))
x = 0
while x < w:
    bw = rng.randint(50, 140)
    bh = rng.randint(160, 560)
    shade = rng.randint(14, 30)
    d.rectangle([x, h - bh, x + bw, h], fill=(shade, shade + 4, shade + 10))
    for wy in range(h - bh + 12, h - 10, 22):
        for wx in range(x + 8, x + bw - 8, 16):
            if rng.random() < 0.35:
                d.rectangle([wx, wy, wx + 6, wy + 10], fill=(230, 190, 90))
    x += bw + rng.randint(4, 20)
cx, cy = w * 0.5, h - 40
d.rectangle([cx - 60, cy - 70, cx + 60, cy - 20], fill=(8, 8, 12))
d.rectangle([cx - 20, cy - 110, cx + 20, cy - 70], fill=(8, 8, 12))
d.ellipse([cx - 12, cy - 100, cx + 12, cy - 80], fill=(90, 230, 200))
for dx in (-50, 30):
    d.ellipse([cx + dx, cy - 30, cx + dx + 24, cy - 6], fill=(8, 8, 12))
hero.save(out / "hero.jpg", quality=82, optimize=True)
