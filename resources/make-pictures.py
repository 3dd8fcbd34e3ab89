#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws Tempivo's pictures: the logo of the version panel and the icons.

    resources/make-pictures.py [OUTPUT_DIR]     (default: the folder of this script)

Writes logo.png (260 x 80, 256 colours) and icons/tempivo-SIZE.png (16 x 16 with
16 colours, larger sizes with 256) as indexed PNGs. Only the standard library is
used and nothing depends on fonts or on the time, so every run writes the same
bytes. The outputs are committed; run this only after changing the drawing.
"""

import math
import os
import struct
import sys
import zlib

ICON_SIZES = (16, 32, 48, 64, 128, 256)
SUPERSAMPLE = 4  # per axis, for the edges of filled shapes


# --- drawing --------------------------------------------------------------

class Canvas:
    """An RGBA picture of floats in 0..1, painted with anti-aliased shapes."""

    def __init__(self, width, height, background=(0.0, 0.0, 0.0, 0.0)):
        self.width, self.height = width, height
        self.pixels = [list(background) for _ in range(width * height)]

    def blend(self, x, y, colour, coverage):
        if coverage <= 0.0:
            return
        r, g, b, a = colour
        a *= min(coverage, 1.0)
        dst = self.pixels[y * self.width + x]
        out_a = a + dst[3] * (1.0 - a)
        if out_a <= 0.0:
            return
        for i, c in enumerate((r, g, b)):
            dst[i] = (c * a + dst[i] * dst[3] * (1.0 - a)) / out_a
        dst[3] = out_a

    def _box(self, box):
        x0, y0, x1, y1 = box
        return (max(0, int(math.floor(x0)) - 1), max(0, int(math.floor(y0)) - 1),
                min(self.width, int(math.ceil(x1)) + 1), min(self.height, int(math.ceil(y1)) + 1))

    def fill(self, inside, box, colour):
        """Fills where inside(x, y) holds; `colour` is a colour or a function of (x, y)."""
        x0, y0, x1, y1 = self._box(box)
        n = SUPERSAMPLE
        offsets = [(i + 0.5) / n for i in range(n)]
        for y in range(y0, y1):
            for x in range(x0, x1):
                hits = sum(1 for dy in offsets for dx in offsets if inside(x + dx, y + dy))
                if hits:
                    c = colour(x + 0.5, y + 0.5) if callable(colour) else colour
                    self.blend(x, y, c, hits / (n * n))

    def stroke(self, distance, half_width, box, colour):
        """Paints every point within half_width of a path; distance(x, y) measures to it."""
        x0, y0, x1, y1 = self._box((box[0] - half_width, box[1] - half_width,
                                    box[2] + half_width, box[3] + half_width))
        for y in range(y0, y1):
            for x in range(x0, x1):
                coverage = half_width + 0.5 - distance(x + 0.5, y + 0.5)
                if coverage > 0.0:
                    c = colour(x + 0.5, y + 0.5) if callable(colour) else colour
                    self.blend(x, y, c, coverage)


def polygon(points):
    """An inside test for a closed polygon (even-odd rule)."""
    def inside(x, y):
        result = False
        for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                result = not result
        return result
    return inside


def bounds(points):
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return min(xs), min(ys), max(xs), max(ys)


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        cx, cy = min(max(x, x0 + r), x1 - r), min(max(y, y0 + r), y1 - r)
        return x0 <= x <= x1 and y0 <= y <= y1 and (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def arc_distance(px, py, cx, cy, r, start, sweep):
    """Distance to a circular arc from angle `start` through `sweep` degrees (y up)."""
    angle = math.degrees(math.atan2(-(py - cy), px - cx))
    if (angle - start) % 360.0 <= sweep:
        return abs(math.hypot(px - cx, py - cy) - r)
    ends = [(cx + r * math.cos(math.radians(a)), cy - r * math.sin(math.radians(a)))
            for a in (start, start + sweep)]
    return min(math.hypot(px - ex, py - ey) for ex, ey in ends)


def mix(c0, c1, t):
    t = max(0.0, min(1.0, t))
    return tuple(a + (b - a) * t for a, b in zip(c0, c1))


def rgb(hex_colour, alpha=1.0):
    v = int(hex_colour.lstrip("#"), 16)
    return ((v >> 16) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0, alpha)


AMBER, AMBER_DARK = rgb("#f0a020"), rgb("#a05a10")
PLATE = rgb("#2a1a0c")
WHITE, SILVER = rgb("#ffffff"), rgb("#b8c4d8")
DIM = rgb("#3c4658")


# --- the wordmark: strokes on a grid whose x-height is 1 (y up from the baseline) -------------

def glyphs():
    """Each letter: its advance width and its strokes, ("seg", ax, ay, bx, by) or
    ("arc", cx, cy, r, start, sweep)."""
    bowl = 0.45
    return {
        "T": (0.9, [("seg", 0.0, 1.4, 0.9, 1.4), ("seg", 0.45, 1.4, 0.45, 0.0)]),
        "e": (0.9, [("seg", 0.0, 0.5, 0.9, 0.5), ("arc", 0.45, 0.5, bowl, 0.0, 320.0)]),
        "m": (1.2, [("seg", 0.0, 0.0, 0.0, 1.0), ("arc", 0.3, 0.7, 0.3, 0.0, 180.0),
                    ("seg", 0.6, 0.7, 0.6, 0.0), ("arc", 0.9, 0.7, 0.3, 0.0, 180.0),
                    ("seg", 1.2, 0.7, 1.2, 0.0)]),
        "p": (0.9, [("seg", 0.0, 1.0, 0.0, -0.45), ("arc", 0.45, 0.5, bowl, 0.0, 360.0)]),
        "i": (0.0, [("seg", 0.0, 0.0, 0.0, 1.0), ("seg", 0.0, 1.38, 0.0, 1.38)]),
        "v": (0.9, [("seg", 0.0, 1.0, 0.45, 0.0), ("seg", 0.45, 0.0, 0.9, 1.0)]),
        "o": (0.9, [("arc", 0.45, 0.5, bowl, 0.0, 360.0)]),
    }


def draw_word(canvas, word, left, baseline, unit, weight, colour, gap=0.32):
    table = glyphs()
    x = left
    for letter in word:
        advance, strokes = table[letter]
        for s in strokes:
            if s[0] == "seg":
                ax, ay, bx, by = (x + s[1] * unit, baseline - s[2] * unit,
                                  x + s[3] * unit, baseline - s[4] * unit)
                canvas.stroke(lambda px, py, a=(ax, ay, bx, by): segment_distance(px, py, *a),
                              weight, (min(ax, bx), min(ay, by), max(ax, bx), max(ay, by)), colour)
            else:
                cx, cy, r = x + s[1] * unit, baseline - s[2] * unit, s[3] * unit
                canvas.stroke(lambda px, py, a=(cx, cy, r, s[4], s[5]): arc_distance(px, py, *a),
                              weight, (cx - r, cy - r, cx + r, cy + r), colour)
        x += (advance + gap) * unit
    return x - gap * unit


# --- the metronome, the program's emblem, in a box of the given size ------------------------

def draw_metronome(canvas, left, top, size):
    s = size / 64.0
    body = [(left + 14 * s, top + 60 * s), (left + 50 * s, top + 60 * s),
            (left + 39 * s, top + 4 * s), (left + 25 * s, top + 4 * s)]
    canvas.fill(polygon(body), bounds(body),
                lambda x, y: mix(AMBER, AMBER_DARK, (x - left) / (64 * s)))
    plate = [(left + 20 * s, top + 48 * s), (left + 44 * s, top + 48 * s),
             (left + 36 * s, top + 10 * s), (left + 28 * s, top + 10 * s)]
    canvas.fill(polygon(plate), bounds(plate), PLATE)
    pivot = (left + 32 * s, top + 46 * s)
    tip = (pivot[0] + math.sin(math.radians(24)) * 40 * s,
           pivot[1] - math.cos(math.radians(24)) * 40 * s)
    canvas.stroke(lambda x, y: segment_distance(x, y, *pivot, *tip), max(0.6, 1.6 * s),
                  (min(pivot[0], tip[0]), tip[1], max(pivot[0], tip[0]), pivot[1]), WHITE)
    wx = pivot[0] + (tip[0] - pivot[0]) * 0.62
    wy = pivot[1] + (tip[1] - pivot[1]) * 0.62
    weight = rounded_rect(wx - 5 * s, wy - 3.5 * s, wx + 5 * s, wy + 3.5 * s, 1.5 * s)
    canvas.fill(weight, (wx - 5 * s, wy - 3.5 * s, wx + 5 * s, wy + 3.5 * s), SILVER)
    base = rounded_rect(left + 10 * s, top + 57 * s, left + 54 * s, top + 63 * s, 2 * s)
    canvas.fill(base, (left + 10 * s, top + 57 * s, left + 54 * s, top + 63 * s), AMBER_DARK)


def logo():
    c = Canvas(260, 80, (0.0, 0.0, 0.0, 1.0))
    glow = rgb("#16203a")
    c.fill(lambda x, y: True, (0, 0, 260, 80),
           lambda x, y: mix(glow, (0.0, 0.0, 0.0, 1.0), abs(y - 34) / 46 + abs(x - 150) / 260))
    draw_metronome(c, 6, 6, 64)
    right = draw_word(c, "Tempivo", 80, 49, 22.5, 2.3,
                      lambda x, y: mix(WHITE, SILVER, (y - 17) / 40))
    # A bar of four beats, the first one accented, as the strip flashes them.
    pitch = (right - 80) / 4
    for beat in range(4):
        x0 = 80 + beat * pitch
        box = (x0, 66, x0 + pitch - 6, 72)
        c.fill(rounded_rect(*box, 2.5), box, AMBER if beat == 0 else DIM)
    return c


def icon(size):
    c = Canvas(size, size)
    if size <= 16:
        # Too small for a plate and a weight: a solid body and the pendulum.
        body = [(2.5, 15.5), (13.5, 15.5), (10, 0.5), (6, 0.5)]
        c.fill(polygon(body), bounds(body), lambda x, y: mix(AMBER, AMBER_DARK, x / 16))
        c.fill(polygon([(4.5, 13), (11.5, 13), (9.2, 3), (6.8, 3)]), (4, 2, 12, 14), PLATE)
        c.stroke(lambda x, y: segment_distance(x, y, 8, 12.5, 11.2, 2.6), 0.7, (8, 2, 12, 13), WHITE)
        return c
    draw_metronome(c, 0, 0, size)
    return c


# --- colours: median cut to a palette, then a PNG of indices ---------------------------------

def quantise(canvas, colours):
    """Indices into a palette of at most `colours` RGBA entries, chosen by median cut."""
    counts = {}
    pixels = []
    for p in canvas.pixels:
        a = round(p[3] * 255)
        key = (0, 0, 0, 0) if a == 0 else (round(p[0] * 255), round(p[1] * 255),
                                           round(p[2] * 255), a)
        pixels.append(key)
        counts[key] = counts.get(key, 0) + 1
    boxes = [sorted(counts.items())]
    while len(boxes) < colours:
        def spread(box):
            return max(max(c[0][i] for c in box) - min(c[0][i] for c in box) for i in range(4))
        splittable = [b for b in boxes if len(b) > 1]
        if not splittable:
            break
        box = max(splittable, key=lambda b: (spread(b) * sum(n for _, n in b), b[0][0]))
        axis = max(range(4), key=lambda i: max(c[0][i] for c in box) - min(c[0][i] for c in box))
        box.sort(key=lambda c: (c[0][axis], c[0]))
        total, half, cut = sum(n for _, n in box), 0, 0
        while cut < len(box) - 1 and half + box[cut][1] <= total / 2:
            half += box[cut][1]
            cut += 1
        cut = max(1, cut)
        boxes.remove(box)
        boxes += [box[:cut], box[cut:]]
    palette = []
    for box in boxes:
        total = sum(n for _, n in box)
        palette.append(tuple(round(sum(c[i] * n for c, n in box) / total) for i in range(4)))
    palette = sorted(set(palette))
    nearest = {}
    for key in counts:
        nearest[key] = min(range(len(palette)),
                           key=lambda i: sum((a - b) ** 2 for a, b in zip(key, palette[i])))
    return palette, [nearest[k] for k in pixels]


def write_png(path, width, height, palette, indices):
    depth = 4 if len(palette) <= 16 else 8

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    rows = bytearray()
    for y in range(height):
        row = indices[y * width:(y + 1) * width]
        rows.append(0)
        if depth == 8:
            rows += bytes(row)
        else:
            padded = row + [0] * (len(row) % 2)
            rows += bytes((padded[i] << 4) | padded[i + 1] for i in range(0, len(padded), 2))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, 3, 0, 0, 0))
    png += chunk(b"PLTE", b"".join(bytes(c[:3]) for c in palette))
    if any(c[3] < 255 for c in palette):
        last = max(i for i, c in enumerate(palette) if c[3] < 255)
        png += chunk(b"tRNS", bytes(c[3] for c in palette[:last + 1]))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def save(canvas, path, colours):
    palette, indices = quantise(canvas, colours)
    write_png(path, canvas.width, canvas.height, palette, indices)
    print(f"{path}: {canvas.width} x {canvas.height}, {len(palette)} colours")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(os.path.join(out, "icons"), exist_ok=True)
    save(logo(), os.path.join(out, "logo.png"), 256)
    for size in ICON_SIZES:
        save(icon(size), os.path.join(out, "icons", f"tempivo-{size}.png"), 16 if size == 16 else 256)


if __name__ == "__main__":
    main()
