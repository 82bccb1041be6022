"""Shared drawing kit of the image generators.

Everything is drawn with cairo into RGBA canvases and handed around as PIL
images, because PIL does the few raster jobs cairo lacks (blur, seamless
noise, JPEG). The cartoon look comes from three habits used everywhere:
a bold dark outline, a flat base colour, and one toon shade (a darker
crescent on the lower right plus a pale highlight on the upper left).
"""

import math
import os
import random
from contextlib import contextmanager

import cairo
from PIL import Image, ImageChops, ImageFilter

INK = (0.09, 0.07, 0.12)
FONT = "DejaVu Sans"

DATA_DIR = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", "..", "data"))


def data_path(*parts):
    return os.path.join(DATA_DIR, *parts)


# --- canvases ---------------------------------------------------------------

def canvas(width, height):
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, width, height)
    ctx = cairo.Context(surface)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    return surface, ctx


def to_image(surface):
    """Cairo keeps premultiplied BGRA; the game wants straight RGBA."""
    surface.flush()
    return Image.frombuffer("RGBA", (surface.get_width(), surface.get_height()),
                            bytes(surface.get_data()), "raw", "BGRa",
                            surface.get_stride(), 1).copy()


def render(width, height, paint, units=None):
    """Runs paint(ctx) on a fresh transparent canvas and returns the image.

    With units = (uw, uh) the canvas is set up as an object-local frame in
    world units: origin at the centre, +y downwards. That is exactly how
    Video::drawSprite lays a texel rectangle over an object (the top texel
    row lands on local -y), so every sprite is drawn in the coordinates
    that its object's shapes and attachment points are given in.
    """
    surface, ctx = canvas(width, height)
    if units:
        ctx.translate(width / 2, height / 2)
        ctx.scale(width / units[0], height / units[1])
    paint(ctx)
    return to_image(surface)


def save(image, *parts):
    path = data_path(*parts)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    # SILLY reads only RGB and RGBA images (no greyscale or palette PNGs)
    if path.endswith(".jpg"):
        image = image.convert("RGB")
        image.save(path, quality=90, optimize=True)
    else:
        assert image.mode in ("RGB", "RGBA"), path
        image.save(path, optimize=True)
    print(f"{os.path.relpath(path, DATA_DIR)}: {image.size[0]}x{image.size[1]} {image.mode}")


def px(ctx, n=1.0):
    """n device pixels in user units (outlines keep their weight at any scale)."""
    return ctx.device_to_user_distance(n, 0)[0]


# --- colours ----------------------------------------------------------------

def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(len(a)))


def lighter(c, t=0.35):
    return mix(c[:3], (1, 1, 1), t)


def darker(c, t=0.35):
    return mix(c[:3], (0, 0, 0), t)


def set_colour(ctx, c):
    if len(c) == 4:
        ctx.set_source_rgba(*c)
    else:
        ctx.set_source_rgb(*c)


# --- paths ------------------------------------------------------------------

def polygon(points):
    def path(ctx):
        ctx.move_to(*points[0])
        for p in points[1:]:
            ctx.line_to(*p)
        ctx.close_path()
    return path


def circle(cx, cy, r):
    def path(ctx):
        ctx.new_sub_path()
        ctx.arc(cx, cy, r, 0, 2 * math.pi)
        ctx.close_path()
    return path


def ellipse(cx, cy, rx, ry):
    def path(ctx):
        ctx.save()
        ctx.translate(cx, cy)
        ctx.scale(rx, ry)
        ctx.new_sub_path()
        ctx.arc(0, 0, 1, 0, 2 * math.pi)
        ctx.restore()
        ctx.close_path()
    return path


def rounded_rect(x0, y0, x1, y1, r):
    def path(ctx):
        ctx.new_sub_path()
        ctx.arc(x1 - r, y0 + r, r, -math.pi / 2, 0)
        ctx.arc(x1 - r, y1 - r, r, 0, math.pi / 2)
        ctx.arc(x0 + r, y1 - r, r, math.pi / 2, math.pi)
        ctx.arc(x0 + r, y0 + r, r, math.pi, 1.5 * math.pi)
        ctx.close_path()
    return path


