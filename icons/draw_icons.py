#!/usr/bin/env python3
"""Draws the program's emblem and writes every icon file in this folder.

The emblem is a ring in the first colour around a letter N in the second, on transparency. Edges are
anti-aliased by sampling each pixel on a regular grid. Pure Python (zlib from the standard library),
so the output does not depend on an imaging library's resampling.

usage: draw_icons.py [OUTPUT_FOLDER]   (default: the folder of this script)
"""
import os
import struct
import sys
import zlib

RING = (0x1D, 0x4E, 0x89)    # deep blue
LETTER = (0xF0, 0xA2, 0x02)  # amber

OUTER_RADIUS = 0.46
INNER_RADIUS = 0.355
# The letter: two upright bars and the diagonal joining the top of the left to the bottom of the right.
BAR = 0.085
LEFT, RIGHT = 0.315, 0.685 - BAR
TOP, BOTTOM = 0.30, 0.70
SAMPLES = 6  # per axis and pixel


def in_ring(x, y):
    d2 = (x - 0.5) ** 2 + (y - 0.5) ** 2
    return INNER_RADIUS ** 2 <= d2 <= OUTER_RADIUS ** 2


def in_letter(x, y):
    if not TOP <= y <= BOTTOM:
        return False
    if LEFT <= x <= LEFT + BAR or RIGHT <= x <= RIGHT + BAR:
        return True
    # The diagonal's left edge runs from (LEFT, TOP) to (RIGHT, BOTTOM); it is BAR wide horizontally.
    edge = LEFT + (RIGHT - LEFT) * (y - TOP) / (BOTTOM - TOP)
    return edge <= x <= edge + BAR


def render(size):
    """Returns size*size RGBA pixels (straight alpha), rows top to bottom."""
    pixels = bytearray()
    step = 1.0 / (size * SAMPLES)
    total = SAMPLES * SAMPLES
    for row in range(size):
        for col in range(size):
            ring = letter = 0
            for sy in range(SAMPLES):
                y = (row * SAMPLES + sy + 0.5) * step
                for sx in range(SAMPLES):
                    x = (col * SAMPLES + sx + 0.5) * step
                    if in_letter(x, y):
                        letter += 1
                    elif in_ring(x, y):
                        ring += 1
            covered = ring + letter
            if covered == 0:
                pixels += b"\0\0\0\0"
                continue
            color = [round((a * ring + b * letter) / covered) for a, b in zip(RING, LETTER)]
            pixels += bytes(color) + bytes([round(255 * covered / total)])
    return bytes(pixels)


def svg():
    """The same emblem as vector art, for the scalable icon of the desktop's icon theme."""
    u = 256  # user units per emblem width

    def c(v):
        return f"{v * u:g}"

    ring = "#%02x%02x%02x" % RING
    letter = "#%02x%02x%02x" % LETTER
    ring_width = OUTER_RADIUS - INNER_RADIUS
    diagonal = " ".join(f"{c(x)},{c(y)}" for x, y in (
        (LEFT, TOP), (LEFT + BAR, TOP), (RIGHT + BAR, BOTTOM), (RIGHT, BOTTOM)))
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{u}" height="{u}" viewBox="0 0 {u} {u}">\n'
            f'  <circle cx="{c(0.5)}" cy="{c(0.5)}" r="{c(INNER_RADIUS + ring_width / 2)}" fill="none" '
            f'stroke="{ring}" stroke-width="{c(ring_width)}"/>\n'
            f'  <g fill="{letter}">\n'
            f'    <rect x="{c(LEFT)}" y="{c(TOP)}" width="{c(BAR)}" height="{c(BOTTOM - TOP)}"/>\n'
            f'    <rect x="{c(RIGHT)}" y="{c(TOP)}" width="{c(BAR)}" height="{c(BOTTOM - TOP)}"/>\n'
            f'    <polygon points="{diagonal}"/>\n'
            f'  </g>\n'
            f'</svg>\n').encode()


def png(size, rgba):
    """A PNG with exactly IHDR, one IDAT and IEND: 8-bit RGBA, not interlaced."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    stride = size * 4
    raw = b"".join(b"\0" + rgba[r * stride:(r + 1) * stride] for r in range(size))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def dib(size, rgba):
    """An icon image as a 32-bit DIB: header, bottom-up BGRA rows, then the AND mask (1 where alpha is 0)."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, size * size * 4, 2835, 2835, 0, 0)
    color = bytearray()
    mask = bytearray()
    mask_stride = ((size + 31) // 32) * 4
    for row in reversed(range(size)):
        bits = bytearray(mask_stride)
        for col in range(size):
            r, g, b, a = rgba[(row * size + col) * 4:(row * size + col) * 4 + 4]
            color += bytes((b, g, r, a))
            if a == 0:
                bits[col // 8] |= 0x80 >> (col % 8)
        mask += bits
    return header + bytes(color) + bytes(mask)


def ico(images):
    """An icon file over (size, bytes) images; 256 is stored as 0 in the one-byte size fields."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        edge = 0 if size == 256 else size
        out += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def icns(entries):
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    art = {size: render(size) for size in (16, 32, 128, 256)}
    pngs = {size: png(size, pixels) for size, pixels in art.items()}
    files = {
        "32x32.png": pngs[32],
        "128x128.png": pngs[128],
        "128x128@2x.png": pngs[256],
        "icon.ico": ico([(16, dib(16, art[16])), (32, dib(32, art[32])), (128, dib(128, art[128])),
                         (256, pngs[256])]),
        "icon.svg": svg(),
        "icon.icns": icns([(b"icp4", pngs[16]), (b"icp5", pngs[32]), (b"ic07", pngs[128]), (b"ic08", pngs[256])]),
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
