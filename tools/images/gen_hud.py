#!/usr/bin/python3
"""Draws the in-game screen furniture: "data\\hud.png" (the panel along the
bottom of the screen), "data\\icons.png" (weapons, fuel gauge, status faces)
and "data\\mobile.png" (the phone that shows messages).

The HUD panel is drawn in the 48 x 36 screen units in which the game lays
the panel out (texel row 1 at screen y 27, row 256 at y 36), so the sockets
line up with the face, the gauge, the weapon row and the status line.
"""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from PIL import Image

import draw
import gen_sprites
from draw import (INK, toon, polygon, circle, ellipse, rounded_rect, radial, text, line,
                  set_colour, px, lighter, darker)

PANEL = (0.3, 0.33, 0.4)
TRIM = (0.78, 0.8, 0.84)
LCD = (0.62, 0.74, 0.52)

# where the game puts things on the panel (screen units)
FACE = (16.5, 34.0)
GAUGE = (21.75, 33.5)
WEAPONS = (27.0, 33.85)
STATUS = (39.4, 32.55)


# --- hud.png ------------------------------------------------------------------

def panel_outline(ctx):
    ctx.move_to(12.6, 36.5)
    ctx.line_to(12.9, 31.6)
    ctx.curve_to(13.2, 30.6, 14.0, 30.5, 15.0, 30.7)
    ctx.curve_to(24, 31.2, 36, 30.2, 48.5, 29.4)
    ctx.line_to(48.5, 36.5)
    ctx.close_path()


def paint_hud(ctx):
    ctx.translate(0, 1)
    ctx.scale(1024 / 48, 255 / 9)
    ctx.translate(0, -27)
    toon(ctx, panel_outline, PANEL, outline=5, shade=0.25, shade_offset=(0, -0.35))
    with draw.saved(ctx):
        panel_outline(ctx)
        ctx.clip()
        # light trim along the bottom, where the ammunition counts are printed
        toon(ctx, rounded_rect(11, 35.15, 50, 37, 0.2), TRIM, outline=4, shade=0, highlight=0)
        set_colour(ctx, (0.95, 0.78, 0.15))
        ctx.rectangle(12, 31, 1.6, 6)
        ctx.fill()
        set_colour(ctx, INK)
        for i in range(8):
            y = 30.5 + i * 0.8
            polygon([(12, y), (13.6, y + 0.5), (13.6, y + 0.9), (12, y + 0.4)])(ctx)
            ctx.fill()
    # sockets
    toon(ctx, ellipse(*FACE, 1.75, 1.75), (0.12, 0.13, 0.18), outline=4, shade=0, highlight=0)
    toon(ctx, rounded_rect(GAUGE[0] - 3.3, GAUGE[1] - 1.75, GAUGE[0] + 3.3, GAUGE[1] + 2.3, 0.5),
         (0.12, 0.13, 0.18), outline=4, shade=0, highlight=0)
    with draw.saved(ctx):
        ctx.translate(*WEAPONS)
        ctx.rotate(math.radians(-2.6))
        toon(ctx, rounded_rect(-1.75, -1.7, 11.6, 1.45, 0.5), (0.2, 0.22, 0.28), outline=4,
             shade=0, highlight=0)
    with draw.saved(ctx):
        ctx.translate(*STATUS)
        ctx.rotate(math.radians(-5))
        toon(ctx, rounded_rect(-0.6, -0.45, 8.6, 1.15, 0.3), LCD, outline=5, shade=0.15,
             shade_offset=(-0.1, -0.1), highlight=0)
    for x, y in ((14.4, 35.6), (47.3, 35.6), (47.2, 30.2)):
        toon(ctx, ellipse(x, y, 0.22, 0.22), TRIM, outline=2, shade=0, highlight=0)


# --- icons.png ----------------------------------------------------------------

def weapon_tile(picture, colour=(0.85, 0.88, 0.93)):
    def paint(ctx):
        toon(ctx, rounded_rect(-0.46, -0.46, 0.46, 0.46, 0.12), colour, outline=3, shade=0.2,
             shade_offset=(0.04, 0.04))
        picture(ctx)
    return paint


def pic_blaster(ctx):
    bolt = gen_sprites.paint_bolt((0.15, 0.35, 1), 1)
    for x, y, s in ((0.18, -0.16, 0.55), (-0.2, 0.2, 0.4)):
        with draw.saved(ctx):
            ctx.translate(x, y)
            ctx.scale(s, s)
            bolt(ctx)
            toon(ctx, circle(0, 0, 0.22), (0.45, 0.7, 1), outline=2.5, shade=0, highlight=0)


def pic_missile(ctx):
    with draw.saved(ctx):
        ctx.rotate(math.radians(45))
        ctx.scale(0.42, 0.42)
        gen_sprites.paint_missile(ctx)


def pic_cannon(ctx):
    with draw.saved(ctx):
        ctx.scale(0.28, 0.28)
        gen_sprites.icon_cannon(ctx)


