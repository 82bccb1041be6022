#!/usr/bin/python3
"""Draws "data\\sprites.png", the level's sprite sheet (512 x 1024).

Every level object draws its rectangle of this sheet centred on itself,
the top texel row on its local -y side: forward is local -y, so ships,
barrels and arrows point up in the sheet. Each painter works in the
object's own world units (see draw.render), so the shapes line up with
the collision shapes and attachment points of the objects.
"""

import math
import os
import random
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import cairo
from PIL import Image, ImageChops

import draw
from draw import (INK, toon, polygon, circle, ellipse, rounded_rect, mirrored,
                  smooth_closed, jagged_circle, radial, glow_disc, line, text,
                  lighter, darker, px, set_colour)

SHEET_SIZE = (512, 1024)

# --- the objects ------------------------------------------------------------

SHIP_WHITE = (0.88, 0.89, 0.93)
SHIP_RED = (0.86, 0.2, 0.16)
GLASS = (0.35, 0.8, 0.95)
STEEL = (0.55, 0.6, 0.68)
OLIVE = (0.45, 0.5, 0.3)
ERASER_PURPLE = (0.58, 0.3, 0.75)


def paint_ship(ctx):
    toon(ctx, rounded_rect(-0.34, 1.2, 0.34, 1.8, 0.1), (0.3, 0.3, 0.36))
    wing = [(0.38, -0.15), (1.05, 0.7), (1.38, 1.3), (1.3, 1.62), (0.5, 1.38)]
    for side in (1, -1):
        toon(ctx, polygon([(side * x, y) for x, y in wing]), SHIP_RED, shade=0.25)
    hull = mirrored([(0, -1.8), (0.24, -1.35), (0.44, -0.55), (0.56, 0.4),
                     (0.6, 1.2), (0.46, 1.5)])
    toon(ctx, polygon(hull), SHIP_WHITE, shade=0.2)
    # nose stripe, kept inside the hull
    with draw.saved(ctx):
        polygon(hull)(ctx)
        ctx.clip()
        toon(ctx, polygon([(-1, -1.05), (0, -1.45), (1, -1.05), (1, -0.85), (0, -1.25),
                           (-1, -0.85)]), SHIP_RED, outline=2, shade=0, highlight=0)
        toon(ctx, polygon([(-0.12, 0.2), (0.12, 0.2), (0.12, 1.5), (-0.12, 1.5)]),
             SHIP_RED, outline=2, shade=0, highlight=0)
    toon(ctx, ellipse(0, -0.45, 0.22, 0.42), GLASS, shade=0.35)
    set_colour(ctx, (1, 1, 1, 0.85))
    ellipse(-0.07, -0.6, 0.06, 0.15)(ctx)
    ctx.fill()


def paint_shield(ctx):
    with draw.saved(ctx):
        ctx.scale(1, 1.25)
        radial(ctx, 0, 0, 1.9, [(0, (0.5, 0.8, 1, 0)), (0.6, (0.5, 0.8, 1, 0.08)),
                                (0.85, (0.55, 0.85, 1, 0.35)), (1, (0.7, 0.95, 1, 0.6))])
    bubble = ellipse(0, 0, 1.9, 2.38)
    bubble(ctx)
    ctx.set_line_width(px(ctx, 3))
    set_colour(ctx, (0.8, 0.95, 1, 0.9))
    ctx.stroke()
    with draw.saved(ctx):
        ctx.scale(1, 1.25)
        ctx.arc(0, 0, 1.55, math.radians(195), math.radians(250))
        ctx.restore()
        ctx.save()
        ctx.set_line_width(px(ctx, 5))
        set_colour(ctx, (1, 1, 1, 0.75))
        ctx.stroke()


def paint_bolt(colour, variant):
    def paint(ctx):
        glow_disc(ctx, 0, 0, 0.5, colour, power=1.0)
        with draw.saved(ctx):
            ctx.rotate(variant * math.pi / 4)
            for a in (0, math.pi / 2):
                with draw.saved(ctx):
                    ctx.rotate(a)
                    set_colour(ctx, (1, 1, 1, 0.6))
                    ellipse(0, 0, 0.42, 0.05)(ctx)
                    ctx.fill()
        radial(ctx, 0, 0, 0.2, [(0, (1, 1, 1, 1)), (0.7, (1, 1, 1, 0.9)),
                                (1, lighter(colour, 0.5) + (0,))])
    return paint


