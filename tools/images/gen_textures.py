#!/usr/bin/python3
"""Draws the tiling images: level backgrounds, the cartoon renderer's fill
and outline textures, the cracks of destructible walls and the menu paper.

Fills, backgrounds, cracks and paper tile in both directions (the renderer
repeats them and turns them by a random angle). Outline textures are rows
32 texels high, one outline variant per row, running along x; they tile in
x only, and each row is symmetric across its height because the side of a
segment that a row's top edge lands on depends on the polygon's winding.
"""

import math
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from PIL import Image, ImageChops, ImageFilter

import draw
from draw import seamless_noise, colourise, wrap_op, set_colour, px

FILL_SIZE = 256
LINE_SIZE = (256, 32)
LINE_ROWS = 4


# --- helpers ----------------------------------------------------------------

def relief(height, strength=1.0):
    """Light from the upper left on a height map, seamless."""
    emboss = wrap_op(height, lambda im: im.filter(ImageFilter.EMBOSS))
    return emboss.point(lambda v: max(0, min(255, int(128 + (v - 128) * strength))))


def shaded(base_rgb, height, strength=0.6):
    """Multiplies a texture by its own relief (128 = unchanged)."""
    light = relief(height)
    lut = [max(0, min(255, int(255 * (1 + (v - 128) / 128 * strength) / 2))) for v in range(256)]
    light = light.point(lut)
    return ImageChops.multiply(base_rgb, Image.merge("RGB", [light] * 3)).point(
        lambda v: min(255, v * 2))


def crack_paths(rng, size, count, length, step):
    paths = []
    for _ in range(count):
        x, y = rng.uniform(0, size), rng.uniform(0, size)
        a = rng.uniform(0, 2 * math.pi)
        pts = [(x, y)]
        for _ in range(length):
            a += rng.uniform(-0.6, 0.6)
            x += math.cos(a) * step
            y += math.sin(a) * step
            pts.append((x, y))
        paths.append(pts)
    return paths


def draw_cracks(paths, dark, light, width, offset=(1.2, 1.2)):
    def paint(ctx):
        for colour, w, (ox, oy) in ((light, width * 0.8, offset), (dark, width, (0, 0))):
            for pts in paths:
                ctx.move_to(pts[0][0] + ox, pts[0][1] + oy)
                for x, y in pts[1:]:
                    ctx.line_to(x + ox, y + oy)
                ctx.set_line_width(w)
                set_colour(ctx, colour)
                ctx.stroke()
    return paint


# --- fills -------------------------------------------------------------------

def fill_rock():
    h = seamless_noise(FILL_SIZE, 4, 11, octaves=6)
    base = colourise(draw.stretch_contrast(h, 60, 200), (0.33, 0.25, 0.2), (0.62, 0.5, 0.4))
    img = shaded(base, h, 0.8).convert("RGBA")
    rng = random.Random(12)
    cracks = draw.tile_draw(FILL_SIZE, draw_cracks(crack_paths(rng, FILL_SIZE, 7, 10, 9),
                                                   (0.15, 0.1, 0.08, 0.8), (0.8, 0.7, 0.6, 0.4), 2))
    return draw.over(img, cracks).convert("RGB")


