#!/usr/bin/python3
"""Writes the GIF and BMP decoder tests' fixtures: files written by Pillow, ImageMagick and a few
hand-made layouts that neither tool writes, each with what Pillow decodes from it.

manifest.txt lines:
  gif NAME            NAME.txt describes the screen and frames, NAME.<i>.idx holds frame i's
                      palette indices as Pillow's own GIF decoder reads them, NAME.rgb0 (when
                      present) frame 0 in RGB as Pillow shows it
  bmp NAME            NAME.rgb holds the RGB pixels, top row first, that the reader's rows give
                      (16-bit samples kept to their bits, as the reader shifts them)
  bmperr NAME TEXT    the reader must refuse NAME with TEXT
"""
import os
import shutil
import struct
import subprocess
import sys

import numpy as np
from PIL import Image

from fixture_tools import required_tool

out_dir = sys.argv[1]
os.makedirs(out_dir, exist_ok=True)
rng = np.random.default_rng(4321)
manifest = []
magick = required_tool("convert")


def path_of(name):
    return os.path.join(out_dir, name)


def gradient(w, h, channels=3):
    y, x = np.mgrid[0:h, 0:w]
    planes = [((x * 9 + y * 5 + c * 70) % 256) for c in range(channels)]
    return np.clip(np.stack(planes, axis=-1) + rng.integers(0, 4, size=(h, w, channels)), 0, 255)


# ---------------------------------------------------------------------------------------------- GIF

def walk_gif(data):
    """The screen and every image's controls, by a plain walk over the blocks."""
    w, h, packed, bg, aspect = struct.unpack("<HHBBB", data[6:13])
    pos = 13
    gcount = 2 << (packed & 7) if packed & 0x80 else 0
    pos += 3 * gcount
    frames, control = [], None
    while pos < len(data):
        kind = data[pos]
        pos += 1
        if kind == 0x3B:
            break
        if kind == 0x21:
            label = data[pos]
            pos += 1
            if label == 0xF9:
                control = data[pos + 1:pos + 5]
            while data[pos]:
                pos += data[pos] + 1
            pos += 1
        elif kind == 0x2C:
            left, top, fw, fh, fpacked = struct.unpack("<HHHHB", data[pos:pos + 9])
            pos += 9
            lcount = 2 << (fpacked & 7) if fpacked & 0x80 else 0
            pos += 3 * lcount + 1
            f = dict(left=left, top=top, w=fw, h=fh, lcount=lcount,
                     interlace=1 if fpacked & 0x40 else 0, offset=pos,
                     transparent=-1, disposal=0, delay=0)
            if control is not None:
                cp, delay, index = control[0], struct.unpack("<H", control[1:3])[0], control[3]
                f.update(transparent=index if cp & 1 else -1, disposal=(cp >> 2) & 7, delay=delay)
            control = None
            frames.append(f)
            while data[pos]:
                pos += data[pos] + 1
            pos += 1
    return dict(w=w, h=h, gcount=gcount, bg=bg, aspect=aspect), frames


def add_gif(name):
    path = path_of(name)
    data = open(path, "rb").read()
    screen, frames = walk_gif(data)
    im = Image.open(path)
    assert im.n_frames == len(frames), name
    lines = [f"screen {screen['w']} {screen['h']} {screen['gcount']} {screen['bg']} "
             f"{screen['aspect']} {len(frames)}"]
    for i, f in enumerate(frames):
        im.seek(i)
        tag, rect, offset, args = im.tile[0]
        assert rect == (f["left"], f["top"], f["left"] + f["w"], f["top"] + f["h"]), name
        assert offset == f["offset"], name
        decoder = Image._getdecoder("P", "gif", (args[0], args[1], -1))
        indices = Image.new("P", (f["w"], f["h"]))
        decoder.setimage(indices.im, (0, 0, f["w"], f["h"]))
        decoder.decode(data[offset:])
        np.array(indices).astype(np.uint8).tofile(f"{path}.{i}.idx")
        lines.append(f"frame {f['left']} {f['top']} {f['w']} {f['h']} {f['lcount']} "
                     f"{f['transparent']} {f['disposal']} {f['delay']} {f['interlace']}")
    im.seek(0)
    f0 = frames[0]
    if (f0["left"], f0["top"], f0["w"], f0["h"]) == (0, 0, screen["w"], screen["h"]):
        rgb = im.convert("RGB") if im.mode != "RGBA" else im.convert("RGB")
        np.array(rgb).astype(np.uint8).tofile(path + ".rgb0")
    with open(path + ".txt", "w") as out:
        out.write("\n".join(lines) + "\n")
    manifest.append(f"gif {name}")


