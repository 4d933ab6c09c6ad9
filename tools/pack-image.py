#!/usr/bin/env python3
"""Packs an uncompressed 24-bit BMP by rows for the launcher's resources (the layout
is described in skin/PackedImage.h): runs of two pixels or more, literals of up to
128 pixels between them. Run by the build; the output depends only on the input.

    tools/pack-image.py IN.bmp OUT
"""
import os
import struct
import sys


def read_bmp(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"BM":
        sys.exit("%s: not a BMP file" % path)
    offset = struct.unpack_from("<I", data, 10)[0]
    size, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", data, 14)
    if bits != 24 or compression != 0 or planes != 1 or width <= 0 or height == 0:
        sys.exit("%s: not an uncompressed 24-bit BMP" % path)
    stride = (width * 3 + 3) // 4 * 4
    rows = [data[offset + y * stride: offset + y * stride + width * 3] for y in range(abs(height))]
    if any(len(r) != width * 3 for r in rows):
        sys.exit("%s: cut short" % path)
    if height > 0:  # bottom-up
        rows.reverse()
    return width, rows


def pack_row(row):
    px = [row[i:i + 3] for i in range(0, len(row), 3)]
    n = len(px)
    out = bytearray()
    i = 0
    while i < n:
        run = 1
        while i + run < n and run < 129 and px[i + run] == px[i]:
            run += 1
        if run >= 2:
            out.append(run + 126)
            out += px[i]
            i += run
            continue
        end = i + 1
        while end < n and end - i < 128 and not (end + 1 < n and px[end] == px[end + 1]):
            end += 1
        out.append(end - i - 1)
        out += b"".join(px[i:end])
        i = end
    return bytes(out)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    width, rows = read_bmp(sys.argv[1])
    packed = [pack_row(r) for r in rows]
    at = 12 + 4 * len(rows)
    offsets = []
    for p in packed:
        offsets.append(at)
        at += len(p)
    # Whole or not at all: a build cut short leaves no half file that looks current.
    part = sys.argv[2] + ".part"
    with open(part, "wb") as f:
        f.write(b"QPR1" + struct.pack("<II", width, len(rows)))
        f.write(struct.pack("<%dI" % len(rows), *offsets))
        f.write(b"".join(packed))
    os.replace(part, sys.argv[2])


if __name__ == "__main__":
    main()
