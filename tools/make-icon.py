#!/usr/bin/env python3
"""Draws the launcher's icon (res/QuoviTarnlet.ico): a gold ring with a tail, the
"Q" of Quovi, on a deep-blue rounded tile. Standard library only; the generated
file is committed, so a build does not need this script."""
import math
import struct
import sys


def pixel(size, x, y):
    """RGBA of one pixel, sampled 4x4 for smooth edges."""
    acc = [0.0, 0.0, 0.0, 0.0]
    n = 4
    for sy in range(n):
        for sx in range(n):
            px = (x + (sx + 0.5) / n) / size
            py = (y + (sy + 0.5) / n) / size
            r, g, b, a = sample(px, py)
            acc[0] += r * a
            acc[1] += g * a
            acc[2] += b * a
            acc[3] += a
    a = acc[3] / (n * n)
    if a <= 0:
        return (0, 0, 0, 0)
    return tuple(int(round(c / acc[3])) for c in acc[:3]) + (int(round(a * 255)),)


def sample(u, v):
    # Rounded tile.
    m, rad = 0.04, 0.2
    dx = max(abs(u - 0.5) - (0.5 - m - rad), 0)
    dy = max(abs(v - 0.5) - (0.5 - m - rad), 0)
    if math.hypot(dx, dy) > rad:
        return (0, 0, 0, 0.0)
    # Vertical gradient from blue to navy.
    t = v
    bg = (int(30 + 10 * (1 - t)), int(70 + 60 * (1 - t)), int(140 + 80 * (1 - t)))
    # Gold ring.
    cx, cy = 0.48, 0.46
    d = math.hypot(u - cx, v - cy)
    gold = (250, int(200 - 60 * v), 60)
    if 0.19 <= d <= 0.29:
        return gold + (1.0,)
    # Tail of the Q: a thick stroke to the lower right.
    tx, ty = u - 0.60, v - 0.60
    along = (tx + ty) / math.sqrt(2)
    across = (tx - ty) / math.sqrt(2)
    if -0.02 <= along <= 0.22 and abs(across) <= 0.05:
        return gold + (1.0,)
    return bg + (1.0,)


def bmp_entry(size):
    rows = []
    for y in range(size - 1, -1, -1):  # bottom-up
        row = b"".join(struct.pack("BBBB", b, g, r, a) for (r, g, b, a) in (pixel(size, x, y) for x in range(size)))
        rows.append(row)
    xor = b"".join(rows)
    mask_row = ((size + 31) // 32) * 4
    andmask = b"\0" * (mask_row * size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(andmask), 0, 0, 0, 0)
    return header + xor + andmask


def main(out):
    sizes = [16, 32, 48]
    images = [bmp_entry(s) for s in sizes]
    data = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, img in zip(sizes, images):
        data += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    data += b"".join(images)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "res/QuoviTarnlet.ico")
