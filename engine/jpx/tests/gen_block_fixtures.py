#!/usr/bin/env python3
"""Encodes code-blocks with a test-side bit-plane coder and MQ coder written from ITU-T T.800
Annexes C.2 and D, and writes them with the sample words a decoder must reconstruct."""
import random
import sys

# Qe, NMPS, NLPS, SWITCH (T.800 Table C.2).
QE = [
    (0x5601, 1, 1, 1), (0x3401, 2, 6, 0), (0x1801, 3, 9, 0), (0x0AC1, 4, 12, 0),
    (0x0521, 5, 29, 0), (0x0221, 38, 33, 0), (0x5601, 7, 6, 1), (0x5401, 8, 14, 0),
    (0x4801, 9, 14, 0), (0x3801, 10, 14, 0), (0x3001, 11, 17, 0), (0x2401, 12, 18, 0),
    (0x1C01, 13, 20, 0), (0x1601, 29, 21, 0), (0x5601, 15, 14, 1), (0x5401, 16, 14, 0),
    (0x5101, 17, 15, 0), (0x4801, 18, 16, 0), (0x3801, 19, 17, 0), (0x3401, 20, 18, 0),
    (0x3001, 21, 19, 0), (0x2801, 22, 19, 0), (0x2401, 23, 20, 0), (0x2201, 24, 21, 0),
    (0x1C01, 25, 22, 0), (0x1801, 26, 23, 0), (0x1601, 27, 24, 0), (0x1401, 28, 25, 0),
    (0x1201, 29, 26, 0), (0x1101, 30, 27, 0), (0x0AC1, 31, 28, 0), (0x09C1, 32, 29, 0),
    (0x08A1, 33, 30, 0), (0x0521, 34, 31, 0), (0x0441, 35, 32, 0), (0x02A1, 36, 33, 0),
    (0x0221, 37, 34, 0), (0x0141, 38, 35, 0), (0x0111, 39, 36, 0), (0x0085, 40, 37, 0),
    (0x0049, 41, 38, 0), (0x0025, 42, 39, 0), (0x0015, 43, 40, 0), (0x0009, 44, 41, 0),
    (0x0005, 45, 42, 0), (0x0001, 45, 43, 0), (0x5601, 46, 46, 0)]

# The published MQ-coder test sequence (also used by the C++ test).
MQ_TEST_IN = bytes.fromhex("00020051000000C00352872AAAAAAAAA82C02000FCD79EF6BF7FED904F46A3BF")
MQ_TEST_OUT = bytes.fromhex("84C73BFCE1A14304022000 00410DBB86F4317FFF88FF37471ADB6ADFFFAC".replace(" ", ""))


class MQEncoder:
    """T.800 C.2 with the software conventions of the standard's flow charts."""

    def __init__(self):
        self.a, self.c, self.ct = 0x8000, 0, 12
        self.out = [0]  # out[-1] is B; out[0] stands for the byte before the segment

    def encode(self, ctx, d):
        state, mps = ctx
        qe, nmps, nlps, switch = QE[state]
        self.a -= qe
        if d == mps:
            if self.a & 0x8000:
                self.c += qe
                return
            if self.a < qe:
                self.a = qe
            else:
                self.c += qe
            ctx[0] = nmps
        else:
            if self.a < qe:
                self.c += qe
            else:
                self.a = qe
            if switch:
                ctx[1] = 1 - mps
            ctx[0] = nlps
        self.renorm()

    def renorm(self):
        while True:
            self.a = (self.a << 1) & 0xFFFF
            self.c = (self.c << 1) & 0xFFFFFFFF
            self.ct -= 1
            if self.ct == 0:
                self.byteout()
            if self.a & 0x8000:
                break

    def byteout(self):
        if self.out[-1] == 0xFF:
            self.out.append(self.c >> 20)
            self.c &= 0xFFFFF
            self.ct = 7
        elif self.c < 0x8000000:
            self.out.append(self.c >> 19)
            self.c &= 0x7FFFF
            self.ct = 8
        else:
            self.out[-1] += 1
            if self.out[-1] == 0xFF:
                self.c &= 0x7FFFFFF
                self.out.append(self.c >> 20)
                self.c &= 0xFFFFF
                self.ct = 7
            else:
                self.out.append((self.c >> 19) & 0xFF)  # the carry went into the byte before
                self.c &= 0x7FFFF
                self.ct = 8

    def flush(self):
        temp = self.c + self.a
        self.c |= 0xFFFF
        if self.c >= temp:
            self.c -= 0x8000
        self.c = (self.c << self.ct) & 0xFFFFFFFF
        self.byteout()
        self.c = (self.c << self.ct) & 0xFFFFFFFF
        self.byteout()
        data = self.out[1:]
        if data and data[-1] == 0xFF:
            data = data[:-1]
        return bytes(data)


