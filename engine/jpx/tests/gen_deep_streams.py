#!/usr/bin/env python3
"""Writes reversible code-streams of 20, 24 and 32 bits per sample, which no encoder of Debian
writes: one component, one tile, one layer, 0 or 1 level of the 5/3 transform (forward lifting
in numpy), code-blocks from the test-side block encoder of gen_block_fixtures.py. Lossless, so
the samples that went in are what a decoder must give back; opj_decompress is asked to agree
for the streams of at most 31 bits.

Usage: gen_deep_streams.py <output directory>. Writes <name>.j2k, <name>.raw (the samples as
little-endian int32, row by row) and manifest.txt (name width height precision signed).
"""
import os
import shutil
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_block_fixtures import encode_block  # noqa: E402

# name, precision, signed, levels, guard bits, range of the LL band (epsilon), sample spread
CASES = [
    ("deep_20bit_1level", 20, False, 1, 2, 20, 1 << 19),
    ("deep_24bit_1level", 24, False, 1, 1, 24, 1 << 23),
    ("deep_24bit_signed_0levels", 24, True, 0, 2, 24, 1 << 23),
    # 32 bits: the band's 30 magnitude bit-planes (guard + range - 1) are as many as the block
    # decoder reconstructs exactly, so the samples stay near 0.
    ("deep_32bit_signed_0levels", 32, True, 0, 1, 30, 1 << 18),
]
HEIGHT, WIDTH = 14, 22


def segment(code, body):
    return code.to_bytes(2, "big") + (len(body) + 2).to_bytes(2, "big") + body


def lift_53(x):
    """Forward reversible 5/3 along axis 0, symmetric extension, first sample even."""
    x = x.astype(np.int64).copy()
    n = x.shape[0]
    if n < 2:
        return x
    odd = np.arange(1, n, 2)
    right = np.where(odd + 1 < n, odd + 1, odd - 1)
    x[odd] -= (x[odd - 1] + x[right]) // 2
    even = np.arange(0, n, 2)
    left = np.where(even - 1 >= 0, even - 1, even + 1)
    right = np.where(even + 1 < n, even + 1, even - 1)
    x[even] += (x[left] + x[right] + 2) // 4
    return x


def bands(coefficients, levels):
    """(orientation, band array) in packet order: LL, then HL, LH, HH."""
    if levels == 0:
        return [[(0, coefficients)]]
    a = lift_53(coefficients)                     # vertical
    a = np.moveaxis(lift_53(np.moveaxis(a, 1, 0)), 0, 1)  # then horizontal
    return [[(0, a[0::2, 0::2])], [(1, a[0::2, 1::2]), (2, a[1::2, 0::2]), (3, a[1::2, 1::2])]]


class BitWriter:
    """Packet header bits, with a 0 bit stuffed after every 0xFF byte."""

    def __init__(self):
        self.out = bytearray()
        self.byte = 0
        self.used = 0
        self.room = 8

    def bit(self, b):
        self.byte = (self.byte << 1) | b
        self.used += 1
        if self.used == self.room:
            self.out.append(self.byte)
            self.room = 7 if self.byte == 0xFF else 8
            self.byte = 0
            self.used = 0

    def bits(self, value, count):
        for k in range(count - 1, -1, -1):
            self.bit((value >> k) & 1)

    def finish(self):
        if self.used:
            self.out.append(self.byte << (self.room - self.used))
        if self.out[-1:] == b"\xff":
            self.out.append(0)
        return bytes(self.out)


def passes_codeword(w, n):
    if n == 1:
        w.bit(0)
    elif n == 2:
        w.bits(0b10, 2)
    elif n <= 5:
        w.bits(0b11, 2)
        w.bits(n - 3, 2)
    elif n <= 36:
        w.bits(0b1111, 4)
        w.bits(n - 6, 5)
    else:
        w.bits(0b111111111, 9)
        w.bits(n - 37, 7)