def pic_autogun(ctx):
    for i, x in enumerate((-0.2, 0.0, 0.2)):
        bullet = polygon([(x - 0.07, 0.28), (x - 0.07, -0.12), (x, -0.3), (x + 0.07, -0.12),
                          (x + 0.07, 0.28)])
        toon(ctx, bullet, (0.95, 0.72, 0.25), outline=2, shade=0.25, shade_offset=(0.02, 0.02))


def pic_unavailable(ctx):
    for a in (45, -45):
        with draw.saved(ctx):
            ctx.rotate(math.radians(a))
            toon(ctx, rounded_rect(-0.32, -0.06, 0.32, 0.06, 0.05), (0.85, 0.2, 0.15), outline=2,
                 shade=0, highlight=0)


def paint_dial(ctx):
    pivot = (0, 2.85)

    def face(c):
        c.arc(*pivot, 4.4, math.radians(-152), math.radians(-28))
        c.arc_negative(*pivot, 1.4, math.radians(-28), math.radians(-152))
        c.close_path()
    toon(ctx, face, (0.93, 0.92, 0.86), outline=4, shade=0.12, shade_offset=(0, 0.15))
    # the red band at the empty end
    with draw.saved(ctx):
        ctx.arc(*pivot, 3.95, math.radians(-150), math.radians(-130))
        ctx.set_line_width(0.5)
        set_colour(ctx, (0.9, 0.2, 0.15))
        ctx.stroke()
    for i in range(13):
        a = math.radians(-150 + i * 10)
        r0 = 3.35 if i % 3 == 0 else 3.65
        line(ctx, [(pivot[0] + r0 * math.cos(a), pivot[1] + r0 * math.sin(a)),
                   (pivot[0] + 4.15 * math.cos(a), pivot[1] + 4.15 * math.sin(a))],
             INK, width=3 if i % 3 == 0 else 2)
    for label, a in (("E", -140), ("F", -40)):
        r = 2.6
        text(ctx, label, pivot[0] + r * math.cos(math.radians(a)),
             pivot[1] + r * math.sin(math.radians(a)), 0.9, INK)
    # a pump, so the gauge says what it measures
    with draw.saved(ctx):
        ctx.translate(0, 0.25)
        toon(ctx, rounded_rect(-0.35, -0.45, 0.25, 0.45, 0.08), (0.85, 0.2, 0.15), outline=2,
             shade=0, highlight=0)
        line(ctx, [(0.25, -0.25), (0.5, -0.1), (0.5, 0.35)], INK, width=2)


def paint_needle(ctx):
    needle = polygon([(0, -2.55), (0.16, 1.6), (0.12, 2.55), (-0.12, 2.55), (-0.16, 1.6)])
    toon(ctx, needle, (0.92, 0.25, 0.15), outline=2.5, shade=0.2, shade_offset=(0.05, 0))
    toon(ctx, circle(0, 1.6, 0.42), (0.3, 0.32, 0.38), outline=2.5)


SKIN = (1.0, 0.8, 0.6)
HELMET = (0.9, 0.92, 0.96)


def face(k):
    def paint(ctx):
        skin = SKIN if k < 6 else (0.7, 0.72, 0.7)
        toon(ctx, circle(0, 0.04, 0.42), HELMET, outline=3, shade=0.2, shade_offset=(0.04, 0.04))
        toon(ctx, rounded_rect(-0.3, -0.12, 0.3, 0.4, 0.18), skin, outline=2.5, shade=0.15,
             shade_offset=(0.03, 0.03))
        set_colour(ctx, (0.86, 0.2, 0.16))
        ctx.rectangle(-0.06, -0.44, 0.12, 0.2)
        ctx.fill()

        def eye(x):
            if k == 6:
                line(ctx, [(x - 0.06, 0.0), (x + 0.06, 0.12)], INK, 2.5)
                line(ctx, [(x + 0.06, 0.0), (x - 0.06, 0.12)], INK, 2.5)
            elif k == 7:
                pass
            else:
                open_ = 0.06 - 0.007 * k
                set_colour(ctx, INK)
                ellipse(x, 0.06, 0.045, open_)(ctx)
                ctx.fill()
        eye(-0.12)
        eye(0.12)
        if k == 7:  # the target is gone: shades on
            toon(ctx, polygon([(-0.27, -0.02), (0.27, -0.02), (0.22, 0.12), (0.04, 0.12),
                               (0, 0.05), (-0.04, 0.12), (-0.22, 0.12)]), (0.1, 0.1, 0.15),
                 outline=2, shade=0, highlight=0)
        # mouth: from a grin (0) to a grimace (5)
        curve = [0.12, 0.08, 0.03, -0.02, -0.06, -0.09, 0.0, 0.14][k]
        ctx.move_to(-0.13, 0.24)
        ctx.curve_to(-0.05, 0.24 + curve, 0.05, 0.24 + curve, 0.13, 0.24)
        ctx.set_line_width(px(ctx, 2.5))
        set_colour(ctx, INK)
        ctx.stroke()
        if k in (4, 5):  # plaster and sweat
            with draw.saved(ctx):
                ctx.translate(0.18, -0.08)
                ctx.rotate(0.6)
                toon(ctx, rounded_rect(-0.12, -0.04, 0.12, 0.04, 0.02), (0.95, 0.85, 0.7),
                     outline=1.5, shade=0, highlight=0)
            toon(ctx, ellipse(-0.3, 0.02, 0.04, 0.07), (0.6, 0.85, 1), outline=1.5, shade=0,
                 highlight=0)
        if k == 5:
            toon(ctx, ellipse(-0.18, -0.1, 0.1, 0.05), (0.55, 0.55, 0.6), outline=1, shade=0,
                 highlight=0)
    return paint


