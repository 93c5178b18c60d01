#!/usr/bin/env python3
"""Writes the expected results of the stretch tests as a C++ header. The resampling is computed
here a second time, independently of the engine: the weight tables with numpy's float32 and
float64 steps, both passes with Python integers. Pillow's resize gives a looser cross-check
where it uses the same filter (box averaging when shrinking, bilinear when enlarging, nearest)."""
import math
import sys

import numpy as np
from PIL import Image

F32 = np.float32
rng = np.random.default_rng(20261212)

# The engine's kernel table, written out again on purpose: the model reads nothing of the engine.
BICUBIC = [
    256, 256, 256, 256, 256, 256, 256, 256, 256, 255, 255, 255, 255, 255, 255, 254,
    254, 254, 254, 253, 253, 253, 252, 252, 252, 251, 251, 251, 250, 250, 249, 249,
    249, 248, 248, 247, 247, 246, 246, 245, 244, 244, 243, 243, 242, 242, 241, 240,
    240, 239, 238, 238, 237, 236, 236, 235, 234, 233, 233, 232, 231, 230, 230, 229,
    228, 227, 226, 226, 225, 224, 223, 222, 221, 220, 219, 218, 218, 217, 216, 215,
    214, 213, 212, 211, 210, 209, 208, 207, 206, 205, 204, 203, 202, 201, 200, 199,
    198, 196, 195, 194, 193, 192, 191, 190, 189, 188, 186, 185, 184, 183, 182, 181,
    179, 178, 177, 176, 175, 173, 172, 171, 170, 169, 167, 166, 165, 164, 162, 161,
    160, 159, 157, 156, 155, 154, 152, 151, 150, 149, 147, 146, 145, 143, 142, 141,
    140, 138, 137, 136, 134, 133, 132, 130, 129, 128, 126, 125, 124, 122, 121, 120,
    119, 117, 116, 115, 113, 112, 111, 109, 108, 107, 105, 104, 103, 101, 100, 99,
    97, 96, 95, 93, 92, 91, 89, 88, 87, 85, 84, 83, 81, 80, 79, 77,
    76, 75, 73, 72, 71, 69, 68, 67, 66, 64, 63, 62, 60, 59, 58, 57,
    55, 54, 53, 52, 50, 49, 48, 47, 45, 44, 43, 42, 40, 39, 38, 37,
    36, 34, 33, 32, 31, 30, 28, 27, 26, 25, 24, 23, 21, 20, 19, 18,
    17, 16, 15, 14, 13, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1,
    0, 0, -1, -2, -3, -4, -5, -6, -7, -7, -8, -9, -10, -11, -12, -12,
    -13, -14, -15, -15, -16, -17, -17, -18, -19, -19, -20, -21, -21, -22, -22, -23,
    -24, -24, -25, -25, -26, -26, -27, -27, -27, -28, -28, -29, -29, -30, -30, -30,
    -31, -31, -31, -32, -32, -32, -33, -33, -33, -33, -34, -34, -34, -34, -35, -35,
    -35, -35, -35, -36, -36, -36, -36, -36, -36, -36, -36, -36, -37, -37, -37, -37,
    -37, -37, -37, -37, -37, -37, -37, -37, -37, -37, -37, -37, -37, -37, -37, -37,
    -37, -36, -36, -36, -36, -36, -36, -36, -36, -36, -35, -35, -35, -35, -35, -35,
    -34, -34, -34, -34, -34, -33, -33, -33, -33, -33, -32, -32, -32, -32, -31, -31,
    -31, -31, -30, -30, -30, -30, -29, -29, -29, -29, -28, -28, -28, -27, -27, -27,
    -27, -26, -26, -26, -25, -25, -25, -24, -24, -24, -23, -23, -23, -22, -22, -22,
    -22, -21, -21, -21, -20, -20, -20, -19, -19, -19, -18, -18, -18, -17, -17, -17,
    -16, -16, -16, -15, -15, -15, -14, -14, -14, -13, -13, -13, -12, -12, -12, -11,
    -11, -11, -10, -10, -10, -9, -9, -9, -9, -8, -8, -8, -7, -7, -7, -7,
    -6, -6, -6, -6, -5, -5, -5, -5, -4, -4, -4, -4, -3, -3, -3, -3,
    -3, -2, -2, -2, -2, -2, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0,
]
assert len(BICUBIC) == 513

