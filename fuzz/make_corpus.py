#!/usr/bin/python3
"""Makes seed inputs for the fuzz targets from real files and independent tools, and merges them
into fuzz/corpus/<target>/ with libFuzzer's -merge=1, which keeps only inputs that add coverage and
never removes what the folder holds.

usage: fuzz/make_corpus.py [TARGET...]      (default: every target this script knows)

Needs the fuzz build (cmake --preset fuzz; cmake --build --preset fuzz) and Debian's
libopenjp2-tools, grokj2k-tools, ghostscript, poppler-data, fonts-liberation, fonts-urw-base35,
fonts-dejavu-core and python3-fonttools (run with the system's python3 for the last).
"""
import base64
import os
import struct
import subprocess
import sys
import tempfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.path.join(ROOT, "build", "fuzz", "bin")
CORPUS = os.path.join(ROOT, "fuzz", "corpus")
POPPLER = "/usr/share/poppler"
LIBERATION = "/usr/share/fonts/truetype/liberation"
DEJAVU = "/usr/share/fonts/truetype/dejavu"
URW = "/usr/share/fonts/type1/urw-base35"
URW_OTF = "/usr/share/fonts/opentype/urw-base35"
TEXT = "/usr/share/common-licenses/GPL-3"


def run(*args, **kw):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def read(path):
    with open(path, "rb") as f:
        return f.read()


# ---- images for the JPEG 2000 encoders ----

def pnm(path, width, height, channels, depth=8):
    """A picture with gradients, edges and flat areas, so that every pass has something to code."""
    maxval = (1 << depth) - 1
    rows = []
    for y in range(height):
        for x in range(width):
            for c in range(channels):
                v = (x * 7 + y * 3 + c * 40) % 256
                if (x // 8 + y // 8) % 2:
                    v = 255 - v
                if x > width // 2 and y > height // 2:
                    v = 128
                rows.append(v * maxval // 255)
    fmt = ">%dH" % len(rows) if depth > 8 else "%dB" % len(rows)
    magic = b"P5" if channels == 1 else b"P6"
    with open(path, "wb") as f:
        f.write(b"%s\n%d %d\n%d\n" % (magic, width, height, maxval) + struct.pack(fmt, *rows))


def pictures(work):
    gray, rgb, deep = (os.path.join(work, n) for n in ("gray.pgm", "rgb.ppm", "deep.pgm"))
    pnm(gray, 48, 37, 1)
    pnm(rgb, 40, 32, 3)
    pnm(deep, 36, 32, 1, 12)
    return gray, rgb, deep


def j2k_files(work):
    """Code-streams from two independent encoders, over the options that change what the decoder
    meets: levels, layers, block and precinct sizes, tiles, orders, modes, markers."""
    gray, rgb, deep = pictures(work)
    variants = [
        ("plain", []), ("one-level", ["-n", "1"]), ("layers", ["-r", "40,20,10"]),
        ("small-blocks", ["-b", "8,8", "-n", "3"]), ("precincts", ["-c", "[16,16],[8,8]"]),
        ("tiles", ["-t", "16,16", "-n", "3"]), ("rpcl", ["-p", "RPCL", "-r", "20,5"]),
        ("pcrl", ["-p", "PCRL", "-t", "24,16", "-n", "3"]), ("cprl", ["-p", "CPRL"]),
        ("irreversible", ["-I"]), ("markers", ["-SOP", "-EPH"]),
        ("plt", ["-PLT", "-TLM", "-t", "16,16", "-n", "2"]),
        ("all-modes", ["-M", "63"]), ("bypass", ["-M", "1", "-b", "16,16"]),
        ("restart", ["-M", "38"]), ("causal", ["-M", "24", "-I"]),
        ("offsets", ["-d", "3,5", "-T", "1,2", "-t", "16,16", "-n", "3"]),
        ("roi", ["-ROI", "c=0,U=3"]),
        ("tile-parts", ["-TP", "R", "-t", "20,20", "-n", "3"]),
        ("poc", ["-POC", "T1=0,0,1,3,1,CPRL/T1=0,0,1,6,1,LRCP"]),
        ("quality", ["-q", "30,40"]),
    ]
    out = []
    for source in (gray, rgb):
        for name, options in variants:
            if name == "poc" and source == gray:
                continue
            stem = os.path.join(work, "opj-%s-%s" % (os.path.basename(source)[:3], name))
            try:
                run("opj_compress", "-i", source, "-o", stem + ".j2k", *options)
                out.append(stem + ".j2k")
            except subprocess.CalledProcessError:
                pass
    for name, options in [("plain", []), ("subsampled", ["-s", "2,2"]), ("mct-off", ["-mct", "0"])]:
        stem = os.path.join(work, "opj-rgbx-%s" % name)
        try:
            run("opj_compress", "-i", rgb, "-o", stem + ".j2k", *options)
            out.append(stem + ".j2k")
        except subprocess.CalledProcessError:
            pass
    grok = [("plain", []), ("layers", ["-r", "30,10"]), ("ht", ["-M", "64"]),
            ("tiles", ["-t", "16,16", "-p", "RLCP", "-n", "3"]),
            ("plt", ["-L", "-t", "16,16", "-n", "3"]),
            ("tile-parts", ["-u", "R", "-t", "16,16", "-n", "3"]),
            ("irreversible", ["-I", "-n", "2"])]
    for name, options in grok:
        for source in (gray, rgb, deep):
            stem = os.path.join(work, "grk-%s-%s" % (os.path.basename(source)[:3], name))
            try:
                run("grk_compress", "-i", source, "-o", stem + ".j2k", *options)
                out.append(stem + ".j2k")
            except subprocess.CalledProcessError:
                pass
    return out


def png_chunk(kind, data):
    crc = zlib.crc32(kind + data) & 0xFFFFFFFF
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)


def png(path, width, height, colour_type, rows, extra=b""):
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    idat = zlib.compress(b"".join(b"\0" + row for row in rows))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + extra +
                png_chunk(b"IDAT", idat) + png_chunk(b"IEND", b""))


