#!/usr/bin/python3
"""Writes JBIG2 generic-region streams for the decoder tests.

Debian has no JBIG2 encoder, so this script holds a small one written from the coding rules
(MQ coder, generic-region templates, typical prediction). Every stream it writes is decoded by
jbig2dec, an independent decoder, and jbig2dec's pixels are written beside the source image, so
the tests compare the engine's decode with both. Images are drawn with Pillow.

Output per case NAME: NAME.jb2 (file with header), NAME.emb (embedded page stream),
NAME.pbm (source image), NAME.jbig2dec.pbm (jbig2dec's decode).
manifest.txt lists one case per line: name width height template tpgdon."""
import os
import shutil
import struct
import subprocess
import sys

import numpy as np
from PIL import Image, ImageDraw

from fixture_tools import required_tool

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
    (0x0005, 45, 42, 0), (0x0001, 45, 43, 0), (0x5601, 46, 46, 0),
]


class MQEncoder:
    """The MQ encoder (INITENC, ENCODE, RENORME, BYTEOUT, FLUSH)."""

    def __init__(self):
        self.a = 0x8000
        self.c = 0
        self.ct = 12
        self.out = bytearray([0])  # a dummy byte stands before the first real one
        self.states = {}

    def encode(self, cx, d):
        i, mps = self.states.get(cx, (0, 0))
        qe, nmps, nlps, switch = QE[i]
        self.a -= qe
        if d == mps:
            if self.a & 0x8000 == 0:
                if self.a < qe:
                    self.a = qe
                else:
                    self.c += qe
                i = nmps
                self.states[cx] = (i, mps)
                self.renorm()
            else:
                self.c += qe
        else:
            if self.a < qe:
                self.c += qe
            else:
                self.a = qe
            if switch:
                mps = 1 - mps
            self.states[cx] = (nlps, mps)
            self.renorm()

    def renorm(self):
        while True:
            self.a = (self.a << 1) & 0xFFFFFFFF
            self.c = (self.c << 1) & 0xFFFFFFFF
            self.ct -= 1
            if self.ct == 0:
                self.byteout()
            if self.a & 0x8000:
                break

    def byteout(self):
        if self.out[-1] == 0xFF:
            self.out.append((self.c >> 20) & 0xFF)
            self.c &= 0xFFFFF
            self.ct = 7
        elif self.c < 0x8000000:
            self.out.append((self.c >> 19) & 0xFF)
            self.c &= 0x7FFFF
            self.ct = 8
        else:
            self.out[-1] += 1
            if self.out[-1] == 0xFF:
                self.c &= 0x7FFFFFF
                self.out.append((self.c >> 20) & 0xFF)
                self.c &= 0xFFFFF
                self.ct = 7
            else:
                self.out.append((self.c >> 19) & 0xFF)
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
        if data and data[-1] != 0xFF:
            data.append(0xFF)
        data.append(0xAC)
        return bytes(data)


NOMINAL_AT = {0: [(3, -1), (-3, -1), (2, -2), (-2, -2)], 1: [(3, -1)], 2: [(2, -1)], 3: [(2, -1)]}
SLTP = {0: 0x9B25, 1: 0x0795, 2: 0x00E5, 3: 0x0195}