class RawEncoder:
    """T.800 D.6: bits most significant first, 7 bits after a 0xFF byte; the last byte is padded
    with alternating 0 and 1 bits."""

    def __init__(self):
        self.out, self.byte, self.bits, self.cap = [], 0, 0, 8

    def encode(self, bit):
        self.byte = (self.byte << 1) | bit
        self.bits += 1
        if self.bits == self.cap:
            self.out.append(self.byte)
            self.cap = 7 if self.byte == 0xFF else 8
            self.byte, self.bits = 0, 0

    def flush(self):
        pad = 0
        while self.bits:
            self.encode(pad)
            pad ^= 1
        return bytes(self.out)


def sig_context(orient, h, v, d):
    if orient == 1:  # HL: roles of h and v exchanged
        h, v = v, h
    if orient == 3:
        hv = h + v
        if d >= 3: return 8
        if d == 2: return 7 if hv >= 1 else 6
        if d == 1: return 5 if hv >= 2 else (4 if hv == 1 else 3)
        return 2 if hv >= 2 else hv
    if h == 2: return 8
    if h == 1: return 7 if v >= 1 else (6 if d >= 1 else 5)
    if v >= 1: return 2 + v
    return 2 if d >= 2 else d


def sign_context(hc, vc):
    """T.800 Table D.3: (context 0..4 counted from the first sign context, XOR bit)."""
    hc, vc = max(-1, min(1, hc)), max(-1, min(1, vc))
    table = {(1, 1): (4, 0), (1, 0): (3, 0), (1, -1): (2, 0), (0, 1): (1, 0), (0, 0): (0, 0),
             (0, -1): (1, 1), (-1, 1): (2, 1), (-1, 0): (3, 1), (-1, -1): (4, 1)}
    return table[(hc, vc)]