def paint_missile(ctx):
    fin = [(0.12, 0.2), (0.38, 0.6), (0.38, 0.85), (0.12, 0.7)]
    for side in (1, -1):
        toon(ctx, polygon([(side * x, y) for x, y in fin]), SHIP_RED, outline=2, shade=0.2,
             shade_offset=(0.05, 0.05))
    toon(ctx, rounded_rect(-0.09, 0.6, 0.09, 0.92, 0.04), (0.3, 0.3, 0.35), outline=2,
         shade=0)
    body = mirrored([(0, -0.92), (0.1, -0.75), (0.14, -0.5), (0.14, 0.6), (0.11, 0.72)])
    toon(ctx, polygon(body), SHIP_WHITE, outline=2, shade=0.25, shade_offset=(0.05, 0.05))
    with draw.saved(ctx):
        polygon(body)(ctx)
        ctx.clip()
        set_colour(ctx, SHIP_RED)
        ctx.rectangle(-1, -1, 2, 0.42)
        ctx.fill()
    polygon(body)(ctx)
    ctx.set_line_width(px(ctx, 2))
    set_colour(ctx, INK)
    ctx.stroke()


def paint_cannonball(ctx):
    toon(ctx, circle(0, 0, 0.4), (0.3, 0.3, 0.36), outline=2.5, shade=0.4,
         shade_offset=(0.08, 0.08))
    set_colour(ctx, (1, 1, 1, 0.8))
    circle(-0.15, -0.15, 0.08)(ctx)
    ctx.fill()


def paint_scorch(colour, seed):
    def paint(ctx):
        rng = random.Random(seed)
        splat = smooth_closed(jagged_circle(0, 0, 0.33, 11, 0.3, rng))
        with draw.saved(ctx):
            splat(ctx)
            ctx.clip()
            radial(ctx, 0, 0, 0.45, [(0, (0.02, 0.02, 0.03, 0.95)), (0.45, (0.05, 0.05, 0.07, 0.85)),
                                     (0.75, darker(colour, 0.5) + (0.6,)), (1, colour + (0.1,))])
        for _ in range(9):
            a, r = rng.uniform(0, 2 * math.pi), rng.uniform(0.3, 0.44)
            set_colour(ctx, (0.05, 0.05, 0.07, rng.uniform(0.4, 0.8)))
            circle(r * math.cos(a), r * math.sin(a), rng.uniform(0.015, 0.04))(ctx)
            ctx.fill()
        with draw.saved(ctx):
            splat(ctx)
            ctx.set_line_width(px(ctx, 3))
            set_colour(ctx, colour + (0.45,))
            ctx.stroke()
    return paint


def paint_crater(seed):
    def paint(ctx):
        rng = random.Random(seed)
        rim = smooth_closed(jagged_circle(0, 0, 0.42, 12, 0.12, rng))
        bowl = smooth_closed(jagged_circle(0.02, 0.02, 0.28, 10, 0.12, rng))
        earth = (0.48, 0.38, 0.27)
        toon(ctx, rim, earth, outline=1.5, shade=0.3, shade_offset=(0.06, 0.06), highlight=0.25)
        # a hole is lit on its far wall: dark on the upper left, pale on the lower right
        toon(ctx, bowl, (0.36, 0.27, 0.19), outline=1.5, shade=0, highlight=0)
        with draw.saved(ctx):
            bowl(ctx)
            ctx.clip()
            ctx.translate(0.09, 0.09)
            bowl(ctx)
            ctx.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)
            ctx.rectangle(-1, -1, 2, 2)
            set_colour(ctx, (0.14, 0.1, 0.08))
            ctx.fill()
        for _ in range(6):
            a, r = rng.uniform(0, 2 * math.pi), rng.uniform(0.38, 0.47)
            toon(ctx, circle(r * math.cos(a), r * math.sin(a), rng.uniform(0.025, 0.045)),
                 earth, outline=1, shade=0, highlight=0)
    return paint


DEBRIS_COLOURS = {
    "generic": [(0.55, 0.56, 0.62), ERASER_PURPLE, (0.42, 0.42, 0.48)],
    "station": [OLIVE, (0.35, 0.37, 0.3), (0.9, 0.75, 0.2)],
    "ship": [SHIP_WHITE, SHIP_RED, (0.4, 0.4, 0.46)],
    "node": [(0.3, 0.5, 0.9), (0.85, 0.55, 0.25), (0.55, 0.6, 0.68)],
}