def fill_metal():
    h = seamless_noise(FILL_SIZE, 8, 21, octaves=5)
    base = colourise(draw.stretch_contrast(h, 90, 170), (0.45, 0.5, 0.56), (0.6, 0.65, 0.72))
    plate = 128

    def paint(ctx):
        for y in range(0, FILL_SIZE, plate):
            for x in range(0, FILL_SIZE, plate):
                ctx.rectangle(x + 1.5, y + 1.5, plate - 3, plate - 3)
                set_colour(ctx, (1, 1, 1, 0.25))
                ctx.set_line_width(2)
                ctx.stroke()
                ctx.rectangle(x - 0.5, y - 0.5, plate, plate)
                set_colour(ctx, (0.1, 0.1, 0.14, 0.9))
                ctx.set_line_width(2)
                ctx.stroke()
                for rx, ry in ((10, 10), (plate - 10, 10), (10, plate - 10), (plate - 10, plate - 10)):
                    draw.radial(ctx, x + rx, y + ry, 5, [(0, (0.9, 0.92, 0.95, 1)),
                                                         (0.6, (0.5, 0.52, 0.58, 1)),
                                                         (0.8, (0.15, 0.15, 0.2, 1)),
                                                         (1, (0.15, 0.15, 0.2, 0))])
        # diagonal brushed streaks
        rng = random.Random(22)
        for _ in range(40):
            x, y = rng.uniform(0, FILL_SIZE), rng.uniform(0, FILL_SIZE)
            ctx.move_to(x, y)
            ctx.line_to(x + 30, y + 30)
            set_colour(ctx, (1, 1, 1, 0.06))
            ctx.set_line_width(3)
            ctx.stroke()
    return draw.over(base.convert("RGBA"), draw.tile_draw(FILL_SIZE, paint)).convert("RGB")


def fill_ice():
    h = seamless_noise(FILL_SIZE, 4, 31, octaves=5)
    base = colourise(draw.stretch_contrast(h, 70, 190), (0.55, 0.75, 0.9), (0.85, 0.95, 1.0))
    img = shaded(base, h, 0.35).convert("RGBA")
    rng = random.Random(32)
    streaks = crack_paths(rng, FILL_SIZE, 9, 5, 14)
    cracks = draw.tile_draw(FILL_SIZE, draw_cracks(streaks, (1, 1, 1, 0.7),
                                                   (0.35, 0.55, 0.8, 0.5), 1.5, (1, 1)))
    return draw.over(img, cracks).convert("RGB")


def fill_wood():
    grain = seamless_noise(FILL_SIZE, (16, 1), 41, octaves=4)
    fine = seamless_noise(FILL_SIZE, (64, 2), 42, octaves=2)
    mixed = Image.blend(grain, fine, 0.35)
    base = colourise(draw.stretch_contrast(mixed, 80, 180), (0.42, 0.25, 0.12), (0.7, 0.48, 0.26))

    def planks(ctx):
        for y in range(0, FILL_SIZE, 32):
            ctx.move_to(0, y + 0.5)
            ctx.line_to(FILL_SIZE, y + 0.5)
            set_colour(ctx, (0.18, 0.1, 0.05, 0.9))
            ctx.set_line_width(2.5)
            ctx.stroke()
            ctx.move_to(0, y + 2.5)
            ctx.line_to(FILL_SIZE, y + 2.5)
            set_colour(ctx, (1, 0.85, 0.6, 0.25))
            ctx.set_line_width(1.5)
            ctx.stroke()
            seam = (y * 37) % FILL_SIZE
            ctx.move_to(seam, y)
            ctx.line_to(seam, y + 32)
            set_colour(ctx, (0.18, 0.1, 0.05, 0.9))
            ctx.set_line_width(2)
            ctx.stroke()
            for nx in (seam + 8, seam - 8):
                set_colour(ctx, (0.15, 0.1, 0.07, 1))
                draw.circle(nx, y + 16, 1.8)(ctx)
                ctx.fill()
    return draw.over(base.convert("RGBA"), draw.tile_draw(FILL_SIZE, planks)).convert("RGB")


def fill_earth():
    h = seamless_noise(FILL_SIZE, 4, 51, octaves=6)
    base = colourise(draw.stretch_contrast(h, 60, 200), (0.3, 0.2, 0.12), (0.5, 0.36, 0.22))
    img = shaded(base, h, 0.6).convert("RGBA")

    def pebbles(ctx):
        rng = random.Random(52)
        for _ in range(45):
            x, y = rng.uniform(0, FILL_SIZE), rng.uniform(0, FILL_SIZE)
            r = rng.uniform(2, 6)
            tone = rng.uniform(0.45, 0.7)
            draw.toon(ctx, draw.ellipse(x, y, r, r * 0.75), (tone, tone * 0.85, tone * 0.7),
                      outline=1.2, shade=0.3, shade_offset=(r * 0.25, r * 0.25), highlight=0.2)
    return draw.over(img, draw.tile_draw(FILL_SIZE, pebbles)).convert("RGB")


