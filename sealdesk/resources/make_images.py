#!/usr/bin/env python3
"""Makes sealdesk's images (icon, PNG buttons, banners, sort arrows) into the given folder."""
import sys
from pathlib import Path

from PIL import Image, ImageDraw


def button_image(kind):
    image = Image.new("RGBA", (24, 24), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    if kind == "add":
        draw.ellipse((1, 1, 22, 22), fill=(46, 160, 67, 255))
        draw.rectangle((10, 5, 13, 18), fill=(255, 255, 255, 255))
        draw.rectangle((5, 10, 18, 13), fill=(255, 255, 255, 255))
    elif kind == "edit":
        draw.rounded_rectangle((2, 2, 21, 21), radius=4, fill=(40, 110, 200, 255))
        draw.line((6, 17, 17, 6), fill=(255, 230, 120, 255), width=4)
        draw.polygon([(4, 20), (6, 15), (9, 18)], fill=(255, 255, 255, 255))
    else:
        draw.ellipse((1, 1, 22, 22), fill=(205, 45, 45, 255))
        draw.line((7, 7, 16, 16), fill=(255, 255, 255, 255), width=3)
        draw.line((16, 7, 7, 16), fill=(255, 255, 255, 255), width=3)
    # Half-transparent rim so that drawing must blend, not copy.
    for x in range(24):
        for y in (0, 23):
            r, g, b, a = image.getpixel((x, y))
            image.putpixel((x, y), (r, g, b, a // 2))
    return image


def banner(hue):
    image = Image.new("RGB", (800, 64))
    draw = ImageDraw.Draw(image)
    for x in range(800):
        t = x / 799
        colour = tuple(int(c0 + (c1 - c0) * t) for c0, c1 in zip(hue, (255, 255, 255)))
        draw.line((x, 0, x, 63), fill=colour)
    return image


def arrow(up):
    image = Image.new("RGB", (8, 8), (192, 192, 192))
    draw = ImageDraw.Draw(image)
    points = [(0, 6), (7, 6), (3, 1)] if up else [(0, 1), (7, 1), (3, 6)]
    draw.polygon(points, fill=(64, 64, 64))
    return image


def icon():
    image = Image.new("RGBA", (32, 32), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.polygon([(16, 2), (29, 7), (27, 20), (16, 30), (5, 20), (3, 7)], fill=(30, 80, 160, 255))
    draw.rectangle((11, 13, 21, 22), fill=(240, 200, 60, 255))
    draw.arc((12, 7, 20, 17), 180, 360, fill=(240, 200, 60, 255), width=2)
    return image


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name in ("add", "edit", "remove"):
        button_image(name).save(out / f"{name}.png")
    hues = [(30, 80, 160), (40, 130, 90), (150, 90, 30), (110, 50, 140)]
    for index, hue in enumerate(hues, start=1):
        banner(hue).save(out / f"banner{index}.png")
    Image.new("RGB", (160, 300), (228, 236, 247)).save(out / "step_background.png")
    arrow(True).save(out / "sort_ascending.bmp")
    arrow(False).save(out / "sort_descending.bmp")
    icon().save(out / "sealdesk.ico", sizes=[(16, 16), (32, 32)])


if __name__ == "__main__":
    main()
