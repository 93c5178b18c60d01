#!/usr/bin/env python3
"""Writes the TIFF and ICC test fixtures with independent tools (Pillow, libtiff's tiffcp and
tiffcrop, ImageMagick) and the pixels Pillow decodes from them.

manifest_tiff.txt lines: "rgba NAME WIDTH HEIGHT TOLERANCE" (NAME.tif decodes to NAME.rgba),
"cmyk NAME WIDTH HEIGHT" (NAME.cmyk holds the file's raw CMYK samples).
"""
import os
import shutil
import struct
import subprocess
import sys

from PIL import Image

OUT = sys.argv[1]
os.makedirs(OUT, exist_ok=True)
manifest = []
CMYK_PROFILE = "/usr/share/color/icc/ghostscript/default_cmyk.icc"


def path(name):
    return os.path.join(OUT, name)


def pattern(width, height, mode="RGB"):
    image = Image.new("RGB", (width, height))
    image.putdata([((x * 37 + y * 11) & 255, (x * 5 + y * 23) & 255, (x * y * 3 + 60) & 255)
                   for y in range(height) for x in range(width)])
    return image.convert(mode) if mode != "RGB" else image


def expect_rgba(name, tolerance=0):
    with Image.open(path(name + ".tif")) as image:
        rgba = image.convert("RGBA")
        with open(path(name + ".rgba"), "wb") as out:
            out.write(rgba.tobytes())
        manifest.append(f"rgba {name} {image.width} {image.height} {tolerance}")


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def write_raw_tiff(name, width, height, bits, photometric, rows, colormap=None):
    """A plain uncompressed single-strip TIFF, for layouts the other writers do not produce."""
    data = b"".join(rows)
    entries = [(256, 3, 1, width), (257, 3, 1, height), (258, 3, 1, bits), (259, 3, 1, 1),
               (262, 3, 1, photometric), (273, 4, 1, 0), (277, 3, 1, 1), (278, 3, 1, height),
               (279, 4, 1, len(data))]
    extra = b""
    if colormap:
        entries.append((320, 3, len(colormap), 0))
    count = len(entries)
    ifd_size = 2 + 12 * count + 4
    data_offset = 8 + ifd_size
    cmap_offset = data_offset + len(data)
    ifd = struct.pack("<H", count)
    for tag, kind, n, value in entries:
        if tag == 273:
            value = data_offset
        if tag == 320:
            value = cmap_offset
            extra = struct.pack("<%dH" % len(colormap), *colormap)
        if kind == 3 and n == 1:
            ifd += struct.pack("<HHIHH", tag, kind, n, value, 0)
        else:
            ifd += struct.pack("<HHII", tag, kind, n, value)
    ifd += struct.pack("<I", 0)
    with open(path(name + ".tif"), "wb") as out:
        out.write(b"II*\0" + struct.pack("<I", 8) + ifd + data + extra)


# Strips of RGB, with each compression Pillow writes.
base = pattern(37, 23)
for compression in ("raw", "tiff_lzw", "tiff_adobe_deflate", "packbits"):
    name = "rgb_" + compression
    base.save(path(name + ".tif"), compression=compression)
    expect_rgba(name)
base.save(path("rgb_jpeg.tif"), compression="jpeg", quality=90)
expect_rgba("rgb_jpeg", 2)
# A strip taller than the image, and tiles, and planes, rewritten by libtiff's own tools.
run("tiffcp", "-r", "1000", path("rgb_raw.tif"), path("rgb_tall_strip.tif"))
expect_rgba("rgb_tall_strip")
run("tiffcp", "-t", "-w", "16", "-l", "16", "-c", "lzw", path("rgb_raw.tif"), path("rgb_tiled.tif"))
expect_rgba("rgb_tiled")
run("tiffcp", "-p", "separate", path("rgb_raw.tif"), path("rgb_planar.tif"))
expect_rgba("rgb_planar")
run("tiffcrop", "-z", "1,1,20,10", path("rgb_raw.tif"), path("rgb_cropped.tif"))
expect_rgba("rgb_cropped")
# Alpha: libtiff premultiplies unassociated alpha, Pillow does not; compared with a tolerance.
alpha = pattern(19, 7, "RGBA")
alpha.putalpha(255)
alpha.save(path("rgba_opaque.tif"), compression="tiff_lzw")
expect_rgba("rgba_opaque")
# Gray of 8 and 16 bits, and 16-bit RGB, from ImageMagick.
pattern(21, 9, "L").save(path("gray8.tif"))
expect_rgba("gray8")
pattern(21, 9).save(path("source.png"))
run("convert", path("source.png"), "-colorspace", "Gray", "-depth", "16", path("gray16.tif"))
with Image.open(path("gray16.tif")) as image:
    # Pillow reads 16-bit gray as 32-bit integers; libtiff keeps the high byte.
    values = [v >> 8 for v in image.getdata()]
    with open(path("gray16.rgba"), "wb") as out:
        out.write(bytes(b for v in values for b in (v, v, v, 255)))
    manifest.append(f"rgba gray16 {image.width} {image.height} 1")