def build_icons():
    sheet = Image.new("RGBA", (512, 256), (0, 0, 0, 0))
    pictures = [pic_blaster, pic_missile, pic_cannon, pic_autogun]
    for i, pic in enumerate(pictures):
        sheet.paste(draw.render(64, 64, weapon_tile(pic), (1, 1)), (64 * i, 0))
    sheet.paste(draw.render(64, 64, weapon_tile(pic_unavailable, (0.6, 0.62, 0.66)), (1, 1)),
                (448, 0))
    sheet.paste(draw.render(192, 96, paint_dial, (9, 4.5)), (0, 64))
    sheet.paste(draw.render(64, 128, paint_needle, (3, 6)), (192, 64))
    for k in range(8):
        sheet.paste(draw.render(64, 64, face(k), (1, 1)), (64 * k, 192))
    return sheet


# --- mobile.png ----------------------------------------------------------------

PHONE_BODY = (0.25, 0.35, 0.55)
# the game prints the sender at texel (100, 180) and the page from (60, 205),
# 16 texels a line, up to six lines
SCREEN = (42, 150, 214, 318)


def paint_phone(ctx):
    toon(ctx, rounded_rect(184, 4, 204, 60, 8), (0.2, 0.2, 0.25), outline=4)
    toon(ctx, rounded_rect(20, 30, 236, 500, 44), PHONE_BODY, outline=6, shade=0.3,
         shade_offset=(8, 8))
    toon(ctx, rounded_rect(90, 62, 166, 74, 6), (0.12, 0.12, 0.16), outline=2, shade=0,
         highlight=0)
    text(ctx, "BRIMFON", 128, 108, 20, lighter(PHONE_BODY, 0.6), outline=2)
    toon(ctx, rounded_rect(SCREEN[0] - 10, SCREEN[1] - 12, SCREEN[2] + 10, SCREEN[3] + 12, 14),
         (0.12, 0.13, 0.18), outline=4, shade=0, highlight=0)
    with draw.saved(ctx):
        rounded_rect(*SCREEN, 6)(ctx)
        ctx.clip()
        set_colour(ctx, LCD)
        ctx.paint()
        radial(ctx, SCREEN[0] + 30, SCREEN[1] + 20, 200, [(0, (1, 1, 1, 0.25)), (1, (1, 1, 1, 0))])
        set_colour(ctx, darker(LCD, 0.25))
        ctx.rectangle(SCREEN[0], 200, SCREEN[2] - SCREEN[0], 2)
        ctx.fill()
        # envelope before the sender's name
        toon(ctx, rounded_rect(58, 178, 92, 196, 2), lighter(LCD, 0.4), outline=2, shade=0,
             highlight=0)
        line(ctx, [(58, 178), (75, 189), (92, 178)], INK, width=2)
        for x in range(SCREEN[2] - 40, SCREEN[2] - 8, 8):
            set_colour(ctx, darker(LCD, 0.5))
            h = (x - SCREEN[2] + 44) // 2
            ctx.rectangle(x, 170 - h, 5, h)
            ctx.fill()
    # navigation and number keys
    toon(ctx, rounded_rect(92, 338, 164, 372, 14), (0.85, 0.88, 0.93), outline=3, shade=0.2,
         shade_offset=(2, 2))
    for x in (48, 208):
        toon(ctx, ellipse(x, 355, 20, 13), (0.85, 0.88, 0.93), outline=3, shade=0.2,
             shade_offset=(2, 2))
    labels = "123456789*0#"
    for i, label in enumerate(labels):
        col, row = i % 3, i // 3
        x, y = 64 + col * 64, 398 + row * 26
        toon(ctx, rounded_rect(x - 24, y - 10, x + 24, y + 10, 9), (0.85, 0.88, 0.93),
             outline=2.5, shade=0.2, shade_offset=(1.5, 1.5), highlight=0)
        text(ctx, label, x, y, 13, INK)


def main():
    draw.save(draw.render(1024, 256, paint_hud), "hud.png")
    draw.save(build_icons(), "icons.png")
    draw.save(draw.render(256, 512, paint_phone), "mobile.png")


if __name__ == "__main__":
    main()
