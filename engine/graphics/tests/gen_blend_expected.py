#!/usr/bin/env python3
"""Writes expected blend results computed independently with numpy and Pillow.

Three references per case: the exact integer arithmetic of the engine (vectorised here, truncating
divisions), the textbook floating-point blend formulas (compared within a tolerance), and Pillow's
ImageChops for the modes it models.
"""
import sys

import numpy as np
from PIL import Image, ImageChops

SOFT_LIGHT_TABLE = np.array([
    0, 3, 7, 11, 15, 18, 22, 25, 29, 32, 35, 38, 41, 44, 47, 50,
    53, 55, 58, 60, 63, 65, 67, 70, 72, 74, 76, 78, 80, 82, 84, 86,
    87, 89, 91, 92, 94, 96, 97, 99, 100, 101, 103, 104, 105, 107, 108, 109,
    110, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126,
    128, 129, 130, 131, 132, 133, 134, 135, 135, 136, 137, 138, 139, 140, 141, 142,
    143, 144, 145, 145, 146, 147, 148, 149, 150, 151, 151, 152, 153, 154, 155, 156,
    156, 157, 158, 159, 160, 160, 161, 162, 163, 164, 164, 165, 166, 167, 167, 168,
    169, 170, 170, 171, 172, 173, 173, 174, 175, 176, 176, 177, 178, 179, 179, 180,
    181, 181, 182, 183, 183, 184, 185, 186, 186, 187, 188, 188, 189, 190, 190, 191,
    192, 192, 193, 194, 194, 195, 196, 196, 197, 198, 198, 199, 199, 200, 201, 201,
    202, 203, 203, 204, 204, 205, 206, 206, 207, 208, 208, 209, 209, 210, 211, 211,
    212, 212, 213, 214, 214, 215, 215, 216, 217, 217, 218, 218, 219, 220, 220, 221,
    221, 222, 222, 223, 224, 224, 225, 225, 226, 226, 227, 228, 228, 229, 229, 230,
    230, 231, 231, 232, 233, 233, 234, 234, 235, 235, 236, 236, 237, 237, 238, 238,
    239, 240, 240, 241, 241, 242, 242, 243, 243, 244, 244, 245, 245, 246, 246, 247,
    247, 248, 248, 249, 249, 250, 250, 251, 251, 252, 252, 253, 253, 254, 254, 255,
], dtype=np.int64)

GRID = sorted(set(range(0, 256, 5)) | {1, 127, 128, 129, 254, 255})


