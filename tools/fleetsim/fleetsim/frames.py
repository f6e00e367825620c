"""Moving JPEG test pattern: colour bars, a sweeping block, frame counter and time."""

import datetime as _dt
import io
import os

from PIL import Image, ImageDraw, ImageFont

_BARS = [(192, 192, 192), (192, 192, 0), (0, 192, 192), (0, 192, 0),
         (192, 0, 192), (192, 0, 0), (0, 0, 192), (16, 16, 16)]
_FONT_PATHS = ["/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
               "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"]
_fonts = {}


def _font(size):
    if size not in _fonts:
        font = None
        for path in _FONT_PATHS:
            if os.path.exists(path):
                try:
                    font = ImageFont.truetype(path, size)
                    break
                except OSError:
                    pass
        _fonts[size] = font or ImageFont.load_default()
    return _fonts[size]


_backgrounds = {}


def _background(width, height):
    key = (width, height)
    if key not in _backgrounds:
        img = Image.new("RGB", (width, height))
        draw = ImageDraw.Draw(img)
        bar_w = width / len(_BARS)
        for i, colour in enumerate(_BARS):
            draw.rectangle([int(i * bar_w), 0, int((i + 1) * bar_w), int(height * 0.7)], fill=colour)
        for x in range(0, width, 8):
            shade = int(255 * x / max(1, width - 1))
            draw.rectangle([x, int(height * 0.7), x + 8, height], fill=(shade, shade, shade))
        _backgrounds[key] = img
    return _backgrounds[key]


def render(robot_id, counter, width, height, quality=18, now=None):
    """One JPEG frame as bytes. `quality` is the robot's camera quality value
    (lower is better, 4..63), mapped onto PIL's 1..95 scale."""
    img = render_image(robot_id, counter, width, height, now)
    pil_quality = max(10, min(95, 100 - int(quality) * 1.4))
    out = io.BytesIO()
    img.save(out, "JPEG", quality=int(pil_quality))
    return out.getvalue()


def render_image(robot_id, counter, width, height, now=None):
    """One frame of the test pattern as a PIL image."""
    img = _background(width, height).copy()
    draw = ImageDraw.Draw(img)
    box = max(16, height // 6)
    span = max(1, width - box)
    pos = (counter * 6) % (2 * span)
    x = pos if pos < span else 2 * span - pos
    y = int(height * 0.7) - box - 4
    draw.rectangle([x, y, x + box, y + box], fill=(255, 255, 255), outline=(0, 0, 0), width=2)
    stamp = (now or _dt.datetime.now()).strftime("%H:%M:%S.%f")[:-3]
    font = _font(max(10, height // 14))
    lines = ["%s  #%06d" % (robot_id, counter), stamp, "%dx%d" % (width, height)]
    line_h = max(12, height // 12)
    draw.rectangle([6, 6, int(width * 0.75), 10 + line_h * len(lines)], fill=(0, 0, 0))
    for i, text in enumerate(lines):
        draw.text((10, 8 + i * line_h), text, fill=(255, 255, 80), font=font)
    return img


def square_png(text, colour, size=96):
    """A small square picture with initials, used for avatars and robot images."""
    img = Image.new("RGB", (size, size), colour)
    draw = ImageDraw.Draw(img)
    font = _font(size // 3)
    draw.text((size // 8, size // 3), text[:3].upper(), fill=(255, 255, 255), font=font)
    out = io.BytesIO()
    img.save(out, "PNG")
    return out.getvalue()