def paint_debris(kind, seed):
    def paint(ctx):
        rng = random.Random(seed)
        n = rng.randint(4, 6)
        pts = []
        for i in range(n):
            a = 2 * math.pi * (i + rng.uniform(-0.3, 0.3)) / n
            r = rng.uniform(0.18, 0.42)
            pts.append((r * math.cos(a), r * math.sin(a)))
        colour = rng.choice(DEBRIS_COLOURS[kind])
        toon(ctx, polygon(pts), colour, outline=2, shade=0.35, shade_offset=(0.07, 0.07))
        if rng.random() < 0.6:
            set_colour(ctx, INK)
            circle(pts[0][0] * 0.4, pts[0][1] * 0.4, 0.04)(ctx)
            ctx.fill()
    return paint


def paint_eraser(ctx):
    toon(ctx, ellipse(0, -0.62, 0.78, 0.58), (0.45, 0.95, 0.6), shade=0.3)
    glow_disc(ctx, 0, -0.7, 0.35, (0.4, 1, 0.5), power=0.9)
    set_colour(ctx, (1, 1, 1, 0.8))
    ellipse(-0.35, -0.85, 0.1, 0.18)(ctx)
    ctx.fill()
    body = smooth_closed([(-2.55, 0.1), (-2.1, -0.42), (-0.8, -0.62), (0.8, -0.62),
                          (2.1, -0.42), (2.55, 0.1), (2.0, 0.62), (0.7, 0.85),
                          (-0.7, 0.85), (-2.0, 0.62)])
    toon(ctx, body, ERASER_PURPLE, shade=0.3, shade_offset=(0.15, 0.15))
    with draw.saved(ctx):
        body(ctx)
        ctx.clip()
        set_colour(ctx, darker(ERASER_PURPLE, 0.45))
        ctx.rectangle(-3, 0.12, 6, 0.22)
        ctx.fill()
    for side in (1, -1):
        toon(ctx, ellipse(side * 2.2, 0.05, 0.45, 0.34), darker(ERASER_PURPLE, 0.25))
        glow_disc(ctx, side * 2.2, 0.05, 0.22, (0.4, 1, 0.5))
        for x in (0.8, 1.4):
            glow_disc(ctx, side * x, 0.55, 0.14, (0.4, 1, 0.5))


def paint_laser(ctx):
    toon(ctx, rounded_rect(-0.72, 0.55, 0.72, 1.75, 0.18), (0.42, 0.46, 0.56))
    toon(ctx, rounded_rect(-0.38, -1.25, 0.38, 0.75, 0.1), (0.62, 0.66, 0.74))
    for y in (-0.65, -0.25, 0.15):
        toon(ctx, rounded_rect(-0.52, y, 0.52, y + 0.18, 0.05), (0.4, 0.44, 0.52), outline=2,
             shade=0)
    for x in (-0.45, 0.45):
        set_colour(ctx, INK)
        circle(x, 1.25, 0.07)(ctx)
        ctx.fill()
    toon(ctx, rounded_rect(-0.5, -1.58, 0.5, -1.12, 0.1), (0.28, 0.3, 0.36))
    glow_disc(ctx, 0, -1.5, 0.45, (1, 0.2, 0.15), power=0.8)
    toon(ctx, ellipse(0, -1.48, 0.3, 0.13), (1, 0.3, 0.25), outline=2, shade=0)


def paint_energy_node(ctx):
    toon(ctx, rounded_rect(-0.88, 1.22, 0.88, 1.76, 0.15), (0.3, 0.32, 0.4))
    toon(ctx, rounded_rect(-0.28, -0.55, 0.28, 1.3, 0.08), STEEL)
    for y in (0.95, 0.55, 0.15):
        toon(ctx, ellipse(0, y, 0.55, 0.14), (0.85, 0.52, 0.2), outline=2, shade=0.2,
             shade_offset=(0.04, 0.04))
    for side in (1, -1):
        toon(ctx, polygon([(side * 0.2, -0.45), (side * 0.72, -0.95), (side * 0.62, -1.05),
                           (side * 0.1, -0.65)]), STEEL, outline=2)
    glow_disc(ctx, 0, -1.05, 0.95, (0.35, 0.8, 1), power=0.6)
    toon(ctx, circle(0, -1.05, 0.58), (0.55, 0.9, 1), shade=0.25)
    radial(ctx, -0.1, -1.15, 0.35, [(0, (1, 1, 1, 1)), (1, (1, 1, 1, 0))])
    for a in (0.3, 2.2, 4.2):
        x0, y0 = math.cos(a) * 0.3, -1.05 + math.sin(a) * 0.3
        x1, y1 = math.cos(a + 0.5) * 0.5, -1.05 + math.sin(a + 0.5) * 0.5
        line(ctx, [(x0, y0), ((x0 + x1) / 2 + 0.08, (y0 + y1) / 2), (x1, y1)],
             (1, 0.95, 0.4), width=2)