def encode_block(values, rows, cols, orient, modes, kb):
    """Returns the pass lengths and the coded bytes of all 3 kb - 2 passes."""
    BYPASS, RESET, RESTART, CAUSAL, SEGMARK = 1, 2, 4, 8, 32
    sig = [[0] * cols for _ in range(rows)]
    neg = [[1 if values[y][x] < 0 else 0 for x in range(cols)] for y in range(rows)]
    mag = [[abs(values[y][x]) for x in range(cols)] for y in range(rows)]

    def fresh_contexts():
        ctx = {k: [0, 0] for k in range(9)}
        ctx[0] = [4, 0]
        ctx.update({("sign", k): [0, 0] for k in range(5)})
        ctx.update({("ref", k): [0, 0] for k in range(3)})
        ctx["run"] = [3, 0]
        return ctx

    def neighbour_sig(y, x, yy, xx):
        if not (0 <= yy < rows and 0 <= xx < cols):
            return 0
        if (modes & CAUSAL) and yy // 4 > y // 4:
            return 0
        return sig[yy][xx]

    def context_of(y, x):
        h = neighbour_sig(y, x, y, x - 1) + neighbour_sig(y, x, y, x + 1)
        v = neighbour_sig(y, x, y - 1, x) + neighbour_sig(y, x, y + 1, x)
        d = sum(neighbour_sig(y, x, y + dy, x + dx) for dy in (-1, 1) for dx in (-1, 1))
        return h, v, d

    def contribution(y, x, yy, xx):
        if not neighbour_sig(y, x, yy, xx):
            return 0
        return -1 if neg[yy][xx] else 1

    ctx = fresh_contexts()
    num_passes = 3 * kb - 2
    segments = []  # (first pass, passes, raw)
    i = 0
    while i < num_passes:
        ptype = (i + 2) % 3
        if modes & RESTART:
            n = 1
        elif modes & BYPASS:
            n = 10 - i if i < 10 else (2 if ptype == 0 else 1)
        else:
            n = num_passes - i
        n = min(n, num_passes - i)
        segments.append((i, n, bool(modes & BYPASS) and i >= 10 and ptype != 2))
        i += n
    seg_of = {}
    for first, n, raw in segments:
        for k in range(first, first + n):
            seg_of[k] = (first, n, raw)

    lengths = [0] * num_passes
    data = b""
    coder = None
    refined = [[0] * cols for _ in range(rows)]
    visited = None
    for i in range(num_passes):
        first, n, raw = seg_of[i]
        if i == first:
            coder = RawEncoder() if raw else MQEncoder()
        if i == 0 or (modes & RESET):
            ctx = fresh_contexts()
        ptype = (i + 2) % 3
        b = kb - 1 - (i + 2) // 3

        def code(context_key, bit):
            if raw:
                coder.encode(bit)
            else:
                coder.encode(ctx[context_key], bit)

        def code_sign(y, x):
            hc = contribution(y, x, y, x - 1) + contribution(y, x, y, x + 1)
            vc = contribution(y, x, y - 1, x) + contribution(y, x, y + 1, x)
            k, xor = sign_context(hc, vc)
            if raw:
                coder.encode(neg[y][x])  # raw segments carry the sign itself (D.6)
            else:
                coder.encode(ctx[("sign", k)], neg[y][x] ^ xor)
            sig[y][x] = 1

        if ptype == 0 or (ptype == 2 and i == 0):
            visited = [[0] * cols for _ in range(rows)]
        for s in range(0, rows, 4):
            for x in range(cols):
                if ptype == 0:
                    for y in range(s, min(s + 4, rows)):
                        if sig[y][x]:
                            continue
                        h, v, d = context_of(y, x)
                        if h + v + d == 0:
                            continue
                        bit = (mag[y][x] >> b) & 1
                        code(sig_context(orient, h, v, d), bit)
                        if bit:
                            code_sign(y, x)
                            refined[y][x] = -1  # significant in this plane: no refinement yet
                        visited[y][x] = 1
                elif ptype == 1:
                    for y in range(s, min(s + 4, rows)):
                        if not sig[y][x] or refined[y][x] == -1:
                            continue
                        h, v, d = context_of(y, x)
                        k = 2 if refined[y][x] else (1 if h + v + d else 0)
                        code(("ref", k), (mag[y][x] >> b) & 1)
                        refined[y][x] = 1
                else:
                    y = s
                    if s + 4 <= rows and all(not sig[yy][x] and not visited[yy][x] and
                                             sum(context_of(yy, x)) == 0 for yy in range(s, s + 4)):
                        bits = [(mag[yy][x] >> b) & 1 for yy in range(s, s + 4)]
                        if not any(bits):
                            code("run", 0)
                            continue
                        code("run", 1)
                        r = bits.index(1)
                        coder.encode([46, 0], r >> 1)
                        coder.encode([46, 0], r & 1)
                        code_sign(s + r, x)
                        refined[s + r][x] = -1
                        y = s + r + 1
                    for yy in range(y, min(s + 4, rows)):
                        if sig[yy][x] or visited[yy][x]:
                            continue
                        h, v, d = context_of(yy, x)
                        bit = (mag[yy][x] >> b) & 1
                        code(sig_context(orient, h, v, d), bit)
                        if bit:
                            code_sign(yy, x)
                            refined[yy][x] = -1
        if ptype == 2:
            for y in range(rows):
                for x in range(cols):
                    if refined[y][x] == -1:
                        refined[y][x] = 0
            visited = [[0] * cols for _ in range(rows)]
            if modes & SEGMARK:
                for bit in (1, 0, 1, 0):
                    coder.encode([46, 0], bit)
        if i == first + n - 1:
            seg = coder.flush()
            lengths[first] = len(seg)
            data += seg
    return lengths, data


