"""A time stamp burned into video frames, readable after H.264.

One row of square blocks across the top of the frame, black for 0 and white
for 1: the sync bits 1010, then the CLOCK_MONOTONIC milliseconds at which the
frame was made (40 bits), a frame counter (24 bits) and a 4-bit check (the sum
of the 16 data nibbles, modulo 16), most significant bit first. The block edge
is width // 80 rounded down to an even number, at least 8 pixels; 72 blocks
take 90 % of the width. Readers take the luma at the centre of each block (or
any channel of a grey frame) and compare it with 128.
"""

SYNC = (1, 0, 1, 0)
MS_BITS = 40
COUNTER_BITS = 24
CHECK_BITS = 4
BLOCKS = len(SYNC) + MS_BITS + COUNTER_BITS + CHECK_BITS  # 72


def block_size(width):
    return max(8, (width // 80) // 2 * 2)


def _check(ms, counter):
    data = (ms << COUNTER_BITS) | counter
    return sum((data >> (4 * i)) & 0xF for i in range(16)) & 0xF


def bits(ms, counter):
    ms &= (1 << MS_BITS) - 1
    counter &= (1 << COUNTER_BITS) - 1
    out = list(SYNC)
    out += [(ms >> (MS_BITS - 1 - i)) & 1 for i in range(MS_BITS)]
    out += [(counter >> (COUNTER_BITS - 1 - i)) & 1 for i in range(COUNTER_BITS)]
    check = _check(ms, counter)
    out += [(check >> (CHECK_BITS - 1 - i)) & 1 for i in range(CHECK_BITS)]
    return out


def burn(img, ms, counter):
    """Draws the stamp into the top rows of a PIL RGB image (in place)."""
    from PIL import ImageDraw
    size = block_size(img.width)
    draw = ImageDraw.Draw(img)
    draw.rectangle([0, 0, img.width - 1, 2 * size - 1], fill=(0, 0, 0))
    for i, bit in enumerate(bits(ms, counter)):
        if bit:
            draw.rectangle([i * size, 0, i * size + size - 1, size - 1], fill=(255, 255, 255))


def decode(values):
    """(ms, counter) from the 72 block values (luma or grey, 0..255), or None
    when the sync bits or the check do not match."""
    if len(values) < BLOCKS:
        return None
    b = [1 if v > 128 else 0 for v in values[:BLOCKS]]
    if tuple(b[:4]) != SYNC:
        return None
    ms = counter = check = 0
    for bit in b[4:4 + MS_BITS]:
        ms = (ms << 1) | bit
    for bit in b[4 + MS_BITS:4 + MS_BITS + COUNTER_BITS]:
        counter = (counter << 1) | bit
    for bit in b[4 + MS_BITS + COUNTER_BITS:]:
        check = (check << 1) | bit
    if check != _check(ms, counter):
        return None
    return ms, counter


def read_luma(plane, stride, width):
    """(ms, counter) from a frame's luma plane (bytes-like, `stride` bytes per row)."""
    size = block_size(width)
    row = (size // 2) * stride
    return decode([plane[row + i * size + size // 2] for i in range(BLOCKS)])