def context(img, x, y, template, at):
    h, w = img.shape

    def p(dx, dy):
        xx, yy = x + dx, y + dy
        return int(img[yy, xx]) if 0 <= xx < w and 0 <= yy < h else 0

    if template == 0:
        bits = [p(-1, 0), p(-2, 0), p(-3, 0), p(-4, 0), p(*at[0]), p(2, -1), p(1, -1), p(0, -1),
                p(-1, -1), p(-2, -1), p(*at[1]), p(*at[2]), p(1, -2), p(0, -2), p(-1, -2),
                p(*at[3])]
    elif template == 1:
        bits = [p(-1, 0), p(-2, 0), p(-3, 0), p(*at[0]), p(2, -1), p(1, -1), p(0, -1),
                p(-1, -1), p(-2, -1), p(2, -2), p(1, -2), p(0, -2), p(-1, -2)]
    elif template == 2:
        bits = [p(-1, 0), p(-2, 0), p(*at[0]), p(1, -1), p(0, -1), p(-1, -1), p(-2, -1),
                p(1, -2), p(0, -2), p(-1, -2)]
    else:
        bits = [p(-1, 0), p(-2, 0), p(-3, 0), p(-4, 0), p(*at[0]), p(1, -1), p(0, -1),
                p(-1, -1), p(-2, -1), p(-3, -1)]
    return sum(b << i for i, b in enumerate(bits))


def encode_generic(img, template, tpgdon, at, enc=None, ns='GB'):
    own = enc is None
    if own:
        enc = MQEncoder()
    h, w = img.shape
    ltp = 0
    for y in range(h):
        if tpgdon:
            prev = img[y - 1] if y > 0 else np.zeros(w, dtype=img.dtype)
            typical = int(np.array_equal(img[y], prev))
            enc.encode((ns, SLTP[template]), typical ^ ltp)
            ltp = typical
            if typical:
                continue
        for x in range(w):
            enc.encode((ns, context(img, x, y, template, at)), int(img[y, x]))
    return enc.flush() if own else None


def encode_int(enc, name, value):
    """The arithmetic integer coder; value None codes out-of-band."""
    if value is None:
        sign, magnitude = 1, 0
    else:
        sign, magnitude = int(value < 0), abs(value)
    ranges = [(0, 3, '0', 2), (4, 19, '10', 4), (20, 83, '110', 6), (84, 339, '1110', 8),
              (340, 4435, '11110', 12), (4436, 1 << 40, '11111', 32)]
    for low, high, prefix, bits in ranges:
        if low <= magnitude <= high:
            break
    sequence = [sign] + [int(c) for c in prefix]
    sequence += [((magnitude - low) >> (bits - 1 - i)) & 1 for i in range(bits)]
    prev = 1
    for d in sequence:
        enc.encode((name, prev), d)
        prev = ((prev << 1) | d) if prev < 256 else ((((prev << 1) | d) & 511) | 256)


def encode_id(enc, value, length):
    prev = 1
    for i in range(length):
        d = (value >> (length - 1 - i)) & 1
        enc.encode(('IAID', prev), d)
        prev = (prev << 1) | d


def code_length(n):
    length = 0
    while (1 << length) < n:
        length += 1
    return length


def symbol_dictionary(symbols):
    """Arithmetic dictionary without refinement; symbols grouped by height, all exported."""
    enc = MQEncoder()
    at = NOMINAL_AT[0]
    order = sorted(range(len(symbols)), key=lambda i: symbols[i].shape[0])
    height = 0
    position = 0
    while position < len(order):
        h = symbols[order[position]].shape[0]
        encode_int(enc, 'IADH', h - height)
        height = h
        width = 0
        while position < len(order) and symbols[order[position]].shape[0] == h:
            sym = symbols[order[position]]
            encode_int(enc, 'IADW', sym.shape[1] - width)
            width = sym.shape[1]
            encode_generic(sym, 0, 0, at, enc, 'GB')
            position += 1
        encode_int(enc, 'IADW', None)
    encode_int(enc, 'IAEX', 0)
    encode_int(enc, 'IAEX', len(symbols))
    data = struct.pack('>H', 0)
    for ax, ay in at:
        data += struct.pack('bb', ax, ay)
    data += struct.pack('>II', len(symbols), len(symbols))
    return data + enc.flush(), order