def paint_aa_barrel(ctx):
    toon(ctx, rounded_rect(-0.26, -1.2, 0.26, 1.5, 0.06), OLIVE, shade_offset=(0.08, 0))
    for y in (-0.3, 0.55):
        toon(ctx, rounded_rect(-0.33, y, 0.33, y + 0.18, 0.05), darker(OLIVE, 0.2), outline=2,
             shade=0)
    toon(ctx, rounded_rect(-0.37, -1.47, 0.37, -1.02, 0.08), darker(OLIVE, 0.3))
    set_colour(ctx, INK)
    ctx.rectangle(-0.3, -1.3, 0.6, 0.09)
    ctx.fill()


def paint_aa_base(ctx):
    foot = polygon([(-1.96, 1.46), (-1.62, 0.72), (1.62, 0.72), (1.96, 1.46)])
    toon(ctx, foot, darker(OLIVE, 0.25))
    with draw.saved(ctx):
        foot(ctx)
        ctx.clip()
        set_colour(ctx, (0.95, 0.78, 0.15))
        ctx.rectangle(-2, 1.0, 4, 0.3)
        ctx.fill()
        set_colour(ctx, INK)
        for i in range(-10, 10):
            x = i * 0.3
            polygon([(x, 1.0), (x + 0.15, 1.0), (x + 0.3, 1.3), (x + 0.15, 1.3)])(ctx)
            ctx.fill()
    foot(ctx)
    ctx.set_line_width(px(ctx, 3))
    set_colour(ctx, INK)
    ctx.stroke()

    def dome(c):
        c.move_to(-1.45, 0.8)
        c.save()
        c.translate(0, 0.8)
        c.scale(1.45, 1.6)
        c.arc(0, 0, 1, math.pi, 2 * math.pi)
        c.restore()
        c.close_path()
    toon(ctx, dome, OLIVE, shade_offset=(0.15, 0.15))
    for x in (-0.95, 0.95):
        toon(ctx, rounded_rect(x - 0.22, 0.05, x + 0.22, 0.2, 0.05), (0.15, 0.15, 0.12),
             outline=1.5, shade=0, highlight=0)
    toon(ctx, circle(0, 0.4, 0.55), darker(OLIVE, 0.2))
    for i in range(6):
        a = i * math.pi / 3 + 0.3
        set_colour(ctx, INK)
        circle(0.4 * math.cos(a), 0.4 + 0.4 * math.sin(a), 0.05)(ctx)
        ctx.fill()


def garage_pad(ctx):
    d = 0.5 / math.sqrt(2)
    ctx.move_to(-2 - d - 0.55, 3 + 0.55 - d)
    ctx.line_to(-1 - d, 2 - d)
    ctx.arc(-1, 2, 0.5, math.radians(225), math.radians(270))
    ctx.line_to(3, 1.5)
    ctx.arc(3, 2, 0.5, math.radians(270), math.radians(315))
    ctx.line_to(4 + d + 0.55, 3 + 0.55 - d)
    ctx.close_path()


GARAGE_SIGN = rounded_rect(-3.95, -2.9, -1.2, -1.55, 0.15)
GARAGE_LAMPS = [(-0.6, 1.5), (1.0, 1.5), (2.6, 1.5)]


def garage_letters(ctx, colour, outline):
    text(ctx, "GARAGE", -2.575, -2.22, 0.8, colour, outline=outline, fit=2.4)


def paint_garage(ctx):
    toon(ctx, rounded_rect(-3.0, -1.7, -2.7, 3.3, 0.05), STEEL, outline=2.5)
    toon(ctx, GARAGE_SIGN, (0.16, 0.17, 0.25))
    garage_letters(ctx, (0.62, 0.78, 0.85), 2)
    toon(ctx, rounded_rect(3.25, -2.6, 3.95, 1.7, 0.12), STEEL)
    toon(ctx, polygon([(3.3, -1.15), (2.65, -0.8), (2.38, -0.3), (2.58, -0.18), (2.85, -0.55),
                       (3.3, -0.7)]), (0.85, 0.6, 0.15))
    toon(ctx, circle(2.48, -0.27, 0.14), (0.3, 0.3, 0.36), outline=2)
    toon(ctx, circle(3.6, -2.38, 0.13), (1, 0.3, 0.2), outline=2, shade=0)
    concrete = (0.58, 0.58, 0.62)
    toon(ctx, garage_pad, concrete, shade_offset=(0.0, 0.2))
    with draw.saved(ctx):
        garage_pad(ctx)
        ctx.clip()
        set_colour(ctx, (0.95, 0.78, 0.15))
        ctx.rectangle(-3, 1.5, 8, 0.32)
        ctx.fill()
        set_colour(ctx, INK)
        for i in range(-12, 22):
            x = i * 0.4
            polygon([(x, 1.5), (x + 0.2, 1.5), (x + 0.4, 1.82), (x + 0.2, 1.82)])(ctx)
            ctx.fill()
        set_colour(ctx, darker(concrete, 0.3))
        ctx.rectangle(-3, 1.82, 8, 0.06)
        ctx.fill()
    garage_pad(ctx)
    ctx.set_line_width(px(ctx, 3))
    set_colour(ctx, INK)
    ctx.stroke()
    for x, y in GARAGE_LAMPS:
        toon(ctx, ellipse(x, y - 0.05, 0.16, 0.1), (0.6, 0.85, 1), outline=2, shade=0)