def mirrored(points):
    """A left-right symmetric outline from its right half, listed top to bottom."""
    return points + [(-x, y) for x, y in reversed(points)]


def jagged_circle(cx, cy, r, n, rough, rng):
    pts = []
    for i in range(n):
        a = 2 * math.pi * i / n
        rr = r * (1 + rng.uniform(-rough, rough))
        pts.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    return pts


def smooth_closed(points):
    """A closed Catmull-Rom curve through the points: blobs, puffs and splats."""
    def path(ctx):
        n = len(points)
        ctx.move_to(*points[0])
        for i in range(n):
            p0, p1, p2, p3 = (points[(i + k) % n] for k in (-1, 0, 1, 2))
            c1 = (p1[0] + (p2[0] - p0[0]) / 6, p1[1] + (p2[1] - p0[1]) / 6)
            c2 = (p2[0] - (p3[0] - p1[0]) / 6, p2[1] - (p3[1] - p1[1]) / 6)
            ctx.curve_to(*c1, *c2, *p2)
        ctx.close_path()
    return path


# --- cartoon shapes ---------------------------------------------------------

def toon(ctx, path, colour, outline=3.0, shade=0.3, shade_offset=(0.12, 0.12),
         highlight=0.3, ink=INK):
    """Fills a shape in the cartoon look.

    shade_offset is in user units: the base colour is the shape moved up
    and left by it, so the uncovered crescent on the lower right reads as
    the shadow side.
    """
    ctx.save()
    path(ctx)
    ctx.clip()
    if shade:
        set_colour(ctx, darker(colour, shade) + tuple(colour[3:]))
        ctx.paint()
        ctx.save()
        ctx.translate(-shade_offset[0], -shade_offset[1])
        path(ctx)
        ctx.restore()
    else:
        path(ctx)
    set_colour(ctx, colour)
    ctx.fill()
    if highlight:
        ctx.save()
        ctx.translate(-shade_offset[0] * 2.2, -shade_offset[1] * 2.2)
        ctx.new_path()
        path(ctx)
        ctx.restore()
        ctx.set_line_width(px(ctx, 2.2))
        set_colour(ctx, lighter(colour, 0.6) + (highlight * 2,))
        ctx.stroke()
    ctx.restore()
    if outline:
        ctx.new_path()
        path(ctx)
        ctx.set_line_width(px(ctx, outline))
        set_colour(ctx, ink)
        ctx.stroke()
    ctx.new_path()


def line(ctx, points, colour=INK, width=3.0, closed=False):
    ctx.move_to(*points[0])
    for p in points[1:]:
        ctx.line_to(*p)
    if closed:
        ctx.close_path()
    ctx.set_line_width(px(ctx, width))
    set_colour(ctx, colour)
    ctx.stroke()


def radial(ctx, cx, cy, r, stops):
    """Paints a radial gradient disc; stops are (offset, rgba)."""
    g = cairo.RadialGradient(cx, cy, 0, cx, cy, r)
    for offset, c in stops:
        g.add_color_stop_rgba(offset, *c)
    ctx.set_source(g)
    circle(cx, cy, r)(ctx)
    ctx.fill()


def glow_disc(ctx, cx, cy, r, colour, core=(1, 1, 1), power=1.0):
    radial(ctx, cx, cy, r, [(0, core + (power,)),
                            (0.25, colour + (0.8 * power,)),
                            (0.6, colour + (0.25 * power,)),
                            (1, colour + (0,))])


def text(ctx, s, x, y, size, colour, outline=0.0, ink=INK, bold=True, align=0.5,
         family=FONT, fit=None):
    """Text centred on (x, y) (align 0 = left edge at x), shrunk to the width
    fit when given; returns its extents."""
    ctx.select_font_face(family, cairo.FONT_SLANT_NORMAL,
                         cairo.FONT_WEIGHT_BOLD if bold else cairo.FONT_WEIGHT_NORMAL)
    ctx.set_font_size(size)
    ext = ctx.text_extents(s)
    if fit and ext.width > fit:
        ctx.set_font_size(size * fit / ext.width)
        ext = ctx.text_extents(s)
    ctx.move_to(x - ext.x_bearing - ext.width * align, y - ext.y_bearing - ext.height / 2)
    ctx.text_path(s)
    if outline:
        ctx.set_line_width(px(ctx, outline))
        set_colour(ctx, ink)
        ctx.stroke_preserve()
    set_colour(ctx, colour)
    ctx.fill()
    return ext


