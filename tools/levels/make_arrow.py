#!/usr/bin/python3
"""Draws the guide arrow of the training levels.

Writes data/levels/tutorial/arrow.png: a bold cartoon arrow pointing along
+x (to the right), ink outline, warm yellow body, on a transparent ground.
A level shows it as a static image (lookInLevelDir="1") and turns it with
the object's angle toward what the player is to fly to.

Run:  /usr/bin/python3 tools/levels/make_arrow.py   (from the source root)
"""

import os

import cairo
from PIL import Image

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT = os.path.join(ROOT, "data", "levels", "tutorial", "arrow.png")
W, H = 256, 128
INK = (0.10, 0.08, 0.07)


def outline(ctx):
    # shaft from the left, head to the right edge, pointing along +x
    ctx.move_to(14, 44)
    ctx.line_to(150, 44)
    ctx.line_to(150, 14)
    ctx.line_to(242, 64)
    ctx.line_to(150, 114)
    ctx.line_to(150, 84)
    ctx.line_to(14, 84)
    ctx.close_path()


def main():
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, W, H)
    ctx = cairo.Context(surface)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    outline(ctx)
    grad = cairo.LinearGradient(0, 14, 0, 114)
    grad.add_color_stop_rgb(0, 1.00, 0.93, 0.35)
    grad.add_color_stop_rgb(1, 0.98, 0.62, 0.12)
    ctx.set_source(grad)
    ctx.fill_preserve()
    ctx.set_source_rgb(*INK)
    ctx.set_line_width(9)
    ctx.stroke()
    # a gloss stripe along the shaft's top
    ctx.rectangle(22, 50, 122, 7)
    ctx.set_source_rgba(1, 1, 1, 0.45)
    ctx.fill()
    surface.flush()
    image = Image.frombuffer("RGBA", (W, H), bytes(surface.get_data()), "raw", "BGRa",
                             surface.get_stride(), 1)
    image.save(OUT, optimize=True)


if __name__ == "__main__":
    main()
