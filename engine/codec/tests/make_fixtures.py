#!/usr/bin/python3
"""Writes the codec tests' fixtures with independent tools: PNGs by Pillow and ImageMagick with the
pixels Pillow decodes, and LZW streams by ghostscript's LZWEncode filter."""
import os
import shutil
import struct
import subprocess
import sys
import zlib

import numpy as np
from PIL import Image, PngImagePlugin

out_dir = sys.argv[1]
os.makedirs(out_dir, exist_ok=True)
rng = np.random.default_rng(1234)
manifest = []


def gradient(w, h, channels, maximum=255):
    y, x = np.mgrid[0:h, 0:w]
    planes = [((x * 7 + y * 3 + c * 50) % (maximum + 1)) for c in range(channels)]
    noise = rng.integers(0, 3, size=(h, w, channels))
    return np.clip(np.stack(planes, axis=-1) + noise, 0, maximum)


def expected_app_pixels(path):
    """The rows the application's transform sequence gives, computed from Pillow's decode."""
    im = Image.open(path)
    im.load()
    mode = im.mode
    if mode in ("1", "L", "P") and mode != "P" or mode.startswith("I"):
        a = np.array(im)
        if mode == "1":
            a = a.astype(np.uint8) * 255
        elif mode.startswith("I"):
            a = (a.astype(np.uint32) >> 8).astype(np.uint8)  # 16-bit gray: high byte
        return 0, a.astype(np.uint8)
    if mode == "P":
        im = im.convert("RGBA" if "transparency" in im.info else "RGB")
    elif mode == "LA":
        im = im.convert("RGBA")
    a = np.array(im).astype(np.uint8)
    if a.shape[2] == 3:
        return 2, a[:, :, ::-1].copy()
    return 6, a[:, :, [2, 1, 0, 3]].copy()


def add(name, tags=""):
    path = os.path.join(out_dir, name)
    color_type, pixels = expected_app_pixels(path)
    h, w = pixels.shape[0], pixels.shape[1]
    pixels.tofile(path + ".raw")
    manifest.append(f"{name} {w} {h} {color_type} {tags or '-'}")


def save_pillow(name, image, **kwargs):
    image.save(os.path.join(out_dir, name), **kwargs)
    add(name)


# Every colour type and bit depth Pillow writes.
save_pillow("gray1.png", Image.fromarray((gradient(37, 21, 1)[:, :, 0] > 128)).convert("1"))
save_pillow("gray8.png", Image.fromarray(gradient(40, 30, 1)[:, :, 0].astype(np.uint8)))
gray16 = (gradient(33, 17, 1, 65535)[:, :, 0] * 1).astype(np.uint16)
save_pillow("gray16.png", Image.fromarray(gray16, "I;16"))
save_pillow("graya8.png", Image.fromarray(gradient(25, 19, 2).astype(np.uint8), "LA"))
save_pillow("rgb8.png", Image.fromarray(gradient(64, 48, 3).astype(np.uint8), "RGB"))
save_pillow("rgba8.png", Image.fromarray(gradient(31, 29, 4).astype(np.uint8), "RGBA"))
pal = Image.fromarray(gradient(45, 27, 3).astype(np.uint8), "RGB").quantize(colors=200)
save_pillow("palette8.png", pal)
pal16 = Image.fromarray(gradient(45, 27, 3).astype(np.uint8), "RGB").quantize(colors=16)
save_pillow("palette4.png", pal16, bits=4)
save_pillow("palette_trns.png", pal16, transparency=3)
# Text chunks, and a tIME whose year has five digits.
info = PngImagePlugin.PngInfo()
info.add_text("Author", "Ada Lovelace")
info.add_text("Tim", "2020:01:02 03:04:05")
save_pillow("text.png", Image.fromarray(gradient(8, 8, 3).astype(np.uint8), "RGB"), pnginfo=info)
info = PngImagePlugin.PngInfo()
info.add(b"tIME", struct.pack(">HBBBBB", 10000, 12, 31, 23, 59, 58))
info.add_text("Author", "x")
save_pillow("time10000.png", Image.fromarray(gradient(8, 8, 3).astype(np.uint8), "RGB"),
            pnginfo=info)
save_pillow("phys.png", Image.fromarray(gradient(8, 8, 1)[:, :, 0].astype(np.uint8)), dpi=(96, 72))

# A file gamma of 1.0: the decoder corrects towards the screen gamma.
gamma_image = Image.fromarray(gradient(32, 8, 1)[:, :, 0].astype(np.uint8))
info = PngImagePlugin.PngInfo()
info.add(b"gAMA", struct.pack(">I", 100000))
save_pillow("gamma10.png", gamma_image, pnginfo=info)

# ImageMagick writes the Adam7 files (Pillow cannot) in several colour types.
magick = shutil.which("convert")
if magick:
    for base, extra in (("rgb8.png", []), ("rgba8.png", []), ("gray8.png", []),
                        ("palette8.png", ["-type", "Palette"]), ("gray16.png", ["-depth", "16"])):
        name = "adam7_" + base
        subprocess.run([magick, os.path.join(out_dir, base), *extra, "-interlace", "PNG",
                        "-define", "png:exclude-chunks=bKGD,date,tIME,zTXt,tEXt,iTXt",
                        os.path.join(out_dir, name)], check=True)
        add(name, "interlaced")

# Rows written with each PNG filter forced, as flate data for the predictor tests: the IDAT bytes
# and the pixels Pillow reads from the same file.
def idat_bytes(path):
    data = open(path, "rb").read()
    pos, out = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"IDAT":
            out += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    return out


if magick:
    for filt in range(5):
        name = os.path.join(out_dir, f"filter{filt}.png")
        subprocess.run([magick, os.path.join(out_dir, "rgb8.png"), "-define",
                        f"png:compression-filter={filt}", "-define", "png:compression-level=6",
                        name], check=True)
        with open(name + ".idat", "wb") as f:
            f.write(idat_bytes(name))
        np.array(Image.open(name).convert("RGB")).astype(np.uint8).tofile(name + ".rgb")

# LZW streams from ghostscript's encoder, with and without early change.
gs = shutil.which("gs")
lzw_plain = (bytes(range(256)) * 3 + b"ABABABABA" * 500 +
             bytes(rng.integers(0, 4, 30000, dtype=np.uint8)) +
             bytes(rng.integers(0, 256, 9000, dtype=np.uint8)))
with open(os.path.join(out_dir, "lzw_plain.bin"), "wb") as f:
    f.write(lzw_plain)
if gs:
    for early in (0, 1):
        out = os.path.join(out_dir, f"lzw_early{early}.lzw")
        program = (f"/inf ({os.path.join(out_dir, 'lzw_plain.bin')}) (r) file def "
                   f"/outf ({out}) (w) file << /EarlyChange {early} >> /LZWEncode filter def "
                   "/buf 4096 string def "
                   "{ inf buf readstring exch outf exch writestring not { exit } if } loop "
                   "outf closefile")
        subprocess.run([gs, "-q", "-dNOPAUSE", "-dBATCH", "-dNOSAFER", "-sDEVICE=nullpage",
                        "-c", program], check=True)

with open(os.path.join(out_dir, "manifest.txt"), "w") as f:
    f.write("\n".join(manifest) + "\n")