def expected_words(values, rows, cols, kb, decoded_planes):
    """Sample words after the cleanup pass of the last of `decoded_planes` planes; decoder plane
    p stands for coded bit p - 1, and every magnitude gets half a step of its last plane."""
    low = kb - decoded_planes
    words = []
    for y in range((rows + 3) & ~3):
        for x in range(cols):
            v = values[y][x] if y < rows else 0
            m = abs(v) >> low
            if m == 0:
                words.append(0)
                continue
            word = ((m << low) << 1) | (1 << low)
            if v < 0:
                word |= 1 << 31
            words.append(word)
    return words


def raw_read(seg, count):
    """Bits a T.800 D.6 reader takes from a raw segment, with the two 0xFF bytes that the decoder
    puts behind it: 8 bits a byte, the 7 low bits after a 0xFF, ones at a marker (0xFF then a
    byte of 0x90 or more) without moving."""
    data, pos, last, out = list(seg) + [0xFF, 0xFF], 0, 0, []
    while len(out) < count:
        if last == 0xFF and data[pos] >= 0x90:
            out += [1] * 8
            continue
        width = 7 if last == 0xFF else 8
        last = data[pos]
        pos += 1
        out += [(last >> k) & 1 for k in range(width - 1, -1, -1)]
    return out[:count]


def raw_runs_out_case(rng):
    """A one-row BYPASS block whose samples all become significant in the first cleanup pass,
    so that the raw segments (from pass 10 on, one per plane) carry nothing but refinement
    bits, one per column. Those segments are replaced by bytes with a stuffed byte after 0xFF,
    no bytes at all, a last byte of 0xFF, and too few bytes, so that reading runs into the bytes
    behind the segment; the expected samples take the bits a D.6 reader gets from them."""
    rows, cols, kb = 1, 24, 8
    values = [[0] * cols for _ in range(4)]
    for x in range(cols):
        m = (1 << (kb - 1)) | rng.randrange(0, 1 << (kb - 1))
        values[0][x] = -m if rng.random() < 0.5 else m
    lengths, data = encode_block(values, rows, cols, 0, 1, kb)
    raw = {10: bytes([0xFF, 0x85, 0xA0]), 13: b"", 16: bytes([0x12, 0xFF]), 19: bytes([0x5A, 0xC3, 0x7E])}
    out_lengths, out_data, pos = [], b"", 0
    for i, n in enumerate(lengths):
        seg = data[pos:pos + n]
        pos += n
        if i in raw:
            seg = raw[i]
            b = kb - 1 - (i + 2) // 3
            for x, bit in enumerate(raw_read(seg, cols)):
                m = abs(values[0][x]) & ~(1 << b) | (bit << b)
                values[0][x] = -m if values[0][x] < 0 else m
        out_lengths.append(len(seg) if (n or i in raw) else 0)
        out_data += seg
    return rows, cols, kb, values, out_lengths, out_data


