#!/usr/bin/env python3
"""Draws the demo's application icon, as the desktop menu shows it: a crescent
moon and stars over a hill, on a rounded night-sky square.

usage: make_icon.py OUTDIR

Writes OUTDIR/velmora-demo.png (256 x 256) and OUTDIR/velmora-demo.svg (the
same shapes, for any size). Drawn with the demo's own shapes and PNG writer.
"""
import os
import sys

sys.dont_write_bytecode = True  # no cache beside the sources
from make_art import Canvas, circle, gradient, hex_rgb, intersect, rounded_rect, subtract

SIZE = 256
SKY = [(0.0, "0a0f2c"), (0.55, "2d2a66"), (1.0, "7a4f8c")]
MOON = "fff3cf"
HILL = "1b1a3a"
STARS = [(58, 64, 4.0), (96, 36, 2.6), (40, 128, 2.2), (128, 92, 3.0), (204, 178, 2.4)]
# Square, moon (outer circle, and the circle cut from it), hill (a large circle).
BOX = (12, 12, 244, 244, 44)
MOON_OUTER = (168, 90, 54)
MOON_CUT = (146, 72, 46)
HILL_CIRCLE = (110, 420, 230)


def png(path):
    c = Canvas(SIZE, SIZE)
    box = rounded_rect(*BOX)
    stops = [(p, hex_rgb(colour)) for p, colour in SKY]
    c.shape((0, 0, SIZE, SIZE), box, None, 1.0, lambda x, y: gradient(stops, (y - BOX[1]) / (BOX[3] - BOX[1])))
    for x, y, r in STARS:
        c.shape((x - r - 2, y - r - 2, x + r + 2, y + r + 2), circle(x, y, r), hex_rgb("fffbea"))
    moon = subtract(circle(*MOON_OUTER), circle(*MOON_CUT))
    c.shape((0, 0, SIZE, SIZE), moon, hex_rgb(MOON))
    c.shape((0, 0, SIZE, SIZE), intersect(circle(*HILL_CIRCLE), box), hex_rgb(HILL))
    c.png(path)


def svg(path):
    x0, y0, x1, y1, radius = BOX
    stops = "".join('<stop offset="%g" stop-color="#%s"/>' % (p, colour) for p, colour in SKY)
    stars = "".join('<circle cx="%g" cy="%g" r="%g" fill="#fffbea"/>' % star for star in STARS)
    text = f"""<svg xmlns="http://www.w3.org/2000/svg" width="{SIZE}" height="{SIZE}" viewBox="0 0 {SIZE} {SIZE}">
<defs>
<linearGradient id="sky" x1="0" y1="0" x2="0" y2="1">{stops}</linearGradient>
<clipPath id="box"><rect x="{x0}" y="{y0}" width="{x1 - x0}" height="{y1 - y0}" rx="{radius}"/></clipPath>
<mask id="crescent"><rect width="{SIZE}" height="{SIZE}" fill="#fff"/><circle cx="{MOON_CUT[0]}" cy="{MOON_CUT[1]}" r="{MOON_CUT[2]}" fill="#000"/></mask>
</defs>
<rect x="{x0}" y="{y0}" width="{x1 - x0}" height="{y1 - y0}" rx="{radius}" fill="url(#sky)"/>
{stars}
<circle cx="{MOON_OUTER[0]}" cy="{MOON_OUTER[1]}" r="{MOON_OUTER[2]}" fill="#{MOON}" mask="url(#crescent)"/>
<circle cx="{HILL_CIRCLE[0]}" cy="{HILL_CIRCLE[1]}" r="{HILL_CIRCLE[2]}" fill="#{HILL}" clip-path="url(#box)"/>
</svg>
"""
    with open(path, "w") as f:
        f.write(text)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[3])
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    png(os.path.join(out, "velmora-demo.png"))
    svg(os.path.join(out, "velmora-demo.svg"))


if __name__ == "__main__":
    main()