def paint_garage_neon(ctx):
    # glow frame -> garage frame: the glow is centred 0.25 below the garage's origin
    ctx.translate(0, -0.25)
    cyan = (0.35, 0.9, 1)
    with draw.saved(ctx):
        GARAGE_SIGN(ctx)
        ctx.set_line_width(px(ctx, 6))
        set_colour(ctx, (0.3, 0.6, 1, 0.6))
        ctx.stroke()
    garage_letters(ctx, cyan, 0)
    for x, y in GARAGE_LAMPS:
        glow_disc(ctx, x, y - 0.05, 0.5, (0.5, 0.85, 1), power=0.9)


def neon(layer_painter, blur):
    """A neon glow: a wide blurred halo under a lightly blurred core."""
    def paint(w, h, units):
        core = draw.render(w, h, layer_painter, units)
        halo = draw.blurred(core, blur)
        glow = draw.over(draw.over(halo, halo), draw.blurred(core, 1.0))
        return fade_edges(glow, 8)
    paint.makes_image = True
    return paint


def fade_edges(image, margin):
    """Lets a glow die out before its rectangle ends, so no quad edge shows."""
    w, h = image.size
    ramp = Image.new("L", (w, h))
    ramp.putdata([int(255 * min(1, x / margin, (w - 1 - x) / margin, y / margin,
                                (h - 1 - y) / margin))
                  for y in range(h) for x in range(w)])
    r, g, b, a = image.split()
    return Image.merge("RGBA", (r, g, b, ImageChops.multiply(a, ramp)))


CHECKPOINT_SIGN = rounded_rect(-2.95, -2.45, 1.75, -0.95, 0.18)


def checkpoint_letters(ctx, colour, outline):
    text(ctx, "CHECKPOINT", -0.6, -1.7, 1.0, colour, outline=outline, fit=4.2)


def paint_checkpoint(ctx):
    for x in (-2.7, 2.4):
        toon(ctx, rounded_rect(x - 0.22, -1.2 if x < 0 else -2.4, x + 0.22, 2.45, 0.08), STEEL)
        for y in (0.6, 1.9):
            toon(ctx, rounded_rect(x - 0.3, y - 0.2, x + 0.3, y + 0.2, 0.08), (0.3, 0.32, 0.4),
                 outline=2)
    for y in (0.6, 1.9):
        for i in range(8):
            x = -2.3 + i * 0.6
            set_colour(ctx, (0.5, 0.85, 1, 0.55))
            rounded_rect(x, y - 0.06, x + 0.35, y + 0.06, 0.05)(ctx)
            ctx.fill()
    flag = [(2.62, -2.35), (2.98, -2.25), (2.98, -1.45), (2.62, -1.55)]
    toon(ctx, polygon(flag), (1, 1, 1), outline=0, shade=0, highlight=0)
    with draw.saved(ctx):
        polygon(flag)(ctx)
        ctx.clip()
        set_colour(ctx, INK)
        for row in range(5):
            for col in range(3):
                if (row + col) % 2:
                    ctx.rectangle(2.62 + col * 0.12, -2.35 + row * 0.2, 0.12, 0.2)
        ctx.fill()
    polygon(flag)(ctx)
    ctx.set_line_width(px(ctx, 2))
    set_colour(ctx, INK)
    ctx.stroke()
    toon(ctx, CHECKPOINT_SIGN, (0.16, 0.17, 0.25))
    checkpoint_letters(ctx, (0.85, 0.72, 0.6), 2)


def paint_checkpoint_neon(ctx):
    # glow-rectangle frame -> checkpoint frame: the glow sits at (-0.6, -1.7)
    ctx.translate(0.6, 1.7)
    with draw.saved(ctx):
        CHECKPOINT_SIGN(ctx)
        ctx.set_line_width(px(ctx, 5))
        set_colour(ctx, (1, 0.45, 0.15, 0.5))
        ctx.stroke()
    checkpoint_letters(ctx, (1, 0.6, 0.25), 0)


