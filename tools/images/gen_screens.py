#!/usr/bin/python3
"""Draws the front end's pictures: "data\\logo.png" (1024 x 512, drawn
additively, so only its bright parts show) and the three main-menu
pictures "data\\mainmenu1.jpg" to "data\\mainmenu3.jpg" (1024 x 768),
which cross-fade behind the menu. The menu pictures are little scenes
built from the game's own backgrounds, wall textures and sprites.
"""

import math
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import cairo
from PIL import Image

import draw
import gen_sprites
from draw import INK, set_colour, px

MENU_SIZE = (1024, 768)


# --- logo -----------------------------------------------------------------------

def paint_logo(ctx):
    # the swoosh of the ship's trail under the name
    ctx.move_to(110, 400)
    ctx.curve_to(300, 470, 700, 460, 930, 300)
    ctx.curve_to(720, 420, 330, 430, 110, 400)
    g = cairo.LinearGradient(110, 0, 930, 0)
    g.add_color_stop_rgba(0, 1, 0.5, 0.1, 0)
    g.add_color_stop_rgba(1, 1, 0.8, 0.3, 1)
    ctx.set_source(g)
    ctx.fill()
    with draw.saved(ctx):
        ctx.translate(930, 290)
        ctx.rotate(math.radians(55))
        ctx.scale(28, 28)
        gen_sprites.paint_ship(ctx)

    ctx.select_font_face(draw.FONT, cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD)
    ctx.set_font_size(190)
    word = "BRIMWICK"
    ext = ctx.text_extents(word)
    with draw.saved(ctx):
        ctx.translate(512, 250)
        ctx.rotate(math.radians(-4))
        ctx.scale(min(1, 900 / ext.width), 1)
        ctx.move_to(-ext.x_bearing - ext.width / 2, -ext.y_bearing - ext.height / 2)
        ctx.text_path(word)
        path = ctx.copy_path()
        ctx.new_path()
        ctx.append_path(path)
        ctx.set_line_width(22)
        set_colour(ctx, INK)
        ctx.stroke()
        ctx.append_path(path)
        g = cairo.LinearGradient(0, -90, 0, 90)
        g.add_color_stop_rgb(0, 1, 0.95, 0.55)
        g.add_color_stop_rgb(0.5, 1, 0.7, 0.15)
        g.add_color_stop_rgb(1, 0.9, 0.3, 0.1)
        ctx.set_source(g)
        ctx.fill()
        # a pale rim on the top edges
        with draw.saved(ctx):
            ctx.append_path(path)
            ctx.clip()
            ctx.translate(4, 6)
            ctx.append_path(path)
            ctx.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)
            ctx.rectangle(-600, -300, 1200, 600)
            set_colour(ctx, (1, 1, 0.9, 0.8))
            ctx.fill()


# --- menu scenes ------------------------------------------------------------------

def pattern(path, scale=1.0):
    surface = cairo.ImageSurface.create_from_png(path)
    p = cairo.SurfacePattern(surface)
    p.set_extend(cairo.EXTEND_REPEAT)
    p.set_filter(cairo.FILTER_GOOD)
    m = cairo.Matrix()
    m.scale(1 / scale, 1 / scale)
    p.set_matrix(m)
    return p


def wall(ctx, points, style):
    """A wall as the cartoon renderer draws one: textured fill, inked outline."""
    draw.polygon(points)(ctx)
    ctx.set_source(pattern(draw.data_path("textures", f"fill_{style}.png"), 1.5))
    ctx.fill_preserve()
    ctx.set_line_width(14)
    set_colour(ctx, INK)
    ctx.stroke_preserve()
    ctx.set_line_width(5)
    set_colour(ctx, draw.lighter(
        {"rock": (0.45, 0.35, 0.28), "metal": (0.45, 0.5, 0.58), "ice": (0.6, 0.8, 1),
         "wood": (0.5, 0.3, 0.15), "earth": (0.3, 0.5, 0.18)}[style], 0.2))
    ctx.stroke()


def ridge(rng, y0, amplitude, top, width=1024, step=64):
    pts = [(x, y0 + rng.uniform(-amplitude, amplitude)) for x in range(-64, width + 128, step)]
    edge = -200 if top else 968
    return [(pts[0][0], edge)] + pts + [(pts[-1][0], edge)]