QUICK, LINEAR, CUBIC, NOSMOOTH = 0x04, 0x20, 0x80, 0x100


def qx_round(x):
    x = F32(x)
    return int(x + F32(0.5)) if x >= 0 else int(x - F32(0.5))


def cdiv(a, b):
    """C integer division: truncates toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def calc_weights(dest_len, dmin, dmax, src_len, smin, smax, flags):
    """{d: (start, end, [weights])} exactly as the engine's tables describe it."""
    scale = float(F32(src_len)) / dest_len
    base = float(F32(src_len)) if dest_len < 0 else 0.0
    a = abs(F32(scale))
    extra = 3 if flags & CUBIC else 1
    cap = int(F32(math.ceil(a)) + extra)
    table = {}
    for d in range(dmin, dmax):
        w = [0] * cap
        if not flags & NOSMOOTH and a >= 1:
            s0 = d * scale + base
            s1 = s0 + scale
            start = math.floor(F32(min(s0, s1)))
            end = math.ceil(F32(max(s0, s1)))
            start = max(start, smin)
            end = min(end, smax - 1)
            if start > end:
                start = min(start, smax - 1)
                table[d] = (start, start, w)
                continue
            j = start
            while j <= end:
                t0, t1 = sorted(((j - base) / scale, (j + 1 - base) / scale))
                lo = max(t0, float(F32(d)))
                hi = min(t1, float(F32(d + 1)))
                length = hi - lo if hi > lo else 0.0
                if length == 0.0 and j == end:
                    end -= 1
                    break
                w[j - start] = qx_round(F32(length * 65536))
                j += 1
            table[d] = (start, end, w)
            continue
        p = d * scale + scale * 0.5 + base
        if not flags & NOSMOOTH and flags & LINEAR:
            start = math.floor(F32(p) - F32(0.5))
            end = math.floor(F32(p) + F32(0.5))
            start = max(start, smin)
            end = min(end, smax - 1)
            if start == end:
                w[0] = 65536
            else:
                w1 = qx_round(F32(p - start - 0.5) * F32(65536))
                w[0], w[1] = 65536 - w1, w1
            table[d] = (start, end, w)
        elif not flags & NOSMOOTH and flags & CUBIC:
            start = math.floor(F32(p) - F32(0.5))
            end = math.floor(F32(p) + F32(0.5))
            L, R = max(start - 1, smin), min(end + 1, smax - 1)
            if start < smin:
                p += smin - start
                start = smin
            end = min(end, smax - 1)
            k = min(max(qx_round(F32(p - start - 0.5) * F32(256)), 0), 256)
            t = [BICUBIC[256 + k] * 256, BICUBIC[k] * 256, BICUBIC[256 - k] * 256,
                 BICUBIC[512 - k] * 256]
            s, e = start, end
            if L == R:
                ws = [sum(t)]
            elif L < start and start == end == R:
                s, ws = L, [t[0], t[1] + t[2] + t[3]]
            elif L == start < R and start < end == R:
                ws = [t[0] + t[1], t[2] + t[3]]
            elif L == start == end < R:
                e, ws = R, [t[0] + t[1] + t[2], t[3]]
            elif L == start < end < R:
                e, ws = R, [t[0] + t[1], t[2], t[3]]
            elif L < start < end == R:
                s, ws = L, [t[0], t[1], t[2] + t[3]]
            else:
                s, e, ws = L, R, t
            w[:len(ws)] = ws
            table[d] = (s, e, w)
        else:
            pix = math.floor(F32(p))
            w[0] = 65536
            table[d] = (max(pix, smin), min(pix, smax - 1), w)
    return table


def clamp_c(v):
    return min(max(v, 0), 0xFF0000)


def clamp_a(v):
    return min(max(v, 0), 0x10000)


def cbyte(v):
    return clamp_c(v) >> 16


def abyte(v):
    return (clamp_a(v) * 255) >> 16