def paint_test_target(ctx):
    rings = [(1.75, SHIP_RED), (1.35, SHIP_WHITE), (0.95, SHIP_RED), (0.55, SHIP_WHITE),
             (0.22, SHIP_RED)]
    for i, (r, c) in enumerate(rings):
        toon(ctx, circle(0, 0, r), c, outline=3 if i == 0 else 2, shade=0.2,
             shade_offset=(0.1, 0.1), highlight=0.2 if i == 0 else 0)
    for a in range(4):
        ang = a * math.pi / 2 + math.pi / 4
        set_colour(ctx, INK)
        circle(1.55 * math.cos(ang), 1.55 * math.sin(ang), 0.07)(ctx)
        ctx.fill()


def paint_level_target(ctx):
    toon(ctx, rounded_rect(-1.55, -0.14, -0.6, 0.14, 0.05), STEEL, outline=2.5)
    dish = smooth_closed([(-1.55, -0.95), (-1.3, 0), (-1.55, 0.95), (-1.92, 0.6),
                          (-1.95, -0.6)])
    toon(ctx, dish, (0.7, 0.72, 0.8))
    toon(ctx, circle(-1.3, 0, 0.12), SHIP_RED, outline=2, shade=0)
    glow_disc(ctx, 0.5, 0, 1.5, (0.9, 0.35, 1), power=0.5)
    toon(ctx, circle(0.5, 0, 1.32), (0.75, 0.3, 0.9), shade=0.35, shade_offset=(0.2, 0.2))
    radial(ctx, 0.45, -0.05, 0.75, [(0, (1, 0.95, 1, 1)), (0.4, (1, 0.7, 1, 0.8)),
                                    (1, (1, 0.6, 1, 0))])
    with draw.saved(ctx):
        circle(0.5, 0, 1.32)(ctx)
        ctx.clip()
        for ry in (0.45, 0.95):
            ellipse(0.5, 0, 1.32, ry)(ctx)
            ctx.set_line_width(px(ctx, 4))
            set_colour(ctx, (0.95, 0.75, 0.2))
            ctx.stroke()
        ellipse(0.5, 0, 0.5, 1.32)(ctx)
        ctx.set_line_width(px(ctx, 4))
        ctx.stroke()
    circle(0.5, 0, 1.32)(ctx)
    ctx.set_line_width(px(ctx, 3))
    set_colour(ctx, INK)
    ctx.stroke()


def paint_starburst(rays, ring):
    def paint(ctx):
        radial(ctx, 0, 0, 0.5, [(0, (1, 1, 1, 1)), (0.15, (1, 0.95, 0.85, 0.8)),
                                (0.5, (1, 0.85, 0.6, 0.25)), (1, (1, 0.8, 0.5, 0))])
        for i in range(rays):
            with draw.saved(ctx):
                ctx.rotate(2 * math.pi * i / rays)
                g_len = 0.5 if i % 2 == 0 else 0.36
                set_colour(ctx, (1, 0.95, 0.85, 0.35))
                polygon([(0, -0.02), (g_len, 0), (0, 0.02)])(ctx)
                ctx.fill()
        if ring:
            ctx.arc(0, 0, 0.43, 0, 2 * math.pi)
            ctx.set_line_width(px(ctx, 5))
            set_colour(ctx, (1, 0.9, 0.7, 0.5))
            ctx.stroke()
    return paint


def powerup_badge(colour, icon):
    def paint(ctx):
        toon(ctx, circle(0, 0, 1.36), colour, shade=0.3, shade_offset=(0.18, 0.18))
        circle(0, 0, 1.08)(ctx)
        ctx.set_line_width(px(ctx, 2.5))
        set_colour(ctx, lighter(colour, 0.5))
        ctx.stroke()
        icon(ctx)
    return paint


def icon_missile(ctx):
    with draw.saved(ctx):
        ctx.rotate(math.radians(40))
        ctx.scale(1.05, 1.05)
        paint_missile(ctx)


def icon_cannon(ctx):
    for x, y in ((-0.38, 0.28), (0.38, 0.28), (0, -0.35)):
        toon(ctx, circle(x, y, 0.36), (0.3, 0.3, 0.36), outline=2.5, shade=0.4,
             shade_offset=(0.07, 0.07))
        set_colour(ctx, (1, 1, 1, 0.8))
        circle(x - 0.12, y - 0.12, 0.07)(ctx)
        ctx.fill()