FILLS = {
    "rock": fill_rock,
    "metal": fill_metal,
    "ice": fill_ice,
    "wood": fill_wood,
    "earth": fill_earth,
}


# --- outlines ----------------------------------------------------------------

def line_rows(row_painter, seed):
    w, h = LINE_SIZE
    sheet = Image.new("RGBA", (w, h * LINE_ROWS))
    for row in range(LINE_ROWS):
        # every wrapped copy must draw the same strokes, so each gets a fresh generator
        strip = draw.tile_draw_x(
            w, h, lambda ctx: row_painter(ctx, random.Random(seed * 16 + row), row))
        sheet.paste(strip, (0, row * h))
    return sheet


def wobbly_band(ctx, rng, half, wobble, colour, step=8):
    """A band centred on the row, its edges wandering a little (mirrored, so
    both sides of the outline match)."""
    w, h = LINE_SIZE
    n = w // step
    offs = [rng.uniform(-wobble, wobble) for _ in range(n)]
    pts = [(i * step, h / 2 - half - offs[i]) for i in range(n)] + [(w, h / 2 - half - offs[0])]
    ctx.move_to(*pts[0])
    for p in pts[1:]:
        ctx.line_to(*p)
    for i in range(n, -1, -1):
        ctx.line_to(i * step, h / 2 + half + offs[i % n])
    ctx.close_path()
    set_colour(ctx, colour)
    ctx.fill()


def lines_rock(ctx, rng, row):
    wobbly_band(ctx, rng, 11, 2.5, (0.1, 0.07, 0.06, 1))
    wobbly_band(ctx, rng, 5, 1.5, (0.32, 0.24, 0.19, 1))
    for _ in range(10):
        x = rng.uniform(0, 256)
        set_colour(ctx, (0.55, 0.45, 0.35, 1))
        draw.circle(x, 16 + rng.uniform(-3, 3), rng.uniform(1, 2.5))(ctx)
        ctx.fill()