def text_region(w, h, instances, count):
    """instances: rows of (symbol index, x) placed top-left on strips at given t; REFCORNER top-left."""
    enc = MQEncoder()
    length = code_length(count)
    encode_int(enc, 'IADT', 0)
    stript = 0
    firsts = 0
    total = 0
    for t, row in instances:
        encode_int(enc, 'IADT', t - stript)
        stript = t
        curs = None
        for index, (symbol, x, width) in enumerate(row):
            if curs is None:
                encode_int(enc, 'IAFS', x - firsts)
                firsts = x
            else:
                encode_int(enc, 'IADS', x - curs)
            encode_id(enc, symbol, length)
            curs = x + width - 1
            total += 1
        encode_int(enc, 'IADS', None)
    flags = 1 << 4  # REFCORNER top-left
    data = struct.pack('>IIIIB', w, h, 0, 0, 0) + struct.pack('>H', flags) + struct.pack('>I', total)
    return data + enc.flush()


def pattern_dictionary(patterns, width, height):
    collective = np.concatenate(patterns, axis=1)
    at = [(-width, 0), (-3, -1), (2, -2), (-2, -2)]
    enc = MQEncoder()
    encode_generic(collective, 0, 0, at, enc, 'GB')
    return struct.pack('>BBBI', 0, width, height, len(patterns) - 1) + enc.flush()


def halftone_region(w, h, gray, bpp, cell, cell_height=None):
    """Grid of gray values, cells of cell x cell pixels from the origin, template 0."""
    gh, gw = gray.shape
    at = [(3, -1), (-3, -1), (2, -2), (-2, -2)]
    enc = MQEncoder()
    previous = np.zeros_like(gray)
    for j in range(bpp - 1, -1, -1):
        bit = (gray >> j) & 1
        upper = (gray >> (j + 1)) & 1 if j < bpp - 1 else np.zeros_like(gray)
        plane = (bit ^ upper).astype(np.uint8)
        encode_generic(plane, 0, 0, at, enc, 'GB')
    data = struct.pack('>IIIIB', w, h, 0, 0, 0) + bytes([0])
    data += struct.pack('>IIiiHH', gw, gh, 0, 0, cell * 256, 0)
    return data + enc.flush()


def segment(number, seg_type, data, page=1, referred=()):
    header = struct.pack('>IB', number, seg_type)
    header += bytes([len(referred) << 5]) + bytes(referred)
    header += bytes([page]) + struct.pack('>I', len(data))
    return header + data


def page_info(w, h, default_pixel=0, striping=0):
    return struct.pack('>IIIIBH', w, h, 0, 0, default_pixel << 2, striping)


def generic_region(img, template, tpgdon, at, x=0, y=0, combop=0):
    h, w = img.shape
    data = struct.pack('>IIIIB', w, h, x, y, combop)
    data += bytes([(template << 1) | (tpgdon << 3)])
    for ax, ay in at:
        data += struct.pack('bb', ax, ay)
    return data + encode_generic(img, template, tpgdon, at)


def page_segments(img, template, tpgdon, at):
    h, w = img.shape
    return [(0, 48, page_info(w, h)), (1, 39, generic_region(img, template, tpgdon, at)),
            (2, 49, b'')]


def page_stream(img, template, tpgdon, at):
    return b''.join(segment(*s) for s in page_segments(img, template, tpgdon, at))


def random_access_file(segments):
    """All segment headers (ending with an end of file segment), then all data."""
    headers = b''.join(segment(n, t, d)[:-len(d)] if d else segment(n, t, d)
                       for n, t, d in segments)
    headers += segment(len(segments), 51, b'')
    return (b'\x97JB2\r\n\x1a\n' + bytes([0x00]) + struct.pack('>I', 1) + headers +
            b''.join(d for _, _, d in segments))


def file_stream(page):
    return b'\x97JB2\r\n\x1a\n' + bytes([0x01]) + struct.pack('>I', 1) + page