def pictures_with_profiles(work):
    """PNG pictures carrying ghostscript's grey and RGB profiles, which grk_compress puts in the
    JP2 colour box."""
    folder = "/usr/share/ghostscript/10.00.0/iccprofiles"
    out = []
    for name, colour_type, channels, profile in [("gray-icc.png", 0, 1, "ps_gray.icc"),
                                                 ("rgb-icc.png", 2, 3, "ps_rgb.icc")]:
        rows = [bytes((x * 8 + y + c * 50) % 256 for x in range(32) for c in range(channels))
                for y in range(32)]
        iccp = b"profile\0\0" + zlib.compress(read(os.path.join(folder, profile)))
        path = os.path.join(work, name)
        png(path, 32, 32, colour_type, rows, png_chunk(b"iCCP", iccp))
        out.append(path)
    return out


def jp2_files(work):
    out = []
    for tool in ("opj_compress", "grk_compress"):
        sources = list(pictures(work))
        if tool == "grk_compress":
            sources += pictures_with_profiles(work)
        for source in sources:
            for name, options in [("plain", []), ("levels", ["-n", "2", "-r", "20,5"])]:
                picture = os.path.splitext(os.path.basename(source))[0]
                stem = "%s-%s-%s" % (tool[:3], picture, name)
                path = os.path.join(work, stem + ".jp2")
                try:
                    run(tool, "-i", source, "-o", path, *options)
                    out.append(path)
                except subprocess.CalledProcessError:
                    pass
    return out


