#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Draws the icons of the operator window as PNG files (standard library only).

Each icon is a list of layers, painted in order: a shape (a function telling
whether a point lies inside) and its colour. Pixels are sampled 4 x 4 times,
so edges are smooth. Run it in this folder to remake the files.
"""
import math
import struct
import zlib

SUB = 4  # samples per pixel along each axis


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r0, r1):
    return lambda x, y: r0 * r0 <= (x - cx) ** 2 + (y - cy) ** 2 <= r1 * r1


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def rounded(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def segment(ax, ay, bx, by, w):
    """A thick line from (ax, ay) to (bx, by), `w` wide, with round ends."""
    def inside(x, y):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        return (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 <= (w / 2) ** 2
    return inside


def arc(cx, cy, r0, r1, a0, a1):
    """Part of a ring between angles a0 and a1 (degrees, clockwise from +x on screen)."""
    def inside(x, y):
        d = (x - cx) ** 2 + (y - cy) ** 2
        a = math.degrees(math.atan2(y - cy, x - cx)) % 360
        return r0 * r0 <= d <= r1 * r1 and a0 <= a <= a1
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(shape, hole):
    return lambda x, y: shape(x, y) and not hole(x, y)


def gear(cx, cy, r, teeth, tooth_w, tooth_len, hole):
    def inside(x, y):
        dx, dy = x - cx, y - cy
        d = math.hypot(dx, dy)
        if d <= hole:
            return False
        if d <= r:
            return True
        if d > r + tooth_len:
            return False
        a = math.atan2(dy, dx)
        step = 2 * math.pi / teeth
        nearest = round(a / step) * step
        return abs(d * math.sin(a - nearest)) <= tooth_w / 2
    return inside


def render(size, layers, scale):
    """Paints `layers` drawn on a 32 x 32 grid into a size x size RGBA image."""
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied
            for sy in range(SUB):
                for sx in range(SUB):
                    x = (px + (sx + 0.5) / SUB) * scale
                    y = (py + (sy + 0.5) / SUB) * scale
                    c = [0.0, 0.0, 0.0, 0.0]
                    for shape, (r, g, b, a) in layers:
                        if shape(x, y):
                            a /= 255.0
                            c = [r * a + c[0] * (1 - a), g * a + c[1] * (1 - a), b * a + c[2] * (1 - a),
                                 a + c[3] * (1 - a)]
                    for i in range(4):
                        acc[i] += c[i]
            n = SUB * SUB
            alpha = acc[3] / n
            if alpha > 0:
                rgb = [min(255, round(acc[i] / n / alpha)) for i in range(3)]
            else:
                rgb = [0, 0, 0]
            row += bytes(rgb + [round(alpha * 255)])
        rows.append(bytes(row))
    return rows


def write_png(path, size, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\x00" + r for r in rows)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


BLUE = (32, 92, 170, 255)
DARK = (30, 40, 60, 255)
WHITE = (255, 255, 255, 255)

# The program: a white telephone handset on a blue disc.
handset = union(arc(16, 19, 8.5, 12.5, 200, 340),
                rounded(3.5, 14, 11, 20, 2.5), rounded(21, 14, 28.5, 20, 2.5))
IVR = [(circle(16, 16, 15.5), BLUE), (ring(16, 16, 14.5, 15.5), (20, 60, 120, 255)),
       (handset, WHITE), (rounded(10, 22, 22, 26.5, 1.5), WHITE),
       (circle(13, 24.25, 0.9), BLUE), (circle(16, 24.25, 0.9), BLUE), (circle(19, 24.25, 0.9), BLUE)]

# Options: a grey gear.
OPTIONS = [(gear(16, 16, 10, 8, 5, 4.5, 0), (60, 66, 78, 255)),
           (gear(16, 16, 9, 8, 3.5, 4, 4.5), (150, 158, 170, 255))]

# Messages: an envelope.
envelope = rect(3, 8, 29, 25)
OUTLINE = (70, 60, 30, 255)
MESSAGES = [(envelope, OUTLINE), (rect(4.2, 9.2, 27.8, 23.8), (250, 226, 140, 255)),
            (segment(4.5, 9.5, 16, 18, 1.6), OUTLINE), (segment(27.5, 9.5, 16, 18, 1.6), OUTLINE),
            (segment(4.5, 23.5, 12.5, 15.5, 1.2), OUTLINE), (segment(27.5, 23.5, 19.5, 15.5, 1.2), OUTLINE)]

# Record: a microphone beside a red recording dot.
RECORD = [(rounded(8, 3, 18, 19, 5), DARK), (rounded(9.5, 4.5, 16.5, 17.5, 3.5), (170, 176, 186, 255)),
          (arc(13, 12, 6.5, 8, 0, 180), DARK), (rect(12.2, 19.5, 13.8, 25), DARK),
          (rounded(8, 24.5, 18, 26.5, 1), DARK),
          (circle(24, 24, 6.5), (120, 10, 10, 255)), (circle(24, 24, 5.5), (225, 30, 30, 255))]

for name, layers, size in [("ivr", IVR, 32), ("ivr-16", IVR, 16), ("options", OPTIONS, 32),
                           ("messages", MESSAGES, 32), ("record", RECORD, 32)]:
    write_png(name + ".png", size, render(size, layers, 32 / size))