def packet(blocks, guard):
    """One packet of single-code-block bands: blocks are (orientation, values, epsilon)."""
    w = BitWriter()
    w.bit(1)
    body = b""
    for orient, values, epsilon in blocks:
        rows, cols = values.shape
        kb = int(np.abs(values).max()).bit_length()
        assert kb > 0, "a band without any non-zero coefficient"
        padded = [[0] * cols for _ in range((rows + 3) & ~3)]
        for y in range(rows):
            for x in range(cols):
                padded[y][x] = int(values[y, x])
        _, data = encode_block(padded, rows, cols, orient, 0, kb)
        w.bit(1)  # included in this first layer
        for _ in range(guard + epsilon - 1 - kb):
            w.bit(0)  # missing most significant bit-planes
        w.bit(1)
        n = 3 * kb - 2
        passes_codeword(w, n)
        lblock = 3
        while len(data) >= 1 << (lblock + n.bit_length() - 1):
            lblock += 1
            w.bit(1)
        w.bit(0)
        w.bits(len(data), lblock + n.bit_length() - 1)
        body += data
    return w.finish() + body


def stream(precision, signed, levels, guard, epsilon, samples):
    h, w = samples.shape
    siz = (0).to_bytes(2, "big") + b"".join(v.to_bytes(4, "big") for v in (w, h, 0, 0, w, h, 0, 0))
    siz += (1).to_bytes(2, "big") + bytes([(0x80 if signed else 0) | (precision - 1), 1, 1])
    cod = bytes([0, 0]) + (1).to_bytes(2, "big") + bytes([0, levels, 4, 4, 0, 1])
    # Ranges: the LL band's own, one more bit for HL and LH, two for HH.
    ranges = [epsilon] + [epsilon + g for _ in range(levels) for g in (1, 1, 2)]
    qcd = bytes([guard << 5]) + bytes(r << 3 for r in ranges)
    main = b"\xff\x4f" + segment(0xFF51, siz) + segment(0xFF52, cod) + segment(0xFF5C, qcd)
    shifted = samples.astype(np.int64) - (0 if signed else 1 << (precision - 1))
    resolutions = bands(shifted, levels)
    eps = {0: epsilon, 1: epsilon + 1, 2: epsilon + 1, 3: epsilon + 2}
    data = b"".join(packet([(o, v, eps[o]) for o, v in res], guard) for res in resolutions)
    psot = 12 + 2 + len(data)
    sot = segment(0xFF90, (0).to_bytes(2, "big") + psot.to_bytes(4, "big") + bytes([0, 1]))
    return main + sot + b"\xff\x93" + data + b"\xff\xd9"


def check_with_opj(out, name, samples, signed):
    """opj_decompress (which reads up to 31 bits) must give back the same samples."""
    pgx = os.path.join(out, name + ".pgx")
    r = subprocess.run([shutil.which("opj_decompress") or "opj_decompress", "-i",
                        os.path.join(out, name + ".j2k"), "-o", pgx],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    decoded = os.path.join(out, name + "_0.pgx")
    if r.returncode != 0 or not os.path.exists(decoded):
        sys.stderr.write("opj_decompress failed on %s\n" % name)
        sys.exit(1)
    with open(decoded, "rb") as f:
        body = f.read().split(b"\n", 1)[1]
    got = np.frombuffer(body, dtype=">i4" if signed else ">u4").astype(np.int64)
    if not np.array_equal(got, samples.reshape(-1)):
        sys.stderr.write("%s: opj_decompress disagrees with the samples\n" % name)
        sys.exit(1)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    lines = []
    for name, precision, signed, levels, guard, epsilon, spread in CASES:
        rng = np.random.RandomState(precision + levels)
        yy, xx = np.mgrid[0:HEIGHT, 0:WIDTH]
        smooth = (np.sin(xx / 3.0) + np.cos(yy / 4.0)) * 0.45
        noise = rng.randint(-(spread >> 6), spread >> 6, size=(HEIGHT, WIDTH))
        centre = 0 if signed else 1 << (precision - 1)
        samples = centre + (smooth * spread).astype(np.int64) + noise
        samples = np.clip(samples, centre - spread, centre + spread - 1)
        with open(os.path.join(out, name + ".j2k"), "wb") as f:
            f.write(stream(precision, signed, levels, guard, epsilon, samples))
        with open(os.path.join(out, name + ".raw"), "wb") as f:
            f.write(samples.astype("<i8").astype("<u4").tobytes())
        if precision <= 31:
            check_with_opj(out, name, samples, signed)
        lines.append("%s %d %d %d %d" % (name, WIDTH, HEIGHT, precision, 1 if signed else 0))
    with open(os.path.join(out, "manifest.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