def drawing(w, h, seed):
    rng = np.random.default_rng(seed)
    image = Image.new('1', (w, h), 0)
    draw = ImageDraw.Draw(image)
    for _ in range(12):
        x0, y0 = int(rng.integers(0, w)), int(rng.integers(0, h))
        x1, y1 = int(rng.integers(0, w)), int(rng.integers(0, h))
        kind = int(rng.integers(0, 3))
        box = [min(x0, x1), min(y0, y1), max(x0, x1), max(y0, y1)]
        if kind == 0:
            draw.rectangle(box, fill=1)
        elif kind == 1:
            draw.ellipse(box, outline=1, width=2)
        else:
            draw.line([x0, y0, x1, y1], fill=1, width=3)
    draw.text((3, 3), 'Seal 42', fill=1)
    return np.array(image, dtype=np.uint8)


def write_pbm(path, img):
    h, w = img.shape
    Image.fromarray((1 - img).astype(np.uint8) * 255).convert('1').save(path)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    cases = [
        ('t0_plain', 97, 61, 0, 0, NOMINAL_AT[0]),
        ('t0_tpgdon', 64, 48, 0, 1, NOMINAL_AT[0]),
        ('t1_plain', 33, 40, 1, 0, NOMINAL_AT[1]),
        ('t2_tpgdon', 120, 37, 2, 1, NOMINAL_AT[2]),
        ('t3_plain', 71, 29, 3, 0, NOMINAL_AT[3]),
        # Displaced adaptive pixels.
        ('t0_at_moved', 50, 30, 0, 1, [(2, -1), (-4, -1), (1, -2), (-3, -2)]),
        ('t3_at_moved', 40, 22, 3, 1, [(-5, -1)]),
        ('t1_at_moved', 45, 26, 1, 0, [(-2, -2)]),
        ('t2_at_moved', 38, 24, 2, 1, [(-4, -1)]),
    ]
    jbig2dec = required_tool('jbig2dec')
    manifest = []
    for index, (name, w, h, template, tpgdon, at) in enumerate(cases):
        img = drawing(w, h, 100 + index)
        page = page_stream(img, template, tpgdon, at)
        with open(os.path.join(out, name + '.emb'), 'wb') as f:
            f.write(page)
        with open(os.path.join(out, name + '.jb2'), 'wb') as f:
            f.write(file_stream(page))
        with open(os.path.join(out, name + '.rnd'), 'wb') as f:
            f.write(random_access_file(page_segments(img, template, tpgdon, at)))
        write_pbm(os.path.join(out, name + '.pbm'), img)
        if jbig2dec and index == 0:
            subprocess.run([jbig2dec, '-q', '-t', 'pbm', '-o',
                            os.path.join(out, name + '.rnd.jbig2dec.pbm'),
                            os.path.join(out, name + '.rnd')], check=False)
        if jbig2dec:
            subprocess.run([jbig2dec, '-q', '-t', 'pbm', '-o', os.path.join(out, name + '.jbig2dec.pbm'),
                            os.path.join(out, name + '.jb2')], check=False)
        manifest.append(f'{name} {w} {h} {template} {tpgdon}')
    composite_cases(out, jbig2dec, manifest)
    with open(os.path.join(out, 'manifest.txt'), 'w') as f:
        f.write('\n'.join(manifest) + '\n')


def glyph(w, h, seed):
    rng = np.random.default_rng(seed)
    image = Image.new('1', (w, h), 0)
    draw = ImageDraw.Draw(image)
    draw.rectangle([0, 0, w - 1, h - 1], outline=1)
    draw.line([0, 0, w - 1, h - 1], fill=1)
    for _ in range(3):
        draw.point((int(rng.integers(0, w)), int(rng.integers(0, h))), fill=1)
    return np.array(image, dtype=np.uint8)


