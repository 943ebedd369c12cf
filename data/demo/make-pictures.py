#!/usr/bin/env python3
"""Draws the demo pictures (small PNG files) into data/demo/pictures. Pure standard library."""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "pictures")


def write_png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # filter: none
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)  # 8-bit RGB
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
                + chunk(b"IEND", b""))


def logo(x, y):
    # A blue badge with a white ring and a stroke: a "Q".
    cx, cy, r = 30, 30, 22
    d = math.hypot(x - cx, y - cy)
    if 15 <= d <= 21 or (abs((x - cx) - (y - cy)) <= 2 and 8 <= x - cx <= 24):
        return (255, 255, 255)
    if x < 60 or d <= r:
        return (30, 90, 170)
    # Stripes standing for the company name.
    if 18 <= y <= 24 and 70 <= x <= 150 or 34 <= y <= 40 and 70 <= x <= 130:
        return (30, 90, 170)
    return (245, 248, 252)


def goods(colour, shape):
    def pixel(x, y):
        cx, cy = 32, 32
        inside = {
            "bag": abs(x - cx) <= 18 and 14 <= y <= 56 or abs(x - cx) <= 10 and 8 <= y < 14,
            "bottle": abs(x - cx) <= 12 and 22 <= y <= 58 or abs(x - cx) <= 5 and 6 <= y < 22,
            "box": 10 <= x <= 54 and 18 <= y <= 54 or 14 <= x <= 50 and 10 <= y < 18 and (x + y) % 2 == 0,
        }[shape]
        if inside:
            shade = 1.0 - 0.25 * (x / 64)
            return tuple(int(c * shade) for c in colour)
        return (250, 250, 250)

    return pixel


def main():
    os.makedirs(OUT, exist_ok=True)
    write_png(os.path.join(OUT, "logo.png"), 160, 60, logo)
    write_png(os.path.join(OUT, "goods1.png"), 64, 64, goods((200, 160, 60), "bag"))
    write_png(os.path.join(OUT, "goods2.png"), 64, 64, goods((60, 140, 220), "bottle"))
    write_png(os.path.join(OUT, "goods3.png"), 64, 64, goods((70, 160, 90), "box"))


if __name__ == "__main__":
    main()
