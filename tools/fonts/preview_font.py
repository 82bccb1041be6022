#!/usr/bin/python3
"""Draws a sample text with a BMFont description the way the game lays it out
(pen at the line top, glyph offsets, advances and kerning pairs), above the
font's page with its glyph boxes outlined, so a font can be checked by eye.

Usage: preview_font.py FONT.fnt OUT.png [TEXT]
TEXT may use \\n for line breaks; it is encoded as Windows-1252.
"""

import sys
import xml.etree.ElementTree as ET
from pathlib import Path

from PIL import Image, ImageDraw

# Room around the text: glyphs may reach left of the pen or above the line.
MARGIN = 8

SAMPLE = ("The quick brown fox jumps over the lazy dog.\\n"
          "AV Ta We Yo LT P. \"Fahrt\" Ärger Öl Übung ß € 0123456789\\n"
          "SCORE:    12345  TIME: 01:23.45  ¡¿«»©®°±²³µ¶·¼½¾ ÀÉÎÕÜçñøÿ")


def load(path: Path):
    root = ET.parse(path).getroot()
    common = root.find("common").attrib
    page = path.parent / root.find("pages/page").get("file")
    glyphs = {int(c.get("id")): {k: int(v) for k, v in c.attrib.items() if k != "id"}
              for c in root.iter("char")}
    kernings = {(int(k.get("first")), int(k.get("second"))): int(k.get("amount"))
                for k in root.iter("kerning")}
    return int(common["lineHeight"]), Image.open(page).convert("RGBA"), glyphs, kernings


def layout(text: bytes, line_height, glyphs, kernings):
    """Yields (glyph, x, y) of every drawn glyph, as the engine's layout does."""
    x = y = 0
    previous = 0
    for code in text:
        if code == 10:
            x, y = 0, y + line_height
        elif code in glyphs:
            g = glyphs[code]
            x += kernings.get((previous, code), 0)
            yield g, x + g["xoffset"], y + g["yoffset"]
            x += g["xadvance"]
        previous = code


def main() -> None:
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    font, out = Path(sys.argv[1]), Path(sys.argv[2])
    text = (sys.argv[3] if len(sys.argv) == 4 else SAMPLE).replace("\\n", "\n")
    line_height, page, glyphs, kernings = load(font)
    placed = list(layout(text.encode("cp1252"), line_height, glyphs, kernings))
    lines = text.count("\n") + 1
    text_w = max((x + g["width"] for g, x, _ in placed), default=0) + 2 * MARGIN
    text_h = lines * line_height + 2 * MARGIN

    image = Image.new("RGBA", (max(text_w, page.width), text_h + page.height),
                      (40, 40, 60, 255))
    draw = ImageDraw.Draw(image)
    for line in range(lines):
        top = MARGIN + line * line_height
        draw.line([(0, top), (text_w, top)], fill=(70, 70, 100, 255))
    for g, x, y in placed:
        if g["width"] and g["height"]:
            box = page.crop((g["x"], g["y"], g["x"] + g["width"], g["y"] + g["height"]))
            image.alpha_composite(box, (MARGIN + x, MARGIN + y))

    top = text_h
    image.alpha_composite(page, (0, top))
    for g in glyphs.values():
        if g["width"] and g["height"]:
            draw.rectangle([g["x"], top + g["y"], g["x"] + g["width"] - 1,
                            top + g["y"] + g["height"] - 1], outline=(255, 80, 80, 255))
    image.save(out)


if __name__ == "__main__":
    main()
