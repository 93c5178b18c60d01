#!/usr/bin/env python3
"""Draws the watermark windows' bitmaps: the node dialog's underline and alignment toggles (on and
off) and the profile tree's four 16x16 images (black is their mask colour)."""
import os
import sys

from PIL import Image, ImageDraw

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def toggle(name, on, draw_glyph):
    image = Image.new("RGB", (20, 20), (200, 220, 245) if on else (240, 240, 240))
    draw = ImageDraw.Draw(image)
    draw_glyph(draw)
    image.save(os.path.join(out, name), "BMP")


def lines(starts):
    def glyph(draw):
        for y, (x0, x1) in zip((5, 8, 11, 14), starts):
            draw.line([(x0, y), (x1, y)], fill=(0, 0, 0))
    return glyph


def underline(draw):
    draw.line([(7, 4), (7, 11)], fill=(0, 0, 0))
    draw.line([(12, 4), (12, 11)], fill=(0, 0, 0))
    draw.line([(7, 12), (12, 12)], fill=(0, 0, 0))
    draw.line([(5, 15), (14, 15)], fill=(0, 0, 0))


glyphs = {
    "align_left": lines([(4, 15), (4, 11), (4, 15), (4, 11)]),
    "align_center": lines([(4, 15), (6, 13), (4, 15), (6, 13)]),
    "align_right": lines([(4, 15), (8, 15), (4, 15), (8, 15)]),
    "underline": underline,
}
for name, glyph in glyphs.items():
    toggle(name + "_on.bmp", True, glyph)
    toggle(name + "_off.bmp", False, glyph)


def tree_image(name, colour, node, selected):
    image = Image.new("RGB", (16, 16), (0, 0, 0))
    draw = ImageDraw.Draw(image)
    if node:
        draw.rectangle([3, 2, 12, 13], fill=(255, 255, 255), outline=colour)
        for y in (5, 8, 11):
            draw.line([(5, y), (10, y)], fill=colour)
    else:
        draw.rectangle([1, 4, 14, 13], fill=colour, outline=(90, 60, 0))
        draw.rectangle([1, 2, 6, 4], fill=colour)
    if selected:
        draw.rectangle([10, 10, 15, 15], fill=(0, 160, 0))
    image.save(os.path.join(out, name), "BMP")


tree_image("tree_profile_selected.bmp", (230, 180, 40), False, True)
tree_image("tree_node_selected.bmp", (40, 80, 200), True, True)
tree_image("tree_profile.bmp", (230, 180, 40), False, False)
tree_image("tree_node.bmp", (40, 80, 200), True, False)
