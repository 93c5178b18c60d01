#!/usr/bin/env python3
"""Writes the expected values of the graphics tests as a C++ header, computed independently of
the engine: pixel conversions with numpy, bit packing and transposes with Pillow, text gamma
with numpy's float32, and stroke extents with cairo."""
import math
import sys

import numpy as np
from PIL import Image

try:
    import cairo
except ImportError:  # the stroke cases are then left out
    cairo = None

W, H = 7, 3
FORMATS = {
    '1bppRgb': 0x001, '8bppRgb': 0x008, 'Rgb': 0x018, 'Rgb32': 0x020, 'BitMask': 0x101,
    'ByteMask': 0x108, '8bppRgba': 0x208, 'Rgba': 0x218, 'Argb': 0x220, '1bppCmyk': 0x401,
    '8bppCmyk': 0x408, 'Cmyk': 0x420, '8bppCmyka': 0x608, 'Cmyka': 0x620,
}

rng = np.random.default_rng(20261212)


def bpp(fmt):
    return fmt & 0xFF


def is_cmyk(fmt):
    return bool(fmt & 0x400)


def separate_alpha(fmt):
    return bool(fmt & 0x200) and fmt != 0x220


def cmyk_to_rgb(c, m, y, k):
    # The plain complement rule the engine uses when no sampled table is installed.
    return ((255 - c) * (255 - k) // 255, (255 - m) * (255 - k) // 255, (255 - y) * (255 - k) // 255)


def gray(r, g, b):
    return (30 * r + 59 * g + 11 * b) // 100


class Source:
    """A source bitmap as per-pixel values: indices for 1 and 8 bpp, byte tuples otherwise."""

    def __init__(self, name, fmt, palette):
        self.name, self.fmt, self.palette = name, fmt, palette
        b = bpp(fmt)
        if b == 1:
            self.pix = rng.integers(0, 2, (H, W))
        elif b == 8:
            self.pix = rng.integers(0, 256, (H, W))
        else:
            self.pix = rng.integers(0, 256, (H, W, b // 8))
        self.alpha = rng.integers(0, 256, (H, W)) if separate_alpha(fmt) else None

    def packed_rows(self):
        b = bpp(self.fmt)
        if b == 1:
            img = Image.fromarray((self.pix * 255).astype(np.uint8), 'L').convert('1', dither=Image.NONE)
            data = img.tobytes()  # rows padded to whole bytes, most significant bit first
            return list(data)
        return [int(v) for v in self.pix.astype(np.uint8).reshape(-1)]

    def entry_rgb(self, entry):
        if is_cmyk(self.fmt):
            return cmyk_to_rgb(entry >> 24 & 255, entry >> 16 & 255, entry >> 8 & 255, entry & 255)
        return (entry >> 16 & 255, entry >> 8 & 255, entry & 255)

    def alpha_of(self, y, x):
        if self.alpha is not None:
            return int(self.alpha[y, x])
        if self.fmt == 0x220:
            return int(self.pix[y, x, 3])
        return None


def convert(src, dfmt):
    """Returns (pixels HxWxN list, palette or None, alpha plane or None) or None for a failure."""
    sfmt, b, pal = src.fmt, bpp(src.fmt), src.palette
    db = bpp(dfmt)
    if sfmt == dfmt:
        px = [[list(np.atleast_1d(src.pix[y, x]).astype(int)) for x in range(W)] for y in range(H)]
        alpha = None if src.alpha is None else src.alpha.tolist()
        return px, pal, alpha
    out = [[None] * W for _ in range(H)]
    out_pal = None
    cm = is_cmyk(sfmt)
    if dfmt == 0x108 or (dfmt in (0x008, 0x208, 0x408, 0x608) and b == 8 and pal is None):
        for y in range(H):
            for x in range(W):
                if b == 1:
                    if pal is None:
                        v = 255 if src.pix[y, x] else 0
                    else:
                        v = gray(*src.entry_rgb(pal[src.pix[y, x]]))
                elif b == 8:
                    v = int(src.pix[y, x]) if pal is None else gray(*src.entry_rgb(pal[src.pix[y, x]]))
                else:
                    p = src.pix[y, x]
                    v = gray(*cmyk_to_rgb(0, 0, 0, int(p[3]))) if cm else gray(int(p[2]), int(p[1]), int(p[0]))
                out[y][x] = [v]
    elif dfmt in (0x018, 0x218, 0x020, 0x220):
        for y in range(H):
            for x in range(W):
                if b in (1, 8):
                    i = int(src.pix[y, x])
                    if pal is not None:
                        r, g, bb = src.entry_rgb(pal[i])
                    else:
                        r = g = bb = (255 if i else 0) if b == 1 else i
                else:
                    p = [int(v) for v in src.pix[y, x]]
                    r, g, bb = cmyk_to_rgb(*p) if cm else (p[2], p[1], p[0])
                out[y][x] = [bb, g, r]
        if db == 32:
            for y in range(H):
                for x in range(W):
                    if dfmt == 0x220:
                        a = src.alpha_of(y, x)
                        out[y][x].append(255 if a is None else a)
                    else:
                        out[y][x].append(0)
    elif dfmt in (0x008, 0x208):
        if b in (1, 8) and pal is not None:
            out_pal = [0] * 256
            for i, e in enumerate(pal):
                out_pal[i] = (0xFF000000 | (lambda c: c[0] << 16 | c[1] << 8 | c[2])(src.entry_rgb(e))) if cm else e
            for y in range(H):
                for x in range(W):
                    out[y][x] = [int(src.pix[y, x])]
        elif b in (24, 32):
            # Quantised: only the colour that each pixel resolves to is compared (its 12-bit key's
            # colour when the image has at most 256 keys).
            out_pal = 'quantised'
            for y in range(H):
                for x in range(W):
                    p = [int(v) for v in src.pix[y, x]]
                    r, g, bb = cmyk_to_rgb(*p) if cm else (p[2], p[1], p[0])
                    out[y][x] = [0xFF000000 | (r & 0xF0) << 16 | (g & 0xF0) << 8 | (bb & 0xF0)]
        else:
            return None
    elif dfmt in (0x408, 0x608):
        if b in (1, 8) and pal is not None and cm:
            out_pal = list(pal) + [0] * (256 - len(pal))
            for y in range(H):
                for x in range(W):
                    out[y][x] = [int(src.pix[y, x])]
        else:
            return None
    elif dfmt in (0x420, 0x620):
        for y in range(H):
            for x in range(W):
                if b in (1, 8):
                    i = int(src.pix[y, x])
                    if pal is not None:
                        if not cm:
                            return None
                        e = pal[i]
                        out[y][x] = [e >> 24 & 255, e >> 16 & 255, e >> 8 & 255, e & 255]
                    else:
                        k = (0 if i else 255) if b == 1 else 255 - i
                        out[y][x] = [0, 0, 0, k]
                elif b == 32 and cm:
                    out[y][x] = [int(v) for v in src.pix[y, x]]
                else:
                    return None
    else:
        return None
    alpha = None
    if separate_alpha(dfmt):
        alpha = [[src.alpha_of(y, x) if src.alpha_of(y, x) is not None else 255 for x in range(W)]
                 for y in range(H)]
    return out, out_pal, alpha


def c_array(values):
    return '{' + ', '.join(str(int(v)) for v in values) + '}'


def main():
    out = open(sys.argv[1], 'w')
    w = out.write
    w('// Generated by gen_graphics_expected.py; do not edit.\n#pragma once\n#include <cstdint>\n\n')
    w('namespace expected {\n\nconstexpr int kWidth = %d, kHeight = %d;\n\n' % (W, H))

    sources = []
    for name, fmt in FORMATS.items():
        sources.append(Source(name, fmt, None))
        if bpp(fmt) in (1, 8) and not fmt & 0x100:
            n = 2 if bpp(fmt) == 1 else 256
            if is_cmyk(fmt):
                pal = [int(v) for v in rng.integers(0, 2**32, n, dtype=np.uint64)]
            else:
                pal = [0xFF000000 | int(v) for v in rng.integers(0, 2**24, n)]
            sources.append(Source(name + '+palette', fmt, pal))

    w('struct ConversionCase {\n  const char* source_name;\n  int source_format;\n'
      '  const uint8_t* source_rows;  // packed rows without padding\n'
      '  const uint32_t* source_palette;\n  const uint8_t* source_alpha;\n'
      '  int dest_format;\n  bool ok;\n'
      '  // Per pixel: bytes of the destination, or for quantised palettes the resolved colour.\n'
      '  const uint32_t* pixels;\n  int values_per_pixel;\n'
      '  const uint32_t* palette;  // 256 entries, or null\n  bool quantised;\n'
      '  const uint8_t* alpha;  // separate alpha plane, or null\n};\n\n')
    cases = []
    for si, src in enumerate(sources):
        w('const uint8_t kSrc%dRows[] = %s;\n' % (si, c_array(src.packed_rows())))
        w('const uint32_t kSrc%dPal[] = %s;\n' % (si, c_array(src.palette or [0])))
        w('const uint8_t kSrc%dAlpha[] = %s;\n' % (si, c_array(src.alpha.reshape(-1) if src.alpha is not None else [0])))
        for dname, dfmt in FORMATS.items():
            res = convert(src, dfmt)
            ci = len(cases)
            if res is None:
                cases.append((si, dfmt, False, None, 0, None, False, None))
                continue
            px, pal, alpha = res
            flat = [v for row in px for p in row for v in p]
            per = len(px[0][0])
            w('const uint32_t kCase%dPixels[] = %s;\n' % (ci, c_array(flat)))
            quant = pal == 'quantised'
            if pal is not None and not quant:
                w('const uint32_t kCase%dPal[] = %s;\n' % (ci, c_array(pal + [0] * (256 - len(pal)))))
            if alpha is not None:
                w('const uint8_t kCase%dAlpha[] = %s;\n' % (ci, c_array([v for row in alpha for v in row])))
            cases.append((si, dfmt, True, 'kCase%dPixels' % ci, per,
                          'kCase%dPal' % ci if pal is not None and not quant else None, quant,
                          'kCase%dAlpha' % ci if alpha is not None else None))
    w('\nconst ConversionCase kConversionCases[] = {\n')
    for si, dfmt, ok, pixels, per, pal, quant, alpha in cases:
        src = sources[si]
        w('  {"%s", 0x%03X, kSrc%dRows, %s, %s, 0x%03X, %s, %s, %d, %s, %s, %s},\n' % (
            src.name, src.fmt, si, 'kSrc%dPal' % si if src.palette else 'nullptr',
            'kSrc%dAlpha' % si if src.alpha is not None else 'nullptr', dfmt,
            'true' if ok else 'false', pixels or 'nullptr', per, pal or 'nullptr',
            'true' if quant else 'false', alpha or 'nullptr'))
    w('};\n\n')

    # Quantiser with more than 256 keys: key j (in a shuffled order) occurs j+1 times, so the
    # palette order is fixed, and the other keys go to their nearest entry (lower index on ties).
    nkeys = 270
    keys = rng.permutation(4096)[:nkeys]
    counts = np.arange(1, nkeys + 1)
    flat = np.repeat(keys, counts)
    rng.shuffle(flat)
    qw = 365
    qh = math.ceil(len(flat) / qw)
    pad = qw * qh - len(flat)
    # Padding pixels repeat the most frequent key so that the counts stay distinct.
    flat = np.concatenate([flat, np.full(pad, keys[-1])])
    counts[-1] += pad
    r = (flat >> 8 & 15) << 4 | rng.integers(0, 16, flat.size)
    g = (flat >> 4 & 15) << 4 | rng.integers(0, 16, flat.size)
    b = (flat & 15) << 4 | rng.integers(0, 16, flat.size)
    order = np.argsort(-counts, kind='stable')
    palette_keys = keys[order[:256]]

    def key_rgb(k):
        return np.array([(k >> 8 & 15) << 4, (k >> 4 & 15) << 4, (k & 15) << 4])

    pal_rgb = np.array([key_rgb(k) for k in palette_keys])
    index_of = {int(k): i for i, k in enumerate(palette_keys)}
    for k in keys[order[256:]]:
        d = ((pal_rgb - key_rgb(k)) ** 2).sum(axis=1)
        index_of[int(k)] = int(np.argmin(d))  # argmin keeps the first (lowest) index on ties
    quant_pixels = [index_of[int(k)] for k in flat]
    bgr = np.stack([b, g, r], axis=1).reshape(-1)
    w('constexpr int kQuantWidth = %d, kQuantHeight = %d;\n' % (qw, qh))
    w('const uint8_t kQuantBgr[] = %s;\n' % c_array(bgr))
    w('const uint32_t kQuantPalette[] = %s;\n' % c_array(
        [0xFF000000 | int(c[0]) << 16 | int(c[1]) << 8 | int(c[2]) for c in pal_rgb]))
    w('const uint8_t kQuantIndices[] = %s;\n\n' % c_array(quant_pixels))

    # Mirror and transpose of an RGB image, through Pillow.
    img = Image.fromarray(rng.integers(0, 256, (5, 4, 3), dtype=np.uint8), 'RGB')
    w('constexpr int kGeomWidth = 4, kGeomHeight = 5;\n')
    w('const uint8_t kGeomRgb[] = %s;\n' % c_array(img.tobytes()))
    w('const uint8_t kGeomMirrorX[] = %s;\n' % c_array(img.transpose(Image.FLIP_LEFT_RIGHT).tobytes()))
    w('const uint8_t kGeomMirrorY[] = %s;\n' % c_array(img.transpose(Image.FLIP_TOP_BOTTOM).tobytes()))
    w('const uint8_t kGeomTranspose[] = %s;\n' % c_array(img.transpose(Image.TRANSPOSE).tobytes()))
    w('const uint8_t kGeomTransverse[] = %s;\n\n' % c_array(img.transpose(Image.TRANSVERSE).tobytes()))

    # Text gamma tables: base and power in float32, the exponent in double.
    for gamma in (1.0, 1.8):
        exponent = float(np.float32(gamma)) / 2.2
        table = []
        for i in range(256):
            base = np.float32(i) / np.float32(255)
            power = np.float32(math.pow(float(base), exponent))
            table.append(int(np.float32(power * np.float32(255)) + np.float32(0.5)))
        w('const uint8_t kGamma%s[] = %s;\n' % (str(gamma).replace('.', '_'), c_array(table)))
    w('\n')

    # Stroke extents of polylines with square caps and miter joins, half-width w.
    polylines = [
        ([(0, 0), (10, 0)], 1.0),
        ([(0, 0), (10, 0), (10, 10)], 1.0),
        ([(0, 0), (10, 3), (2, 9)], 1.0),
        ([(1, 1), (7, 9), (15, 2), (20, 12)], 0.5),
        ([(0, 0), (0, 10), (10, 20)], 1.5),
        ([(-5, 3), (4, -6), (4, 8)], 2.0),
        ([(2, 2), (12, 7)], 3.0),
    ]
    w('struct StrokeCase {\n  int count;\n  float xy[8];\n  float half_width;\n'
      '  float left, bottom, right, top;\n};\n')
    w('const StrokeCase kStrokeCases[] = {\n')
    if cairo is not None:
        for pts, hw in polylines:
            surface = cairo.RecordingSurface(cairo.CONTENT_COLOR_ALPHA, None)
            ctx = cairo.Context(surface)
            ctx.set_line_width(2 * hw)
            ctx.set_line_cap(cairo.LINE_CAP_SQUARE)
            ctx.set_line_join(cairo.LINE_JOIN_MITER)
            ctx.set_miter_limit(1000)
            ctx.move_to(*pts[0])
            for p in pts[1:]:
                ctx.line_to(*p)
            x1, y1, x2, y2 = ctx.stroke_extents()
            xy = [v for p in pts for v in p] + [0] * (8 - 2 * len(pts))
            w('  {%d, {%s}, %sf, %sf, %sf, %sf, %sf},\n' % (
                len(pts), ', '.join('%sf' % float(v) for v in xy), hw, x1, y1, x2, y2))
    else:
        w('  {0, {}, 0, 0, 0, 0, 0},\n')
    w('};\n\n}  // namespace expected\n')


if __name__ == '__main__':
    main()
