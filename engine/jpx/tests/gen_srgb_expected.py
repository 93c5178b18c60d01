#!/usr/bin/env python3
"""Writes expected sRGB conversions of JP2 colour spaces, computed with numpy from the
colour-space definitions (ITU-T T.800 Annex M / T.801 colour spaces, sRGB encoding), for
samples of 16 bits with 13 fraction bits centred on 0."""
import struct
import sys

import numpy as np

SRGB = [0.64, 0.33, 0.30, 0.60, 0.15, 0.06]
D65 = (0.3127, 0.3290)
D50 = (0.3457, 0.3585)
ADAPT = np.array([[0.9845, -0.0547, 0.0678], [-0.0060, 1.0048, 0.0012], [0.0, 0.0, 1.32]])
N = 8192


def q(x):
    return np.where(x >= 0, np.trunc(x), np.trunc(x - 1)).astype(np.int64)


def clamp16(v):
    return np.clip(v, -32768, 32767)


def fix(v):
    return clamp16(q(0.5 + 8191.0 * (np.asarray(v, dtype=np.float64) - 0.5)))


def lin(v):
    return clamp16(q(0.5 + 8191.0 * np.asarray(v, dtype=np.float64)))


def enc(v):
    v = np.asarray(v, dtype=np.float64)
    d = 0.08937034529451593 ** 2.4
    return np.where(v <= d, v * 0.055 / (1.4 * d), 1.055 * np.power(np.maximum(v, d), 1 / 2.4) - 0.055)


def rgb_to_xyz(p, w):
    prim = np.array([[p[0] / p[1], p[2] / p[3], p[4] / p[5]], [1.0, 1.0, 1.0],
                     [(1 - p[0] - p[1]) / p[1], (1 - p[2] - p[3]) / p[3], (1 - p[4] - p[5]) / p[5]]])
    white = np.array([w[0] / w[1], 1.0, (1 - w[0] - w[1]) / w[1]])
    s = np.linalg.solve(prim, white)
    return prim * s


SRGB_FROM_XYZ = np.linalg.inv(rgb_to_xyz(SRGB, D65))
GRID = np.arange(N) / 8191.0


def lookup_encoded(t, s):
    u = s + 4096
    pos = t[np.minimum(np.abs(u), N - 1)]
    return np.where(u >= 0, pos, -pos - 8192)


def lookup_linear(t, s):
    u = s + 4096
    pos = t[np.minimum(np.abs(u), N - 1)]
    return np.where(u >= 0, pos, -pos)


def lookup_output(t, v):
    idx = v >> 12
    pos = t[np.minimum(np.abs(idx), N - 1)]
    return np.where(v >= 0, pos, -pos - 8192)


def ict(y, cb, cr):
    """The code-stream's irreversible inverse transform on 16-bit lines (factors x 2^14)."""
    yy = y.astype(np.int64) * 16384
    r = (yy + 22970 * cr + 8192) >> 14
    g = (yy - 5638 * cb - 11700 * cr + 8192) >> 14
    b = (yy + 29032 * cb + 8192) >> 14
    return r, g, b


