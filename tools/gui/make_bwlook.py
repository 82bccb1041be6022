#!/usr/bin/python3
"""Draws the BWLook widget skin.

Writes data/gui/imagesets/BWLook.png (one RGBA atlas) and
data/gui/imagesets/BWLook.imageset (CEGUI 0.8, version 2) naming every piece
of it. The look is a bold cartoon one: dark opaque panels, thick ink
outlines, warm orange controls and cream input fields.

Stretchable pieces are drawn once and cut into a 3x3 (or 1x3) grid, so the
looknfeel can stretch the edges and the centre while the corners keep their
pixels. Every cut lies inside one drawing, so linear filtering at a cut only
ever mixes neighbouring pixels of the same piece.

Run:  /usr/bin/python3 tools/gui/make_bwlook.py   (from the source root)
"""

import math
import os
import sys

import cairo
from PIL import Image

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT_DIR = os.path.join(ROOT, "data", "gui", "imagesets")
ATLAS_SIZE = 512
PADDING = 2

# The skin is drawn for 1024 x 768 and scaled with the screen height.
NATIVE_RES = (1024, 768)

# Palette
INK = (0.10, 0.08, 0.07)
# Opaque: a window opened over another one must hide its texts, not show
# them through.
PANEL = (0.09, 0.11, 0.19, 1.0)
CREAM = ((0.99, 0.96, 0.88), (0.94, 0.89, 0.77))
CREAM_HOVER = ((1.00, 0.99, 0.93), (0.99, 0.94, 0.78))
CREAM_PUSHED = ((0.86, 0.81, 0.70), (0.92, 0.87, 0.76))
CREAM_DISABLED = ((0.76, 0.75, 0.72), (0.70, 0.69, 0.66))
ORANGE = ((1.00, 0.74, 0.26), (0.93, 0.47, 0.10))
ORANGE_HOVER = ((1.00, 0.88, 0.42), (0.99, 0.63, 0.16))
ORANGE_PUSHED = ((0.82, 0.40, 0.08), (0.95, 0.58, 0.15))
GREY = ((0.66, 0.66, 0.64), (0.50, 0.50, 0.49))
TITLE = ((1.00, 0.83, 0.30), (0.96, 0.56, 0.12))
RED = ((0.98, 0.40, 0.30), (0.76, 0.14, 0.10))
RED_HOVER = ((1.00, 0.56, 0.44), (0.90, 0.22, 0.14))
RED_PUSHED = ((0.66, 0.10, 0.08), (0.86, 0.26, 0.18))
GREEN = (0.32, 0.78, 0.22)
# A pale cool blue: the level list's black, red (locked) and green
# (completed) rows all stay readable on it, which they are not on yellow.
SELECTION = (0.78, 0.88, 1.00)


# ---------------------------------------------------------------- drawing

def rounded_rect(ctx, x, y, w, h, r):
    r = min(r, w / 2, h / 2)
    ctx.new_sub_path()
    ctx.arc(x + w - r, y + r, r, -math.pi / 2, 0)
    ctx.arc(x + w - r, y + h - r, r, 0, math.pi / 2)
    ctx.arc(x + r, y + h - r, r, math.pi / 2, math.pi)
    ctx.arc(x + r, y + r, r, math.pi, 3 * math.pi / 2)
    ctx.close_path()


def vertical_gradient(y0, y1, top, bottom):
    grad = cairo.LinearGradient(0, y0, 0, y1)
    grad.add_color_stop_rgb(0, *top)
    grad.add_color_stop_rgb(1, *bottom)
    return grad


def inked(ctx, path, fill, line_width=3.0):
    """Fills the path and strokes it with a bold ink outline."""
    path()
    ctx.set_source(fill) if isinstance(fill, cairo.Pattern) else ctx.set_source_rgba(*fill)
    ctx.fill_preserve()
    ctx.set_source_rgb(*INK)
    ctx.set_line_width(line_width)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    ctx.stroke()


