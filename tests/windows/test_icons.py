"""The committed icon files: what the drawing script makes, in the formats their users read."""
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

ICONS = os.path.join(os.environ.get("NORVALIS_SOURCE", "../.."), "icons")


def png_pixels(data):
    """(width, height, raw RGBA rows) of an unfiltered-or-filtered 8-bit RGBA PNG, checked chunk by chunk."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, kinds, idat = 8, [], b""
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        assert struct.unpack_from(">I", data, at + 8 + length)[0] == zlib.crc32(kind + body)
        kinds.append(kind)
        if kind == b"IHDR":
            width, height, depth, color, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert (depth, color, interlace) == (8, 6, 0)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    assert kinds == [b"IHDR", b"IDAT", b"IEND"], kinds
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, previous = [], bytearray(stride)
    for r in range(height):
        kind, line = raw[r * (stride + 1)], bytearray(raw[r * (stride + 1) + 1:(r + 1) * (stride + 1)])
        assert kind in (0, 1, 2), "only the filters the script writes"
        for i in range(stride):
            if kind == 1 and i >= 4:
                line[i] = (line[i] + line[i - 4]) & 255
            elif kind == 2:
                line[i] = (line[i] + previous[i]) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, b"".join(rows)


class IconFiles(unittest.TestCase):
    def test_the_committed_files_are_what_the_script_draws(self):
        with tempfile.TemporaryDirectory() as fresh:
            subprocess.run([sys.executable, os.path.join(ICONS, "draw_icons.py"), fresh], check=True,
                           stdout=subprocess.DEVNULL)
            for name in ("32x32.png", "128x128.png", "128x128@2x.png"):
                with self.subTest(name=name):
                    self.assertEqual(png_pixels(open(os.path.join(fresh, name), "rb").read()),
                                     png_pixels(open(os.path.join(ICONS, name), "rb").read()))
            # The bitmaps in the .ico are uncompressed, so they compare byte for byte.
            fresh_ico = open(os.path.join(fresh, "icon.ico"), "rb").read()
            committed_ico = open(os.path.join(ICONS, "icon.ico"), "rb").read()
            png_at = struct.unpack_from("<I", committed_ico, 6 + 16 * 3 + 12)[0]
            self.assertEqual(fresh_ico[:6 + 16 * 3], committed_ico[:6 + 16 * 3])
            self.assertEqual(fresh_ico[6 + 16 * 4:png_at], committed_ico[6 + 16 * 4:png_at])
            self.assertEqual(png_pixels(fresh_ico[png_at:]), png_pixels(committed_ico[png_at:]))

    def test_sizes_and_formats(self):
        for name, size in (("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256)):
            with self.subTest(name=name):
                width, height, _ = png_pixels(open(os.path.join(ICONS, name), "rb").read())
                self.assertEqual((width, height), (size, size))
        ico = open(os.path.join(ICONS, "icon.ico"), "rb").read()
        self.assertEqual(struct.unpack_from("<HHH", ico), (0, 1, 4))
        sizes = [struct.unpack_from("<BB", ico, 6 + 16 * i) for i in range(4)]
        self.assertEqual(sizes, [(16, 16), (32, 32), (128, 128), (0, 0)])
        icns = open(os.path.join(ICONS, "icon.icns"), "rb").read()
        self.assertEqual(icns[:4], b"icns")
        self.assertEqual(struct.unpack_from(">I", icns, 4)[0], len(icns))
        at, found = 8, {}
        while at < len(icns):
            kind, length = struct.unpack_from(">4sI", icns, at)
            found[kind] = png_pixels(icns[at + 8:at + length])[:2]
            at += length
        self.assertEqual(found, {b"icp4": (16, 16), b"icp5": (32, 32), b"ic07": (128, 128), b"ic08": (256, 256)})

    def test_the_same_artwork_at_every_size(self):
        # The 256 image reduced to 32 by averaging must be close to the 32 image drawn directly.
        _, _, big = png_pixels(open(os.path.join(ICONS, "128x128@2x.png"), "rb").read())
        _, _, small = png_pixels(open(os.path.join(ICONS, "32x32.png"), "rb").read())
        worst = 0
        for y in range(32):
            for x in range(32):
                alpha = sum(big[((y * 8 + dy) * 256 + x * 8 + dx) * 4 + 3] for dy in range(8) for dx in range(8)) / 64
                worst = max(worst, abs(alpha - small[(y * 32 + x) * 4 + 3]))
        self.assertLess(worst, 24)


if __name__ == "__main__":
    unittest.main()