def refinement_context(img, ref, x, y, template, at):
    h, w = img.shape
    rh, rw = ref.shape

    def g(dx, dy):
        xx, yy = x + dx, y + dy
        return int(img[yy, xx]) if 0 <= xx < w and 0 <= yy < h else 0

    def r(dx, dy):
        xx, yy = x + dx, y + dy
        return int(ref[yy, xx]) if 0 <= xx < rw and 0 <= yy < rh else 0

    if template == 0:
        bits = [g(-1, 0), g(1, -1), g(0, -1), g(*at[0]), r(1, 1), r(0, 1), r(-1, 1), r(1, 0),
                r(0, 0), r(-1, 0), r(1, -1), r(0, -1), r(*at[1])]
    else:
        bits = [g(-1, 0), g(1, -1), g(0, -1), g(-1, -1), r(1, 1), r(0, 1), r(1, 0), r(0, 0),
                r(-1, 0), r(0, -1)]
    return sum(b << i for i, b in enumerate(bits))


def encode_refinement(img, ref, template, tpgron, at):
    """Refinement with zero reference offsets; typical prediction skips pixels whose 3 x 3
    reference neighbourhood is uniform on typical rows."""
    enc = MQEncoder()
    h, w = img.shape
    rh, rw = ref.shape

    def r(x, y):
        return int(ref[y, x]) if 0 <= x < rw and 0 <= y < rh else 0

    def uniform(x, y):
        values = {r(x + dx, y + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)}
        return values.pop() if len(values) == 1 else None

    ltp = 0
    for y in range(h):
        if tpgron:
            typical = int(all(uniform(x, y) is None or uniform(x, y) == img[y, x] for x in range(w)))
            enc.encode(('GR', 0x100 if template == 0 else 0x040), typical ^ ltp)
            ltp = typical
        for x in range(w):
            if ltp and uniform(x, y) is not None:
                continue
            enc.encode(('GR', refinement_context(img, ref, x, y, template, at)), int(img[y, x]))
    return enc.flush()


def refinement_case(out, jbig2dec, manifest, name, template, tpgron):
    w, h = 41, 27
    reference = drawing(w, h, 55)
    target = reference.copy()
    rng = np.random.default_rng(77 + template)
    # Only black is added, so composing onto the page by OR and replacing the page agree.
    for _ in range(30):
        target[int(rng.integers(0, h)), int(rng.integers(0, w))] = 1
    target[5:9, 30:38] = 1
    at = [(-1, -1), (-1, -1)]
    generic = generic_region(reference, 0, 0, NOMINAL_AT[0])
    data = struct.pack('>IIIIB', w, h, 0, 0, 0) + bytes([template | (tpgron << 1)])
    if template == 0:
        for ax, ay in at:
            data += struct.pack('bb', ax, ay)
    data += encode_refinement(target, reference, template, tpgron, at)
    # No referred-to segment: the page itself is refined.
    page = (segment(0, 48, page_info(w, h)) + segment(1, 38, generic) +
            segment(2, 42, data) + segment(3, 49, b''))
    write_case(out, jbig2dec, manifest, name, page, target, 0, 0)