run("convert", path("source.png"), "-depth", "16", "-compress", "zip", path("rgb16.tif"))
with Image.open(path("source.png")) as image:
    with open(path("rgb16.rgba"), "wb") as out:
        out.write(image.convert("RGBA").tobytes())
    manifest.append(f"rgba rgb16 {image.width} {image.height} 1")
# Palettes of 8 bits (Pillow) and 4 bits; 1-bit min-is-black (Pillow) and min-is-white.
pattern(13, 6).quantize(200).save(path("palette8.tif"))
expect_rgba("palette8")
colormap = [i * 4369 for i in range(16)] + [(15 - i) * 4369 for i in range(16)] + \
           [(i * 7 % 16) * 4369 for i in range(16)]
rows4 = [bytes(((2 * x + y) % 16) << 4 | ((2 * x + 1 + y) % 16) for x in range(5)) for y in range(4)]
write_raw_tiff("palette4", 9, 4, 4, 3, rows4, colormap)
expect_rgba("palette4")
pattern(30, 5, "L").point(lambda v: 255 if v > 100 else 0).convert("1").save(
    path("bilevel.tif"), compression="packbits")
expect_rgba("bilevel")
rows1 = [bytes([0b10110000 >> (y % 3), 0b01000000]) for y in range(3)]
write_raw_tiff("miniswhite", 10, 3, 1, 0, rows1)
expect_rgba("miniswhite")
run("tiffcp", "-c", "g4", path("miniswhite.tif"), path("fax_g4.tif"))
expect_rgba("fax_g4")
# CMYK: contiguous, planar and with an embedded profile.
cmyk = Image.frombytes("CMYK", (11, 5), bytes((i * 29 + (i % 4) * 50) & 255 for i in range(220)))
cmyk.save(path("cmyk.tif"), compression="tiff_lzw")
run("tiffcp", "-p", "separate", path("cmyk.tif"), path("cmyk_planar.tif"))
shutil.copyfile(CMYK_PROFILE, path("cmyk_profile.icc"))
with open(CMYK_PROFILE, "rb") as profile:
    cmyk.save(path("cmyk_icc.tif"), icc_profile=profile.read())
for name in ("cmyk", "cmyk_planar", "cmyk_icc"):
    with open(path(name + ".cmyk"), "wb") as out:
        out.write(cmyk.tobytes())
    manifest.append(f"cmyk {name} 11 5")
# Pillow's lcms2 binding gives the oracle for profile conversion (perceptual, to its sRGB),
# unoptimised so that it agrees with transicc's floating-point result.
from PIL import ImageCms  # noqa: E402
NO_OPTIMIZE = 0x100
to_srgb = ImageCms.buildTransform(ImageCms.getOpenProfile(CMYK_PROFILE),
                                  ImageCms.createProfile("sRGB"), "CMYK", "RGB", 0,
                                  flags=NO_OPTIMIZE)
with open(path("cmyk_icc.rgb"), "wb") as out:
    out.write(ImageCms.applyTransform(cmyk, to_srgb).tobytes())
# Three directories of different sizes.
frames = [pattern(8 + i, 4 + i) for i in range(3)]
frames[0].save(path("multi.tif"), save_all=True, append_images=frames[1:])
for i, frame in enumerate(frames):
    with open(path(f"multi_{i}.rgba"), "wb") as out:
        out.write(frame.convert("RGBA").tobytes())

with open(path("manifest_tiff.txt"), "w") as out:
    out.write("\n".join(manifest) + "\n")