def main(path):
    enc = MQEncoder()
    ctx = [0, 0]
    for byte in MQ_TEST_IN:
        for k in range(7, -1, -1):
            enc.encode(ctx, (byte >> k) & 1)
    # The published sequence ends with the marker 0xFFAC that its coder appends on flushing.
    assert enc.flush() + b"\xff\xac" == MQ_TEST_OUT, "test-side MQ encoder disagrees with the published sequence"

    rng = random.Random(15444)
    cases = [
        # name, rows, cols, orientation, modes, kb, density, planes decoded (None = all)
        ("ll_8x8", 8, 8, 0, 0, 6, 0.7, None),
        ("hl_3x5", 3, 5, 1, 0, 5, 0.8, None),
        ("lh_9x1", 9, 1, 2, 0, 5, 0.8, None),
        ("hh_16x16_sparse", 16, 16, 3, 0, 7, 0.08, None),
        ("ll_32x32_reset_restart_causal_segmark", 32, 32, 0, 2 | 4 | 8 | 32, 6, 0.3, None),
        ("hl_12x10_bypass", 12, 10, 1, 1, 7, 0.6, None),
        ("hh_7x13_bypass_restart_erterm", 7, 13, 3, 1 | 4 | 16, 8, 0.5, None),
        ("lh_20x6_truncated", 20, 6, 2, 0, 7, 0.6, 4),
        ("ll_64x64", 64, 64, 0, 0, 9, 0.4, None),
    ]
    out = ["// Generated by gen_block_fixtures.py; do not edit.\n#pragma once\n#include <cstdint>\n"]
    out.append("static const uint8_t mq_test_in[] = {%s};\n" % ", ".join(str(b) for b in MQ_TEST_IN))
    records = []
    for name, rows, cols, orient, modes, kb, density, planes in cases:
        values = [[0] * cols for _ in range((rows + 3) & ~3)]
        for y in range(rows):
            for x in range(cols):
                if rng.random() < density:
                    m = rng.randrange(1, 1 << kb)
                    values[y][x] = -m if rng.random() < 0.5 else m
        lengths, data = encode_block(values, rows, cols, orient, modes, kb)
        decoded_planes = planes if planes else kb
        passes = 3 * decoded_planes - 2
        words = expected_words(values, rows, cols, kb, decoded_planes)
        out.append("static const int32_t %s_lengths[] = {%s};\n" % (name, ", ".join(map(str, lengths))))
        out.append("static const uint8_t %s_data[] = {%s};\n" % (name, ", ".join(map(str, data)) or "0"))
        out.append("static const uint32_t %s_words[] = {%s};\n" % (name, ", ".join("0x%08Xu" % w for w in words)))
        records.append('  {"%s", %d, %d, %d, %d, %d, %d, %d, %s_lengths, %d, %s_data, %d, %s_words},\n' % (
            name, rows, cols, orient, modes, 30 - kb, len(lengths), passes, name, len(lengths), name,
            len(data), name))
    name = "ll_1x24_bypass_raw_runs_out"
    rows, cols, kb, values, lengths, data = raw_runs_out_case(rng)
    words = expected_words(values, rows, cols, kb, kb)
    out.append("static const int32_t %s_lengths[] = {%s};\n" % (name, ", ".join(map(str, lengths))))
    out.append("static const uint8_t %s_data[] = {%s};\n" % (name, ", ".join(map(str, data))))
    out.append("static const uint32_t %s_words[] = {%s};\n" % (name, ", ".join("0x%08Xu" % w for w in words)))
    records.append('  {"%s", %d, %d, 0, 1, %d, %d, %d, %s_lengths, %d, %s_data, %d, %s_words},\n' % (
        name, rows, cols, 30 - kb, len(lengths), 3 * kb - 2, name, len(lengths), name, len(data), name))
    out.append("struct block_fixture {\n  const char* name;\n  int rows, cols, orientation, modes, "
               "missing_msbs, coded_passes, decode_passes;\n  const int32_t* lengths;\n  int num_lengths;\n"
               "  const uint8_t* data;\n  int num_bytes;\n  const uint32_t* words;\n};\n")
    out.append("static const block_fixture block_fixtures[] = {\n%s};\n" % "".join(records))
    with open(path, "w") as fh:
        fh.write("".join(out))


if __name__ == "__main__":
    main(sys.argv[1])
