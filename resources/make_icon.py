#!/usr/bin/env python3
"""Velmora's clock face, the one source of every picture of the icon.

The design (a navy rim, a white face with twelve hour marks, black hands at ten
past ten and a red centre) is described once, by FaceGeometry, and drawn from
there three ways:

  make_icon.py                   writes Velmora.ico beside this script: the
                                 application icon of the resource script, 32x32
                                 and 16x16 in the 16 standard colours, each a
                                 4-bit BMP entry with its 1-bit AND mask
  make_icon.py --ico FILE        the same icon, written to FILE
  make_icon.py --png SIZE FILE   a SIZExSIZE RGBA PNG with transparent corners:
                                 at 32 and 16 the resource icon's own pixels, at
                                 other sizes each pixel the average of sub-pixel
                                 samples of the face, so edges are smooth
  make_icon.py --svg FILE        the face as vector shapes on a 32-unit canvas

Options may be repeated and combined; the build runs it for the launcher icons.
Only the Python standard library is used.
"""
import argparse
import math
import os
import struct
import zlib

# The 16 standard colours, in their usual order.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, NAVY, SILVER, GRAY, RED, WHITE = 0, 4, 7, 8, 9, 15
ICO_SIZES = [32, 16]  # the images of the resource icon, in file order

# Hands at ten past ten, the way clocks are shown in pictures; angles measured
# from twelve, clockwise.
HOUR_ANGLE = math.radians(10 * 30 + 10 * 0.5)
MINUTE_ANGLE = math.radians(10 * 6)


class FaceGeometry:
    """The face drawn on a size x size canvas, in pixel units.

    The design is drawn for 32 pixels and scaled; below 32 pixels the rim, the
    hands and the centre are kept thicker than scaling would make them, and the
    minor hour marks are left out, which are too small to read there.
    """

    def __init__(self, size):
        small = size < 32
        scale = size / 32.0
        self.size = size
        self.outer = size / 2.0 - 0.3
        self.rim = 1.3 if small else 2.2 * scale
        self.mark_half_width = 0.7 * max(1.0, scale)
        self.major_mark_length = 4.0 * scale
        self.minor_mark_length = 2.5 * scale
        self.show_minor_marks = not small
        self.hands = [  # (angle, length, half width)
            (HOUR_ANGLE, 0.50 * self.outer, 0.75 if small else 1.3 * scale),
            (MINUTE_ANGLE, 0.78 * self.outer, 0.75 if small else 1.0 * scale),
        ]
        self.centre_radius = 0.75 if small else 1.2 * scale

    def colour_at(self, x, y):
        """Palette index of the point (x, y), or None outside the face.

        x and y are in pixel-index units: (0, 0) is the centre of the top left
        pixel, so the face's centre is at ((size - 1) / 2, (size - 1) / 2).
        """
        c = (self.size - 1) / 2.0
        r = math.hypot(x - c, y - c)
        if r > self.outer:
            return None
        if r > self.outer - self.rim:
            return NAVY
        colour = WHITE
        angle = math.atan2(x - c, c - y) % (2 * math.pi)
        # Hour marks: longer and darker at 12, 3, 6 and 9.
        step = 2 * math.pi / 12
        nearest = round(angle / step) % 12
        major = nearest % 3 == 0
        off = abs((angle - nearest * step + math.pi) % (2 * math.pi) - math.pi) * r
        length = self.major_mark_length if major else self.minor_mark_length
        inner_edge = self.outer - self.rim - length
        if off < self.mark_half_width and r > inner_edge and (major or self.show_minor_marks):
            colour = BLACK if major else GRAY
        for a, hand_length, half_width in self.hands:
            ex, ey = c + hand_length * math.sin(a), c - hand_length * math.cos(a)
            if distance_to_segment(x, y, c, c, ex, ey) <= half_width:
                colour = BLACK
        if r <= self.centre_radius:
            colour = RED
        return colour


def distance_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


# ---- The resource icon: one sample per pixel, 16 colours ---------------------

def draw(size):
    """Returns (pixels, transparent): rows top to bottom."""
    face = FaceGeometry(size)
    pixels = [[BLACK] * size for _ in range(size)]
    transparent = [[True] * size for _ in range(size)]
    for y in range(size):
        for x in range(size):
            colour = face.colour_at(x, y)
            if colour is not None:
                pixels[y][x] = colour
                transparent[y][x] = False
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