def lzw_encode(indices, code_size, clear_when_full=True):
    """GIF LZW, with the code width the decoder will use; without clear_when_full the table stays
    full and the codes go on (a deferred clear)."""
    clear, end = 1 << code_size, (1 << code_size) + 1
    bits, nbits, out = 0, 0, bytearray()

    def emit(code, width):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    def reset():
        return {bytes([i]): i for i in range(clear)}, end + 1, code_size + 1, end + 1, True

    table, enc_next, width, dec_next, first = reset()
    emit(clear, width)
    w = b""
    for c in indices:
        wc = w + bytes([c])
        if wc in table:
            w = wc
            continue
        emit(table[w], width)
        if not first and dec_next < 4096:
            dec_next += 1
            if dec_next < 4096 and dec_next >> width:
                width += 1
        first = False
        if enc_next < 4096:
            table[wc] = enc_next
            enc_next += 1
        elif clear_when_full:
            emit(clear, width)
            table, enc_next, width, dec_next, first = reset()
        w = bytes([c])
    if w:
        emit(table[w], width)
        if not first and dec_next < 4096:
            dec_next += 1
            if dec_next < 4096 and dec_next >> width:
                width += 1
    emit(end, width)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def sub_blocks(data, size):
    out = bytearray()
    for i in range(0, len(data), size):
        chunk = data[i:i + size]
        out += bytes([len(chunk)]) + chunk
    return bytes(out + b"\0")


def write_gif(name, w, h, palette, frames, comment=None):
    """frames: (left, top, w, h, indices, code_size, block_size, local_palette or None)."""
    bits = max(1, (len(palette) - 1).bit_length())
    data = bytearray(b"GIF89a" + struct.pack("<HHBBB", w, h, 0x80 | (bits - 1), 0, 0))
    data += bytes(np.array(palette, dtype=np.uint8).ravel()) + b"\0" * 3 * ((2 << (bits - 1)) - len(palette))
    if comment is not None:
        data += b"\x21\xFE" + sub_blocks(comment, 255)
    for left, top, fw, fh, indices, code_size, block, local in frames:
        packed = 0
        if local is not None:
            lbits = max(1, (len(local) - 1).bit_length())
            packed = 0x80 | (lbits - 1)
        data += b"\x2C" + struct.pack("<HHHHB", left, top, fw, fh, packed)
        if local is not None:
            data += bytes(np.array(local, dtype=np.uint8).ravel())
            data += b"\0" * 3 * ((2 << (lbits - 1)) - len(local))
        data += bytes([code_size]) + sub_blocks(lzw_encode(indices, code_size, block[1]), block[0])
    data += b"\x3B"
    with open(path_of(name), "wb") as f:
        f.write(data)
    add_gif(name)


def palette_of(n):
    return [[(i * 37) % 256, (i * 91) % 256, (i * 53) % 256] for i in range(n)]