class Model:
    def __init__(self):
        self.ycc = None  # (offsets, matrix) or "ict"
        self.prim = None  # ("identity", tone) or ("matrix", tones, M, out)
        self.grey = None

    def ycc_set(self, p, kr, kb, kg1, kg2, chroma_scale=1.0):
        a, b, c, d, e, f = p
        off = [0.5 - a - b / 2, -c, -e]
        m = np.array([[1 / b, 0, kr / f], [1 / b, -kg1 / d, -kg2 / f], [1 / b, kb / d, 0]])
        m[:, 1:] *= chroma_scale
        self.ycc = (off, m)

    def bt601(self, p, chroma_scale=1.0):
        self.ycc_set(p, 1.402, 1.772, 0.3441362862010222, 0.7141362862010222, chroma_scale)

    def primaries(self, p, g, h, white_matrix=None):
        m = SRGB_FROM_XYZ @ rgb_to_xyz(p, D65)
        identity = np.all(np.abs(m - np.eye(3)) <= 0.01)
        x0 = h / (g - 1)
        x = GRID
        with np.errstate(divide="ignore", invalid="ignore"):
            low = x * (x0 * g / (1 + h)) ** g / x0 if x0 > 0 else x
        lv = np.where(x < x0, low, ((x + h) / (1 + h)) ** g)
        if white_matrix is not None:
            m = white_matrix
        if identity:
            self.prim = ("identity", fix(enc(lv)))
        else:
            self.prim = ("matrix", [lin(lv)] * 3, m, fix(enc(GRID)))

    def convert(self, s):
        s = [np.asarray(c, dtype=np.int64) for c in s]
        if self.grey is not None:
            return [lookup_encoded(self.grey, s[0])]
        if self.ycc == "ict":
            s = list(ict(*s))
        elif self.ycc is not None:
            off, m = self.ycc
            oi = [int(q(np.array(8192 * o + 0.5))) for o in off]
            mi = q(4096 * m + 0.5)
            y, cb, cr = s[0] + oi[0], s[1] + oi[1], s[2] + oi[2]
            s = [clamp16((mi[r, 0] * y + mi[r, 1] * cb + mi[r, 2] * cr + 2048) >> 12) for r in range(3)]
        if self.prim is None:
            return s
        if self.prim[0] == "identity":
            return [lookup_encoded(self.prim[1], c) for c in s]
        _, tones, m, out = self.prim
        mi = q(4096 * m + 0.5)
        l = [lookup_linear(tones[c], s[c]) for c in range(3)]
        return [clamp16(lookup_output(out, mi[r, 0] * l[0] + mi[r, 1] * l[1] + mi[r, 2] * l[2] + 2048))
                for r in range(3)]


BT601_VIDEO = [0.0625, 0.85546875, 0, 0.875, 0, 0.875]


def model_for(space, lab=None):
    m = Model()
    if space in (0, 15):
        t = np.full(N, -4096)
        if space == 0:
            t[:4096] = 4095
        else:
            t[4096:] = 4095
        m.grey = t
    elif space == 1:
        m.bt601(BT601_VIDEO)
        m.primaries(SRGB, 1 / 0.45, 0.099)
    elif space == 3:
        m.ycc = "ict"
        m.primaries([0.63, 0.34, 0.31, 0.595, 0.155, 0.07], 1 / 0.45, 0.099)
    elif space == 4:
        m.bt601(BT601_VIDEO)
        m.primaries([0.63, 0.34, 0.31, 0.595, 0.155, 0.07], 1 / 0.45, 0.099)
    elif space == 9:
        m.bt601([0, 0.7133, 0.1094, 0.7711, 0.0352, 0.7428])
        m.primaries(SRGB, 1 / 0.45, 0.099)
    elif space in (13, 18):
        m.ycc = "ict"
    elif space == 20:
        m.ycc = ([-0.125] * 3, 2 * np.eye(3))
    elif space == 21:
        romm = [0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001]
        m.primaries(romm, 1.8, 0.0, SRGB_FROM_XYZ @ ADAPT @ rgb_to_xyz(romm, D50))
    elif space in (22, 23):
        m.ycc_set(BT601_VIDEO, 1.5756, 1.827, 0.2253464993583345, 0.4767464993583345)
        m.primaries([0.67, 0.33, 0.21, 0.71, 0.15, 0.06], 1 / 0.45, 0.099)
    elif space == 24:
        m.bt601([0, 1, 0, 1, 0, 1], chroma_scale=2.0)
    elif space == 14:
        (rl, ol, ra, oa, rb, ob), temp, p = lab
        pm = [2.0 ** p - 1] * 3
        off = [0.5 - ol / pm[0] - 50 / rl, 0.5 - oa / pm[1], 0.5 - ob / pm[2]]
        fwd = np.array([[0, 100 / rl, 0], [431 / ra, -431 / ra, 0], [0, 172.4 / rb, -172.4 / rb]])
        m.ycc = (off, np.linalg.inv(fwd))
        f = GRID
        tone = lin(np.where(f < 0.08, f * (6 / 29) ** 3 / 0.08, ((f + 0.16) / 1.16) ** 3))
        mat = SRGB_FROM_XYZ.copy()
        if temp == 6500:
            sx, sz = 0.9504559270516716, 1.089057750759878
        else:
            mat = mat @ ADAPT
            sx, sz = 0.9642956764295677, 0.8251046025104602
        mat[:, 0] *= sx
        mat[:, 2] *= sz
        m.prim = ("matrix", [tone] * 3, mat, fix(enc(GRID)))
    return m