def composite_cases(out, jbig2dec, manifest):
    refinement_case(out, jbig2dec, manifest, 'refine_t0', 0, 0)
    refinement_case(out, jbig2dec, manifest, 'refine_t0_tpgron', 0, 1)
    refinement_case(out, jbig2dec, manifest, 'refine_t1', 1, 0)
    refinement_case(out, jbig2dec, manifest, 'refine_t1_tpgron', 1, 1)
    # Symbols and a text region placing them on two strips.
    symbols = [glyph(7, 9, 1), glyph(12, 9, 2), glyph(5, 14, 3), glyph(9, 6, 4), glyph(16, 14, 5)]
    dictionary, order = symbol_dictionary(symbols)
    w, h = 90, 50
    rows = [(2, [(0, 3), (1, 12), (4, 30), (2, 50)]), (22, [(3, 1), (0, 14), (4, 40), (1, 70)])]
    # The dictionary exports the symbols in the order it coded them.
    instances = [(t, [(order.index(s), x, symbols[s].shape[1]) for s, x in row]) for t, row in rows]
    expected = np.zeros((h, w), dtype=np.uint8)
    for t, row in rows:
        for s, x in row:
            sh, sw = symbols[s].shape
            region = expected[t:t + sh, x:x + sw]
            region |= symbols[s][:region.shape[0], :region.shape[1]]
    page = (segment(0, 48, page_info(w, h)) + segment(1, 0, dictionary) +
            segment(2, 6, text_region(w, h, instances, len(symbols)), referred=(1,)) +
            segment(3, 49, b''))
    write_case(out, jbig2dec, manifest, 'text_region', page, expected, 0, 0)
    # The same page with its dictionary moved to a global stream, as PDF carries it.
    with open(os.path.join(out, 'text_region.global'), 'wb') as f:
        f.write(segment(1, 0, dictionary, page=0))
    with open(os.path.join(out, 'text_region.page'), 'wb') as f:
        f.write(segment(0, 48, page_info(w, h)) +
                segment(2, 6, text_region(w, h, instances, len(symbols)), referred=(1,)) +
                segment(3, 49, b''))

    # Four 4 x 4 patterns on a 6 x 5 grid of gray values (one value above the last pattern).
    patterns = [np.zeros((4, 4), np.uint8), np.eye(4, dtype=np.uint8),
                np.ones((4, 4), np.uint8) - np.eye(4, dtype=np.uint8), np.ones((4, 4), np.uint8)]
    patterns[2][0, 0] = 1
    rng = np.random.default_rng(9)
    gray = rng.integers(0, 4, size=(5, 6)).astype(np.int64)
    w, h = 22, 19
    expected = np.zeros((h, w), dtype=np.uint8)
    for mg in range(5):
        for ng in range(6):
            tile = patterns[gray[mg, ng]]
            region = expected[mg * 4:mg * 4 + 4, ng * 4:ng * 4 + 4]
            region |= tile[:region.shape[0], :region.shape[1]]
    page = (segment(0, 48, page_info(w, h)) + segment(1, 16, pattern_dictionary(patterns, 4, 4)) +
            segment(2, 22, halftone_region(w, h, gray, 2, 4), referred=(1,)) + segment(3, 49, b''))
    write_case(out, jbig2dec, manifest, 'halftone', page, expected, 0, 0)

    # Patterns wider than 128 pixels: the collective bitmap's AT pixel lies 130 to the left.
    wide = [drawing(3, 130, 31).T.copy(), drawing(3, 130, 32).T.copy()]
    gray = np.array([[1, 0, 1]], dtype=np.int64)
    w, h = 390, 3
    expected = np.concatenate([wide[v] for v in gray[0]], axis=1)
    page = (segment(0, 48, page_info(w, h)) + segment(1, 16, pattern_dictionary(wide, 130, 3)) +
            segment(2, 22, halftone_region(w, h, gray, 1, 130), referred=(1,)) + segment(3, 49, b''))
    write_case(out, jbig2dec, manifest, 'halftone_wide', page, expected, 0, 0)


def write_case(out, jbig2dec, manifest, name, page, expected, template, tpgdon):
    h, w = expected.shape
    with open(os.path.join(out, name + '.emb'), 'wb') as f:
        f.write(page)
    with open(os.path.join(out, name + '.jb2'), 'wb') as f:
        f.write(file_stream(page))
    write_pbm(os.path.join(out, name + '.pbm'), expected)
    if jbig2dec:
        target = os.path.join(out, name + '.jbig2dec.pbm')
        done = subprocess.run([jbig2dec, '-q', '-t', 'pbm', '-o', target,
                               os.path.join(out, name + '.jb2')], check=False,
                              stderr=subprocess.PIPE)
        # jbig2dec refuses AT pixels more than 127 away (and still writes a page); such cases
        # keep only the drawn image.
        if (done.returncode != 0 or b'FATAL' in done.stderr) and os.path.exists(target):
            os.remove(target)
    manifest.append(f'{name} {w} {h} {template} {tpgdon}')


if __name__ == '__main__':
    main()
