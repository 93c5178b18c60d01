#!/usr/bin/python3
"""Writes the JPEG and CCITT fax fixtures with independent tools: JPEGs by Pillow and cjpeg with the
pixels djpeg or Pillow decodes, and fax streams by ghostscript's CCITTFaxEncode filter and libtiff's tiffcp."""
import io
import os
import shutil
import subprocess
import sys

import numpy as np
from PIL import Image

from fixture_tools import required_tool

out_dir = sys.argv[1]
os.makedirs(out_dir, exist_ok=True)
rng = np.random.default_rng(4321)
jpeg_lines = []
fax_lines = []


def path(name):
    return os.path.join(out_dir, name)


def picture(w, h):
    y, x = np.mgrid[0:h, 0:w]
    rgb = np.stack([(x * 255 // max(w - 1, 1)), (y * 255 // max(h - 1, 1)), ((x + y) * 3) % 256], -1)
    rgb[h // 4:h // 2, w // 4:w // 2] = [200, 30, 60]
    return rgb.astype(np.uint8)


def djpeg(name, *options):
    """djpeg's pixels of a fixture as raw bytes (the PNM body)."""
    pnm = subprocess.run(["djpeg", *options, "-pnm", path(name)], check=True,
                         capture_output=True).stdout
    image = Image.open(io.BytesIO(pnm))
    return np.array(image).tobytes(), image.size


def add_jpeg(name, raw, size, components, tags="-"):
    raw_name = f"{name}.{tags}.raw"
    with open(path(raw_name), "wb") as f:
        f.write(raw)
    jpeg_lines.append(f"{name} {raw_name} {size[0]} {size[1]} {components} {tags}")


# Baseline, progressive, grayscale and restart-marker files, checked against djpeg.
Image.fromarray(picture(67, 45)).save(path("baseline.jpg"), quality=90)
add_jpeg("baseline.jpg", *djpeg("baseline.jpg"), 3)
Image.fromarray(picture(67, 45)).save(path("progressive.jpg"), quality=80, progressive=True)
add_jpeg("progressive.jpg", *djpeg("progressive.jpg"), 3)
Image.fromarray(picture(50, 33)[:, :, 0]).save(path("gray.jpg"), quality=85)
add_jpeg("gray.jpg", *djpeg("gray.jpg"), 1)
Image.fromarray(picture(90, 70)).save(path("restart_src.ppm"))
subprocess.run(["cjpeg", "-restart", "1", "-outfile", path("restart.jpg"), path("restart_src.ppm")],
               check=True)
add_jpeg("restart.jpg", *djpeg("restart.jpg"), 3)

# Scaled decoding of a larger image, against djpeg's own scaling.
Image.fromarray(picture(203, 131)).save(path("large.jpg"), quality=90)
for denominator in (1, 2, 4, 8):
    raw, size = djpeg("large.jpg", "-scale", f"1/{denominator}")
    add_jpeg("large.jpg", raw, size, 3, f"scale{denominator}")

# CMYK with an Adobe marker: the decoder returns the stored (inverted) bytes; Pillow inverts them.
cmyk = np.concatenate([picture(40, 30), picture(40, 30)[:, :, :1] // 2], axis=-1)
Image.fromarray(cmyk, "CMYK").save(path("cmyk.jpg"), quality=95)
decoded = np.array(Image.open(path("cmyk.jpg")).convert("CMYK"))
add_jpeg("cmyk.jpg", (255 - decoded).astype(np.uint8).tobytes(), (40, 30), 4)

# YCbCr without an Adobe marker and no colour transform: raw YCbCr, as Pillow's draft mode gives.
image = Image.open(path("baseline.jpg"))
image.draft("YCbCr", image.size)
add_jpeg("baseline.jpg", np.array(image).tobytes(), image.size, 3, "raw")

# The same data with an Adobe marker (transform 1) inserted after SOI: converted to RGB even when
# the caller asks for no transform.
data = open(path("baseline.jpg"), "rb").read()
adobe = b"\xff\xee\x00\x0eAdobe\x00\x64\x00\x00\x00\x00\x01"
open(path("adobe_rgb.jpg"), "wb").write(data[:2] + adobe + data[2:])
add_jpeg("adobe_rgb.jpg", *djpeg("adobe_rgb.jpg"), 3, "raw")

# Metadata: a profile of three chunks, EXIF bytes and densities, as Pillow writes them.
icc = bytes(rng.integers(0, 256, 140000, dtype=np.uint8))
open(path("profile.icc"), "wb").write(icc)
exif = b"MM\x00\x2a\x00\x00\x00\x08" + bytes(range(200))
open(path("exif.bin"), "wb").write(exif)
Image.fromarray(picture(20, 10)).save(path("meta.jpg"), quality=90, icc_profile=icc, exif=b"Exif\0\0" + exif,
                                      dpi=(300, 150))

with open(path("jpeg_manifest.txt"), "w") as f:
    f.write("\n".join(jpeg_lines) + "\n")

# Fax: a page-like 1-bit image (white = 1) with text-like strokes, and one with very long runs.
def page(w, h):
    img = np.ones((h, w), dtype=np.uint8)
    for _ in range(w * h // 400):
        x, y = rng.integers(0, w), rng.integers(0, h)
        img[y:y + rng.integers(1, 6), x:x + rng.integers(1, 40)] = 0
    img[h // 3, :] = 0
    img[:, w // 5] = 0
    return img


# Short runs of both colours at every bit offset, on an odd width: runs start and end inside
# bytes, span byte boundaries and reach the line's last, partial byte.
def short_runs(w, h):
    img = np.ones((h, w), dtype=np.uint8)
    for y in range(h):
        x, colour = int(rng.integers(0, 9)), 0
        while x < w:
            run = int(rng.integers(1, 3 if y % 3 else 20))
            img[y, x:x + run] = colour
            x, colour = x + run, 1 - colour
    return img


def pack(img):
    return np.packbits(img, axis=1).tobytes()


gs = required_tool("gs")


def gs_filter(filter_name, params, source, target):
    program = (f"/inf ({source}) (r) file def "
               f"/outf ({target}) (w) file def "
               + (f"/f outf << {params} >> /{filter_name} filter def "
                  "/buf 4096 string def "
                  "{ inf buf readstring exch f exch writestring not { exit } if } loop "
                  if filter_name.endswith("Encode") else
                  f"/f inf << {params} >> /{filter_name} filter def "
                  "/buf 4096 string def "
                  "{ f buf readstring exch outf exch writestring not { exit } if } loop ")
               + "f closefile outf closefile")
    subprocess.run([gs, "-q", "-dNOSAFER", "-dNODISPLAY", "-dBATCH", "-c", program], check=True)


if gs:
    images = {"page": page(300, 40), "wide": page(3000, 6), "odd": short_runs(1001, 24)}
    images["wide"][2, 10:3010 - 20] = 0
    for image_name, img in images.items():
        with open(path(f"fax_{image_name}.bits"), "wb") as f:
            f.write(pack(img))
        with open(path(f"fax_{image_name}_inverted.bits"), "wb") as f:
            f.write(pack(1 - img))
    cases = [
        ("g4", "page", -1, 0, 0, 0, 0),
        ("g4_eob", "page", -1, 0, 0, 0, 1),
        ("g4_wide", "wide", -1, 0, 0, 0, 0),
        ("g4_align", "page", -1, 0, 1, 0, 0),
        ("g3_1d", "page", 0, 0, 0, 0, 0),
        ("g3_1d_eol", "page", 0, 1, 0, 0, 1),
        ("g3_1d_align", "page", 0, 0, 1, 0, 0),
        ("g3_1d_wide", "wide", 0, 0, 0, 0, 0),
        # Mixed coding with end-of-line codes: the tag bit after each code picks the coding.
        ("g3_2d", "page", 4, 1, 0, 0, 0),
        ("g3_2d_align", "page", 2, 1, 1, 0, 1),
        ("g4_black1", "page", -1, 0, 0, 1, 0),
        ("g4_odd", "odd", -1, 0, 0, 0, 0),
        ("g3_2d_odd", "odd", 3, 1, 0, 0, 0),
        ("g3_black1", "page", 0, 1, 0, 1, 0),
    ]
    for name, image_name, k, eol, align, black1, eob in cases:
        img = images[image_name]
        h, w = img.shape
        bits = f"fax_{image_name}_inverted.bits" if black1 else f"fax_{image_name}.bits"
        params = (f"/K {k} /Columns {w} /Rows {h} /EndOfLine {'true' if eol else 'false'} "
                  f"/EncodedByteAlign {'true' if align else 'false'} "
                  f"/BlackIs1 {'true' if black1 else 'false'} "
                  f"/EndOfBlock {'true' if eob else 'false'}")
        gs_filter("CCITTFaxEncode", params, path(bits), path(name + ".fax"))
        fax_lines.append(f"{name} {bits} {w} {h} {k} {eol} {align} {black1} {eob}")

# libtiff's encoders as a second source: its fax bits are 1 for black, so reading its strips with
# BlackIs1 gives back the bits it was handed.
tiffcp = required_tool("tiffcp")
if gs and tiffcp:
    img = images["page"]
    h, w = img.shape
    Image.fromarray(img.astype(bool)).save(path("fax_page.tif"))
    for name, compression, k, eol in (("tiff_g4", "g4", -1, 0), ("tiff_g3_1d", "g3:1d", 0, 1),
                                      ("tiff_g3_2d", "g3:2d", 2, 1)):
        target = path(name + ".tif")
        subprocess.run([tiffcp, "-c", compression, "-r", str(h), path("fax_page.tif"), target],
                       check=True)
        tags = Image.open(target).tag_v2
        offsets, counts = tags[273], tags[279]
        assert len(offsets) == 1
        with open(target, "rb") as f:
            f.seek(offsets[0])
            strip = f.read(counts[0])
        with open(path(name + ".fax"), "wb") as f:
            f.write(strip)
        fax_lines.append(f"{name} fax_page.bits {w} {h} {k} {eol} 0 1 0")

with open(path("fax_manifest.txt"), "w") as f:
    f.write("\n".join(fax_lines) + "\n")