def tdiv(a, b):
    """Signed division truncating toward zero, elementwise."""
    a = np.asarray(a, dtype=np.int64)
    b = np.asarray(b, dtype=np.int64)
    return (np.abs(a) // np.abs(b)) * np.sign(a) * np.sign(b)


def soft_light_table():
    x = np.arange(256) / 255.0
    d = np.where(x <= 0.25, ((16 * x - 12) * x + 4) * x, np.sqrt(x))
    return d * 255.0


def int_separable(mode, b, s, table):
    b = b.astype(np.int64)
    s = s.astype(np.int64)

    def hard(b, s):
        s2 = 2 * s - 255
        return np.where(s < 128, b * s * 2 // 255, b + s2 - b * s2 // 255)

    if mode == 1:
        return b * s // 255
    if mode == 2:
        return b + s - b * s // 255
    if mode == 3:
        return hard(s, b)
    if mode == 4:
        return np.minimum(b, s)
    if mode == 5:
        return np.maximum(b, s)
    if mode == 6:
        safe = np.where(s == 255, 1, 255 - s)
        return np.where(s == 255, 255, np.minimum(255, b * 255 // safe))
    if mode == 7:
        safe = np.where(s == 0, 1, s)
        return np.where(s == 0, 0, 255 - np.minimum(255, (255 - b) * 255 // safe))
    if mode == 8:
        return hard(b, s)
    if mode == 9:
        t = table[b]
        low = b - ((255 - 2 * s) * (255 - b) * b // 255) // 255
        high = b + (t - b) * (2 * s - 255) // 255
        return np.where(s < 128, low, high)
    if mode == 10:
        return np.abs(b - s)
    if mode == 11:
        return b + s - b * s * 2 // 255
    return s


def float_separable(mode, b, s):
    cb = b / 255.0
    cs = s / 255.0

    def hard(cb, cs):
        return np.where(cs <= 0.5, cb * 2 * cs, cb + (2 * cs - 1) - cb * (2 * cs - 1))

    if mode == 1:
        r = cb * cs
    elif mode == 2:
        r = cb + cs - cb * cs
    elif mode == 3:
        r = hard(cs, cb)
    elif mode == 4:
        r = np.minimum(cb, cs)
    elif mode == 5:
        r = np.maximum(cb, cs)
    elif mode == 6:
        with np.errstate(divide="ignore", invalid="ignore"):
            r = np.where(cs >= 1, 1.0, np.minimum(1.0, cb / np.where(cs >= 1, 1, 1 - cs)))
    elif mode == 7:
        with np.errstate(divide="ignore", invalid="ignore"):
            r = np.where(cs <= 0, 0.0, 1 - np.minimum(1.0, (1 - cb) / np.where(cs <= 0, 1, cs)))
    elif mode == 8:
        r = hard(cb, cs)
    elif mode == 9:
        d = np.where(cb <= 0.25, ((16 * cb - 12) * cb + 4) * cb, np.sqrt(cb))
        r = np.where(cs <= 0.5, cb - (1 - 2 * cs) * cb * (1 - cb), cb + (2 * cs - 1) * (d - cb))
    elif mode == 10:
        r = np.abs(cb - cs)
    elif mode == 11:
        r = cb + cs - 2 * cb * cs
    else:
        r = cs
    return r * 255.0


def int_lum(c):
    return tdiv(30 * c[0] + 59 * c[1] + 11 * c[2], 100)


def int_clip(c):
    l = int_lum(c)
    n = np.minimum(np.minimum(c[0], c[1]), c[2])
    x = np.maximum(np.maximum(c[0], c[1]), c[2])
    out = []
    for v in c:
        lo = np.where(n < 0, l + tdiv((v - l) * l, np.where(n < 0, l - n, 1)), v)
        out.append(lo)
    res = []
    for v in out:
        hi = np.where(x > 255, l + tdiv((v - l) * (255 - l), np.where(x > 255, x - l, 1)), v)
        res.append(hi)
    return res


def int_set_lum(c, l):
    d = l - int_lum(c)
    return int_clip([c[0] + d, c[1] + d, c[2] + d])


def int_sat(c):
    return np.maximum(np.maximum(c[0], c[1]), c[2]) - np.minimum(np.minimum(c[0], c[1]), c[2])


def int_set_sat(c, s):
    v = np.stack(c)  # 3 x N, components red, green, blue
    imax = np.argmax(v, axis=0)  # first of the largest
    imin = np.argmin(v, axis=0)  # first of the smallest
    imid = np.where(imax == imin, (imax + 1) % 3, 3 - imax - imin)
    cols = np.arange(v.shape[1])
    vmax = v[imax, cols]
    vmin = v[imin, cols]
    vmid = v[imid, cols]
    equal = vmax == vmin
    mid = tdiv((vmid - vmin) * s, np.where(equal, 1, vmax - vmin))
    out = np.zeros_like(v)
    out[imax, cols] = s
    out[imin, cols] = 0
    out[imid, cols] = mid
    out[:, equal] = 0
    return [out[0], out[1], out[2]]


def int_nonsep(mode, ps, pb):
    if mode == 21:
        return int_set_lum(int_set_sat(ps, int_sat(pb)), int_lum(pb))
    if mode == 22:
        return int_set_lum(int_set_sat(pb, int_sat(ps)), int_lum(pb))
    if mode == 23:
        return int_set_lum(ps, int_lum(pb))
    return int_set_lum(pb, int_lum(ps))


def float_nonsep(mode, ps, pb):
    def lum(c):
        return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]

    def clip(c):
        l = lum(c)
        n = np.minimum(np.minimum(c[0], c[1]), c[2])
        x = np.maximum(np.maximum(c[0], c[1]), c[2])
        with np.errstate(divide="ignore", invalid="ignore"):
            c = [np.where(n < 0, l + (v - l) * l / (l - n), v) for v in c]
            c = [np.where(x > 1, l + (v - l) * (1 - l) / (x - l), v) for v in c]
        return c

    def set_lum(c, l):
        d = l - lum(c)
        return clip([c[0] + d, c[1] + d, c[2] + d])

    def sat(c):
        return np.maximum(np.maximum(c[0], c[1]), c[2]) - np.minimum(np.minimum(c[0], c[1]), c[2])

    def set_sat(c, s):
        v = np.stack(c)
        order = np.argsort(v, axis=0, kind="stable")
        cols = np.arange(v.shape[1])
        lo, mid, hi = order[0], order[1], order[2]
        rng = v[hi, cols] - v[lo, cols]
        out = np.zeros_like(v)
        with np.errstate(divide="ignore", invalid="ignore"):
            out[mid, cols] = np.where(rng > 0, (v[mid, cols] - v[lo, cols]) * s / rng, 0)
        out[hi, cols] = np.where(rng > 0, s, 0)
        return [out[0], out[1], out[2]]

    ps = [v / 255.0 for v in ps]
    pb = [v / 255.0 for v in pb]
    if mode == 21:
        r = set_lum(set_sat(ps, sat(pb)), lum(pb))
    elif mode == 22:
        r = set_lum(set_sat(pb, sat(ps)), lum(pb))
    elif mode == 23:
        r = set_lum(ps, lum(pb))
    else:
        r = set_lum(pb, lum(ps))
    return [v * 255.0 for v in r]


def pillow_chops(name, b, s):
    ib = Image.frombytes("L", (len(b), 1), bytes(b.astype(np.uint8).tolist()))
    isrc = Image.frombytes("L", (len(s), 1), bytes(s.astype(np.uint8).tolist()))
    out = getattr(ImageChops, name)(ib, isrc)
    return np.frombuffer(out.tobytes(), dtype=np.uint8).astype(np.int64)


def central_rule_rows(rng):
    """Argb over Argb with a clip row, every blend code, by the central alpha rule."""
    n = 256
    dest = rng.integers(0, 256, (n, 4), dtype=np.int64)
    src = rng.integers(0, 256, (n, 4), dtype=np.int64)
    clip = rng.integers(0, 256, n, dtype=np.int64)
    dest[:20, 3] = 0
    src[20:40, 3] = 0
    clip[40:50] = 255
    clip[50:55] = 0
    dest[60:80, 3] = 255
    src[60:70, 3] = 255
    out = ["static const int kCentralCount = %d;\n" % n,
           c_array("kCentralDest", "uint8_t", dest.ravel()),
           c_array("kCentralSrc", "uint8_t", src.ravel()),
           c_array("kCentralClip", "uint8_t", clip)]
    modes = list(range(0, 12)) + [21, 22, 23, 24]
    for mode in modes:
        b = dest[:, 3]
        cover = src[:, 3] * clip // 255
        a = b + cover - b * cover // 255
        ratio = np.where(a > 0, cover * 255 // np.where(a > 0, a, 1), 0)
        res = dest.copy()
        if mode > 20:
            ps = [src[:, 2], src[:, 1], src[:, 0]]
            pb = [dest[:, 2], dest[:, 1], dest[:, 0]]
            rgb = int_nonsep(mode, ps, pb)
            blended = [rgb[2], rgb[1], rgb[0]]
        for c in range(3):
            if mode == 0:
                val = (dest[:, c] * (255 - ratio) + src[:, c] * ratio) // 255
            else:
                bl = blended[c] if mode > 20 else int_separable(mode, dest[:, c], src[:, c],
                                                                 SOFT_LIGHT_TABLE)
                t = (src[:, c] * (255 - b) + bl * b) // 255
                val = (dest[:, c] * (255 - ratio) + t * ratio) // 255
            val = np.where(cover == 0, dest[:, c], val)
            res[:, c] = np.where(b == 0, src[:, c], val)
        res[:, 3] = np.where(b == 0, cover, np.where(cover == 0, b, a))
        out.append(c_array("kCentralWant%d" % mode, "uint8_t", res.ravel()))
    out.append("static const int kCentralModes[] = {%s};\n" % ", ".join(map(str, modes)))
    out.append("static const uint8_t* const kCentralWant[] = {%s};\n" %
               ", ".join("kCentralWant%d" % m for m in modes))
    return out


def cmyk_central_rows(rng):
    """CMYK with alpha rows over CMYK with alpha rows: the central rule in complemented space."""
    n = 128
    dest = rng.integers(0, 256, (n, 4), dtype=np.int64)
    src = rng.integers(0, 256, (n, 4), dtype=np.int64)
    dest_a = rng.integers(0, 256, n, dtype=np.int64)
    src_a = rng.integers(0, 256, n, dtype=np.int64)
    dest_a[:10] = 0
    src_a[10:20] = 0
    dest_a[20:40] = 255
    out = ["static const int kCmykCount = %d;\n" % n,
           c_array("kCmykDest", "uint8_t", dest.ravel()),
           c_array("kCmykSrc", "uint8_t", src.ravel()),
           c_array("kCmykDestAlpha", "uint8_t", dest_a),
           c_array("kCmykSrcAlpha", "uint8_t", src_a)]
    modes = list(range(0, 12))
    for mode in modes:
        b = dest_a
        cover = src_a
        a = b + cover - b * cover // 255
        ratio = np.where(a > 0, cover * 255 // np.where(a > 0, a, 1), 0)
        res = dest.copy()
        for c in range(4):
            bl = 255 - int_separable(mode, 255 - dest[:, c], 255 - src[:, c], SOFT_LIGHT_TABLE)
            t = (src[:, c] * (255 - b) + bl * b) // 255
            val = (dest[:, c] * (255 - ratio) + t * ratio) // 255
            val = np.where(cover == 0, dest[:, c], val)
            res[:, c] = np.where(b == 0, src[:, c], val)
        res_a = np.where(b == 0, cover, np.where(cover == 0, b, a))
        out.append(c_array("kCmykWant%d" % mode, "uint8_t", res.ravel()))
        out.append(c_array("kCmykWantAlpha%d" % mode, "uint8_t", res_a))
    out.append("static const uint8_t* const kCmykWant[] = {%s};\n" %
               ", ".join("kCmykWant%d" % m for m in modes))
    out.append("static const uint8_t* const kCmykWantAlpha[] = {%s};\n" %
               ", ".join("kCmykWantAlpha%d" % m for m in modes))
    return out


def pillow_composites(rng):
    """Pillow's alpha compositing and channel multiply over small RGBA and RGB images."""
    w, h = 16, 8
    dst = rng.integers(0, 256, (h, w, 4), dtype=np.uint8)
    src = rng.integers(0, 256, (h, w, 4), dtype=np.uint8)
    src[0, :, 3] = 255
    src[1, :, 3] = 0
    dst[2, :, 3] = 255
    out = Image.alpha_composite(Image.fromarray(dst, "RGBA"), Image.fromarray(src, "RGBA"))
    mul = ImageChops.multiply(Image.fromarray(dst[:, :, :3].copy(), "RGB"),
                              Image.fromarray(src[:, :, :3].copy(), "RGB"))
    return ["static const int kPillowW = %d, kPillowH = %d;\n" % (w, h),
            c_array("kPillowDestRgba", "uint8_t", dst.ravel()),
            c_array("kPillowSrcRgba", "uint8_t", src.ravel()),
            c_array("kPillowAlphaComposite", "uint8_t", np.asarray(out).ravel()),
            c_array("kPillowMultiplyRgb", "uint8_t", np.asarray(mul).ravel())]


def c_array(name, ctype, values, per_line=16):
    vals = [str(int(v)) for v in values]
    lines = [", ".join(vals[i:i + per_line]) for i in range(0, len(vals), per_line)]
    return "static const %s %s[%d] = {\n  %s,\n};\n" % (ctype, name, len(vals), ",\n  ".join(lines))


def main():
    out_path = sys.argv[1]
    table_int = SOFT_LIGHT_TABLE
    text = ["// Generated by gen_blend_expected.py; do not edit.\n", "#include <cstdint>\n\n"]

    grid = np.array(GRID, dtype=np.int64)
    bb, ss = np.meshgrid(grid, grid, indexing="ij")
    bb = bb.ravel()
    ss = ss.ravel()
    text.append(c_array("kBlendGrid", "uint8_t", grid))
    text.append("static const int kBlendGridSize = %d;\n" % len(grid))

    # The soft-light table as the textbook function gives it, to check each stored entry
    # is that value rounded down or to nearest.
    sl = soft_light_table()
    text.append(c_array("kSoftLightFloor", "uint8_t", np.floor(sl + 1e-9)))
    text.append(c_array("kSoftLightNearest", "uint8_t", np.floor(sl + 0.5)))

    text.append(c_array("kSoftLightStored", "uint8_t", table_int))
    for mode in range(1, 12):
        exp = int_separable(mode, bb, ss, table_int)
        text.append(c_array("kSeparableInt%d" % mode, "int16_t", exp))
    for mode in range(1, 12):
        exp = np.floor(float_separable(mode, bb, ss) + 0.5)
        text.append(c_array("kSeparableFloat%d" % mode, "int16_t", exp))

    for name in ("multiply", "screen", "darker", "lighter", "difference"):
        text.append(c_array("kPillow_%s" % name, "int16_t", pillow_chops(name, bb, ss)))

    rng = np.random.default_rng(20261212)
    count = 600
    ps = [rng.integers(0, 256, count, dtype=np.int64) for _ in range(3)]
    pb = [rng.integers(0, 256, count, dtype=np.int64) for _ in range(3)]
    # Some greys and ties to reach the SetSat corner cases.
    for i in range(0, 60):
        pb[1][i] = pb[0][i]
        ps[2][i] = ps[1][i]
    for i in range(60, 90):
        pb[1][i] = pb[2][i] = pb[0][i]
    text.append("static const int kNonSepCount = %d;\n" % count)
    text.append(c_array("kNonSepSource", "uint8_t", np.stack(ps, axis=1).ravel()))
    text.append(c_array("kNonSepBackdrop", "uint8_t", np.stack(pb, axis=1).ravel()))
    for mode in (21, 22, 23, 24):
        exp = int_nonsep(mode, ps, pb)
        text.append(c_array("kNonSepInt%d" % mode, "int16_t", np.stack(exp, axis=1).ravel()))
        f = float_nonsep(mode, ps, pb)
        text.append(c_array("kNonSepFloat%d" % mode, "int16_t",
                            np.floor(np.stack(f, axis=1).ravel() + 0.5)))
    text.extend(central_rule_rows(rng))
    text.extend(pillow_composites(rng))
    text.extend(cmyk_central_rows(rng))
    with open(out_path, "w") as fh:
        fh.write("".join(text))


if __name__ == "__main__":
    main()
