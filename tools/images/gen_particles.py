#!/usr/bin/python3
"""Draws "data\\particles.png" (256 x 256), the frames of the level's nine
particle styles.

    row y 0    four puffs (64 x 64 cells; the smoke styles read their
               inner 62 x 62, so every puff keeps a clear 1-texel rim)
    row y 64   (0, 64) a soft round glow: flames, laser and blaster sparks
               (64, 64) a harder mote: repair sparks and cannon dust
    row y 128  four fire billows (read 62 x 62 from (1, 129) on)
    row y 192  four bright flashes, drawn additively (62 x 62 from (1, 193))

The particles are tinted by their colour, so everything is drawn light;
stretched styles run their texture's x axis along the motion.
"""

import math
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from PIL import Image

import draw
from draw import circle, radial, set_colour

CELL = 64
INNER = 62


def puff(seed, light, dark, blur):
    def paint(ctx):
        rng = random.Random(seed)
        blobs = [(0, 0, 0.24)] + [
            (0.17 * math.cos(a), 0.17 * math.sin(a), rng.uniform(0.13, 0.2))
            for a in (2 * math.pi * i / 6 + rng.uniform(-0.3, 0.3) for i in range(6))]
        for x, y, r in blobs:
            set_colour(ctx, dark)
            circle(x + 0.03, y + 0.03, r)(ctx)
            ctx.fill()
        for x, y, r in blobs:
            set_colour(ctx, light)
            circle(x - 0.015, y - 0.015, r * 0.88)(ctx)
            ctx.fill()
    image = draw.render(INNER, INNER, paint, (1, 1))
    return draw.blurred(image, blur)


def glow(ctx):
    radial(ctx, 0, 0, 0.5, [(0, (1, 1, 1, 1)), (0.3, (1, 1, 1, 0.7)), (0.65, (1, 1, 1, 0.2)),
                            (1, (1, 1, 1, 0))])


def mote(ctx):
    radial(ctx, 0, 0, 0.36, [(0, (1, 1, 1, 1)), (0.5, (1, 1, 1, 0.95)), (0.8, (1, 1, 1, 0.4)),
                             (1, (1, 1, 1, 0))])


def flash(seed):
    def paint(ctx):
        rng = random.Random(seed)
        radial(ctx, 0, 0, 0.5, [(0, (1, 1, 1, 1)), (0.25, (1, 1, 1, 0.6)), (1, (1, 1, 1, 0))])
        for _ in range(7):
            a = rng.uniform(0, 2 * math.pi)
            with draw.saved(ctx):
                ctx.rotate(a)
                set_colour(ctx, (1, 1, 1, 0.35))
                draw.polygon([(0, -0.04), (rng.uniform(0.3, 0.48), 0), (0, 0.04)])(ctx)
                ctx.fill()
    return draw.blurred(draw.render(INNER, INNER, paint, (1, 1)), 1.0)


def build():
    sheet = Image.new("RGBA", (256, 256), (0, 0, 0, 0))
    for i in range(4):
        sheet.paste(puff(10 + i, (1, 1, 1, 0.85), (0.72, 0.72, 0.76, 0.85), 2.0),
                    (CELL * i + 1, 1))
        sheet.paste(puff(20 + i, (1, 0.95, 0.7, 0.95), (1, 0.6, 0.25, 0.9), 1.5),
                    (CELL * i + 1, 129))
        sheet.paste(flash(30 + i), (CELL * i + 1, 193))
    sheet.paste(draw.render(CELL, CELL, glow, (1, 1)), (0, 64))
    sheet.paste(draw.render(CELL, CELL, mote, (1, 1)), (64, 64))
    return sheet


def main():
    draw.save(build(), "particles.png")


if __name__ == "__main__":
    main()