def markers(stream):
    """(code, body, tile) of every marker segment in the main and tile-part headers."""
    found, pos, tile, next_tile_part = [], 2, -1, len(stream)
    while pos + 4 <= len(stream):
        code = stream[pos] << 8 | stream[pos + 1]
        if code in (0xFF93, 0xFFD9):
            if code == 0xFFD9:
                break
            pos = next_tile_part
            continue
        length = stream[pos + 2] << 8 | stream[pos + 3]
        body = stream[pos + 4:pos + 2 + length]
        if code == 0xFF90:
            tile = body[0] << 8 | body[1]
            psot = struct.unpack(">I", body[2:6])[0]
            next_tile_part = pos + psot if psot else len(stream)
        found.append((code, body, tile))
        pos += 2 + length
    return found


# ---- targets ----

def seeds_jpx_codestream(work):
    return [read(p) for p in j2k_files(work)]


def seeds_jpx_jp2_file(work):
    return [read(p) for p in jp2_files(work)] + [read(p) for p in j2k_files(work)[:4]]


def seeds_jpx_jp2_header(work):
    return [read(p) for p in jp2_files(work)]


def seeds_jpx_siz(work):
    return [body for p in j2k_files(work) for code, body, _ in markers(read(p)) if code == 0xFF51]


def seeds_jpx_marker(work):
    # The target's records: kind and tile in one byte, a 14-bit little-endian length, the body.
    kinds = {0xFF52: 0, 0xFF53: 1, 0xFF5C: 2, 0xFF5D: 3, 0xFF5E: 4, 0xFF5F: 5}
    seeds = []
    for path in j2k_files(work):
        segments = markers(read(path))
        siz = next(body for code, body, _ in segments if code == 0xFF51)
        comps = siz[34] << 8 | siz[35]
        tiles = max(t for _, _, t in segments) + 1
        out = bytearray([min(tiles, 7) | (min(comps, 30) - 1) << 3])
        for code, body, tile in segments:
            if code not in kinds or tile >= 7:
                continue
            out += bytes([kinds[code] + 6 * (tile + 1), len(body) & 0xFF, len(body) >> 8 & 0x3F])
            out += body
        seeds.append(bytes(out))
    return seeds


class Bits:
    """The packet header's bit reader: a byte after 0xFF gives only seven bits."""

    def __init__(self, data, pos):
        self.data, self.pos, self.left, self.byte = data, pos, 0, 0

    def bit(self):
        if self.left == 0:
            stuffed = self.byte == 0xFF
            self.byte = self.data[self.pos]
            self.pos += 1
            self.left = 7 if stuffed else 8
        self.left -= 1
        return self.byte >> self.left & 1

    def bits(self, n):
        v = 0
        for _ in range(n):
            v = v << 1 | self.bit()
        return v


def code_block(stream):
    """The one code-block of a one-level, one-tile grey code-stream: (passes, zero bit-planes,
    segment lengths, bytes), or None."""
    segments = markers(stream)
    cod = next(body for code, body, _ in segments if code == 0xFF52)
    qcd = next(body for code, body, _ in segments if code == 0xFF5C)
    modes = cod[8]
    if modes & 1:
        return None
    sod = stream.index(b"\xff\x93") + 2
    bits = Bits(stream, sod)
    if not bits.bit() or not bits.bit():
        return None
    zero_planes = 0
    while not bits.bit():
        zero_planes += 1
    if not bits.bit():
        passes = 1
    elif not bits.bit():
        passes = 2
    else:
        v = bits.bits(2)
        passes = 3 + v if v < 3 else None
        if passes is None:
            v = bits.bits(5)
            passes = 6 + v if v < 31 else 37 + bits.bits(7)
    lblock = 3
    while bits.bit():
        lblock += 1
    if modes & 4:
        lengths = [bits.bits(lblock) for _ in range(passes)]
    else:
        lengths = [bits.bits(lblock + passes.bit_length() - 1)]
    # Guard bits and the band's exponent (the first five bits in both quantization styles).
    planes = (qcd[0] >> 5) + (qcd[1] >> 3) - 1 - zero_planes
    end = stream.rindex(b"\xff\xd9")
    data = stream[end - sum(lengths):end]
    return modes, passes, planes, lengths, data