SHEET = None


def sprite(name):
    global SHEET
    if SHEET is None:
        SHEET = Image.open(draw.data_path("sprites.png")).convert("RGBA")
    for n, x, y, w, h, *_ in gen_sprites.SPRITES:
        if n == name:
            return SHEET.crop((x, y, x + w, y + h))
    raise KeyError(name)


def place(image, name, centre, scale, angle=0.0, shadow=True):
    s = sprite(name)
    s = s.resize((int(s.width * scale), int(s.height * scale)), Image.LANCZOS)
    s = s.rotate(angle, resample=Image.BICUBIC, expand=True)
    pos = (int(centre[0] - s.width / 2), int(centre[1] - s.height / 2))
    if shadow:
        black = Image.new("RGBA", s.size, (0, 0, 0, 0))
        black.putalpha(s.getchannel("A").point(lambda a: a * 2 // 5))
        image.alpha_composite(black, (pos[0] + 8, pos[1] + 8))
    image.alpha_composite(s, pos)


def scene(background, paint_walls, sprites, seed):
    tile = Image.open(draw.data_path("backgrounds", f"{background}.png")).convert("RGBA")
    image = Image.new("RGBA", MENU_SIZE)
    for y in range(0, MENU_SIZE[1], tile.height):
        for x in range(0, MENU_SIZE[0], tile.width):
            image.paste(tile, (x, y))
    surface, ctx = draw.canvas(*MENU_SIZE)
    paint_walls(ctx, random.Random(seed))
    image = draw.over(image, draw.to_image(surface))
    for args in sprites:
        place(image, *args)
    return image


def cave_walls(ctx, rng):
    wall(ctx, ridge(rng, 110, 40, True), "rock")
    wall(ctx, ridge(rng, 660, 45, False), "rock")
    wall(ctx, [(600, 700), (660, 470), (760, 430), (820, 520), (850, 700)], "rock")


def base_walls(ctx, rng):
    wall(ctx, ridge(rng, 640, 20, False, step=128), "metal")
    wall(ctx, [(-20, -20), (300, -20), (260, 120), (-20, 160)], "metal")
    wall(ctx, [(760, 300), (1050, 280), (1050, 380), (780, 400)], "wood")


def ice_walls(ctx, rng):
    wall(ctx, ridge(rng, 90, 60, True), "ice")
    wall(ctx, ridge(rng, 690, 40, False), "ice")
    wall(ctx, [(380, 330), (470, 280), (560, 330), (520, 420), (420, 420)], "ice")


MENUS = [
    ("cave", cave_walls, [
        ("laser", (700, 360), 1.2, 0),
        ("energy_node", (880, 560), 1.2, 0),
        ("eraser", (300, 300), 1.4, -8),
        ("ship", (520, 420), 1.6, -35),
        ("bolt_green_00", (420, 360), 1.5, 0, False),
        ("bolt_green_11", (460, 380), 1.2, 0, False),
    ], 1),
    ("tech", base_walls, [
        ("garage", (360, 540), 2.0, 0),
        ("ship", (420, 300), 1.6, 10),
        ("powerup_shield", (720, 200), 1.4, 15),
        ("powerup_missile", (850, 220), 1.4, -20),
        ("checkpoint", (880, 520), 1.3, 0),
    ], 2),
    ("ice", ice_walls, [
        ("aa_barrel", (230, 560), 1.5, 25),
        ("aa_base", (200, 600), 1.5, 0),
        ("level_target_glow", (800, 380), 2.2, 0, False),
        ("level_target", (800, 380), 1.6, 0),
        ("mine", (620, 220), 1.3, 0),
        ("ship", (560, 520), 1.6, 60),
        ("missile", (400, 470), 1.5, 50, False),
    ], 3),
]


def main():
    draw.save(draw.render(1024, 512, paint_logo), "logo.png")
    for i, (background, walls, sprites, seed) in enumerate(MENUS, start=1):
        draw.save(scene(background, walls, sprites, seed), f"mainmenu{i}.jpg")


if __name__ == "__main__":
    main()