def lines_metal(ctx, rng, row):
    wobbly_band(ctx, rng, 10, 0, (0.08, 0.08, 0.11, 1))
    wobbly_band(ctx, rng, 7, 0, (0.42, 0.46, 0.54, 1))
    wobbly_band(ctx, rng, 2, 0, (0.7, 0.74, 0.8, 1))
    spacing = 32 if row % 2 == 0 else 64
    for x in range(spacing // 2, 256, spacing):
        draw.radial(ctx, x, 16, 4, [(0, (0.95, 0.95, 1, 1)), (0.6, (0.45, 0.48, 0.55, 1)),
                                    (0.85, (0.08, 0.08, 0.11, 1)), (1, (0.08, 0.08, 0.11, 0))])


def lines_ice(ctx, rng, row):
    wobbly_band(ctx, rng, 11, 1.5, (0.15, 0.3, 0.5, 1))
    wobbly_band(ctx, rng, 7, 1.5, (0.7, 0.88, 1, 1))
    wobbly_band(ctx, rng, 2.5, 1, (1, 1, 1, 1))
    for _ in range(6):
        x = rng.uniform(0, 256)
        set_colour(ctx, (1, 1, 1, 0.9))
        draw.polygon([(x - 4, 16), (x, 12), (x + 4, 16), (x, 20)])(ctx)
        ctx.fill()


def lines_wood(ctx, rng, row):
    wobbly_band(ctx, rng, 11, 1, (0.16, 0.09, 0.04, 1))
    wobbly_band(ctx, rng, 7, 1, (0.55, 0.34, 0.16, 1))
    for k in range(3):
        wobbly_band(ctx, rng, 0.6, 1.5, (0.3, 0.17, 0.08, 0.8))
    for x in range(20 + row * 13, 256, 64):
        set_colour(ctx, (0.12, 0.08, 0.05, 1))
        draw.circle(x, 16, 2)(ctx)
        ctx.fill()


def lines_earth(ctx, rng, row):
    wobbly_band(ctx, rng, 11, 3, (0.12, 0.08, 0.05, 1))
    wobbly_band(ctx, rng, 5, 2, (0.3, 0.5, 0.18, 1))
    for _ in range(30):
        x = rng.uniform(0, 256)
        set_colour(ctx, (0.4, 0.7, 0.25, 1))
        ctx.move_to(x, 16 + rng.uniform(-3, 3))
        ctx.line_to(x + rng.uniform(-2, 2), 16 + rng.uniform(-6, 6))
        ctx.set_line_width(1.5)
        ctx.stroke()


def lines_hud(ctx, rng, row):
    # dashes: the predicted flight path fades out point by point
    dash = 16 + row * 4
    for x in range(0, 256, 32):
        draw.rounded_rect(x + 4, 9, x + 4 + dash, 23, 7)(ctx)
        set_colour(ctx, (0.05, 0.05, 0.1, 0.9))
        ctx.fill()
        draw.rounded_rect(x + 6, 12, x + 2 + dash, 20, 4)(ctx)
        set_colour(ctx, (1, 1, 1, 1))
        ctx.fill()


def lines_laser_red(ctx, rng, row):
    # a beam: red haze, a hot core, flickering along its length
    w, h = LINE_SIZE
    for x in range(0, w, 4):
        flicker = 0.75 + 0.25 * math.sin(x / w * 2 * math.pi * (2 + row) + row)
        g = __import__("cairo").LinearGradient(0, 0, 0, h)
        for offset, a in ((0, 0), (0.2, 0.25), (0.38, 0.8), (0.5, 1), (0.62, 0.8), (0.8, 0.25),
                          (1, 0)):
            core = abs(offset - 0.5) < 0.1
            colour = (1, 0.85, 0.8) if core else (1, 0.15, 0.1)
            g.add_color_stop_rgba(offset, *colour, a * (flicker if not core else 1))
        ctx.rectangle(x, 0, 4, h)
        ctx.set_source(g)
        ctx.fill()


LINES = {
    "rock": lines_rock,
    "metal": lines_metal,
    "ice": lines_ice,
    "wood": lines_wood,
    "earth": lines_earth,
    "hud": lines_hud,
    "laser_red": lines_laser_red,
}


# --- cracks, backgrounds, paper ----------------------------------------------

def cracks():
    size = 512
    rng = random.Random(61)
    paths = crack_paths(rng, size, 14, 14, 12)
    # side branches give the shattered look
    for pts in list(paths):
        for _ in range(2):
            x, y = rng.choice(pts[2:-2])
            a = rng.uniform(0, 2 * math.pi)
            branch = [(x, y)]
            for _ in range(5):
                a += rng.uniform(-0.5, 0.5)
                x, y = x + math.cos(a) * 9, y + math.sin(a) * 9
                branch.append((x, y))
            paths.append(branch)
    return draw.tile_draw(size, draw_cracks(paths, (0.08, 0.06, 0.06, 0.95),
                                            (1, 1, 1, 0.35), 3.0, (1.5, 1.5)))


def background(seed, dark, light, detail):
    size = 512
    h = seamless_noise(size, 4, seed, octaves=6)
    base = colourise(draw.stretch_contrast(h, 60, 200), dark, light)
    img = shaded(base, h, 0.5).convert("RGBA")
    if detail:
        img = draw.over(img, draw.tile_draw(size, detail))
    return img.convert("RGB")


def cave_detail(ctx):
    rng = random.Random(71)
    draw_cracks(crack_paths(rng, 512, 12, 12, 12), (0.05, 0.04, 0.04, 0.6),
                (0.5, 0.45, 0.4, 0.2), 2.5)(ctx)


def tech_detail(ctx):
    for y in range(0, 512, 128):
        for x in range(0, 512, 128):
            ctx.rectangle(x + 0.5, y + 0.5, 128, 128)
            set_colour(ctx, (0.02, 0.03, 0.05, 0.8))
            ctx.set_line_width(3)
            ctx.stroke()
            ctx.rectangle(x + 3, y + 3, 122, 122)
            set_colour(ctx, (0.5, 0.6, 0.7, 0.15))
            ctx.set_line_width(1.5)
            ctx.stroke()
            for rx, ry in ((8, 8), (120, 8), (8, 120), (120, 120)):
                set_colour(ctx, (0.6, 0.65, 0.75, 0.35))
                draw.circle(x + rx, y + ry, 2.5)(ctx)
                ctx.fill()
    for y in (64, 320):
        ctx.rectangle(0, y - 6, 512, 12)
        set_colour(ctx, (0.05, 0.06, 0.09, 0.6))
        ctx.fill()
        for x in range(0, 512, 32):
            set_colour(ctx, (0.3, 0.8, 1, 0.25))
            ctx.rectangle(x + 4, y - 2, 12, 4)
            ctx.fill()


def ice_detail(ctx):
    rng = random.Random(81)
    draw_cracks(crack_paths(rng, 512, 10, 8, 16), (0.8, 0.9, 1, 0.25),
                (0.05, 0.1, 0.2, 0.3), 1.5)(ctx)


def sand_detail(ctx):
    rng = random.Random(91)  # fresh per wrapped copy: every copy draws the same
    for y in range(0, 512, 24):
        ctx.move_to(0, y)
        for x in range(0, 513, 32):
            ctx.line_to(x, y + 6 * math.sin(x / 512 * 4 * math.pi + y * 0.1))
        set_colour(ctx, (0.2, 0.12, 0.05, 0.15))
        ctx.set_line_width(2)
        ctx.stroke()
    for _ in range(60):
        set_colour(ctx, (0.25, 0.15, 0.08, 0.3))
        draw.circle(rng.uniform(0, 512), rng.uniform(0, 512), rng.uniform(1, 3))(ctx)
        ctx.fill()


BACKGROUNDS = {
    "cave": (101, (0.08, 0.07, 0.07), (0.24, 0.2, 0.18), cave_detail),
    "tech": (102, (0.08, 0.1, 0.13), (0.2, 0.24, 0.3), tech_detail),
    "ice": (103, (0.08, 0.14, 0.22), (0.25, 0.38, 0.5), ice_detail),
    "sand": (104, (0.25, 0.16, 0.09), (0.48, 0.34, 0.2), sand_detail),
}


def paper():
    size = 512
    fibre = seamless_noise(size, 16, 111, octaves=5, persistence=0.7)
    base = colourise(draw.stretch_contrast(fibre, 70, 190), (0.86, 0.82, 0.72), (0.98, 0.96, 0.9))

    def ruling(ctx):
        for y in range(0, size, 32):
            ctx.move_to(0, y + 0.5)
            ctx.line_to(size, y + 0.5)
            set_colour(ctx, (0.35, 0.5, 0.8, 0.35))
            ctx.set_line_width(1.5)
            ctx.stroke()
    return draw.over(base.convert("RGBA"), draw.tile_draw(size, ruling))


def main():
    for name, make in FILLS.items():
        draw.save(make(), "textures", f"fill_{name}.png")
    for name, painter in LINES.items():
        draw.save(line_rows(painter, hash_name(name)), "textures", f"lines_{name}.png")
    draw.save(cracks(), "cracks.png")
    for name, (seed, dark, light, detail) in BACKGROUNDS.items():
        draw.save(background(seed, dark, light, detail), "backgrounds", f"{name}.png")
    draw.save(paper().convert("RGB"), "paper1.png")


def hash_name(name):
    return sum(ord(c) * 31 ** i for i, c in enumerate(name)) & 0xFFFFFFFF


if __name__ == "__main__":
    main()
