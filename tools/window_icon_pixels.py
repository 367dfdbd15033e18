#!/usr/bin/env python3
"""Writes a C++ source holding the window icon: the 16x16 image of an .ico file as RGBA bytes.

The icon file stores that image as a bottom-up BGRA bitmap; the window icon is the same pixels as
top-down RGBA rows with straight alpha, 1024 bytes.

usage: window_icon_pixels.py ICON_FILE OUTPUT QUALIFIED_FUNCTION
"""
import struct
import sys


def icon_rgba(data, size=16):
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1:
        raise ValueError("not an icon file")
    for index in range(count):
        width, height, _, _, _, bits, length, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * index)
        if (width, height) != (size, size):
            continue
        image = data[offset:offset + length]
        header_size, w, h, planes, bpp, compression = struct.unpack_from("<IiiHHI", image, 0)
        if (header_size, w, h, planes, bpp, compression) != (40, size, 2 * size, 1, 32, 0):
            raise ValueError(f"the {size}x{size} image is not a 32-bit uncompressed bitmap")
        color = image[40:40 + size * size * 4]
        rows = [color[r * size * 4:(r + 1) * size * 4] for r in range(size)]
        out = bytearray()
        for row in reversed(rows):  # bottom-up to top-down
            for i in range(0, len(row), 4):
                b, g, r, a = row[i:i + 4]
                out += bytes((r, g, b, a))
        return bytes(out)
    raise ValueError(f"no {size}x{size} image in the icon file")


def main():
    source, output, qualified = sys.argv[1:4]
    pixels = icon_rgba(open(source, "rb").read())
    namespace, _, function = qualified.rpartition("::")
    rows = "\n".join("    " + ", ".join(f"0x{b:02x}" for b in pixels[i:i + 16]) + ","
                     for i in range(0, len(pixels), 16))
    text = f"""// Generated from {source.rsplit('/', 1)[-1]} by window_icon_pixels.py; do not edit.
#include <cstdint>
#include <span>

namespace {namespace} {{
namespace {{
constexpr std::uint8_t kPixels[{len(pixels)}] = {{
{rows}
}};
}}  // namespace

std::span<const std::uint8_t, {len(pixels)}> {function}() {{ return std::span<const std::uint8_t, {len(pixels)}>(kPixels); }}

}}  // namespace {namespace}
"""
    with open(output, "w", encoding="utf-8") as out:
        out.write(text)


if __name__ == "__main__":
    main()
