#!/usr/bin/python3
"""Writes the codec tests' fixtures with independent tools: PNGs by Pillow and ImageMagick with the
pixels Pillow decodes, and LZW streams by ghostscript's LZWEncode filter."""
import glob
import os
import shutil
import struct
import subprocess
import sys
import tarfile
import zlib

import numpy as np
from PIL import Image, PngImagePlugin

from fixture_tools import required_tool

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
magick = required_tool("convert")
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


def paeth_rows(pixels):
    """Every row of an RGB array under PNG filter 4, each row led by its filter byte."""
    height, width, _ = pixels.shape
    flat = pixels.reshape(height, width * 3).astype(int)
    out = bytearray()
    for y in range(height):
        out.append(4)
        for i in range(width * 3):
            a = flat[y, i - 3] if i >= 3 else 0
            b = flat[y - 1, i] if y > 0 else 0
            c = flat[y - 1, i - 3] if y > 0 and i >= 3 else 0
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
            out.append((flat[y, i] - pred) & 0xFF)
    return bytes(out)


def png_file(width, height, filtered):
    """An 8-bit RGB PNG holding already filtered rows."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(filtered)) +
            chunk(b"IEND", b""))


if magick:
    for filt in range(5):
        name = os.path.join(out_dir, f"filter{filt}.png")
        subprocess.run([magick, os.path.join(out_dir, "rgb8.png"), "-define",
                        f"png:compression-filter={filt}", "-define", "png:compression-level=6",
                        name], check=True)
        with open(name + ".idat", "wb") as f:
            f.write(idat_bytes(name))
        np.array(Image.open(name).convert("RGB")).astype(np.uint8).tofile(name + ".rgb")
    # Few levels make the Paeth distances tie often, so its tie order shows; a gradient never ties.
    # The rows are Paeth-filtered here (encoders choose filters of their own for such images) and
    # Pillow's reading of the file is the expected result.
    levels = np.random.RandomState(7).choice([0, 60, 120, 180, 240], size=(48, 64, 3)).astype(np.uint8)
    name = os.path.join(out_dir, "paeth_ties.png")
    with open(name, "wb") as f:
        f.write(png_file(64, 48, paeth_rows(levels)))
    with open(name + ".idat", "wb") as f:
        f.write(idat_bytes(name))
    decoded = np.array(Image.open(name).convert("RGB")).astype(np.uint8)
    assert (decoded == levels).all(), "Pillow reads the Paeth rows differently"
    decoded.tofile(name + ".rgb")

# LZW streams from ghostscript's encoder, with and without early change.
gs = required_tool("gs")


def gs_encode(source, dest, filter_words):
    """Runs the file `source` through ghostscript's filter (its operands and name) into `dest`."""
    program = (f"/inf ({source}) (r) file def "
               f"/outf ({dest}) (w) file {filter_words} filter def "
               "/buf 4096 string def "
               "{ inf buf readstring exch outf exch writestring not { exit } if } loop "
               "outf closefile")
    subprocess.run([gs, "-q", "-dNOPAUSE", "-dBATCH", "-dNOSAFER", "-sDEVICE=nullpage",
                    "-c", program], check=True)


lzw_plain = (bytes(range(256)) * 3 + b"ABABABABA" * 500 +
             bytes(rng.integers(0, 4, 30000, dtype=np.uint8)) +
             bytes(rng.integers(0, 256, 9000, dtype=np.uint8)))
with open(os.path.join(out_dir, "lzw_plain.bin"), "wb") as f:
    f.write(lzw_plain)
if gs:
    for early in (0, 1):
        gs_encode(os.path.join(out_dir, "lzw_plain.bin"),
                  os.path.join(out_dir, f"lzw_early{early}.lzw"),
                  f"<< /EarlyChange {early} >> /LZWEncode")



# PngSuite, from the libpng source package: the orig tarball already in the Windows dependency
# cache when there is one, else fetched with apt-get source. Never committed.
def png_chunks(data):
    pos, chunks = 8, []
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunks.append((kind, data[pos + 8:pos + 8 + length]))
        pos += 12 + length
    return chunks