def icon_shield(ctx):
    crest = smooth_closed([(0, -0.72), (0.55, -0.5), (0.52, 0.1), (0, 0.78), (-0.52, 0.1),
                           (-0.55, -0.5)])
    toon(ctx, crest, (0.85, 0.92, 1), shade=0.25, shade_offset=(0.08, 0.08))
    toon(ctx, polygon([(0, -0.5), (0.3, -0.35), (0, 0.45), (-0.3, -0.35)]), (0.3, 0.55, 1),
         outline=2, shade=0, highlight=0)


def paint_crosshair(ctx, scale=1.0, light=(1, 1, 1)):
    def strokes(c):
        c.new_sub_path()
        c.arc(0, 0, 0.95 * scale, 0, 2 * math.pi)
        for a in range(4):
            ang = a * math.pi / 2
            c.move_to(0.45 * scale * math.cos(ang), 0.45 * scale * math.sin(ang))
            c.line_to(1.35 * scale * math.cos(ang), 1.35 * scale * math.sin(ang))
    for width, colour in ((7, INK), (3, light)):
        strokes(ctx)
        ctx.set_line_width(px(ctx, width))
        set_colour(ctx, colour)
        ctx.stroke()
    toon(ctx, circle(0, 0, 0.12 * scale), light, outline=2, shade=0, highlight=0)


def icon_mouse(ctx):
    paint_crosshair(ctx, 0.72)


def paint_aiming_cross(ctx):
    paint_crosshair(ctx, 1.0)


def paint_mine(ctx):
    body = (0.42, 0.34, 0.38)
    for i in range(8):
        with draw.saved(ctx):
            ctx.rotate(i * math.pi / 4 + 0.2)
            toon(ctx, polygon([(-0.13, -0.5), (0, -0.93), (0.13, -0.5)]), STEEL, outline=2.5,
                 shade=0)
            toon(ctx, circle(0, -0.95, 0.05), (0.3, 0.3, 0.36), outline=1.5, shade=0,
                 highlight=0)
    toon(ctx, circle(0, 0, 0.66), body, shade=0.35, shade_offset=(0.1, 0.1))
    ctx.arc(0, 0, 0.48, 0, 2 * math.pi)
    ctx.set_line_width(px(ctx, 2))
    set_colour(ctx, darker(body, 0.4))
    ctx.stroke()
    glow_disc(ctx, 0, 0, 0.36, (1, 0.2, 0.1))
    toon(ctx, circle(0, 0, 0.16), (1, 0.35, 0.25), outline=2, shade=0)


def paint_accelerator(ctx):
    radial(ctx, 0, 0, 0.98, [(0, (0.3, 0.8, 1, 0.15)), (0.8, (0.3, 0.8, 1, 0.35)),
                             (1, (0.5, 0.9, 1, 0.6))])
    for width, colour in ((6, INK), (3, (0.55, 0.95, 1))):
        ctx.arc(0, 0, 0.95, 0, 2 * math.pi)
        ctx.set_line_width(px(ctx, width))
        set_colour(ctx, colour)
        ctx.stroke()
    ctx.arc(0, 0, 0.78, 0, 2 * math.pi)
    ctx.set_line_width(px(ctx, 2))
    set_colour(ctx, (0.55, 0.95, 1, 0.5))
    ctx.stroke()
    for y in (0.45, 0.0, -0.45):
        chevron = [(0, y - 0.3), (0.45, y + 0.1), (0.45, y + 0.28), (0, y - 0.08),
                   (-0.45, y + 0.28), (-0.45, y + 0.1)]
        toon(ctx, polygon(chevron), (0.65, 1, 1), outline=3, shade=0.2,
             shade_offset=(0.04, 0.04))


# --- the sheet's table --------------------------------------------------------
#
# (name, x, y, width, height, drawn size in world units, painter)
# x, y, width and height are the texel rectangles that the objects draw; the
# drawn size is the one the object gives Video::drawSprite after its own
# scaling, so painters can work in the object's units.