def unpremul(s, a, old):
    if a == 0:
        return old
    return min(255, (clamp_c(s) * 255) // a)


def default_palette(fmt):
    b, cmyk = fmt & 0xFF, fmt & 0x400
    if b == 1:
        return [0xFF, 0] if cmyk else [0xFF000000, 0xFFFFFFFF]
    return [255 - i for i in range(256)] if cmyk else [0xFF000000 | i * 0x010101 for i in range(256)]


def stretched_format(fmt, has_palette):
    table = {0x001: 0x008, 0x101: 0x108, 0x401: 0x408}
    if fmt in table:
        return table[fmt]
    if has_palette:
        return {0x008: 0x018, 0x208: 0x218, 0x408: 0x420, 0x608: 0x620}.get(fmt, fmt)
    return fmt


def engine(src, dw, dh, clip, flags, out_fmt):
    """Rows (bytes of clip width x bytes per pixel) and alpha rows (or None) of the engine."""
    fmt, sw, sh = src['fmt'], src['w'], src['h']
    sbpp, dbpp = fmt & 0xFF, out_fmt & 0xFF
    salpha = bool(fmt & 0x200)
    pal = src['palette'] or default_palette(fmt) if sbpp in (1, 8) else None
    amask = src['alpha']
    if flags & NOSMOOTH:
        flags = 0x104 if flags & QUICK else 0x100
    elif not flags & (LINEAR | CUBIC) and dw != 0 and abs(dh) < (sh * sw * 8) // abs(dw):
        flags = LINEAR
    cl, ct, cr, cb = clip
    sx, sy = F32(sw) / F32(dw), F32(sh) / F32(dh)
    bx = F32(0) if dw > 0 else F32(dw)
    by = F32(0) if dh > 0 else F32(dh)
    l, r = sorted((sx * (bx + F32(cl)), sx * (bx + F32(cr))))
    t, b = sorted((sy * (by + F32(ct)), sy * (by + F32(cb))))
    sl, st = max(math.floor(l), 0), max(math.floor(t), 0)
    sr, sb = min(math.ceil(r), sw), min(math.ceil(b), sh)
    if sbpp == 1:
        method = 1 if dbpp == 8 else 2
    elif sbpp == 8:
        method = (4 if salpha else 3) if dbpp == 8 else (6 if salpha else 5)
    else:
        method = 8 if salpha else 7
    step = max(dbpp // 8, 1)
    cmyk = bool(out_fmt & 0x400)
    nch = min(4 if cmyk else 3, step)
    argb = out_fmt == 0x220
    cw = cr - cl
    has_inter_alpha = amask is not None and salpha
    hw = calc_weights(dw, cl, cr, sw, sl, sr, flags)
    inter = {}
    inter_a = {}
    for y in range(st, sb):
        row = [0] * (cw * step)
        arow = [0] * cw
        for x in range(cl, cr):
            s, e, w = hw[x]
            o = (x - cl) * step
            js = range(s, e + 1)
            if method in (1, 2):
                row[o] = cbyte(sum(255 * w[j - s] for j in js if src['pix'][y][j]))
            elif method == 3:
                row[o] = cbyte(sum(src['pix'][y][j] * w[j - s] for j in js))
            elif method == 4:
                a = [cdiv((amask[y][j] if amask else 255) * w[j - s], 255) for j in js]
                row[o] = cbyte(sum(ai * src['pix'][y][j] for ai, j in zip(a, js)))
                arow[x - cl] = abyte(sum(a))
            elif method in (5, 6):
                ws = [w[j - s] for j in js]
                if method == 6:
                    ws = [cdiv((amask[y][j] if amask else 255) * wj, 255) for wj, j in zip(ws, js)]
                    arow[x - cl] = abyte(sum(ws))
                ents = [pal[src['pix'][y][j]] for j in js]
                shifts = (24, 16, 8, 0) if cmyk else (0, 8, 16)
                for c in range(nch):
                    row[o + c] = cbyte(sum(wj * (P >> shifts[c] & 255) for wj, P in zip(ws, ents)))
            elif method == 7:
                n = min(nch, sbpp // 8)
                for c in range(n):
                    row[o + c] = cbyte(sum(w[j - s] * src['pix'][y][j][c] for j in js))
            else:
                n = min(4 if cmyk else 3, sbpp // 8)
                a = []
                for j in js:
                    px = src['pix'][y][j]
                    al = px[3] if argb else (amask[y][j] if amask else 255)
                    a.append(cdiv(al * w[j - s], 255))
                for c in range(min(n, step)):
                    row[o + c] = cbyte(sum(ai * src['pix'][y][j][c] for ai, j in zip(a, js)))
                if argb:
                    row[o + 3] = abyte(sum(a))
                arow[x - cl] = abyte(sum(a))
        inter[y] = row
        inter_a[y] = arow
    vw = calc_weights(dh, ct, cb, sh, st, sb, flags)
    dest = [255 if out_fmt == 0x020 else 0] * (cw * step)
    mask = [0] * cw if has_inter_alpha else None
    rows, masks = [], []
    for y in range(ct, cb):
        s, e, w = vw[y]
        js = range(s, e + 1)
        for x in range(cw):
            o = x * step
            if method in (1, 2, 3):
                dest[o] = cbyte(sum(w[j - s] * inter[j][o] for j in js))
            elif method == 4:
                sm = sum(w[j - s] * inter[j][o] for j in js)
                am = clamp_c(sum(w[j - s] * (inter_a[j][x] if has_inter_alpha else 255) for j in js))
                dest[o] = unpremul(sm, am, dest[o]) if has_inter_alpha else cbyte(sm)
                if mask is not None:
                    mask[x] = am >> 16
            elif method in (5, 7):
                for c in range(nch):
                    dest[o + c] = cbyte(sum(w[j - s] * inter[j][o + c] for j in js))
            else:
                am = 0
                sums = [0] * nch
                for j in js:
                    for c in range(nch):
                        sums[c] += w[j - s] * inter[j][o + c]
                    al = inter[j][o + 3] if argb else (inter_a[j][x] if has_inter_alpha else 255)
                    am += w[j - s] * al
                am = clamp_c(am)
                for c in range(nch):
                    dest[o + c] = unpremul(sums[c], am, dest[o + c])
                if argb:
                    dest[o + 3] = am >> 16
                elif mask is not None:
                    mask[x] = am >> 16
        rows.append(list(dest))
        masks.append(list(mask) if mask is not None else None)
    return rows, masks


def quick(src, dw, dh, clip, out_fmt):
    """The quick stretch: each output pixel copies the source pixel its position falls on."""
    fmt, sw, sh = src['fmt'], src['w'], src['h']
    sbpp, dbpp = fmt & 0xFF, out_fmt & 0xFF
    fx, fy = dw < 0, dh < 0
    dw, dh = abs(dw), abs(dh)
    cl, ct, cr, cb = clip
    w, h = cr - cl, cb - ct
    step = max(dbpp // 8, 1)
    out = [None] * h
    outm = [None] * h
    for line in range(h):
        drow = dh - ct - (h - line - 1) - 1 if fy else ct + line
        sy = min(max(drow * sh // dh, 0), sh - 1)
        row, mrow = [], []
        for i in range(w):
            x = (cl + i) * sw // dw
            if fx:
                x = sw - x - 1
            v = src['pix'][sy][x]
            if sbpp == 1:
                row.append(255 if v else 0)
            elif sbpp == 8:
                if src['palette'] is None:
                    row.append(v)
                else:
                    P = src['palette'][v]
                    row += [P >> 24 & 255, P >> 16 & 255, P >> 8 & 255, P & 255] if fmt & 0x400 \
                        else [P & 255, P >> 8 & 255, P >> 16 & 255]
            else:
                row += list(v)
            if src['alpha'] is not None:
                mrow.append(src['alpha'][sy][x])
        out[h - 1 - line if fy else line] = row
        outm[h - 1 - line if fy else line] = mrow if src['alpha'] is not None else None
    return out, outm


def make_source(fmt, w, h, paletted, smooth=False):
    b = fmt & 0xFF
    if b == 1:
        pix = rng.integers(0, 2, (h, w)).tolist()
    elif b == 8:
        pix = rng.integers(0, 256, (h, w)).tolist()
    else:
        pix = rng.integers(0, 256, (h, w, b // 8)).tolist()
    palette = None
    if paletted:
        n = 2 if b == 1 else 256
        palette = [int(v) for v in rng.integers(0, 2**32, n, dtype=np.uint64)]
        if b == 1 and not fmt & 0x400:
            palette = [0xFF000000 | int(v) & 0xFFFFFF for v in palette]
    alpha = None
    if fmt & 0x200 and fmt != 0x220:
        alpha = rng.integers(0, 256, (h, w)).tolist()
        alpha[0][0] = 0
    if fmt == 0x220:
        pix[0][0][3] = 0
    return {'fmt': fmt, 'w': w, 'h': h, 'pix': pix, 'palette': palette, 'alpha': alpha}


def packed(src):
    b = src['fmt'] & 0xFF
    out = []
    for row in src['pix']:
        if b == 1:
            bits = row + [0] * (-len(row) % 8)
            out += [int(''.join(str(v) for v in bits[i:i + 8]), 2) for i in range(0, len(bits), 8)]
        elif b == 8:
            out += row
        else:
            out += [c for px in row for c in px]
    return out


def c_bytes(values):
    return '{' + ','.join(str(int(v)) for v in values) + '}'


FORMATS = [(0x001, False), (0x001, True), (0x008, False), (0x008, True), (0x018, False),
           (0x020, False), (0x101, False), (0x108, False), (0x208, False), (0x208, True),
           (0x218, False), (0x220, False), (0x401, False), (0x401, True), (0x408, False),
           (0x408, True), (0x420, False), (0x608, False), (0x608, True), (0x620, False)]

# (label, source w, h, dest w, h, clip or None, flags)
GEOMETRIES = [
    ('shrink', 11, 9, 4, 3, None, 0),
    ('shrink_uneven', 10, 7, 3, 5, None, 0),
    ('enlarge_auto', 5, 4, 9, 7, None, 0),
    ('enlarge_big', 3, 2, 17, 11, None, 0),
    ('linear', 5, 4, 13, 9, None, LINEAR),
    ('bicubic', 6, 5, 14, 11, None, CUBIC),
    ('bicubic_shrink', 9, 8, 5, 3, None, CUBIC),
    ('nearest', 6, 5, 13, 7, None, NOSMOOTH),
    ('nearest_shrink', 12, 9, 5, 4, None, NOSMOOTH),
    ('flip_x', 7, 5, -11, 8, None, LINEAR),
    ('flip_y_shrink', 12, 10, 5, -4, None, 0),
    ('flip_both_cubic', 5, 6, -12, -10, None, CUBIC),
    ('clip_enlarge', 6, 5, 20, 16, (3, 2, 15, 11), LINEAR),
    ('clip_shrink_flip', 14, 12, -6, 5, (1, 1, 5, 4), 0),
    ('clip_cubic', 7, 6, 15, 13, (5, 4, 12, 13), CUBIC),
    ('quick', 7, 5, 12, 9, None, QUICK),
    ('quick_flip_clip', 9, 6, -5, -8, (1, 2, 4, 7), QUICK),
    # Rows long enough for the vector row members, odd widths, and their edges.
    ('bicubic_wide', 23, 7, 53, 9, None, CUBIC),
    ('bicubic_wide_clip_flip', 21, 6, -47, 7, (4, 1, 39, 7), CUBIC),
    ('linear_wide_clip_flip', 19, 6, -45, -8, (3, 1, 40, 7), LINEAR),
    ('shrink_wide', 61, 9, 23, 4, None, 0),
    ('bicubic_one_pixel', 1, 1, 7, 3, None, CUBIC),
    ('bicubic_to_one_column', 9, 5, 1, 7, None, CUBIC),
]


def fmt_name(fmt, paletted):
    return '%03x%s' % (fmt, 'p' if paletted else '')


def pillow_cases(out):
    """Pillow's resize on gray and RGB images where it models the same filter. Its box filter
    tests pixel centres rather than covered area, so only whole shrink factors compare."""
    cases = []
    for mode, fmt in (('L', 0x008), ('RGB', 0x018)):
        for label, sw, sh, dw, dh, flags, filt in (
                ('box_shrink', 12, 9, 4, 3, 0, Image.BOX),
                ('box_shrink_2x3', 10, 12, 5, 4, 0, Image.BOX),
                ('bilinear_enlarge', 5, 4, 13, 9, LINEAR, Image.BILINEAR),
                ('nearest_enlarge', 5, 4, 13, 9, NOSMOOTH, Image.NEAREST),
                ('nearest_shrink', 13, 11, 5, 4, NOSMOOTH, Image.NEAREST)):
            src = make_source(fmt, sw, sh, False)
            if mode == 'L':
                arr = np.array(src['pix'], dtype=np.uint8)
            else:
                arr = np.array(src['pix'], dtype=np.uint8)[:, :, ::-1]  # BGR -> RGB
            img = Image.fromarray(arr, mode).resize((dw, dh), filt)
            res = np.asarray(img)
            if mode == 'RGB':
                res = res[:, :, ::-1]
            cases.append((mode + '_' + label, src, dw, dh, flags, res.reshape(-1).tolist()))
    return cases


def main():
    out = open(sys.argv[1], 'w')
    out.write('// Generated by gen_stretch_expected.py; do not edit.\n#pragma once\n#include <cstdint>\n\n')
    out.write('namespace stretch_expected {\n\n')
    out.write('struct Case {\n  const char* name;\n  int format, width, height;\n'
              '  const uint8_t* pixels;\n  const uint8_t* alpha;\n  const uint32_t* palette;\n'
              '  int palette_size;\n  int dest_width, dest_height;\n  int clip[4];\n'
              '  uint32_t flags;\n  int out_format;\n  int row_bytes;\n'
              '  const uint8_t* expected;\n  const uint8_t* expected_alpha;\n};\n\n')
    entries = []
    n = 0
    for fmt, paletted in FORMATS:
        for label, sw, sh, dw, dh, clip, flags in GEOMETRIES:
            src = make_source(fmt, sw, sh, paletted)
            if clip is None:
                clip = (0, 0, abs(dw), abs(dh))
            out_fmt = stretched_format(fmt, paletted)
            if flags & QUICK:
                rows, masks = quick(src, dw, dh, clip, out_fmt)
            else:
                rows, masks = engine(src, dw, dh, clip, flags, out_fmt)
            name = '%s_%s' % (fmt_name(fmt, paletted), label)
            out.write('const uint8_t kPix%d[] = %s;\n' % (n, c_bytes(packed(src))))
            alpha = 'nullptr'
            if src['alpha'] is not None:
                out.write('const uint8_t kAlpha%d[] = %s;\n' % (n, c_bytes(sum(src['alpha'], []))))
                alpha = 'kAlpha%d' % n
            pal = 'nullptr'
            if src['palette'] is not None:
                out.write('const uint32_t kPal%d[] = {%s};\n' % (n, ','.join('0x%08Xu' % v for v in src['palette'])))
                pal = 'kPal%d' % n
            out.write('const uint8_t kExp%d[] = %s;\n' % (n, c_bytes(sum(rows, []))))
            exp_alpha = 'nullptr'
            if masks and masks[0] is not None:
                out.write('const uint8_t kExpAlpha%d[] = %s;\n' % (n, c_bytes(sum(masks, []))))
                exp_alpha = 'kExpAlpha%d' % n
            entries.append('  {"%s", 0x%03x, %d, %d, kPix%d, %s, %s, %d, %d, %d, {%d, %d, %d, %d}, 0x%x, 0x%03x, %d, kExp%d, %s},' % (
                name, fmt, sw, sh, n, alpha, pal, len(src['palette'] or []), dw, dh, *clip, flags,
                out_fmt, len(rows[0]), n, exp_alpha))
            n += 1
    out.write('\nconst Case kCases[] = {\n%s\n};\n\n' % '\n'.join(entries))

    pentries = []
    for i, (name, src, dw, dh, flags, res) in enumerate(pillow_cases(out)):
        out.write('const uint8_t kPilPix%d[] = %s;\n' % (i, c_bytes(packed(src))))
        out.write('const uint8_t kPilExp%d[] = %s;\n' % (i, c_bytes(res)))
        pentries.append('  {"%s", 0x%03x, %d, %d, kPilPix%d, nullptr, nullptr, 0, %d, %d, {0, 0, %d, %d}, 0x%x, 0x%03x, %d, kPilExp%d, nullptr},' % (
            name, src['fmt'], src['w'], src['h'], i, dw, dh, dw, dh, flags, src['fmt'],
            dw * (src['fmt'] & 0xFF) // 8, i))
    out.write('\nconst Case kPillowCases[] = {\n%s\n};\n\n' % '\n'.join(pentries))
    out.write('}  // namespace stretch_expected\n')


main()