def find_libpng_tarball():
    cache = os.environ.get("SEALSUITE_DEPS_DIR") or os.path.join(
        os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "sealsuite-deps")
    found = sorted(glob.glob(os.path.join(cache, "downloads", "libpng1.6_*.orig.tar.*")))
    if found:
        return found[-1]
    fetch_dir = os.path.join(out_dir, "libpng-source")
    os.makedirs(fetch_dir, exist_ok=True)
    try:
        subprocess.run(["apt-get", "source", "--download-only", "-qq", "libpng1.6"],
                       cwd=fetch_dir, check=True, timeout=300,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except (OSError, subprocess.SubprocessError):
        return None
    found = sorted(glob.glob(os.path.join(fetch_dir, "libpng1.6_*.orig.tar.*")))
    return found[-1] if found else None


def composite_over_background(path, chunks, pixels_bgra):
    ihdr = dict(chunks)[b"IHDR"]
    bit_depth, color_type = ihdr[8], ihdr[9]
    bkgd = dict(chunks)[b"bKGD"]
    if color_type == 3:
        plte = dict(chunks)[b"PLTE"]
        rgb = tuple(plte[3 * bkgd[0]:3 * bkgd[0] + 3])
    else:
        values = struct.unpack(">" + "H" * (len(bkgd) // 2), bkgd)
        scale = (lambda v: v >> 8) if bit_depth == 16 else (lambda v: v * 255 // ((1 << bit_depth) - 1))
        rgb = tuple(scale(v) for v in values) * (3 if len(values) == 1 else 1)
    a = pixels_bgra[:, :, 3:4].astype(np.float64) / 255.0
    bg = np.array([rgb[2], rgb[1], rgb[0]], dtype=np.float64)
    out = pixels_bgra[:, :, :3].astype(np.float64) * a + bg * (1 - a)
    return np.floor(out + 0.5).astype(np.uint8)


tarball = find_libpng_tarball()
if tarball:
    suite_dir = os.path.join(out_dir, "pngsuite")
    os.makedirs(suite_dir, exist_ok=True)
    with tarfile.open(tarball) as tar:
        for member in tar.getmembers():
            name = os.path.basename(member.name)
            if "/contrib/pngsuite/" in member.name and name.endswith(".png") and member.isfile():
                with open(os.path.join(suite_dir, name), "wb") as f:
                    f.write(tar.extractfile(member).read())
    for name in sorted(os.listdir(suite_dir)):
        if not name.endswith(".png"):
            continue
        rel = "pngsuite/" + name
        path = os.path.join(suite_dir, name)
        data = open(path, "rb").read()
        chunks = png_chunks(data)
        kinds = {kind for kind, _ in chunks}
        try:
            color_type, pixels = expected_app_pixels(path)
        except Exception:
            manifest.append(f"{rel} 0 0 -1 corrupt")
            continue
        if name.startswith("x"):
            manifest.append(f"{rel} 0 0 -1 corrupt")
            continue
        ihdr = dict(chunks)[b"IHDR"]
        tags = ["interlaced"] if ihdr[12] else []
        has_alpha = ihdr[9] in (4, 6) or (ihdr[9] == 3 and b"tRNS" in kinds)
        gamma = dict(chunks).get(b"gAMA")
        file_gamma = 0.45455
        if gamma and b"sRGB" not in kinds:
            file_gamma = struct.unpack(">I", gamma)[0] / 100000.0
        # libpng leaves samples alone when file gamma times screen gamma is within 5% of 1.
        corrected = abs(file_gamma * 2.2 - 1.0) >= 0.05
        if b"bKGD" in kinds and (has_alpha or b"tRNS" in kinds):
            if has_alpha:
                color_type = 2  # libpng composites over the file's background: alpha goes
            if corrected or not has_alpha or pixels.ndim != 3 or pixels.shape[2] != 4:
                tags.append("nocompare")
            else:
                pixels = composite_over_background(path, chunks, pixels)
                color_type = 2
                tags.append("tolerance1")
        elif corrected:
            if ihdr[8] == 16:
                tags.append("nocompare")  # Pillow hands out only the high bytes
            else:
                colour = pixels if pixels.ndim == 2 else pixels[:, :, :3]
                fixed = np.floor(255.0 * (colour / 255.0) ** (1.0 / (file_gamma * 2.2)) + 0.5)
                if pixels.ndim == 2:
                    pixels = fixed.astype(np.uint8)
                else:
                    pixels = pixels.copy()
                    pixels[:, :, :3] = fixed.astype(np.uint8)
                tags.append("tolerance1")
        pixels.tofile(path + ".raw")
        manifest.append(f"{rel} {pixels.shape[1]} {pixels.shape[0]} {color_type} "
                        f"{','.join(tags) or '-'}")

# Run-length data from ghostscript's RunLengthEncode for the line decoder: 40 lines of 150 bytes.
rle_plain = bytearray()
for y in range(40):
    row = bytearray([y] * (y * 3 % 150)) + bytes(rng.integers(0, 3, 150, dtype=np.uint8))
    rle_plain += row[:150]
with open(os.path.join(out_dir, "rle_plain.bin"), "wb") as f:
    f.write(rle_plain)
if gs:
    gs_encode(os.path.join(out_dir, "rle_plain.bin"), os.path.join(out_dir, "rle_gs.rle"),
              "0 /RunLengthEncode")

with open(os.path.join(out_dir, "manifest.txt"), "w") as f:
    f.write("\n".join(manifest) + "\n")