def _sprites():
    table = [
        ("ship", 0, 0, 128, 128, (4, 4), paint_ship),
        ("shield", 0, 864, 128, 160, (4, 5), paint_shield),
        ("aiming_cross", 448, 928, 64, 64, (3, 3), paint_aiming_cross),
        ("missile", 192, 0, 32, 64, (1, 2), paint_missile),
        ("eraser", 256, 0, 128, 128, (6, 6), paint_eraser),
        ("laser", 384, 0, 64, 128, (2, 4), paint_laser),
        ("energy_node", 448, 0, 64, 128, (2, 4), paint_energy_node),
        ("garage", 0, 320, 256, 192, (8, 6), paint_garage),
        ("garage_neon", 2, 514, 284, 220, (9, 7), neon(paint_garage_neon, 7)),
        ("aa_barrel", 256, 320, 64, 96, (2, 3), paint_aa_barrel),
        ("aa_base", 256, 416, 128, 96, (4, 3), paint_aa_base),
        ("checkpoint", 256, 864, 192, 160, (6, 5), paint_checkpoint),
        ("checkpoint_neon", 320, 320, 160, 64, (5, 2), neon(paint_checkpoint_neon, 5)),
        ("test_target", 384, 384, 128, 128, (4, 4), paint_test_target),
        ("level_target", 384, 512, 128, 128, (4, 4), paint_level_target),
        ("level_target_glow", 288, 640, 224, 224, (1, 1), paint_starburst(16, True)),
        ("powerup_missile", 0, 736, 64, 64, (3, 3),
         powerup_badge((0.85, 0.25, 0.2), icon_missile)),
        ("powerup_shield", 64, 736, 64, 64, (3, 3),
         powerup_badge((0.25, 0.5, 0.95), icon_shield)),
        ("powerup_cannon", 128, 736, 64, 64, (3, 3),
         powerup_badge((0.95, 0.6, 0.15), icon_cannon)),
        ("powerup_mouse", 192, 736, 64, 64, (3, 3),
         powerup_badge((0.3, 0.78, 0.35), icon_mouse)),
        ("powerup_glow", 0, 800, 64, 64, (1, 1), paint_starburst(8, False)),
        ("mine", 448, 864, 64, 64, (2, 2), paint_mine),
        ("accelerator", 128, 864, 128, 128, (2, 2), paint_accelerator),
    ]
    # projectiles: i and j are the two random variants each bolt is drawn with
    for i in range(2):
        for j in range(2):
            table.append((f"bolt_blue_{i}{j}", 128 + 32 * i, 32 * j, 32, 32, (1, 1),
                          paint_bolt((0.3, 0.55, 1), 2 * i + j)))
            table.append((f"bolt_green_{i}{j}", 128 + 32 * i, 64 + 32 * j, 32, 32, (1, 1),
                          paint_bolt((0.3, 1, 0.35), 2 * i + j)))
        table.append((f"cannonball_{i}", 192, 64 + 32 * i, 32, 32, (1, 1), paint_cannonball))
    for k in range(4):
        table.append((f"scorch_blue_{k}", 64 * k, 128, 64, 64, (1, 1),
                      paint_scorch((0.3, 0.5, 1), 100 + k)))
        table.append((f"scorch_green_{k}", 64 * k, 192, 64, 64, (1, 1),
                      paint_scorch((0.3, 0.9, 0.35), 200 + k)))
        table.append((f"crater_{k}", 64 * k, 256, 64, 64, (1, 1), paint_crater(300 + k)))
    # debris: kinds 1 to 3 share the first block; 5 is +64 in y, 4 is +128 in y,
    # 6 is +128 in x
    for kind, dx, dy in (("generic", 0, 0), ("ship", 0, 64), ("station", 0, 128),
                         ("node", 128, 0)):
        for a in range(4):
            for b in range(2):
                table.append((f"debris_{kind}_{a}{b}", 256 + 32 * a + dx, 128 + 32 * b + dy,
                              32, 32, (1, 1), paint_debris(kind, zlib.crc32(f"{kind}{a}{b}".encode()))))
    return table


SPRITES = _sprites()


def check_layout(table):
    """Rectangles may not overlap or leave the sheet: a stray pixel of one
    sprite would show up on the neighbour that samples it."""
    for name, x, y, w, h, *_ in table:
        assert 0 <= x and 0 <= y and x + w <= SHEET_SIZE[0] and y + h <= SHEET_SIZE[1], name
    for i, (n1, x1, y1, w1, h1, *_) in enumerate(table):
        for n2, x2, y2, w2, h2, *_ in table[i + 1:]:
            overlap = x1 < x2 + w2 and x2 < x1 + w1 and y1 < y2 + h2 and y2 < y1 + h1
            assert not overlap, f"{n1} overlaps {n2}"


def build():
    check_layout(SPRITES)
    sheet = Image.new("RGBA", SHEET_SIZE, (0, 0, 0, 0))
    for name, x, y, w, h, units, painter in SPRITES:
        if getattr(painter, "makes_image", False):
            image = painter(w, h, units)
        else:
            image = draw.render(w, h, painter, units)
        sheet.paste(image, (x, y))
    return sheet


def main():
    draw.save(build(), "sprites.png")


if __name__ == "__main__":
    main()