# Pillow: one frame in 256 colours (the table fills and is cleared), a two-colour image, a small
# palette, transparency, and frames with durations, disposals and their own palettes.
rgb = Image.fromarray(gradient(160, 120).astype(np.uint8), "RGB")
rgb.quantize(colors=256).save(path_of("pillow_256.gif"), interlace=0)
add_gif("pillow_256.gif")
rgb.quantize(colors=256).save(path_of("pillow_256_interlaced.gif"), interlace=1)
add_gif("pillow_256_interlaced.gif")
Image.fromarray(gradient(37, 21)[:, :, 0] > 128).convert("1").save(path_of("pillow_bilevel.gif"))
add_gif("pillow_bilevel.gif")
rgb.resize((40, 30)).quantize(colors=7).save(path_of("pillow_7colours.gif"), transparency=3)
add_gif("pillow_7colours.gif")
frames = [Image.fromarray(gradient(50, 40).astype(np.uint8) // (k + 1), "RGB").quantize(colors=20 + k)
          for k in range(4)]
frames[0].save(path_of("pillow_frames.gif"), save_all=True, append_images=frames[1:],
               duration=[100, 250, 40, 70], disposal=[0, 1, 2, 3], loop=0, optimize=False)
add_gif("pillow_frames.gif")

# ImageMagick: interlaced frames of every short height, frames placed on a page with their own
# palettes and disposals, and a transparent colour.
if magick:
    for h in (1, 2, 3, 4, 5, 10, 17):
        base = path_of(f"src_{h}.png")
        Image.fromarray(gradient(11, h).astype(np.uint8), "RGB").quantize(colors=16).save(base)
        name = f"magick_interlaced_h{h}.gif"
        subprocess.run([magick, base, "-interlace", "GIF", path_of(name)], check=True)
        add_gif(name)
    parts = []
    for k, (colour, size) in enumerate((("red", "30x20"), ("blue", "12x9"), ("green", "7x13"))):
        part = path_of(f"part{k}.png")
        Image.fromarray(gradient(*map(int, size.split("x"))).astype(np.uint8) // (k + 1),
                        "RGB").save(part)
        parts += ["-dispose", ("None", "Background", "Previous")[k], "-delay", str(10 * (k + 1)),
                  "-page", ("+0+0", "+5+4", "+20+6")[k], part]
    subprocess.run([magick, *parts, "-colors", "64", path_of("magick_frames.gif")], check=True)
    add_gif("magick_frames.gif")
    subprocess.run([magick, path_of("src_17.png"), "-transparent", "black", "-interlace", "GIF",
                    path_of("magick_transparent.gif")], check=True)
    add_gif("magick_transparent.gif")

# Hand-made: code sizes 2 to 8, a table that stays full without a clear code, one-byte
# sub-blocks, a frame with its own palette placed inside the screen.
# 60000 random 2-bit pixels take some 8000 codes: the table fills half-way.
noise4 = rng.integers(0, 4, size=(200, 300)).astype(np.uint8)
write_gif("lzw_deferred_clear.gif", 300, 200, palette_of(4),
          [(0, 0, 300, 200, noise4.ravel(), 2, (255, False), None)])
write_gif("lzw_cleared.gif", 300, 200, palette_of(4),
          [(0, 0, 300, 200, noise4.ravel(), 2, (255, True), None)])
for cs in (3, 5, 8):
    n = 1 << cs
    pixels = rng.integers(0, n, size=(23, 31)).astype(np.uint8)
    write_gif(f"lzw_codesize{cs}.gif", 31, 23, palette_of(n),
              [(0, 0, 31, 23, pixels.ravel(), cs, (1 if cs == 5 else 200, True), None)])
local = rng.integers(0, 8, size=(9, 13)).astype(np.uint8)
write_gif("local_palette.gif", 40, 30, palette_of(2),
          [(0, 0, 40, 30, np.zeros(1200, np.uint8), 2, (255, True), None),
           (27, 21, 13, 9, local.ravel(), 3, (7, True), palette_of(8)[::-1])])


# ---------------------------------------------------------------------------------------------- BMP

def add_bmp(name):
    path = path_of(name)
    data = open(path, "rb").read()
    header_size = struct.unpack("<I", data[14:18])[0]
    if header_size == 12:
        bpp, compression = struct.unpack("<H", data[24:26])[0], 0
    else:
        bpp, compression = struct.unpack("<HI", data[28:34])
    im = Image.open(path)
    pixels = np.array(im.convert("RGB")).astype(np.int32)
    if bpp == 16:
        masks = (0x7C00, 0x3E0, 0x1F)
        if compression == 3:
            masks = struct.unpack("<III", data[14 + header_size:14 + header_size + 12])
        for c, mask in enumerate(masks):
            depth = bin(mask).count("1")
            # Pillow scales to 0..255; the reader shifts the bits up.
            pixels[:, :, c] = np.rint(pixels[:, :, c] * ((1 << depth) - 1) / 255.0).astype(
                np.int32) << (8 - depth)
    pixels.astype(np.uint8).tofile(path + ".rgb")
    manifest.append(f"bmp {name}")


def pillow_bmp(name, image):
    image.save(path_of(name))
    add_bmp(name)


def bmp_bytes(w, h, bpp, compression, pixel_data, palette=None, masks=None, top_down=False,
              colours_used=0):
    extra = b""
    if masks is not None:
        extra = struct.pack("<III", *masks)
    if palette is not None:
        extra = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    offset = 14 + 40 + len(extra)
    info = struct.pack("<IiiHHIIiiII", 40, w, -h if top_down else h, 1, bpp, compression,
                       len(pixel_data), 2835, 2835, colours_used, 0)
    head = struct.pack("<2sIHHI", b"BM", offset + len(pixel_data), 0, 0, offset)
    return head + info + extra + pixel_data


def write_bmp(name, *args, **kwargs):
    with open(path_of(name), "wb") as f:
        f.write(bmp_bytes(*args, **kwargs))
    add_bmp(name)


def rle8(rows):
    """Encoded and absolute runs, bottom row first, with an end of line after every row."""
    out = bytearray()
    for row in rows[::-1]:
        i = 0
        while i < len(row):
            j = i
            while j < len(row) and j - i < 255 and row[j] == row[i]:
                j += 1
            if j - i >= 3 or len(row) - i < 3:
                out += bytes([j - i, row[i]])
                i = j
            else:
                n = min(255, len(row) - i, 9)
                out += bytes([0, n]) + bytes(row[i:i + n]) + (b"\0" if n & 1 else b"")
                i += n
        out += b"\0\0"
    return bytes(out + b"\0\1")


def rle4(rows):
    out = bytearray()
    for row in rows[::-1]:
        i = 0
        while i < len(row):
            n = min(len(row) - i, 12)
            # Absolute runs of an even count: Pillow reads n // 2 bytes for them.
            if (i // 12) % 2 == 0 and n >= 4 and n % 2 == 0:
                chunk = row[i:i + n]
                packed = bytes((chunk[k] << 4) | (chunk[k + 1] if k + 1 < n else 0)
                               for k in range(0, n, 2))
                out += bytes([0, n]) + packed + (b"\0" if len(packed) & 1 else b"")
            else:
                n = min(n, 2)
                out += bytes([n, (row[i] << 4) | (row[i + 1] if n > 1 else 0)])
            i += n
        out += b"\0\0"
    return bytes(out + b"\0\1")


def packed_rows(indices, bpp):
    rows = bytearray()
    for row in indices:
        bits = "".join(format(int(v), f"0{bpp}b") for v in row)
        bits += "0" * (-len(bits) % 32)
        rows += int(bits, 2).to_bytes(len(bits) // 8, "big") if bits else b""
    return bytes(rows)


img = Image.fromarray(gradient(37, 23).astype(np.uint8), "RGB")
pillow_bmp("pillow_rgb24.bmp", img)
pillow_bmp("pillow_rgba32.bmp", Image.fromarray(gradient(19, 11, 4).astype(np.uint8), "RGBA"))
pillow_bmp("pillow_gray8.bmp", img.convert("L"))
pillow_bmp("pillow_palette8.bmp", img.quantize(colors=200))
pillow_bmp("pillow_bilevel.bmp", img.convert("1"))
pillow_bmp("pillow_width1.bmp", Image.fromarray(gradient(1, 5).astype(np.uint8), "RGB"))

src16 = path_of("src16.png")
img.quantize(colors=16).save(src16)
if magick:
    subprocess.run([magick, src16, "-type", "Palette", "bmp3:" + path_of("magick_palette4.bmp")],
                   check=True)
    add_bmp("magick_palette4.bmp")
    for bits_name, options in (("os2_24", ["-type", "TrueColor"]), ("os2_8", ["-type", "Palette", "-colors", "200"]),
                               ("os2_1", ["-type", "Bilevel"]), ("os2_4", ["-type", "Palette"])):
        name = f"magick_{bits_name}.bmp"
        subprocess.run([magick, src16 if bits_name == "os2_4" else path_of("pillow_rgb24.bmp"),
                        *options, "bmp2:" + path_of(name)], check=True)
        add_bmp(name)
    subprocess.run([magick, path_of("pillow_rgb24.bmp"), "-type", "Palette", "-colors", "120",
                    "-compress", "RLE", "bmp3:" + path_of("magick_rle8.bmp")], check=True)
    add_bmp("magick_rle8.bmp")
    subprocess.run([magick, path_of("pillow_rgb24.bmp"), "-type", "TrueColor",
                    "bmp:" + path_of("magick_v5_24.bmp")], check=True)
    add_bmp("magick_v5_24.bmp")
    subprocess.run([magick, src16, "-type", "Palette", "bmp:" + path_of("magick_v5_palette.bmp")],
                   check=True)
    manifest.append("bmperr magick_v5_palette.bmp Unsupported Bmp File")

indices8 = rng.integers(0, 60, size=(17, 29)).astype(np.uint8)
indices8[3:9, :] = 7
pal = [(i * 4 % 256, i * 9 % 256, 255 - i) for i in range(60)]
write_bmp("rle8_runs.bmp", 29, 17, 8, 1, rle8(indices8), palette=pal, colours_used=60)
indices4 = rng.integers(0, 16, size=(13, 31)).astype(np.uint8)
pal16 = [(i * 16, 255 - i * 16, i * 7) for i in range(16)]
write_bmp("rle4_runs.bmp", 31, 13, 4, 2, rle4(indices4), palette=pal16)
write_bmp("uncompressed4.bmp", 31, 13, 4, 0, packed_rows(indices4[::-1], 4), palette=pal16)
write_bmp("topdown8.bmp", 29, 17, 8, 0, packed_rows(indices8, 8), palette=pal, top_down=True,
          colours_used=60)
for tag, masks in (("565", (0xF800, 0x07E0, 0x001F)), ("555", (0x7C00, 0x03E0, 0x001F))):
    words = rng.integers(0, 0x10000, size=(9, 21)).astype(np.uint16)
    if tag == "555":
        words &= 0x7FFF
    rows = b"".join(r.astype("<u2").tobytes() + b"\0" * (-2 * 21 % 4) for r in words[::-1])
    write_bmp(f"bitfields{tag}.bmp", 21, 9, 16, 3, rows, masks=masks)
words = rng.integers(0, 0x8000, size=(7, 10)).astype(np.uint16)
write_bmp("rgb555.bmp", 10, 7, 16, 0, b"".join(r.astype("<u2").tobytes() for r in words[::-1]))

with open(path_of("manifest.txt"), "w") as f:
    f.write("\n".join(manifest) + "\n")
