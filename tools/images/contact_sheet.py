#!/usr/bin/python3
"""Review aid: shows a generated image over a checkerboard, optionally with
the sprite table's rectangles and names drawn on top.

    contact_sheet.py data/sprites.png /tmp/sprites.png --sprites [--zoom 2]
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from PIL import Image, ImageDraw


def checkerboard(size, cell=16):
    board = Image.new("RGBA", size, (150, 150, 160, 255))
    d = ImageDraw.Draw(board)
    for y in range(0, size[1], cell):
        for x in range(0, size[0], cell):
            if (x // cell + y // cell) % 2:
                d.rectangle((x, y, x + cell - 1, y + cell - 1), fill=(110, 110, 120, 255))
    return board


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("image")
    parser.add_argument("out")
    parser.add_argument("--sprites", action="store_true", help="overlay the sprite table")
    parser.add_argument("--zoom", type=float, default=1.0)
    args = parser.parse_args()

    image = Image.open(args.image).convert("RGBA")
    size = (int(image.width * args.zoom), int(image.height * args.zoom))
    image = image.resize(size, Image.NEAREST)
    sheet = Image.alpha_composite(checkerboard(size), image)
    if args.sprites:
        import gen_sprites
        d = ImageDraw.Draw(sheet)
        for name, x, y, w, h, *_ in gen_sprites.SPRITES:
            z = args.zoom
            d.rectangle((x * z, y * z, (x + w) * z - 1, (y + h) * z - 1), outline=(255, 255, 0, 255))
            d.text((x * z + 2, y * z + 1), name, fill=(255, 255, 0, 255))
    sheet.save(args.out)


if __name__ == "__main__":
    main()
