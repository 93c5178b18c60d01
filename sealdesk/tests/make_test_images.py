#!/usr/bin/env python3
"""Test PNGs of every colour type the loader handles, with Pillow's own decode of each as raw rows
(the independent oracle): gray -> 1 byte, RGB and palette -> B G R, gray+alpha and RGBA -> B G R A.
Also the raw RGBA of sealdesk's add.png, for the image-button check."""
import sys
from pathlib import Path

from PIL import Image


def pattern(mode, size=(13, 7)):
    image = Image.new("RGBA", size)
    for y in range(size[1]):
        for x in range(size[0]):
            image.putpixel((x, y), ((x * 19) % 256, (y * 37) % 256, ((x + y) * 11) % 256, (x * y * 23) % 256))
    if mode == "RGBA":
        return image
    if mode == "LA":
        return image.convert("LA")
    if mode == "P":
        return image.convert("RGB").quantize(colors=16)
    return image.convert(mode)


def bgr_rows(image, alpha):
    data = image.convert("RGBA" if alpha else "RGB").tobytes()
    step = 4 if alpha else 3
    out = bytearray()
    for i in range(0, len(data), step):
        px = data[i:i + step]
        out += bytes([px[2], px[1], px[0]]) + (bytes([px[3]]) if alpha else b"")
    return bytes(out)


def main():
    out = Path(sys.argv[1])
    sealdesk_images = Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    cases = {"gray": "L", "rgb": "RGB", "palette": "P", "grayalpha": "LA", "rgba": "RGBA"}
    for name, mode in cases.items():
        image = pattern(mode)
        image.save(out / f"{name}.png")
        decoded = Image.open(out / f"{name}.png")
        if mode == "L":
            raw = decoded.tobytes()
        else:
            raw = bgr_rows(decoded, mode in ("LA", "RGBA"))
        (out / f"{name}.raw").write_bytes(raw)
    # 16-bit gray: the loader keeps the high byte of each sample.
    wide = Image.new("I;16", (5, 3))
    for y in range(3):
        for x in range(5):
            wide.putpixel((x, y), x * 12000 + y * 300)
    wide.save(out / "gray16.png")
    decoded = Image.open(out / "gray16.png")
    (out / "gray16.raw").write_bytes(bytes((decoded.getpixel((x, y)) >> 8) for y in range(3) for x in range(5)))
    (out / "add.rgba").write_bytes(Image.open(sealdesk_images / "add.png").convert("RGBA").tobytes())


if __name__ == "__main__":
    main()