def seeds_jpx_block(work):
    full, low = os.path.join(work, "block.pgm"), os.path.join(work, "low.pgm")
    pnm(full, 32, 32, 1)
    with open(low, "wb") as f:
        # Near the middle grey, which the level shift makes small: few bit-planes, so that a pass
        # per segment fits the target's sixteen segments.
        f.write(b"P5\n24 20\n255\n" +
                bytes(120 + (x * y + x // 3) % 16 for y in range(20) for x in range(24)))
    seeds = []
    for source in (full, low):
        for modes in (0, 2, 4, 6, 8, 16, 32, 62):
            path = os.path.join(work, "block-%d.j2k" % len(seeds))
            run("opj_compress", "-i", source, "-o", path, "-n", "1", "-M", str(modes))
            block = code_block(read(path))
            if not block:
                continue
            modes_, passes, planes, lengths, data = block
            if len(lengths) > 16 or max(lengths) >= 4096:
                continue
            # The target's header: rows, columns, orientation, modes, missing bit-planes of the
            # 30 it assumes, passes, segments, a spare byte; then the segment lengths.
            rows, columns = (32, 32) if source == full else (20, 24)
            head = bytes([rows, columns, 0, modes_ & 63, 30 - planes, passes, len(lengths) - 1, 0])
            seeds.append(head + b"".join(struct.pack(">H", n) for n in lengths) + data)
    return seeds


def lzw(work, source, early_change, predictor):
    out = os.path.join(work, "lzw-%d-%d" % (early_change, predictor))
    params = "/EarlyChange %d" % early_change
    if predictor > 1:
        params += " /Predictor %d /Colors 3 /BitsPerComponent 8 /Columns 7" % predictor
    program = ("/out (%s) (w) file << %s >> /LZWEncode filter def /in (%s) (r) file def "
               "/buf 4096 string def { in buf readstring exch out exch writestring not {exit} if } "
               "loop out closefile" % (out, params, source))
    run("gs", "-q", "-dNOSAFER", "-dNODISPLAY", "-dBATCH", "-c", program)
    return read(out)


def seeds_codec_lzw(work):
    # Ghostscript's LZW encoder, with both early-change settings and the target's predictors
    # (its first byte: bit 0 early change, bit 1 PNG predictor, bit 2 TIFF predictor).
    picture = os.path.join(work, "lzw.raw")
    with open(picture, "wb") as f:
        f.write(bytes((x * 9 + y * 5 + c * 70) % 256 if (x + y) % 5 else 200
                      for y in range(300) for x in range(7) for c in range(3)))
    seeds = []
    for source in (TEXT, picture):
        for early in (0, 1):
            seeds.append(bytes([early]) + lzw(work, source, early, 1))
        if source == picture:
            seeds.append(bytes([1 | 2]) + lzw(work, source, 1, 12))
            seeds.append(bytes([1 | 4]) + lzw(work, source, 1, 2))
    return seeds


def subset(work, font, text, name, options=()):
    out = os.path.join(work, name)
    run(sys.executable, "-m", "fontTools.subset", font, "--text=" + text, "--output-file=" + out,
        *options)
    return out


def font_files(work):
    """Real fonts from Debian's packages, cut down to a few glyphs where they are large: TrueType
    with and without hinting, CFF OpenType, Type 1 (PFB, PFA and ASCII), and a collection."""
    text = "Hamburgefonstiv 0123!"
    sans = subset(work, os.path.join(LIBERATION, "LiberationSans-Regular.ttf"), text, "sans.ttf")
    mono = subset(work, os.path.join(LIBERATION, "LiberationMono-Bold.ttf"), text, "mono.ttf",
                  ["--no-hinting"])
    dejavu = subset(work, os.path.join(DEJAVU, "DejaVuSans.ttf"), text, "dejavu.ttf")
    serif = subset(work, os.path.join(LIBERATION, "LiberationSerif-Italic.ttf"), text, "serif.ttf",
                   ["--name-IDs=*", "--name-languages=*"])
    from fontTools.ttLib import TTFont
    from fontTools.ttLib.ttCollection import TTCollection
    collection = TTCollection()
    collection.fonts = [TTFont(sans), TTFont(serif)]
    ttc = os.path.join(work, "pair.ttc")
    collection.save(ttc)
    return [sans, mono, dejavu, serif, ttc,
            os.path.join(URW_OTF, "StandardSymbolsPS.otf"),
            os.path.join(URW, "StandardSymbolsPS.t1"),
            "/usr/share/fonts/X11/Type1/D050000L.pfb",
            "/usr/share/groff/1.22.4/font/devps/zapfdr.pfa"]


def seeds_graphics_font(work):
    # First byte: collection face index (high nibble) and the synthetic style bits.
    return [bytes([flags]) + read(p) for p in font_files(work) for flags in (0x00, 0x1B)]


def seeds_graphics_font_file(work):
    return [read(p) for p in font_files(work)]


def seeds_graphics_loaded_font(work):
    return [read(p) for p in font_files(work)]


def widths(path, first, last):
    from fontTools.ttLib import TTFont
    font = TTFont(path)
    cmap, hmtx = font.getBestCmap(), font["hmtx"]
    scale = 1000 / font["head"].unitsPerEm
    return [round(hmtx[cmap[c]][0] * scale) if c in cmap else 0 for c in range(first, last + 1)]


def seeds_pdf_font(work):
    sans = subset(work, os.path.join(LIBERATION, "LiberationSans-Regular.ttf"),
                  "".join(map(chr, range(32, 127))), "pdf-sans.ttf")
    descriptor = ("/FontDescriptor << /Type /FontDescriptor /FontName /QXAAAA+LiberationSans "
                  "/Flags %d /FontBBox [-543 -303 1301 980] /ItalicAngle 0 /Ascent 905 "
                  "/Descent -212 /CapHeight 716 /StemV 80 >>")
    w = " ".join(map(str, widths(sans, 32, 126)))
    truetype = ("<< /Type /Font /Subtype /TrueType /BaseFont /QXAAAA+LiberationSans /FirstChar 32 "
                "/LastChar 126 /Widths [%s] /Encoding /WinAnsiEncoding %s >>"
                % (w, descriptor % 32))
    symbolic = ("<< /Type /Font /Subtype /TrueType /BaseFont /QXAAAA+LiberationSans /FirstChar 32 "
                "/LastChar 126 /Widths [%s] %s >>" % (w, descriptor % 4))
    differences = ("<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /FirstChar 65 "
                   "/LastChar 70 /Widths [667 667 722 722 667 611] /Encoding << /Type /Encoding "
                   "/BaseEncoding /MacRomanEncoding /Differences [65 /B /A 68 /fi /Euro] >> %s >>"
                   % (descriptor % 32))
    cid = ("<< /Type /Font /Subtype /Type0 /BaseFont /QXAAAA+LiberationSans /Encoding /Identity-H "
           "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 "
           "/BaseFont /QXAAAA+LiberationSans "
           "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
           "/DW 1000 /W [3 [278 278 355] 10 20 556] /CIDToGIDMap /Identity %s >>] >>"
           % (descriptor % 32))
    vertical = ("<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light /Encoding /UniJIS-UCS2-V "
                "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light "
                "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> "
                "/DW 1000 /W2 [1 [-1000 500 880]] /DW2 [880 -1000] "
                "/FontDescriptor << /Type /FontDescriptor /FontName /Ryumin-Light /Flags 6 "
                "/FontBBox [-170 -331 1024 903] /ItalicAngle 0 /Ascent 723 /Descent -241 "
                "/CapHeight 709 /StemV 69 >> >>] >>")
    standard = [
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Times-BoldItalic >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats /Encoding << /Differences "
        "[32 /space /a1 /a2] >> >>",
        "<< /Type /Font /Subtype /MMType1 /BaseFont /Courier-Oblique /FirstChar 32 /LastChar 34 "
        "/Widths [600 600 600] /Encoding /MacRomanEncoding >>",
    ]
    program = read(sans)
    seeds = [d.encode() + b"\0" + program for d in (truetype, symbolic, differences, cid)]
    return seeds + [d.encode() for d in standard + [vertical, truetype]]


def seeds_pdf_tounicode(work):
    # The code-to-Unicode CMaps of Debian's poppler-data, in the form document ToUnicode streams
    # take (bfchar and bfrange with strings, arrays, surrogates and several characters).
    names = ["Adobe-Japan1/90pv-RKSJ-UCS2", "Adobe-GB1/GBpc-EUC-UCS2", "Adobe-CNS1/B5pc-UCS2",
             "Adobe-Japan1/Adobe-Japan1-H-CID", "Adobe-GB1/Adobe-GB1-GBpc-EUC",
             "Adobe-Japan1/Adobe-Japan1-90ms-RKSJ", "Adobe-CNS1/Adobe-CNS1-B5pc",
             "Adobe-Korea1/Adobe-Korea1-H-CID"]
    return [read(os.path.join(POPPLER, "cMap", n)) for n in names]


def seeds_pdf_cmap_package(work):
    # Packages in the engine's format built from poppler-data's CMaps and CID-to-Unicode tables
    # by the CMap tests' own maker, and its hand-made damaged ones.
    out = os.path.join(work, "packages")
    run(sys.executable, os.path.join(ROOT, "engine", "pdf", "tests", "make_cmap_fixtures.py"), out,
        os.path.join(POPPLER, "cMap"), os.path.join(POPPLER, "cidToUnicode"))
    return [read(os.path.join(out, n)) for n in sorted(os.listdir(out)) if n.endswith(".bin")]


def seeds_codec_icc(work):
    # Ghostscript's profiles: grey, RGB, CMYK and Lab, matrix-and-curve and table based, but for
    # its large CMYK one. The first byte picks the component count and the rendering intents.
    folder = "/usr/share/ghostscript/10.00.0/iccprofiles"
    names = [n for n in sorted(os.listdir(folder)) if n != "default_cmyk.icc"]
    return [bytes([flags]) + read(os.path.join(folder, n)) for n in names for flags in (0x02, 0x43)]


def seeds_watermark_profile(work):
    # The stand-in's default profile, as the editor stores it (encoded value) and as its XML, whole
    # and one node at a time.
    sys.path.insert(0, os.path.join(ROOT, "standins", "sealcore"))
    import make_default_profile as profile
    seeds = []
    every = list(profile.NODES)
    for nodes in [every] + [[n] for n in every]:
        profile.NODES = nodes
        raw = (profile.profile_xml() + "\0").encode("utf-16-le")
        seeds += [raw, raw[:-2], base64.b64encode(zlib.compress(raw, 9))]
    profile.NODES = every
    return seeds


TARGETS = {name[len("seeds_"):] + "_fuzzer": fn for name, fn in globals().items()
           if name.startswith("seeds_")}


def merge(target, seeds):
    corpus = os.path.join(CORPUS, target)
    os.makedirs(corpus, exist_ok=True)
    with tempfile.TemporaryDirectory() as candidates:
        for i, seed in enumerate(seeds):
            with open(os.path.join(candidates, "seed-%03d" % i), "wb") as f:
                f.write(seed)
        subprocess.run([os.path.join(BIN, target), "-merge=1", "-rss_limit_mb=2560", corpus,
                        candidates], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    files = os.listdir(corpus)
    total = sum(os.path.getsize(os.path.join(corpus, f)) for f in files)
    print("%-36s %3d seeds made, %3d in corpus, %6d bytes"
          % (target, len(seeds), len(files), total))


def main():
    wanted = sys.argv[1:] or sorted(TARGETS)
    for target in wanted:
        with tempfile.TemporaryDirectory() as work:
            merge(target, TARGETS[target](work))


if __name__ == "__main__":
    main()
