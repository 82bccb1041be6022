#!/usr/bin/python3
"""Renders the game's bitmap fonts.

Each font becomes a BMFont XML description "<name>.fnt" and one page image
"<name>_0.png" beside it. The page is white RGBA whose alpha is the glyph
coverage, so the texture loader takes it as it is. Glyph ids are Windows-1252
byte values, because every text the game shows is a Windows-1252 string.

The font loader finds the page in the directory of the description, so the
page attribute holds the bare file name.

Usage: gen_font.py [--out DIR] [NAME ...]   (default: every font into data/)

Run it with Debian's interpreter (/usr/bin/python3): python3-pil is installed
there, and its FreeType build has libraqm, which the kerning needs.
"""

import argparse
import math
import sys
from dataclasses import dataclass
from pathlib import Path
from typing import Callable, Dict, List, Optional, Tuple, Union
from xml.sax.saxutils import quoteattr

from PIL import Image, ImageDraw, ImageFont, features

DEJAVU = Path("/usr/share/fonts/truetype/dejavu")
REPO = Path(__file__).resolve().parents[2]

FIRST_CODE, LAST_CODE = 0x20, 0xFF

# Transparent border inside every glyph box: linear filtering at the box edge
# then blends with empty texels, so scaled glyphs are never cut off.
PADDING = 1
# Empty texels between neighbouring boxes and along the page edges (the page
# texture repeats, so its far edge is a neighbour too).
SPACING = 1

# Supersampling of the drawn (seven-segment) glyphs before they are reduced.
OVERSAMPLE = 4


def cp1252_char(code: int) -> Optional[str]:
    """The character of a Windows-1252 byte; None for the undefined bytes and
    for DEL, which have no picture and get an empty glyph."""
    try:
        ch = bytes([code]).decode("cp1252")
    except UnicodeDecodeError:
        return None
    return None if ch == "\x7f" else ch


@dataclass
class Glyph:
    """One character: its ink (an 'L' image, None when blank) and where the
    ink's top-left corner lies relative to the pen at the top of the line."""
    code: int
    ink: Optional[Image.Image]
    xoffset: int
    yoffset: int
    xadvance: int
    x: int = 0
    y: int = 0

    @property
    def box(self) -> Tuple[int, int]:
        if self.ink is None:
            return 0, 0
        return self.ink.width + 2 * PADDING, self.ink.height + 2 * PADDING


class TrueTypeFace:
    """Glyphs and kerning of one TrueType file at one pixel size.

    Rendering uses FreeType's basic layout: hinted outlines and whole-pixel
    advances, matching the whole-pixel pen of the font loader. Kerning comes
    from libraqm (HarfBuzz), which applies the font's GPOS kerning: a pair's
    amount is the pair's width with the "kern" feature on minus its width with
    it off, ligatures off in both, rounded to whole pixels.
    """

    def __init__(self, file: str, size: int, kerning: bool = True):
        self.path = DEJAVU / file
        self.size = size
        self.basic = ImageFont.truetype(str(self.path), size, layout_engine=ImageFont.Layout.BASIC)
        self.kerning_enabled = kerning
        self.ascent, self.descent = self.basic.getmetrics()
        family, style = self.basic.getname()
        self.face = family if style in ("Book", "Regular") else f"{family} {style}"
        self.bold = "Bold" in style
        self.italic = "Oblique" in style or "Italic" in style

    def glyph(self, code: int, ch: str) -> Glyph:
        # Room for two sizes of ascent and one of descent and overhang.
        canvas = Image.new("L", (4 * self.size, 3 * self.size), 0)
        origin = (self.size, 2 * self.size)
        ImageDraw.Draw(canvas).text(origin, ch, font=self.basic, fill=255, anchor="ls")
        advance = round(self.basic.getlength(ch))
        bbox = canvas.getbbox()
        if bbox is None:
            return Glyph(code, None, 0, 0, advance)
        left, top, right, bottom = bbox
        # Ink touching the canvas edge would mean the canvas clipped it.
        assert left > 0 and top > 0 and right < canvas.width and bottom < canvas.height, ch
        return Glyph(code, canvas.crop(bbox), left - origin[0],
                     top - origin[1] + self.ascent, advance)

    def kernings(self, chars: Dict[int, str]) -> Dict[Tuple[int, int], int]:
        if not self.kerning_enabled:
            return {}
        if not features.check("raqm"):
            sys.exit("gen_font: PIL has no libraqm; kerning cannot be measured")
        shaper = ImageFont.truetype(str(self.path), self.size, layout_engine=ImageFont.Layout.RAQM)
        plain = ["-liga", "-clig", "-dlig"]
        pairs = {}
        for first, a in chars.items():
            for second, b in chars.items():
                amount = (shaper.getlength(a + b, features=plain)
                          - shaper.getlength(a + b, features=plain + ["-kern"]))
                amount = int(math.copysign(math.floor(abs(amount) + 0.5), amount))
                if amount:
                    pairs[first, second] = amount
        return pairs