def draw_plate(colours, radius, shadow=3, sink=0, gloss=True, line_width=3.0):
    """A raised cartoon plate: drop shadow, gradient body, ink rim, gloss."""
    def draw(ctx, w, h):
        half = line_width / 2
        x, y = half, half + sink
        bw, bh = w - line_width, h - line_width - shadow
        if shadow > sink:
            rounded_rect(ctx, x, y + shadow - sink, bw, bh, radius)
            ctx.set_source_rgba(0, 0, 0, 0.45)
            ctx.fill()
        grad = vertical_gradient(y, y + bh, *colours)
        inked(ctx, lambda: rounded_rect(ctx, x, y, bw, bh, radius), grad, line_width)
        if gloss:
            inset = line_width + 2
            rounded_rect(ctx, inset, y + line_width, w - 2 * inset, min(7, bh / 3), 3)
            ctx.set_source_rgba(1, 1, 1, 0.38)
            ctx.fill()
    return draw


def draw_panel(ctx, w, h):
    shadow = 5
    rounded_rect(ctx, shadow, shadow, w - shadow, h - shadow, 14)
    ctx.set_source_rgba(0, 0, 0, 0.40)
    ctx.fill()
    inked(ctx, lambda: rounded_rect(ctx, 1.5, 1.5, w - shadow - 3, h - shadow - 3, 13), PANEL)
    # a faint inner rim keeps the dark panel from looking flat
    rounded_rect(ctx, 4.5, 4.5, w - shadow - 9, h - shadow - 9, 10)
    ctx.set_source_rgba(1, 1, 1, 0.12)
    ctx.set_line_width(1.5)
    ctx.stroke()


def draw_field(colours):
    """A cream input field, lit from above, with a thin shade under its top rim."""
    def draw(ctx, w, h):
        inked(ctx, lambda: rounded_rect(ctx, 1.5, 1.5, w - 3, h - 3, 7),
              vertical_gradient(0, h, *colours))
        ctx.save()
        rounded_rect(ctx, 3, 3, w - 6, h - 6, 5)
        ctx.clip()
        ctx.rectangle(0, 0, w, 6)
        ctx.set_source(vertical_gradient(3, 6, (0.45, 0.38, 0.28), colours[0]))
        ctx.paint_with_alpha(0.35)
        ctx.restore()
    return draw


def draw_well(ctx, w, h):
    """The sunken, see-through frame of framed static windows."""
    inked(ctx, lambda: rounded_rect(ctx, 1, 1, w - 2, h - 2, 7), (0, 0, 0, 0.32), 2.0)
    rounded_rect(ctx, 3, 3, w - 6, h - 6, 5)
    ctx.set_source_rgba(1, 1, 1, 0.08)
    ctx.set_line_width(1)
    ctx.stroke()


def draw_groove(ctx, w, h):
    """Slider and scroll bar track: a blue-grey channel, shaded at its top."""
    r = min(w, h) / 2 - 1
    inked(ctx, lambda: rounded_rect(ctx, 1.25, 1.25, w - 2.5, h - 2.5, r),
          vertical_gradient(0, h, (0.20, 0.23, 0.33), (0.36, 0.41, 0.55)), 2.5)
    rounded_rect(ctx, 3, 3, w - 6, h - 6, max(r - 2, 1))
    ctx.set_source_rgba(1, 1, 1, 0.10)
    ctx.set_line_width(1)
    ctx.stroke()


def draw_solid(rgba):
    def draw(ctx, w, h):
        ctx.set_source_rgba(*rgba)
        ctx.paint()
    return draw


def draw_box(colours, round_box):
    def draw(ctx, w, h):
        if round_box:
            path = lambda: ctx.arc(w / 2, h / 2, w / 2 - 2, 0, 2 * math.pi)
        else:
            path = lambda: rounded_rect(ctx, 2, 2, w - 4, h - 4, 5)
        inked(ctx, path, vertical_gradient(0, h, *colours))
    return draw


def draw_tick(ctx, w, h):
    ctx.move_to(w * 0.20, h * 0.52)
    ctx.line_to(w * 0.42, h * 0.76)
    ctx.line_to(w * 0.84, h * 0.18)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    ctx.set_source_rgb(*INK)
    ctx.set_line_width(6.5)
    ctx.stroke_preserve()
    ctx.set_source_rgb(*GREEN)
    ctx.set_line_width(3.2)
    ctx.stroke()


