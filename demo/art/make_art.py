#!/usr/bin/env python3
"""Draws every picture of the demo game from shapes: no outside art.

usage: make_art.py OUTDIR [MOVIEDIR]

With MOVIEDIR, also draws the frames of the demo's movies there (the build
makes them into movies with ffmpeg and velmora-mja): the opening's frames
opening/frame-NNN.png with its chime opening.wav, and the fireflies' colour
and mask frames fireflies/ and fireflies_mask/.

Shapes are signed distance functions; a pixel's coverage is how far the edge
lies from its centre, which gives smooth edges without supersampling. Canvases
hold premultiplied floats and are written as 8-bit PNG through zlib. The same
input always gives the same bytes (stars come from a seeded generator).
"""
import math
import os
import random
import struct
import sys
import wave
import zlib


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def hex_rgb(text):
    v = int(text.lstrip("#"), 16)
    return ((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def gradient(stops, t):
    """stops: [(position, colour)] sorted by position."""
    if t <= stops[0][0]:
        return stops[0][1]
    for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
        if t <= p1:
            return mix(c0, c1, (t - p0) / (p1 - p0))
    return stops[-1][1]


class Canvas:
    """Premultiplied RGBA floats, row-major."""

    def __init__(self, width, height, opaque=False):
        self.w, self.h = width, height
        n = width * height
        self.r = [0.0] * n
        self.g = [0.0] * n
        self.b = [0.0] * n
        self.a = [1.0 if opaque else 0.0] * n

    def copy(self):
        other = Canvas(self.w, self.h)
        other.r, other.g, other.b, other.a = self.r[:], self.g[:], self.b[:], self.a[:]
        return other

    def fill_rows(self, colour_of_row):
        for y in range(self.h):
            cr, cg, cb = colour_of_row(y)
            s = y * self.w
            e = s + self.w
            self.r[s:e] = [cr] * self.w
            self.g[s:e] = [cg] * self.w
            self.b[s:e] = [cb] * self.w
            self.a[s:e] = [1.0] * self.w

    def over(self, i, cr, cg, cb, ca):
        """Blends a straight-alpha colour over pixel i."""
        k = 1.0 - ca
        self.r[i] = cr * ca + self.r[i] * k
        self.g[i] = cg * ca + self.g[i] * k
        self.b[i] = cb * ca + self.b[i] * k
        self.a[i] = ca + self.a[i] * k

    def add(self, i, cr, cg, cb, amount):
        """Adds light (for glows) without changing coverage."""
        self.r[i] = min(1.0, self.r[i] + cr * amount)
        self.g[i] = min(1.0, self.g[i] + cg * amount)
        self.b[i] = min(1.0, self.b[i] + cb * amount)

    def shape(self, box, sdf, colour, alpha=1.0, shade=None):
        """Fills where sdf(x, y) < 0 inside box (x0, y0, x1, y1).
        colour is an RGB tuple, or shade(x, y) gives one per pixel."""
        x0, y0, x1, y1 = (int(math.floor(box[0])), int(math.floor(box[1])), int(math.ceil(box[2])),
                          int(math.ceil(box[3])))
        x0, y0, x1, y1 = max(0, x0), max(0, y0), min(self.w, x1), min(self.h, y1)
        for y in range(y0, y1):
            py = y + 0.5
            row = y * self.w
            for x in range(x0, x1):
                px = x + 0.5
                cov = 0.5 - sdf(px, py)
                if cov <= 0.0:
                    continue
                if cov > 1.0:
                    cov = 1.0
                c = shade(px, py) if shade else colour
                self.over(row + x, c[0], c[1], c[2], cov * alpha)

    def png(self, path, with_alpha=True):
        raw = bytearray()
        for y in range(self.h):
            raw.append(0)
            s = y * self.w
            for i in range(s, s + self.w):
                a = self.a[i]
                if with_alpha:
                    if a > 0.0:
                        inv = 1.0 / a
                        raw += bytes((int(clamp(self.r[i] * inv) * 255 + 0.5), int(clamp(self.g[i] * inv) * 255 + 0.5),
                                      int(clamp(self.b[i] * inv) * 255 + 0.5), int(clamp(a) * 255 + 0.5)))
                    else:
                        raw += b"\0\0\0\0"
                else:
                    raw += bytes((int(clamp(self.r[i]) * 255 + 0.5), int(clamp(self.g[i]) * 255 + 0.5),
                                  int(clamp(self.b[i]) * 255 + 0.5)))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.w, self.h, 8, 6 if with_alpha else 2, 0, 0, 0)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
                    chunk(b"IEND", b""))