class SegmentFace:
    """An LCD face: digits and a few signs drawn as slanted seven-segment
    figures, every other character from a monospaced fallback at the same
    advance, so columns of figures line up as on a real display."""

    # Segments a (top), b (top right), c (bottom right), d (bottom),
    # e (bottom left), f (top left), g (middle).
    DIGITS = {
        "0": "abcdef", "1": "bc", "2": "abdeg", "3": "abcdg", "4": "bcfg",
        "5": "acdfg", "6": "acdefg", "7": "abc", "8": "abcdefg", "9": "abcdfg",
        "-": "g",
    }
    SLANT = 0.18  # horizontal lean per unit of height, close to the fallback's

    def __init__(self, fallback: TrueTypeFace):
        self.fallback = fallback
        self.size = fallback.size
        self.ascent, self.descent = fallback.ascent, fallback.descent
        self.face = "Brimwick LCD"
        self.bold, self.italic = True, True
        self.advance = round(fallback.basic.getlength("0"))
        # The figures stand on the baseline and reach the fallback's digit height.
        _, top, _, bottom = fallback.basic.getbbox("0", anchor="ls")
        self.height = bottom - top
        self.width = self.advance * 0.84
        self.thickness = self.height * 0.16

    def kernings(self, chars):
        return {}

    def glyph(self, code: int, ch: str) -> Glyph:
        if ch in self.DIGITS:
            return self._figure(code, set(self.DIGITS[ch]), dots=())
        if ch == ".":
            return self._figure(code, set(), dots=(0.0,))
        if ch == ":":
            return self._figure(code, set(), dots=(0.28, 0.72))
        glyph = self.fallback.glyph(code, ch)
        glyph.xadvance = self.advance
        return glyph

    def _figure(self, code: int, lit: set, dots) -> Glyph:
        s = OVERSAMPLE
        h, w, t = self.height * s, self.width * s, self.thickness * s
        lean = self.SLANT * h
        margin = 2 * s
        size = (int(w + lean + 2 * margin) + 1, int(h + 2 * margin) + 1)
        canvas = Image.new("L", size, 0)
        draw = ImageDraw.Draw(canvas)

        def point(x, y):
            # y counts up from the baseline; the figure leans right as it rises.
            return (margin + x + lean * y / h, margin + h - y)

        def horizontal(y):
            gap = t * 0.15
            x0, x1 = t * 0.5 + gap, w - t * 0.5 - gap
            return [point(x0, y), point(x0 + t / 2, y + t / 2), point(x1 - t / 2, y + t / 2),
                    point(x1, y), point(x1 - t / 2, y - t / 2), point(x0 + t / 2, y - t / 2)]

        def vertical(x, y0, y1):
            gap = t * 0.15
            y0, y1 = y0 + gap, y1 - gap
            return [point(x, y0), point(x + t / 2, y0 + t / 2), point(x + t / 2, y1 - t / 2),
                    point(x, y1), point(x - t / 2, y1 - t / 2), point(x - t / 2, y0 + t / 2)]

        top, middle, bottom = h - t / 2, h / 2, t / 2
        left, right = t / 2, w - t / 2
        segments = {
            "a": horizontal(top), "g": horizontal(middle), "d": horizontal(bottom),
            "f": vertical(left, middle, top), "b": vertical(right, middle, top),
            "e": vertical(left, bottom, middle), "c": vertical(right, bottom, middle),
        }
        for name in sorted(lit):
            draw.polygon(segments[name], fill=255)
        for height in dots:
            cx, cy = point(w / 2, height * h + t / 2)
            draw.rectangle([cx - t / 2, cy - t / 2, cx + t / 2, cy + t / 2], fill=255)

        reduced = canvas.resize((math.ceil(size[0] / s), math.ceil(size[1] / s)), Image.BOX)
        bbox = reduced.getbbox()
        baseline = (margin + h) / s
        left_edge = (self.advance - self.width - self.SLANT * self.height) / 2
        return Glyph(code, reduced.crop(bbox),
                     round(left_edge + bbox[0] - margin / s),
                     round(bbox[1] - baseline) + self.ascent, self.advance)


@dataclass
class FontDef:
    name: str
    make_face: Callable[[], Union["TrueTypeFace", "SegmentFace"]]


FONTS = [
    # The default text font of menus, HUD numbers and scripts.
    FontDef("tovan", lambda: TrueTypeFace("DejaVuSans.ttf", 24)),
    # Floating score texts, the pause sign and script counters; drawn large.
    FontDef("score", lambda: TrueTypeFace("DejaVuSans-Bold.ttf", 32)),
    # The countdown and titles, shown at a third of the screen's height.
    FontDef("big", lambda: TrueTypeFace("DejaVuSans-Bold.ttf", 72)),
    # The HUD's status line.
    FontDef("lcd", lambda: SegmentFace(TrueTypeFace("DejaVuSansMono-BoldOblique.ttf", 22,
                                                    kerning=False))),
    # Console and debug overlays: columns must line up.
    FontDef("fixed", lambda: TrueTypeFace("DejaVuSansMono.ttf", 16, kerning=False)),
    # Phone messages, wrapped at 230 pixels: condensed to fit a phone's line.
    FontDef("mobile", lambda: TrueTypeFace("DejaVuSansCondensed.ttf", 20)),
]