def draw_dot(ctx, w, h):
    ctx.arc(w / 2, h / 2, w * 0.22, 0, 2 * math.pi)
    ctx.set_source_rgb(*INK)
    ctx.fill_preserve()
    ctx.arc(w / 2 - 1, h / 2 - 1, w * 0.12, 0, 2 * math.pi)
    ctx.set_source_rgb(*GREEN)
    ctx.fill()


def draw_close(colours):
    def draw(ctx, w, h):
        inked(ctx, lambda: ctx.arc(w / 2, h / 2, w / 2 - 1.5, 0, 2 * math.pi),
              vertical_gradient(0, h, *colours), 2.5)
        k = w * 0.27
        for width, colour in ((5.0, INK), (2.6, (1, 1, 1))):
            ctx.move_to(k, k)
            ctx.line_to(w - k, h - k)
            ctx.move_to(w - k, k)
            ctx.line_to(k, h - k)
            ctx.set_line_cap(cairo.LINE_CAP_ROUND)
            ctx.set_source_rgb(*colour)
            ctx.set_line_width(width)
            ctx.stroke()
    return draw


def draw_arrow_button(colours, direction):
    """A small plate with an ink triangle; direction in quarter turns from 'up'."""
    def draw(ctx, w, h):
        inked(ctx, lambda: rounded_rect(ctx, 1, 1, w - 2, h - 2, 4),
              vertical_gradient(0, h, *colours), 2.0)
        ctx.save()
        ctx.translate(w / 2, h / 2)
        ctx.rotate(direction * math.pi / 2)
        s = w * 0.24
        ctx.move_to(0, -s)
        ctx.line_to(s * 1.15, s * 0.7)
        ctx.line_to(-s * 1.15, s * 0.7)
        ctx.close_path()
        ctx.set_source_rgb(*INK)
        ctx.fill()
        ctx.restore()
    return draw


def draw_thumb(colours, vertical_grip):
    def draw(ctx, w, h):
        inked(ctx, lambda: rounded_rect(ctx, 1.25, 1.25, w - 2.5, h - 2.5, min(w, h) / 2 - 2),
              vertical_gradient(0, h, *colours), 2.5)
        ctx.set_source_rgba(*INK, 0.7)
        ctx.set_line_width(1.5)
        for i in (-1, 0, 1):
            if vertical_grip:
                ctx.move_to(w / 2 + 3 * i, h * 0.32)
                ctx.line_to(w / 2 + 3 * i, h * 0.68)
            else:
                ctx.move_to(w * 0.32, h / 2 + 3 * i)
                ctx.line_to(w * 0.68, h / 2 + 3 * i)
        ctx.stroke()
    return draw


def draw_mouse_arrow(ctx, w, h):
    ctx.translate(2.5, 2.5)
    points = [(0, 0), (0, 21), (5.5, 16), (9.5, 25), (13.5, 23), (9.5, 14.5), (16.5, 14.5)]

    def outline():
        ctx.move_to(*points[0])
        for p in points[1:]:
            ctx.line_to(*p)
        ctx.close_path()

    ctx.save()
    ctx.translate(2, 2)
    outline()
    ctx.set_source_rgba(0, 0, 0, 0.35)
    ctx.fill()
    ctx.restore()
    inked(ctx, outline, vertical_gradient(0, 24, *ORANGE_HOVER), 2.5)
    ctx.move_to(2.5, 5)
    ctx.line_to(2.5, 14)
    ctx.set_source_rgba(1, 1, 1, 0.6)
    ctx.set_line_width(1.5)
    ctx.stroke()


# ---------------------------------------------------------------- pieces

