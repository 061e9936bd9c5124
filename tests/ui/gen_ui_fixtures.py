#!/usr/bin/env python3
"""Pictures and bitmaps of known pixels for the picture and dialog tests.

Usage: gen_ui_fixtures.py OUTDIR

Writes (same bytes on every run):
  quad.gif  160 x 100, four quadrants: red, green / blue, yellow
  bars.gif   40 x 30, four vertical bars of 10 pixels: black, white, grey, cyan
  back.gif  240 x 160, a dark band (rows 0-47) over a light body, and an orange
            marker square at x 200-223, y 12-35 (shows flips)
  mask.bmp  240 x 160, 24 bits: white (transparent) corner triangles of 24
            pixels, black elsewhere
"""
import os
import struct
import sys

QUAD = [(200, 40, 40), (40, 160, 70), (40, 70, 200), (230, 200, 40)]
BARS = [(0, 0, 0), (255, 255, 255), (128, 128, 128), (0, 170, 190)]
BAND, BODY, MARKER = (27, 58, 92), (236, 242, 248), (240, 180, 60)


def gif(width, height, palette, pixel):
    """A GIF89a with a 256-entry table; LZW codes of 9 bits, a clear code
    before the table could grow, so that no compression is needed."""
    table = list(palette) + [(0, 0, 0)] * (256 - len(palette))
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", width, height, 0xF7, 0, 0)
    for r, g, b in table:
        out += bytes((r, g, b))
    out += b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0)
    min_code = 8
    clear, end = 1 << min_code, (1 << min_code) + 1
    codes = []
    run = 0
    for y in range(height):
        for x in range(width):
            if run == 0:
                codes.append(clear)
            codes.append(pixel(x, y))
            run = (run + 1) % 250
    codes.append(end)
    bits = bytearray()
    acc = nbits = 0
    for c in codes:
        acc |= c << nbits
        nbits += min_code + 1
        while nbits >= 8:
            bits.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8
    if nbits:
        bits.append(acc & 0xFF)
    out.append(min_code)
    for i in range(0, len(bits), 255):
        chunk = bits[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out += b"\x00\x3b"
    return bytes(out)


def bmp24(width, height, pixel):
    row = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):
        line = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            line += bytes((b, g, r))
        line += b"\x00" * (row - len(line))
        data += line
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header + info + bytes(data)


def quad(x, y):
    return (1 if x >= 80 else 0) + (2 if y >= 50 else 0)


def back(x, y):
    if 200 <= x < 224 and 12 <= y < 36:
        return 2
    return 0 if y < 48 else 1


def mask(x, y):
    w, h, cut = 240, 160, 24
    corner = min(x + y, (w - 1 - x) + y, x + (h - 1 - y), (w - 1 - x) + (h - 1 - y))
    return (255, 255, 255) if corner < cut else (0, 0, 0)


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    files = {
        "quad.gif": gif(160, 100, QUAD, quad),
        "bars.gif": gif(40, 30, BARS, lambda x, y: x // 10),
        "back.gif": gif(240, 160, [BAND, BODY, MARKER], back),
        "mask.bmp": bmp24(240, 160, mask),
    }
    for name, data in files.items():
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