def pack(glyphs: List[Glyph]) -> Tuple[int, int]:
    """Places the glyph boxes in rows on the smallest power-of-two page that
    holds them all and returns its size."""
    inked = sorted((g for g in glyphs if g.ink is not None),
                   key=lambda g: (-g.box[1], -g.box[0], g.code))
    width, height = 32, 32
    while True:
        if try_pack(inked, width, height):
            return width, height
        if width > height:
            height *= 2
        else:
            width *= 2
        if width > 4096:
            sys.exit("gen_font: glyphs do not fit on a 4096x4096 page")


def try_pack(glyphs: List[Glyph], width: int, height: int) -> bool:
    x, y, row = SPACING, SPACING, 0
    for g in glyphs:
        w, h = g.box
        if x + w + SPACING > width:
            x, y, row = SPACING, y + row + SPACING, 0
        if x + w + SPACING > width or y + h + SPACING > height:
            return False
        g.x, g.y = x, y
        x += w + SPACING
        row = max(row, h)
    return True


def render_page(glyphs: List[Glyph], size: Tuple[int, int]) -> Image.Image:
    # White everywhere, so filtering never pulls a dark fringe into the edges.
    alpha = Image.new("L", size, 0)
    for g in glyphs:
        if g.ink is not None:
            alpha.paste(g.ink, (g.x + PADDING, g.y + PADDING))
    page = Image.new("RGBA", size, (255, 255, 255, 0))
    page.putalpha(alpha)
    return page


def describe(face, page_file: str, size, glyphs: List[Glyph], kernings) -> str:
    line_height = face.ascent + face.descent
    lines = [
        '<?xml version="1.0"?>',
        "<font>",
        f'  <info face={quoteattr(face.face)} size="{face.size}" bold="{int(face.bold)}" '
        f'italic="{int(face.italic)}" charset="ANSI" unicode="0" stretchH="100" smooth="1" '
        f'aa="1" padding="{PADDING},{PADDING},{PADDING},{PADDING}" '
        f'spacing="{SPACING},{SPACING}" outline="0"/>',
        f'  <common lineHeight="{line_height}" base="{face.ascent}" scaleW="{size[0]}" '
        f'scaleH="{size[1]}" pages="1" packed="0" alphaChnl="0" redChnl="4" greenChnl="4" '
        f'blueChnl="4"/>',
        "  <pages>",
        f'    <page id="0" file={quoteattr(page_file)}/>',
        "  </pages>",
        f'  <chars count="{len(glyphs)}">',
    ]
    for g in glyphs:
        w, h = g.box
        # A blank glyph has no box; its offsets say nothing.
        xoffset = g.xoffset - PADDING if g.ink is not None else 0
        yoffset = g.yoffset - PADDING if g.ink is not None else 0
        lines.append(f'    <char id="{g.code}" x="{g.x}" y="{g.y}" width="{w}" height="{h}" '
                     f'xoffset="{xoffset}" yoffset="{yoffset}" xadvance="{g.xadvance}" '
                     f'page="0" chnl="15"/>')
    lines.append("  </chars>")
    if kernings:
        lines.append(f'  <kernings count="{len(kernings)}">')
        for (first, second), amount in sorted(kernings.items()):
            lines.append(f'    <kerning first="{first}" second="{second}" amount="{amount}"/>')
        lines.append("  </kernings>")
    lines.append("</font>")
    return "\n".join(lines) + "\n"


def generate(font: FontDef, out: Path) -> None:
    face = font.make_face()
    chars = {code: cp1252_char(code) for code in range(FIRST_CODE, LAST_CODE + 1)}
    glyphs = [face.glyph(code, ch) if ch is not None else Glyph(code, None, 0, 0, 0)
              for code, ch in chars.items()]
    kernings = face.kernings({code: ch for code, ch in chars.items()
                              if ch is not None and not ch.isspace()})
    size = pack(glyphs)
    page_file = f"{font.name}_0.png"
    render_page(glyphs, size).save(out / page_file, optimize=True)
    (out / f"{font.name}.fnt").write_text(describe(face, page_file, size, glyphs, kernings),
                                          encoding="ascii")
    print(f"{font.name}.fnt: {face.face} {face.size}px, page {size[0]}x{size[1]}, "
          f"line height {face.ascent + face.descent}, {len(kernings)} kerning pairs")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", type=Path, default=REPO / "data")
    parser.add_argument("names", nargs="*", help="fonts to make (default: all)")
    args = parser.parse_args()
    known = {f.name: f for f in FONTS}
    unknown = [n for n in args.names if n not in known]
    if unknown:
        sys.exit(f"gen_font: unknown font(s) {', '.join(unknown)}; known: {', '.join(known)}")
    args.out.mkdir(parents=True, exist_ok=True)
    for name in args.names or known:
        generate(known[name], args.out)


if __name__ == "__main__":
    main()