def ico_bytes():
    images = [bmp_entry(s) for s in ICO_SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in zip(ICO_SIZES, images):
        out += struct.pack("<BBBBHHII", s, s, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


# ---- Launcher icons: smooth PNG at any size ---------------------------------

def pixel_rgba(face, x, y, n):
    """The pixel's colour as the average of n x n samples spread over it."""
    r = g = b = covered = 0
    for j in range(n):
        for i in range(n):
            colour = face.colour_at(x - 0.5 + (i + 0.5) / n, y - 0.5 + (j + 0.5) / n)
            if colour is None:
                continue
            pr, pg, pb = PALETTE[colour]
            r, g, b, covered = r + pr, g + pg, b + pb, covered + 1
    if covered == 0:
        return (0, 0, 0, 0)
    return (round(r / covered), round(g / covered), round(b / covered),
            round(255 * covered / (n * n)))


def png_bytes(size):
    face = FaceGeometry(size)
    # At the sizes the resource icon holds, the PNG has its very pixels, so a
    # launcher shows what the window shows; other sizes are drawn smooth.
    n = 1 if size in ICO_SIZES else 4
    # Above 64 pixels most pixels lie inside one shape: a pixel whose centre and
    # four corners agree is taken as that shape, the others are sampled finely.
    corners = None
    if size > 64:
        corners = [[face.colour_at(x - 0.5, y - 0.5) for x in range(size + 1)]
                   for y in range(size + 1)]
    rows = bytearray()
    for y in range(size):
        rows.append(0)  # filter type: none
        for x in range(size):
            if corners is not None:
                centre = face.colour_at(x, y)
                if (corners[y][x] == centre and corners[y][x + 1] == centre and
                        corners[y + 1][x] == centre and corners[y + 1][x + 1] == centre):
                    rows += bytes((0, 0, 0, 0) if centre is None else PALETTE[centre] + (255,))
                    continue
            rows += bytes(pixel_rgba(face, x, y, n))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


# ---- The scalable icon ------------------------------------------------------

def svg_text():
    size = 32
    face = FaceGeometry(size)
    c = size / 2.0  # pixel centre (size - 1) / 2 is the canvas point size / 2

    def hexcolour(index):
        return "#%02x%02x%02x" % PALETTE[index]

    def num(v):
        return ("%.3f" % v).rstrip("0").rstrip(".")

    face_radius = face.outer - face.rim
    shapes = [
        '<circle cx="%s" cy="%s" r="%s" fill="%s"/>' % (num(c), num(c), num(face.outer), hexcolour(NAVY)),
        '<circle cx="%s" cy="%s" r="%s" fill="%s"/>' % (num(c), num(c), num(face_radius), hexcolour(WHITE)),
    ]
    for hour in range(12):
        major = hour % 3 == 0
        if not (major or face.show_minor_marks):
            continue
        length = face.major_mark_length if major else face.minor_mark_length
        a = hour * 2 * math.pi / 12
        r0, r1 = face_radius - length, face_radius
        shapes.append('<line x1="%s" y1="%s" x2="%s" y2="%s" stroke="%s" stroke-width="%s"/>' % (
            num(c + r0 * math.sin(a)), num(c - r0 * math.cos(a)),
            num(c + r1 * math.sin(a)), num(c - r1 * math.cos(a)),
            hexcolour(BLACK if major else GRAY), num(2 * face.mark_half_width)))
    for a, length, half_width in face.hands:
        shapes.append('<line x1="%s" y1="%s" x2="%s" y2="%s" stroke="%s" stroke-width="%s" '
                      'stroke-linecap="round"/>' % (
                          num(c), num(c), num(c + length * math.sin(a)), num(c - length * math.cos(a)),
                          hexcolour(BLACK), num(2 * half_width)))
    shapes.append('<circle cx="%s" cy="%s" r="%s" fill="%s"/>' % (
        num(c), num(c), num(face.centre_radius), hexcolour(RED)))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">\n'
            '  <title>Velmora</title>\n' % (size, size, size, size) +
            "".join("  %s\n" % s for s in shapes) + "</svg>\n")


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main():
    parser = argparse.ArgumentParser(description="Draws Velmora's icon.")
    parser.add_argument("--ico", metavar="FILE", action="append", default=[])
    parser.add_argument("--png", nargs=2, metavar=("SIZE", "FILE"), action="append", default=[])
    parser.add_argument("--svg", metavar="FILE", action="append", default=[])
    args = parser.parse_args()
    if not (args.ico or args.png or args.svg):
        args.ico = [os.path.join(os.path.dirname(os.path.abspath(__file__)), "Velmora.ico")]
    for path in args.ico:
        write(path, ico_bytes())
    for size, path in args.png:
        write(path, png_bytes(int(size)))
    for path in args.svg:
        write(path, svg_text().encode("utf-8"))


if __name__ == "__main__":
    main()