class Piece:
    """One drawing in the atlas and the images cut from it.

    cut: "single", "nine" (corner size), "hbar"/"vbar" (cap size) or
    "inner" (margin kept around a single stretched image).
    """

    def __init__(self, name, size, draw, cut="single", edge=0, offset=(0, 0)):
        self.name, self.size, self.draw = name, size, draw
        self.cut, self.edge, self.offset = cut, edge, offset
        self.pos = None

    def images(self):
        x, y = self.pos
        w, h = self.size
        e = self.edge
        if self.cut == "single":
            return [(self.name, x, y, w, h)]
        if self.cut == "inner":
            return [(self.name, x + e, y + e, w - 2 * e, h - 2 * e)]
        if self.cut == "hbar":
            return [(self.name + "Left", x, y, e, h),
                    (self.name + "Middle", x + e, y, w - 2 * e, h),
                    (self.name + "Right", x + w - e, y, e, h)]
        if self.cut == "vbar":
            return [(self.name + "Top", x, y, w, e),
                    (self.name + "Middle", x, y + e, w, h - 2 * e),
                    (self.name + "Bottom", x, y + h - e, w, e)]
        if self.cut == "nine":
            cols = [(x, e), (x + e, w - 2 * e), (x + w - e, e)]
            rows = [(y, e), (y + e, h - 2 * e), (y + h - e, e)]
            names = [["TopLeft", "Top", "TopRight"],
                     ["Left", "Centre", "Right"],
                     ["BottomLeft", "Bottom", "BottomRight"]]
            return [(self.name + names[r][c], cols[c][0], rows[r][0], cols[c][1], rows[r][1])
                    for r in range(3) for c in range(3)]
        raise ValueError(self.cut)


def pieces():
    p = [
        Piece("Panel", (56, 56), draw_panel, "nine", 20),
        Piece("Titlebar", (40, 40), draw_plate(TITLE, 9), "nine", 12),
        Piece("ButtonNormal", (40, 40), draw_plate(ORANGE, 9), "nine", 12),
        Piece("ButtonHover", (40, 40), draw_plate(ORANGE_HOVER, 9), "nine", 12),
        Piece("ButtonPushed", (40, 40), draw_plate(ORANGE_PUSHED, 9, sink=2, gloss=False), "nine", 12),
        Piece("ButtonDisabled", (40, 40), draw_plate(GREY, 9, gloss=False), "nine", 12),
        Piece("Field", (32, 32), draw_field(CREAM), "nine", 10),
        Piece("FieldDisabled", (32, 32), draw_field(CREAM_DISABLED), "nine", 10),
        Piece("Well", (32, 32), draw_well, "nine", 10),
        Piece("SliderTrack", (40, 14), draw_groove, "hbar", 8),
        Piece("VertScrollTrack", (16, 40), draw_groove, "vbar", 8),
        Piece("HorzScrollTrack", (40, 16), draw_groove, "hbar", 8),
        Piece("VertScrollThumbNormal", (16, 40), draw_thumb(ORANGE, False), "vbar", 8),
        Piece("VertScrollThumbHover", (16, 40), draw_thumb(ORANGE_HOVER, False), "vbar", 8),
        Piece("HorzScrollThumbNormal", (40, 16), draw_thumb(ORANGE, True), "hbar", 8),
        Piece("HorzScrollThumbHover", (40, 16), draw_thumb(ORANGE_HOVER, True), "hbar", 8),
        Piece("SliderThumbNormal", (18, 28), draw_thumb(ORANGE, True)),
        Piece("SliderThumbHover", (18, 28), draw_thumb(ORANGE_HOVER, True)),
        Piece("CloseButtonNormal", (24, 24), draw_close(RED)),
        Piece("CloseButtonHover", (24, 24), draw_close(RED_HOVER)),
        Piece("CloseButtonPushed", (24, 24), draw_close(RED_PUSHED)),
        Piece("CheckboxNormal", (24, 24), draw_box(CREAM, False)),
        Piece("CheckboxHover", (24, 24), draw_box(CREAM_HOVER, False)),
        Piece("CheckboxPushed", (24, 24), draw_box(CREAM_PUSHED, False)),
        Piece("CheckboxDisabled", (24, 24), draw_box(CREAM_DISABLED, False)),
        Piece("CheckboxMark", (24, 24), draw_tick),
        Piece("RadioButtonNormal", (24, 24), draw_box(CREAM, True)),
        Piece("RadioButtonHover", (24, 24), draw_box(CREAM_HOVER, True)),
        Piece("RadioButtonPushed", (24, 24), draw_box(CREAM_PUSHED, True)),
        Piece("RadioButtonDisabled", (24, 24), draw_box(CREAM_DISABLED, True)),
        Piece("RadioButtonMark", (24, 24), draw_dot),
        Piece("ComboButtonNormal", (28, 28), draw_arrow_button(ORANGE, 2)),
        Piece("ComboButtonHover", (28, 28), draw_arrow_button(ORANGE_HOVER, 2)),
        Piece("ComboButtonPushed", (28, 28), draw_arrow_button(ORANGE_PUSHED, 2)),
        # the arrow's tip sits at (2, 2) of its picture: the offset puts it on the hot spot
        Piece("MouseArrow", (32, 32), draw_mouse_arrow, offset=(-2, -2)),
        # plain colours, each cut from the middle of a larger swatch
        Piece("White", (8, 8), draw_solid((1, 1, 1, 1)), "inner", 2),
        Piece("Caret", (7, 20), draw_solid((*INK, 1)), "inner", 2),
        Piece("ListboxSelection", (12, 12), draw_solid((*SELECTION, 0.95)), "inner", 2),
    ]
    for direction, name in enumerate(("Up", "Right", "Down", "Left")):
        for state, colours in (("Normal", ORANGE), ("Hover", ORANGE_HOVER), ("Pushed", ORANGE_PUSHED)):
            p.append(Piece("ScrollArrow" + name + state, (16, 16), draw_arrow_button(colours, direction)))
    return p