# --- raster helpers ---------------------------------------------------------

def blurred(image, radius):
    """Blurs in premultiplied form, so transparent pixels add no dark fringe."""
    return image.convert("RGBa").filter(ImageFilter.GaussianBlur(radius)).convert("RGBA")


def over(bottom, top):
    return Image.alpha_composite(bottom, top)


def seamless_noise(size, cells, seed, octaves=4, persistence=0.5):
    """Smooth noise that tiles: a random grid upscaled from a 3 x 3 tiling.

    The grid repeats, so after an integer upscale the middle tile meets
    its own opposite edges. size and cells are ints or (x, y) pairs (unequal
    cells stretch the noise, as in wood grain). Returns a greyscale 'L'
    image: masks only, saved textures are always converted to RGB or RGBA.
    """
    sx, sy = size if isinstance(size, tuple) else (size, size)
    cx, cy = cells if isinstance(cells, tuple) else (cells, cells)
    rng = random.Random(seed)
    total, weight, amplitude = None, 0.0, 1.0
    for octave in range(octaves):
        nx, ny = cx * 2 ** octave, cy * 2 ** octave
        if nx > sx or ny > sy:
            break
        grid = Image.new("L", (nx, ny))
        grid.putdata([rng.randrange(256) for _ in range(nx * ny)])
        layer = wrap_op(grid, lambda g: g.resize((3 * sx, 3 * sy), Image.BICUBIC), (sx, sy))
        weight += amplitude
        # running weighted mean of the octaves
        total = layer if total is None else Image.blend(total, layer, amplitude / weight)
        amplitude *= persistence
    return total


def wrap_op(image, op, out_size=None):
    """Applies op to a 3 x 3 tiling of image and keeps the middle tile, so
    filters and resizes see the tile's wrapped neighbours and add no seams."""
    w, h = image.size
    tiled = Image.new(image.mode, (3 * w, 3 * h))
    for ty in range(3):
        for tx in range(3):
            tiled.paste(image, (tx * w, ty * h))
    result = op(tiled)
    ow, oh = out_size or (w, h)
    return result.crop((ow, oh, 2 * ow, 2 * oh))


def stretch_contrast(mask, lo, hi):
    """Maps grey levels lo..hi onto 0..255 (clamped)."""
    span = max(1, hi - lo)
    return mask.point(lambda v: max(0, min(255, (v - lo) * 255 // span)))


def colourise(mask, dark, light):
    """An RGB image from a grey mask: 0 maps to dark, 255 to light."""
    lut = []
    for ch in range(3):
        lut += [int(255 * (dark[ch] + (light[ch] - dark[ch]) * v / 255)) for v in range(256)]
    return Image.merge("RGB", [mask] * 3).point(lut)


def tile_draw(size, paint):
    """Draws paint(ctx) nine times around a size x size tile so that
    shapes crossing an edge come back on the opposite side."""
    surface, ctx = canvas(size, size)
    for dy in (-size, 0, size):
        for dx in (-size, 0, size):
            ctx.save()
            ctx.translate(dx, dy)
            paint(ctx)
            ctx.restore()
    return to_image(surface)


def tile_draw_x(width, height, paint):
    """Like tile_draw, wrapping only along x (outline strips run in x)."""
    surface, ctx = canvas(width, height)
    for dx in (-width, 0, width):
        ctx.save()
        ctx.translate(dx, 0)
        paint(ctx)
        ctx.restore()
    return to_image(surface)


@contextmanager
def saved(ctx):
    ctx.save()
    try:
        yield ctx
    finally:
        ctx.restore()