def samples(colours):
    rng = np.random.default_rng(15 + colours)
    vals = [-4096, -2048, 0, 2047, 4095]
    if colours == 1:
        s = [np.array(vals + [-6000, -4097, 4096, 9000] + list(rng.integers(-4096, 4096, 23)))]
    else:
        grid = np.array(np.meshgrid(vals, vals, vals, indexing="ij")).reshape(3, -1)
        extra = rng.integers(-4096, 4096, (3, 40))
        edge = np.array([[-5000, 5000, 4096, -4097], [0, 5000, -6000, 100], [9000, -9000, 0, 4096]])
        s = list(np.concatenate([grid, extra, edge], axis=1))
    return s


def colr_enumerated(space, ep=None):
    body = struct.pack(">BBBI", 1, 0, 0, space)
    if ep is not None:
        body += struct.pack(">" + "I" * len(ep), *ep)
    return body


def c_array(name, ctype, values):
    vals = ", ".join(str(int(v)) for v in values)
    return f"const {ctype} {name}[] = {{{vals}}};\n"


def main(out):
    cases = []
    enumerated = [0, 15, 1, 3, 4, 9, 13, 18, 20, 21, 22, 23, 24]
    for sp in enumerated:
        colours = 1 if sp in (0, 15) else 3
        cases.append((f"space{sp}", sp, colours, colr_enumerated(sp), model_for(sp), 8))
    # Lab with defaults (D50) and with explicit D65 parameters.
    p = 8
    lab_default = ((100, 0, 170, 2 ** (p - 1), 200, 3 * 2 ** (p - 3)), 5000, p)
    cases.append(("lab_default", 14, 3, colr_enumerated(14), model_for(14, lab_default), p))
    ep = [100, 0, 255, 128, 255, 96, 0x00443635]
    lab_d65 = ((100, 0, 255, 128, 255, 96), 6500, p)
    cases.append(("lab_d65", 14, 3, colr_enumerated(14, ep), model_for(14, lab_d65), p))
    ep_ct = [100, 0, 255, 128, 255, 96, 0x43540000 | 5000]
    lab_ct = ((100, 0, 255, 128, 255, 96), 5000, p)
    cases.append(("lab_ct5000", 14, 3, colr_enumerated(14, ep_ct), model_for(14, lab_ct), p))

    text = ["// Generated by gen_srgb_expected.py; do not edit.\n#include <cstdint>\n\n"]
    table = []
    for name, sp, colours, colr, model, depth in cases:
        s = samples(colours)
        o = model.convert(s)
        n = len(s[0])
        text.append(c_array(f"k_{name}_colr", "uint8_t", colr))
        text.append(c_array(f"k_{name}_in", "int16_t", np.concatenate(s)))
        text.append(c_array(f"k_{name}_out", "int16_t", np.concatenate(o)))
        table.append(f'  {{"{name}", {colours}, {depth}, k_{name}_colr, sizeof(k_{name}_colr), '
                     f"k_{name}_in, k_{name}_out, {n}}},\n")
    text.append("struct SrgbCase {\n  const char* name;\n  int colours;\n  int depth;\n"
                "  const uint8_t* colr;\n  int colr_length;\n  const int16_t* in;\n"
                "  const int16_t* out;\n  int count;\n};\n")
    text.append("const SrgbCase kSrgbCases[] = {\n" + "".join(table) + "};\n")
    with open(out, "w") as f:
        f.write("".join(text))


if __name__ == "__main__":
    main(sys.argv[1])