def pack(items):
    """Shelf packing, tallest first; keeps the list order within a height."""
    x = y = shelf = 0
    for piece in sorted(items, key=lambda q: -q.size[1]):
        w, h = piece.size
        if x + w > ATLAS_SIZE:
            x, y, shelf = 0, y + shelf + PADDING, 0
        piece.pos = (x, y)
        x += w + PADDING
        shelf = max(shelf, h)
    if y + shelf > ATLAS_SIZE:
        sys.exit("make_bwlook: atlas overflow")


def render(items):
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, ATLAS_SIZE, ATLAS_SIZE)
    for piece in items:
        ctx = cairo.Context(surface)
        ctx.translate(*piece.pos)
        ctx.rectangle(0, 0, *piece.size)
        ctx.clip()
        piece.draw(ctx, *piece.size)
    surface.flush()
    # cairo keeps premultiplied BGRA; PIL's "BGRa" mode undoes both
    return Image.frombuffer("RGBA", (ATLAS_SIZE, ATLAS_SIZE), bytes(surface.get_data()),
                            "raw", "BGRa", surface.get_stride(), 1)


def imageset_xml(items):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<!-- Generated by tools/gui/make_bwlook.py; edit the generator, not this file. -->',
             '<Imageset version="2" name="BWLook" imagefile="BWLook.png" '
             'nativeHorzRes="%d" nativeVertRes="%d" autoScaled="vertical">' % NATIVE_RES]
    for piece in sorted(items, key=lambda q: q.name):
        for name, x, y, w, h in piece.images():
            extra = ""
            if piece.offset != (0, 0):
                extra = ' xOffset="%d" yOffset="%d"' % piece.offset
            lines.append('    <Image name="%s" xPos="%d" yPos="%d" width="%d" height="%d"%s />'
                         % (name, x, y, w, h, extra))
    lines.append("</Imageset>")
    return "\n".join(lines) + "\n"


def main():
    items = pieces()
    pack(items)
    os.makedirs(OUT_DIR, exist_ok=True)
    render(items).save(os.path.join(OUT_DIR, "BWLook.png"), optimize=True)
    with open(os.path.join(OUT_DIR, "BWLook.imageset"), "w", encoding="utf-8") as f:
        f.write(imageset_xml(items))


if __name__ == "__main__":
    main()
