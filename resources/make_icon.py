#!/usr/bin/env python3
"""Draws Velmora.ico: a clock face at 32x32 and 16x16, 16 colours each.

Each image is a 4-bit BMP entry (header, the 16-colour palette, the colour
bits bottom-up) followed by its 1-bit AND mask, which makes the corners outside
the face transparent. Run it from anywhere; it writes the icon beside itself.
"""
import math
import os
import struct

# The 16 standard colours, in their usual order.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, NAVY, SILVER, GRAY, RED, WHITE = 0, 4, 7, 8, 9, 15


def distance_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def draw(size):
    """Returns (pixels, transparent): rows top to bottom."""
    c = (size - 1) / 2.0
    outer = size / 2.0 - 0.3
    rim = 2.2 if size >= 32 else 1.3
    pixels = [[BLACK] * size for _ in range(size)]
    transparent = [[True] * size for _ in range(size)]
    # Hands at ten past ten, the way clocks are shown in pictures.
    hour = math.radians(10 * 30 + 10 * 0.5)
    minute = math.radians(10 * 6)
    hands = [
        (hour, 0.50 * outer, 1.3 if size >= 32 else 0.75, BLACK),
        (minute, 0.78 * outer, 1.0 if size >= 32 else 0.75, BLACK),
    ]
    for y in range(size):
        for x in range(size):
            r = math.hypot(x - c, y - c)
            if r > outer:
                continue
            transparent[y][x] = False
            if r > outer - rim:
                pixels[y][x] = NAVY
                continue
            colour = WHITE
            angle = math.atan2(x - c, c - y) % (2 * math.pi)  # 0 at twelve, clockwise
            # Hour marks: longer and darker at 12, 3, 6 and 9.
            step = 2 * math.pi / 12
            nearest = round(angle / step) % 12
            off = abs((angle - nearest * step + math.pi) % (2 * math.pi) - math.pi) * r
            inner_edge = outer - rim - (4.0 if nearest % 3 == 0 else 2.5) * size / 32
            minor_hidden = size < 32 and nearest % 3 != 0  # too small to read
            if off < 0.7 * max(1.0, size / 32) and r > inner_edge and not minor_hidden:
                colour = BLACK if nearest % 3 == 0 else GRAY
            for a, length, width, hand_colour in hands:
                ex, ey = c + length * math.sin(a), c - length * math.cos(a)
                if distance_to_segment(x, y, c, c, ex, ey) <= width:
                    colour = hand_colour
            if r <= (1.2 if size >= 32 else 0.75):
                colour = RED
            pixels[y][x] = colour
    return pixels, transparent


def bmp_entry(size):
    pixels, transparent = draw(size)
    xor_row = (size * 4 + 31) // 32 * 4
    and_row = (size + 31) // 32 * 4
    xor = bytearray()
    mask = bytearray()
    for y in reversed(range(size)):  # bottom-up
        row = bytearray(xor_row)
        bits = bytearray(and_row)
        for x in range(size):
            colour = 0 if transparent[y][x] else pixels[y][x]
            row[x // 2] |= colour << (4 if x % 2 == 0 else 0)
            if transparent[y][x]:
                bits[x // 8] |= 0x80 >> (x % 8)
        xor += row
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0,
                         len(xor) + len(mask), 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    return header + palette + bytes(xor) + bytes(mask)


def main():
    sizes = [32, 16]
    images = [bmp_entry(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s, s, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Velmora.ico")
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