# Signed distances (negative inside), in pixels.
def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ellipse(cx, cy, rx, ry):
    m = min(rx, ry)
    return lambda x, y: (math.hypot((x - cx) / rx, (y - cy) / ry) - 1.0) * m


def rounded_rect(x0, y0, x1, y1, radius):
    cx, cy, hx, hy = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2 - radius, (y1 - y0) / 2 - radius

    def d(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - radius

    return d


def capsule(ax, ay, bx, by, r):
    dx, dy = bx - ax, by - ay
    ll = dx * dx + dy * dy

    def d(x, y):
        t = clamp(((x - ax) * dx + (y - ay) * dy) / ll) if ll else 0.0
        return math.hypot(x - ax - dx * t, y - ay - dy * t) - r

    return d


def polygon(points):
    n = len(points)

    def d(x, y):
        best = float("inf")
        inside = False
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[(i + 1) % n]
            ex, ey = bx - ax, by - ay
            t = clamp(((x - ax) * ex + (y - ay) * ey) / (ex * ex + ey * ey))
            best = min(best, math.hypot(x - ax - ex * t, y - ay - ey * t))
            if (ay > y) != (by > y) and x < ax + (y - ay) * ex / (ey or 1e-9):
                inside = not inside
        return -best if inside else best

    return d


def intersect(*sdfs):
    return lambda x, y: max(f(x, y) for f in sdfs)


def subtract(a, b):
    return lambda x, y: max(a(x, y), -b(x, y))


def bounds(points, pad=2):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return min(xs) - pad, min(ys) - pad, max(xs) + pad, max(ys) + pad


# ---------------------------------------------------------------- landscape
W, H = 1280, 720


def hill_line(base, parts, x):
    return base - sum(a * math.sin(x * f + p) for a, f, p in parts)


def draw_hill(c, base, parts, top_colour, bottom_colour, depth=120):
    """A silhouette whose top edge follows a sum of sines; shaded downwards."""
    rows = [mix(top_colour, bottom_colour, clamp((y - base + 40) / depth)) for y in range(H + 1)]
    for x in range(W):
        edge = hill_line(base, parts, x + 0.5)
        first = int(math.floor(edge))
        if first >= H:
            continue
        start = max(first + 1, 0)
        n = H - start
        if n > 0:
            # Inside rows are plain copies of the row colours.
            col = slice(start * W + x, H * W, W)
            c.r[col] = [rows[y][0] for y in range(start, H)]
            c.g[col] = [rows[y][1] for y in range(start, H)]
            c.b[col] = [rows[y][2] for y in range(start, H)]
            c.a[col] = [1.0] * n
        if 0 <= first < H:
            cov = clamp(first + 1 - edge)
            col = rows[first]
            c.over(first * W + x, col[0], col[1], col[2], cov)


def draw_stars(c, count, seed, top, bottom, bright=1.0):
    rnd = random.Random(seed)
    for _ in range(count):
        x, y = rnd.uniform(0, W), rnd.uniform(top, bottom) ** 1.0
        fade = 1.0 - (y - top) / (bottom - top)
        size = rnd.choice((0.7, 0.8, 0.9, 1.0, 1.2, 1.6))
        tint = rnd.choice(((1, 1, 1), (1, 0.95, 0.85), (0.85, 0.9, 1)))
        a = bright * fade * rnd.uniform(0.45, 1.0)
        c.shape((x - 3, y - 3, x + 3, y + 3), circle(x, y, size), tint, a)
        if size > 1.1:  # the brightest get a soft halo
            for yy in range(int(y) - 6, int(y) + 7):
                for xx in range(int(x) - 6, int(x) + 7):
                    if 0 <= xx < W and 0 <= yy < H:
                        d = math.hypot(xx + 0.5 - x, yy + 0.5 - y)
                        c.add(yy * W + xx, *tint, a * 0.25 * max(0.0, 1 - d / 6) ** 2)


def draw_moon(c, cx, cy, r, glow):
    reach = r * glow
    x0, x1 = max(0, int(cx - reach)), min(W, int(cx + reach))
    y0, y1 = max(0, int(cy - reach)), min(H, int(cy + reach))
    for y in range(y0, y1):
        for x in range(x0, x1):
            d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
            if d > r:
                t = (d - r) / (reach - r)
                if t < 1:
                    c.add(y * W + x, 1.0, 0.93, 0.8, 0.42 * (1 - t) ** 2.4)
    body = circle(cx, cy, r)

    def moon_shade(x, y):
        # Lit from the upper left, a little cooler towards the lower right.
        t = clamp(((x - cx) + (y - cy)) / (2.8 * r) + 0.5)
        return mix(hex_rgb("fffbea"), hex_rgb("e9dcc0"), t)

    c.shape((cx - r - 2, cy - r - 2, cx + r + 2, cy + r + 2), body, None, 1.0, moon_shade)
    for ox, oy, rr in ((-0.3, -0.2, 0.22), (0.25, 0.15, 0.16), (0.05, 0.45, 0.12), (-0.4, 0.35, 0.08)):
        x, y, rad = cx + ox * r, cy + oy * r, rr * r
        c.shape((x - rad - 2, y - rad - 2, x + rad + 2, y + rad + 2), intersect(circle(x, y, rad), body),
                hex_rgb("d6c8a8"), 0.45)


def draw_tree(c, x, ground, height, colour):
    w = height * 0.42
    for k in range(3):
        top = ground - height + k * height * 0.22
        bottom = top + height * 0.5
        half = w * (0.55 + 0.22 * k)
        pts = [(x, top), (x + half, bottom), (x - half, bottom)]
        c.shape(bounds(pts), polygon(pts), colour)
    c.shape((x - 4, ground - height * 0.2, x + 4, ground + 4), rounded_rect(x - 3, ground - height * 0.2, x + 3,
                                                                             ground + 3, 1), colour)


def landscape(c, sky, stars_seed, moon, hills):
    c.fill_rows(lambda y: gradient(sky, y / (H - 1)))
    draw_stars(c, 260, stars_seed, 0, 470)
    draw_moon(c, *moon)
    for base, parts, top, bottom in hills:
        draw_hill(c, base, parts, hex_rgb(top), hex_rgb(bottom))


def background(out):
    c = Canvas(W, H, opaque=True)
    sky = [(0.0, hex_rgb("0a0f2c")), (0.35, hex_rgb("23265a")), (0.58, hex_rgb("5a3f78")),
           (0.7, hex_rgb("c0707a")), (0.78, hex_rgb("f0a878")), (1.0, hex_rgb("f0a878"))]
    landscape(c, sky, 7, (990, 150, 54, 5.2), [
        (470, [(26, 0.004, 0.5), (14, 0.011, 1.3), (6, 0.031, 0.2)], "6a4f86", "4a3c6e"),
        (545, [(22, 0.006, 2.1), (9, 0.019, 0.7), (4, 0.05, 1.9)], "3d3468", "2c2752"),
        (615, [(18, 0.005, 4.0), (7, 0.023, 2.6), (3, 0.07, 0.3)], "1f1d3c", "131228"),
    ])
    # A cottage with a lit window on the near hill, and pines around it.
    ground = hill_line(615, [(18, 0.005, 4.0), (7, 0.023, 2.6), (3, 0.07, 0.3)], 250) + 6
    dark = hex_rgb("141229")
    c.shape((200, ground - 70, 300, ground + 2), rounded_rect(205, ground - 50, 295, ground + 2, 2), dark)
    roof = [(192, ground - 48), (250, ground - 86), (308, ground - 48)]
    c.shape(bounds(roof), polygon(roof), dark)
    for wx in (222, 262):
        win = rounded_rect(wx, ground - 38, wx + 16, ground - 22, 2)
        c.shape((wx - 2, ground - 40, wx + 18, ground - 20), win, hex_rgb("ffd27a"))
        for y in range(int(ground) - 62, int(ground) + 2):
            for x in range(wx - 22, wx + 38):
                d = math.hypot(x + 0.5 - (wx + 8), y + 0.5 - (ground - 30))
                c.add(y * W + x, 1.0, 0.75, 0.4, 0.22 * max(0.0, 1 - d / 30) ** 2)
    for x, h in ((120, 120), (160, 90), (345, 105), (390, 140), (1120, 150), (1170, 110), (1215, 135)):
        g = hill_line(615, [(18, 0.005, 4.0), (7, 0.023, 2.6), (3, 0.07, 0.3)], x) + 10
        draw_tree(c, x, g, h, dark)
    c.png(os.path.join(out, "bg.png"), with_alpha=False)


def title(out):
    c = Canvas(W, H, opaque=True)
    sky = [(0.0, hex_rgb("050818")), (0.45, hex_rgb("141a44")), (0.72, hex_rgb("33306a")),
           (0.85, hex_rgb("5c4a86")), (1.0, hex_rgb("5c4a86"))]
    landscape(c, sky, 11, (640, 560, 150, 3.0), [
        (600, [(30, 0.005, 1.0), (12, 0.015, 0.4)], "2a2656", "1c1a40"),
        (660, [(20, 0.007, 3.0), (8, 0.027, 1.1)], "121128", "0a0a18"),
    ])
    # A band behind the title, edged with thin gold lines.
    gold = hex_rgb("e8c878")
    for y in range(200, 380):
        edge = min(y - 200, 379 - y) / 40.0
        a = 0.55 * clamp(edge)
        for x in range(W):
            side = clamp(min(x, W - 1 - x) / 260.0)
            c.over(y * W + x, 0.02, 0.03, 0.1, a * side)
    for y0 in (206, 372):
        c.shape((0, y0 - 2, W, y0 + 3), rounded_rect(170, y0, W - 170, y0 + 1.2, 0.6), gold, 0.85)
    for cx in (160, W - 160):
        for cy in (206.6, 372.6):
            pts = [(cx, cy - 7), (cx + 7, cy), (cx, cy + 7), (cx - 7, cy)]
            c.shape(bounds(pts), polygon(pts), gold)
    c.png(os.path.join(out, "title.png"), with_alpha=False)


# ---------------------------------------------------------------- character
def character(out):
    cw, ch = 420, 640
    c = Canvas(cw, ch)
    cx = cw / 2
    hair = hex_rgb("2b2347")
    hair_light = hex_rgb("4b3f78")
    skin = hex_rgb("f8e0cc")
    skin_shadow = hex_rgb("e8c0aa")
    coat = hex_rgb("2f6f82")
    coat_dark = hex_rgb("1e4a5a")

    # Long hair behind everything.
    back = rounded_rect(cx - 112, 70, cx + 112, 420, 90)
    c.shape((cx - 116, 66, cx + 116, 424), back, None, 1.0,
            lambda x, y: mix(hair_light, hair, clamp((y - 80) / 200)))

    # Coat: flared, shaded from the left (the moon side) to the right.
    body = [(cx - 78, 262), (cx + 78, 262), (cx + 140, ch + 4), (cx - 140, ch + 4)]
    c.shape(bounds(body), intersect(polygon(body), rounded_rect(cx - 150, 240, cx + 150, ch + 40, 40)), None, 1.0,
            lambda x, y: mix(coat, coat_dark, clamp((x - cx + 60) / 220)))
    # Arms along the sides.
    for side in (-1, 1):
        arm = capsule(cx + side * 86, 285, cx + side * 118, 470, 24)
        c.shape((cx + side * 102 - 40, 255, cx + side * 102 + 44, 500), arm, None, 1.0,
                lambda x, y: mix(coat, coat_dark, clamp((x - cx + 40) / 200) * 0.8 + 0.2))
        c.shape((cx + side * 118 - 22, 462, cx + side * 118 + 22, 510), circle(cx + side * 118, 486, 17), skin)
    # Collar and a white blouse triangle.
    blouse = [(cx - 40, 262), (cx + 40, 262), (cx, 360)]
    c.shape(bounds(blouse), polygon(blouse), hex_rgb("f4f1ea"))
    for side in (-1, 1):
        lapel = [(cx + side * 40, 260), (cx + side * 80, 262), (cx + side * 20, 380), (cx, 360)]
        c.shape(bounds(lapel), polygon(lapel), coat_dark)
    # Buttons.
    for y in (400, 450, 500):
        c.shape((cx - 8, y - 8, cx + 8, y + 8), circle(cx, y, 5), hex_rgb("e0c070"))
    # Neck.
    c.shape((cx - 24, 200, cx + 24, 272), rounded_rect(cx - 20, 205, cx + 20, 270, 10), skin_shadow)
    # A red ribbon at the collar.
    red = hex_rgb("d04858")
    for side in (-1, 1):
        wing = [(cx, 268), (cx + side * 34, 252), (cx + side * 30, 290)]
        c.shape(bounds(wing), polygon(wing), red)
    c.shape((cx - 12, 258, cx + 12, 282), circle(cx, 270, 9), hex_rgb("b03848"))

    # Face.
    face = ellipse(cx, 150, 74, 86)
    c.shape((cx - 78, 60, cx + 78, 240), face, None, 1.0,
            lambda x, y: mix(skin, skin_shadow, clamp((y - 150) / 120 + (x - cx) / 300)))
    # Ears.
    for side in (-1, 1):
        c.shape((cx + side * 72 - 14, 140, cx + side * 72 + 14, 190), ellipse(cx + side * 72, 165, 10, 17),
                skin_shadow)
    # Blush.
    for side in (-1, 1):
        bx = cx + side * 40
        for y in range(176, 204):
            for x in range(int(bx) - 22, int(bx) + 22):
                d = math.hypot((x + 0.5 - bx) / 20, (y + 0.5 - 190) / 10)
                if d < 1:
                    c.over(y * cw + x, 0.95, 0.55, 0.6, 0.35 * (1 - d) ** 1.5)
    # Two pictures from here on: eyes open, and eyes shut for the blink.
    base = c
    for name, shut in (("chara.png", False), ("chara_blink.png", True)):
        c = base.copy()
        draw_eyes(c, cx, shut)
        finish_character(c, cx, skin_shadow, hair, hair_light)
        c.png(os.path.join(out, name))


def draw_eyes(c, cx, shut):
    """Open: dark rim, coloured iris, light spots. Shut: a lash line curved
    down over the lid, which has the face's skin."""
    for side in (-1, 1):
        ex = cx + side * 30
        if shut:
            lid = subtract(ellipse(ex, 163, 14, 9), ellipse(ex, 160, 15, 9))
            c.shape((ex - 17, 150, ex + 17, 176), lid, hex_rgb("2a2040"))
            c.shape((ex + side * 10 - 6, 160, ex + side * 10 + 8, 174),
                    capsule(ex + side * 12, 166, ex + side * 15, 170, 1.4), hex_rgb("2a2040"))
        else:
            c.shape((ex - 16, 140, ex + 16, 190), ellipse(ex, 166, 13, 17), hex_rgb("2a2040"))
            c.shape((ex - 14, 144, ex + 14, 188), ellipse(ex, 168, 10, 14), None, 1.0,
                    lambda x, y: mix(hex_rgb("3a5fb0"), hex_rgb("8fb8f0"), clamp((y - 156) / 24)))
            c.shape((ex - 8, 156, ex + 8, 184), ellipse(ex, 170, 5, 8), hex_rgb("1a1530"))
            c.shape((ex - 10, 150, ex + 4, 166), circle(ex - 4, 158, 4), (1, 1, 1))
            c.shape((ex, 168, ex + 10, 180), circle(ex + 5, 174, 2), (1, 1, 1), 0.8)
        c.shape((ex - 20, 128, ex + 20, 146), capsule(ex - 12, 139 - side * 1, ex + 12, 137 + side * 1, 2.2),
                hex_rgb("2b2347"))


def finish_character(c, cx, skin_shadow, hair, hair_light):
    # Nose and mouth.
    c.shape((cx - 4, 182, cx + 6, 196), capsule(cx + 1, 186, cx + 2, 192, 1.2), skin_shadow)
    mouth = subtract(ellipse(cx, 206, 9, 6), ellipse(cx, 202, 11, 6))
    c.shape((cx - 12, 198, cx + 12, 214), mouth, hex_rgb("c05868"))

    # Fringe: a cap cut by a scalloped line, and two side locks.
    def fringe(x, y):
        edge = 128 + 22 * abs(math.sin((x - cx) / 19.0)) + 0.004 * (x - cx) ** 2
        return max(ellipse(cx, 118, 86, 74)(x, y), y - edge)

    c.shape((cx - 90, 40, cx + 90, 200), fringe, None, 1.0,
            lambda x, y: mix(hair_light, hair, clamp((y - 50) / 90)))
    for side in (-1, 1):
        lock = capsule(cx + side * 74, 110, cx + side * 84, 300, 15)
        c.shape((cx + side * 79 - 22, 90, cx + side * 79 + 22, 320), lock, None, 1.0,
                lambda x, y: mix(hair_light, hair, clamp((y - 100) / 160)))
    # A sheen across the hair.
    sheen = subtract(ellipse(cx - 10, 92, 62, 34), ellipse(cx - 4, 100, 60, 32))
    c.shape((cx - 80, 50, cx + 60, 130), sheen, hex_rgb("9c8ed0"), 0.55)
    # A star hairpin.
    sx, sy = cx + 52, 92
    star = [(sx + math.cos(a) * (11 if k % 2 == 0 else 5), sy + math.sin(a) * (11 if k % 2 == 0 else 5))
            for k, a in enumerate(-math.pi / 2 + i * math.pi / 5 for i in range(10))]
    c.shape(bounds(star), polygon(star), hex_rgb("f4d27a"))


# ---------------------------------------------------------------- interface
def window(out):
    ww, wh = 1180, 190
    c = Canvas(ww, wh)
    body = rounded_rect(1, 1, ww - 1, wh - 1, 22)
    c.shape((0, 0, ww, wh), body, None, 0.8,
            lambda x, y: mix(hex_rgb("202a52"), hex_rgb("0c1028"), clamp(y / wh)))
    # A thin light rim and an inner line.
    rim = subtract(body, rounded_rect(3, 3, ww - 3, wh - 3, 20))
    c.shape((0, 0, ww, wh), rim, hex_rgb("c8d4ff"), 0.7)
    inner = subtract(rounded_rect(10, 10, ww - 10, wh - 10, 15), rounded_rect(11.2, 11.2, ww - 11.2, wh - 11.2, 14))
    c.shape((0, 0, ww, wh), inner, hex_rgb("e8c878"), 0.35)
    c.png(os.path.join(out, "window.png"))


def nameplate(out):
    pw, ph = 240, 50
    c = Canvas(pw, ph)
    body = rounded_rect(1, 1, pw - 1, ph - 1, 24)
    c.shape((0, 0, pw, ph), body, None, 0.95,
            lambda x, y: mix(hex_rgb("6a4e9a"), hex_rgb("3a2a66"), clamp(y / ph)))
    rim = subtract(body, rounded_rect(3, 3, pw - 3, ph - 3, 22))
    c.shape((0, 0, pw, ph), rim, hex_rgb("e8c878"), 0.9)
    c.png(os.path.join(out, "nameplate.png"))


def buttons(out):
    """The menu buttons: a plain one and the lit one shown under the pointer;
    the save screen's small ones in the same two looks."""
    for prefix, bw, bh in (("button", 240, 56), ("small_button", 120, 36)):
        for name, top, bottom, rim, rim_alpha in ((prefix + ".png", "33407a", "1a2050", "c8d4ff", 0.55),
                                                  (prefix + "_hover.png", "6a5aa8", "3a2a76", "ffe8a8", 0.95)):
            c = Canvas(bw, bh)
            body = rounded_rect(1, 1, bw - 1, bh - 1, bh / 2 - 1)
            c.shape((0, 0, bw, bh), body, None, 0.9,
                    lambda x, y, t=top, b=bottom, h=bh: mix(hex_rgb(t), hex_rgb(b), clamp(y / h)))
            ring = subtract(body, rounded_rect(3, 3, bw - 3, bh - 3, bh / 2 - 3))
            c.shape((0, 0, bw, bh), ring, hex_rgb(rim), rim_alpha)
            c.png(os.path.join(out, name))


def save_slot(out):
    """A row of the save screen, with a sunken frame where the slot's
    thumbnail (128 x 72) goes."""
    sw, sh = 740, 88
    c = Canvas(sw, sh)
    body = rounded_rect(1, 1, sw - 1, sh - 1, 14)
    c.shape((0, 0, sw, sh), body, None, 0.85, lambda x, y: mix(hex_rgb("2a3468"), hex_rgb("161c44"), clamp(y / sh)))
    c.shape((0, 0, sw, sh), subtract(body, rounded_rect(2.5, 2.5, sw - 2.5, sh - 2.5, 12)), hex_rgb("c8d4ff"), 0.45)
    c.shape((0, 0, sw, sh), rounded_rect(10, 6, 142, 82, 4), hex_rgb("05081a"), 0.95)
    c.shape((0, 0, sw, sh), subtract(rounded_rect(10, 6, 142, 82, 4), rounded_rect(11.5, 7.5, 140.5, 80.5, 3)),
            hex_rgb("e8c878"), 0.6)
    c.png(os.path.join(out, "slot.png"))


def settings_panel(out):
    """The settings screen's panel, and the track and knob of its sliders."""
    pw, ph = 800, 440
    c = Canvas(pw, ph)
    body = rounded_rect(1, 1, pw - 1, ph - 1, 26)
    c.shape((0, 0, pw, ph), body, None, 0.93, lambda x, y: mix(hex_rgb("1c2450"), hex_rgb("0a0e26"), clamp(y / ph)))
    c.shape((0, 0, pw, ph), subtract(body, rounded_rect(3, 3, pw - 3, ph - 3, 24)), hex_rgb("c8d4ff"), 0.6)
    c.png(os.path.join(out, "panel.png"))

    tw, th = 400, 28
    c = Canvas(tw, th)
    c.shape((0, 0, tw, th), rounded_rect(4, 11, tw - 4, 17, 3), hex_rgb("8890c0"), 0.9)
    c.png(os.path.join(out, "track.png"))

    ks = 28
    c = Canvas(ks, ks)
    c.shape((0, 0, ks, ks), circle(ks / 2, ks / 2, ks / 2 - 1.5), None, 1.0,
            lambda x, y: mix(hex_rgb("fff6d8"), hex_rgb("e0a840"), clamp(math.hypot(x - 11, y - 10) / 14)))
    c.png(os.path.join(out, "knob.png"))


def glyph(out):
    gs = 32
    c = Canvas(gs, gs)
    m = gs / 2
    # Soft halo, then a four-pointed star.
    for y in range(gs):
        for x in range(gs):
            d = math.hypot(x + 0.5 - m, y + 0.5 - m)
            c.over(y * gs + x, 1.0, 0.85, 0.5, 0.45 * max(0.0, 1 - d / m) ** 2)
    pts = []
    for i in range(8):
        a = -math.pi / 2 + i * math.pi / 4
        r = 14 if i % 2 == 0 else 4.5
        pts.append((m + math.cos(a) * r, m + math.sin(a) * r))
    c.shape((0, 0, gs, gs), polygon(pts), None, 1.0,
            lambda x, y: mix(hex_rgb("fff6d8"), hex_rgb("f0c060"), clamp(math.hypot(x - m, y - m) / 12)))
    c.png(os.path.join(out, "glyph.png"))


# ---------------------------------------------------------------- PNG rows
def write_png_rows(path, w, h, rows, colour_type):
    """rows: one bytes object per row (RGB for colour type 2, grey for 0)."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + r for r in rows)
    header = struct.pack(">IIBBBBB", w, h, 8, colour_type, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 3)) +
                chunk(b"IEND", b""))


# ---------------------------------------------------------------- rule image
def grey_png(path, width, height, value_of):
    """An 8-bit greyscale PNG; value_of(x, y) gives 0..255."""
    write_png_rows(path, width, height, [bytes(value_of(x, y) for x in range(width)) for y in range(height)], 0)


def wipe_rule(out):
    """The scene change's rule: dark pixels change first. A sweep from the
    lower left to the upper right with a wavy front and a fine grain, so the
    soft edge looks like mist passing over."""
    w, h = 1280, 720
    rng = random.Random(7)
    grain = [rng.random() for _ in range(64 * 64)]

    def value(x, y):
        t = 0.72 * x / w + 0.28 * (1 - y / h)
        t += 0.04 * math.sin(y / 83.0 + x / 157.0) + 0.015 * math.sin(x / 47.0 - y / 71.0)
        t += 0.025 * (grain[(y % 64) * 64 + x % 64] - 0.5)
        return int(clamp((t + 0.06) / 1.12) * 255 + 0.5)

    grey_png(os.path.join(out, "wipe.png"), w, h, value)


# ---------------------------------------------------------------- movies
OW, OH, OFPS, OSECONDS = 480, 270, 24, 2.5


def opening(out):
    """A moon rises over a dark hill under a night sky; the picture fades in
    from black and out to black. Drawn small: the player scales it to the
    window. The sky and hill are drawn once; each frame dims them through a
    byte table and paints the moon and a few twinkling stars over them."""
    d = os.path.join(out, "opening")
    os.makedirs(d, exist_ok=True)
    sky = [(0.0, hex_rgb("050818")), (0.5, hex_rgb("1a1f50")), (0.8, hex_rgb("4a3a78")), (1.0, hex_rgb("7a5090"))]
    hill = [190 - 14 * math.sin(x * 0.013 + 0.8) - 6 * math.sin(x * 0.041 + 2.0) for x in range(OW)]
    base = []
    for y in range(OH):
        r, g, b = gradient(sky, y / (OH - 1))
        sky_px = bytes((int(r * 255), int(g * 255), int(b * 255)))
        row = bytearray()
        for x in range(OW):
            row += b"\x0a\x09\x18" if y + 0.5 > hill[x] else sky_px
        base.append(row)
    rnd = random.Random(23)
    stars = [(rnd.randrange(OW), rnd.randrange(150), rnd.uniform(0, 6.28)) for _ in range(40)]
    count = int(OFPS * OSECONDS)
    for k in range(count):
        t = k / OFPS
        light = min(1.0, t / 0.6, (OSECONDS - t) / 0.4)
        light = max(0.0, light)
        table = bytes(int(v * light + 0.5) for v in range(256))
        rows = [bytearray(r.translate(table)) for r in base]
        for sx, sy, phase in stars:
            v = int(255 * light * (0.55 + 0.45 * math.sin(phase + t * 5)))
            if sy + 0.5 < hill[sx]:
                rows[sy][sx * 3:sx * 3 + 3] = bytes((v, v, v))
        # The moon climbs from behind the hill, its glow around it.
        cx, cy, rad = 300, 200 - 110 * (t / OSECONDS) ** 0.8, 26
        for y in range(max(0, int(cy - rad * 2)), min(OH, int(cy + rad * 2) + 1)):
            row = rows[y]
            for x in range(max(0, int(cx - rad * 2)), min(OW, int(cx + rad * 2) + 1)):
                if y + 0.5 > hill[x]:
                    continue
                dist = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if dist < rad:
                    a = min(1.0, rad - dist) * light
                    moon = (255, 250, 230)
                elif dist < rad * 2:
                    a = 0.35 * (1 - (dist - rad) / rad) ** 2 * light
                    moon = (255, 236, 200)
                else:
                    continue
                i = x * 3
                row[i:i + 3] = bytes(int(row[i + c] + (moon[c] - row[i + c]) * a) for c in range(3))
        write_png_rows(os.path.join(d, "frame-%03d.png" % k), OW, OH, rows, 2)
    # A soft chime: three notes that ring out over the movie.
    rate = 44100
    samples = bytearray()
    notes = ((0.2, 523.25), (0.7, 659.25), (1.2, 783.99))
    for n in range(int(rate * OSECONDS)):
        t = n / rate
        v = 0.0
        for start, freq in notes:
            if t >= start:
                e = math.exp(-(t - start) * 2.2)
                v += 0.22 * e * math.sin(2 * math.pi * freq * (t - start))
        v *= min(1.0, (OSECONDS - t) / 0.3)
        samples += struct.pack("<h", int(max(-1.0, min(1.0, v)) * 32767))
    with wave.open(os.path.join(out, "opening.wav"), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(samples))


FW, FH, FFRAMES = 320, 180, 24


def fireflies(out):
    """Fireflies drifting over the hill scene, as a looping frame sequence:
    every colour frame is the same warm glow; the mask frames carry the
    fireflies (drawn small, the layer is scaled up four times)."""
    cd, md = os.path.join(out, "fireflies"), os.path.join(out, "fireflies_mask")
    os.makedirs(cd, exist_ok=True)
    os.makedirs(md, exist_ok=True)
    glow = bytes((255, 226, 120)) * FW
    rnd = random.Random(5)
    flies = [(rnd.uniform(20, FW - 20), rnd.uniform(95, FH - 15), rnd.uniform(6, 16), rnd.uniform(3, 8),
              rnd.uniform(0, 6.28), rnd.choice((1, 2))) for _ in range(14)]
    for k in range(FFRAMES):
        phase = 2 * math.pi * k / FFRAMES
        mask = [bytearray(FW) for _ in range(FH)]
        for x0, y0, ax, ay, p, speed in flies:
            x = x0 + ax * math.sin(phase * speed + p)
            y = y0 + ay * math.sin(phase * 2 + p * 1.7)
            bright = 0.55 + 0.45 * math.sin(phase * speed + p * 2.3)
            for yy in range(max(0, int(y) - 4), min(FH, int(y) + 5)):
                for xx in range(max(0, int(x) - 4), min(FW, int(x) + 5)):
                    dist = math.hypot(xx + 0.5 - x, yy + 0.5 - y)
                    v = int(255 * bright * max(0.0, 1 - dist / 4) ** 1.6)
                    if v > mask[yy][xx]:
                        mask[yy][xx] = v
        write_png_rows(os.path.join(cd, "frame-%03d.png" % k), FW, FH, [glow] * FH, 2)
        write_png_rows(os.path.join(md, "frame-%03d.png" % k), FW, FH, [bytes(r) for r in mask], 0)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip().splitlines()[2])
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for make in (window, nameplate, glyph, buttons, save_slot, settings_panel, character, background, title, wipe_rule):
        make(out)
    if len(sys.argv) == 3:
        opening(sys.argv[2])
        fireflies(sys.argv[2])


if __name__ == "__main__":
    main()
