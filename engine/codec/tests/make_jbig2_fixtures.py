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


def symbol_dictionary(symbols, template=0, flags=0, inputs=0, contexts=None, kept=None):
    """Arithmetic dictionary without refinement; symbols grouped by height, all new ones exported
    after `inputs` input symbols that are not. It starts from the bitmap coding contexts
    `contexts` (when it reuses another dictionary's) and leaves its own in `kept`."""
    enc = MQEncoder()
    enc.states = dict(contexts or {})
    at = NOMINAL_AT[template]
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
            encode_generic(sym, template, 0, at, enc, 'GB')
            position += 1
        encode_int(enc, 'IADW', None)
    encode_int(enc, 'IAEX', inputs)
    encode_int(enc, 'IAEX', len(symbols))
    keep_bitmap_contexts(enc, kept)
    data = struct.pack('>H', flags | (template << 10))
    for ax, ay in at:
        data += struct.pack('bb', ax, ay)
    data += struct.pack('>II', len(symbols), len(symbols))
    return data + enc.flush(), order


def keep_bitmap_contexts(enc, kept):
    """A dictionary that retains its contexts hands on those of its generic and refinement
    coding; the integer coders of the next one start afresh."""
    if kept is not None:
        kept.update({cx: state for cx, state in enc.states.items() if cx[0] in ('GB', 'GR')})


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
    huffman_aggregate_case(out, jbig2dec, manifest, 'huffman_refine', False)
    huffman_aggregate_case(out, jbig2dec, manifest, 'huffman_aggregate', True)
    arith_aggregate_case(out, jbig2dec, manifest)
    context_reuse_cases(out, jbig2dec, manifest)
    region_overhang_case(out, jbig2dec, manifest)


# Standard Huffman tables as (PREFLEN, RANGELEN, RANGELOW) lines: the normal lines, then the
# lower and upper range lines, then the out-of-band line where the table has one.
HUFFMAN_TABLES = {
    1: ([(1, 4, 0), (2, 8, 16), (3, 16, 272), (0, 32, -1), (3, 32, 65808)], False),
    2: ([(1, 0, 0), (2, 0, 1), (3, 0, 2), (4, 3, 3), (5, 6, 11), (0, 32, -1), (6, 32, 75),
         (6, 0, 0)], True),
    4: ([(1, 0, 1), (2, 0, 2), (3, 0, 3), (4, 3, 4), (5, 6, 12), (0, 32, -1), (5, 32, 76)], False),
    6: ([(5, 10, -2048), (4, 9, -1024), (4, 8, -512), (4, 7, -256), (5, 6, -128), (5, 5, -64),
         (4, 5, -32), (2, 7, 0), (3, 7, 128), (3, 8, 256), (4, 9, 512), (4, 10, 1024),
         (6, 32, -2049), (6, 32, 2048)], False),
    8: ([(8, 3, -15), (9, 1, -7), (8, 1, -5), (9, 0, -3), (7, 0, -2), (4, 0, -1), (2, 1, 0),
         (5, 0, 2), (6, 0, 3), (3, 4, 4), (6, 1, 20), (4, 4, 22), (4, 5, 38), (5, 6, 70),
         (5, 7, 134), (6, 7, 262), (7, 8, 390), (6, 10, 646), (9, 32, -16), (9, 32, 1670),
         (2, 0, 0)], True),
    11: ([(1, 0, 1), (2, 1, 2), (4, 0, 4), (4, 1, 5), (5, 1, 7), (5, 2, 9), (6, 2, 13),
          (7, 2, 17), (7, 3, 21), (7, 4, 29), (7, 5, 45), (7, 6, 77), (0, 32, 0), (7, 32, 141)],
         False),
    15: ([(7, 4, -24), (6, 2, -8), (5, 1, -4), (4, 0, -2), (3, 0, -1), (1, 0, 0), (3, 0, 1),
          (4, 0, 2), (5, 1, 3), (6, 2, 5), (7, 4, 9), (7, 32, -25), (7, 32, 25)], False),
}


def prefix_codes(lengths):
    """Canonical prefix codes: shorter codes first, lines of equal length in table order."""
    count = [0] * (max(lengths) + 1)
    for n in lengths:
        count[n] += 1
    count[0] = 0
    codes = [0] * len(lengths)
    first = 0
    for length in range(1, len(count)):
        first = (first + count[length - 1]) << 1
        code = first
        for i, n in enumerate(lengths):
            if n == length:
                codes[i] = code
                code += 1
    return codes


class BitWriter:
    def __init__(self):
        self.bits = []

    def write(self, value, count):
        self.bits += [(value >> (count - 1 - i)) & 1 for i in range(count)]

    def huffman(self, table, value):
        """Writes value (None for out-of-band) with a standard table."""
        lines, oob = HUFFMAN_TABLES[table]
        codes = prefix_codes([line[0] for line in lines])
        lower = len(lines) - (3 if oob else 2)
        for i, (preflen, rangelen, low) in enumerate(lines):
            if value is None:
                match = oob and i == len(lines) - 1
                offset = 0
            elif i < lower:
                match = low <= value < low + (1 << rangelen)
                offset = value - low
            elif i == lower:
                match = value <= low
                offset = low - value
            else:
                match = i == lower + 1 and value >= low
                offset = value - low
            if match and preflen:
                self.write(codes[i], preflen)
                self.write(offset, rangelen)
                return
        raise ValueError(f'{value} not in table B.{table}')

    def align(self):
        while len(self.bits) % 8:
            self.bits.append(0)

    def append_bytes(self, data):
        self.align()
        for byte in data:
            self.write(byte, 8)

    def data(self):
        self.align()
        return bytes(sum(b << (7 - i) for i, b in enumerate(self.bits[k:k + 8]))
                     for k in range(0, len(self.bits), 8))


def huffman_refinement(bits, target, reference, at, states, size_table):
    """A refinement of a same-sized reference: its byte count, then the MQ-coded bitmap. The
    refinement contexts carry over from one refinement of the dictionary to the next."""
    enc = MQEncoder()
    enc.states = states
    h, w = target.shape
    for y in range(h):
        for x in range(w):
            enc.encode(('GR', refinement_context(target, reference, x, y, 0, at)),
                       int(target[y, x]))
    data = enc.flush()
    bits.huffman(size_table, len(data))
    bits.append_bytes(data)


def huffman_aggregate_case(out, jbig2dec, manifest, name, aggregated):
    """A Huffman dictionary with refinement/aggregate coding over an arithmetic one: a refined
    glyph, then either an aggregate of an input glyph beside a refined copy of that new symbol
    or just that refined copy."""
    inputs = [glyph(7, 9, 11), glyph(6, 9, 12), glyph(8, 5, 13)]
    base, order = symbol_dictionary(inputs)
    ids = {s: order.index(s) for s in range(len(inputs))}
    refined = inputs[0].copy()
    refined[2, 2:5] = 1
    refined[6, 3] = 1
    again = refined.copy()
    again[4, 1:6] = 1
    aggregate = np.zeros((9, 16), np.uint8)
    aggregate[:, 0:6] |= inputs[1]
    aggregate[:, 8:15] |= again
    at = [(-1, -1), (-1, -1)]
    states = {}
    total = len(inputs) + 2
    id_bits = max(1, code_length(total))
    bits = BitWriter()
    bits.huffman(4, 9)  # height class 9
    bits.huffman(2, 7)  # the refined glyph, 7 wide
    bits.huffman(1, 1)
    bits.write(ids[0], id_bits)
    bits.huffman(15, 0)
    bits.huffman(15, 0)
    huffman_refinement(bits, refined, inputs[0], at, states, 1)
    if aggregated:
        bits.huffman(2, 16 - 7)  # the aggregate, 16 wide
        bits.huffman(1, 2)
        bits.huffman(11, 1)  # STRIPT -1, then back to 0
        bits.huffman(11, 1)
        bits.huffman(6, 0)  # first instance at S 0: input glyph 1, unrefined
        bits.write(ids[1], id_bits)
        bits.write(0, 1)
        bits.huffman(8, 8 - 5)  # next at S 8: the new refined glyph, refined again
        bits.write(len(inputs), id_bits)
        bits.write(1, 1)
        for _ in range(4):
            bits.huffman(15, 0)
        huffman_refinement(bits, again, refined, at, states, 1)
        bits.huffman(8, None)
    else:
        bits.huffman(2, 0)  # the refined glyph refined again, as wide
        bits.huffman(1, 1)
        bits.write(len(inputs), id_bits)
        bits.huffman(15, 0)
        bits.huffman(15, 0)
        huffman_refinement(bits, again, refined, at, states, 1)
        aggregate = again
    bits.huffman(2, None)  # end of the height class
    bits.huffman(1, len(inputs))  # inputs not exported, both new symbols exported
    bits.huffman(1, 2)
    data = struct.pack('>H', 0x0003)
    for ax, ay in at:
        data += struct.pack('bb', ax, ay)
    data += struct.pack('>II', 2, 2) + bits.data()
    # A generic text region places the two exported symbols.
    w, h = 40, 12
    instances = [(1, [(0, 2, 7), (1, 14, aggregate.shape[1])])]
    expected = np.zeros((h, w), np.uint8)
    expected[1:10, 2:9] |= refined
    expected[1:10, 14:14 + aggregate.shape[1]] |= aggregate
    page = (segment(0, 48, page_info(w, h)) + segment(1, 0, base) +
            segment(2, 0, data, referred=(1,)) +
            segment(3, 6, text_region(w, h, instances, 2), referred=(2,)) + segment(4, 49, b''))
    write_case(out, jbig2dec, manifest, name, page, expected, 0, 0, decoder='poppler')


def arith_aggregate_case(out, jbig2dec, manifest):
    """An arithmetic dictionary with refinement/aggregate coding: one symbol made of two input
    glyphs, the second refined, in one height class."""
    inputs = [glyph(7, 9, 21), glyph(6, 9, 22)]
    base, order = symbol_dictionary(inputs)
    ids = {s: order.index(s) for s in range(len(inputs))}
    changed = inputs[1].copy()
    changed[3, 1:5] = 1
    aggregate = np.zeros((9, 16), np.uint8)
    aggregate[:, 0:7] |= inputs[0]
    aggregate[:, 9:15] |= changed
    at = [(-1, -1), (-1, -1)]
    enc = MQEncoder()
    length = code_length(len(inputs) + 1)
    encode_int(enc, 'IADH', 9)
    encode_int(enc, 'IADW', 16)
    encode_int(enc, 'IAAI', 2)
    encode_int(enc, 'IADT', 0)  # STRIPT 0, twice
    encode_int(enc, 'IADT', 0)
    encode_int(enc, 'IAFS', 0)
    encode_id(enc, ids[0], length)
    encode_int(enc, 'IARI', 0)
    encode_int(enc, 'IADS', 9 - 6)
    encode_id(enc, ids[1], length)
    encode_int(enc, 'IARI', 1)
    for name in ('IARDW', 'IARDH', 'IARDX', 'IARDY'):
        encode_int(enc, name, 0)
    h, w = changed.shape
    for y in range(h):
        for x in range(w):
            enc.encode(('GR', refinement_context(changed, inputs[1], x, y, 0, at)),
                       int(changed[y, x]))
    encode_int(enc, 'IADS', None)  # the strip's end
    encode_int(enc, 'IADW', None)
    encode_int(enc, 'IAEX', len(inputs))
    encode_int(enc, 'IAEX', 1)
    data = struct.pack('>H', 0x0002)
    for ax, ay in NOMINAL_AT[0]:
        data += struct.pack('bb', ax, ay)
    for ax, ay in at:
        data += struct.pack('bb', ax, ay)
    data += struct.pack('>II', 1, 1) + enc.flush()
    w, h = 30, 12
    expected = np.zeros((h, w), np.uint8)
    expected[1:10, 3:19] |= aggregate
    page = (segment(0, 48, page_info(w, h)) + segment(1, 0, base) +
            segment(2, 0, data, referred=(1,)) +
            segment(3, 6, text_region(w, h, [(1, [(0, 3, 16)])], 1), referred=(2,)) +
            segment(4, 49, b''))
    write_case(out, jbig2dec, manifest, 'arith_aggregate', page, expected, 0, 0, decoder='poppler')


def region_overhang_case(out, jbig2dec, manifest):
    """A generic region wider and taller than its page of known size, placed so that it hangs
    over the right and bottom edges: legal, and clipped when composed."""
    w, h = 40, 30
    region = drawing(61, 47, 88)
    x, y = 10, 5
    expected = np.zeros((h, w), np.uint8)
    expected[y:, x:] = region[:h - y, :w - x]
    page = (segment(0, 48, page_info(w, h)) +
            segment(1, 38, generic_region(region, 0, 0, NOMINAL_AT[0], x, y)) +
            segment(2, 49, b''))
    write_case(out, jbig2dec, manifest, 'region_overhang', page, expected, 0, 0)


def refinement_dictionary(targets, references, rtemplate, flags=0, contexts=None, kept=None):
    """Arithmetic dictionary with refinement coding: each new symbol (all of one height) is one
    refinement of the input symbol of the same index in `references`, with no offset; the inputs
    are not exported, the new symbols are. Contexts as in symbol_dictionary."""
    enc = MQEncoder()
    enc.states = dict(contexts or {})
    at = [(-1, -1), (-1, -1)]
    length = code_length(len(references) + len(targets))
    encode_int(enc, 'IADH', targets[0].shape[0])
    width = 0
    for index, target in enumerate(targets):
        reference = references[index]
        assert target.shape == reference.shape and target.shape[0] == targets[0].shape[0]
        encode_int(enc, 'IADW', target.shape[1] - width)
        width = target.shape[1]
        encode_int(enc, 'IAAI', 1)
        encode_id(enc, index, length)
        encode_int(enc, 'IARDX', 0)
        encode_int(enc, 'IARDY', 0)
        h, w = target.shape
        for y in range(h):
            for x in range(w):
                enc.encode(('GR', refinement_context(target, reference, x, y, rtemplate, at)),
                           int(target[y, x]))
    encode_int(enc, 'IADW', None)
    encode_int(enc, 'IAEX', len(references))
    encode_int(enc, 'IAEX', len(targets))
    keep_bitmap_contexts(enc, kept)
    # Generic template 2, which refinement coding does not use: its contexts are the fewest.
    data = struct.pack('>H', flags | 0x0002 | (2 << 10) | (rtemplate << 12))
    for ax, ay in NOMINAL_AT[2]:
        data += struct.pack('bb', ax, ay)
    if rtemplate == 0:
        for ax, ay in at:
            data += struct.pack('bb', ax, ay)
    return data + struct.pack('>II', len(targets), len(targets)) + enc.flush()


def symbols_in_a_row(dictionaries, referred, symbols):
    """A page with the dictionaries (number, data, referred-to numbers), then a text region that
    refers to `referred` and places their exported `symbols` side by side on one strip."""
    w = sum(s.shape[1] + 2 for s in symbols) + 2
    h = max(s.shape[0] for s in symbols) + 4
    expected = np.zeros((h, w), np.uint8)
    row = []
    x = 1
    for index, symbol in enumerate(symbols):
        sh, sw = symbol.shape
        row.append((index, x, sw))
        expected[2:2 + sh, x:x + sw] |= symbol
        x += sw + 2
    page = segment(0, 48, page_info(w, h))
    for number, data, refers in dictionaries:
        page += segment(number, 0, data, referred=refers)
    last = dictionaries[-1][0]
    page += segment(last + 1, 6, text_region(w, h, [(2, row)], len(symbols)), referred=referred)
    return page + segment(last + 2, 49, b''), expected


def touched(symbol, points):
    changed = symbol.copy()
    for y, x in points:
        changed[y, x] = 1
    return changed


def context_reuse_cases(out, jbig2dec, manifest):
    """Dictionaries that retain their bitmap coding contexts, and dictionaries that start from
    them: generic coding with each template, and refinement coding with each template.
    jbig2dec 0.19 does not reuse contexts (it warns "segment marks bitmap coding context as used
    (NYI)" and loses the page) and poppler refuses the reusing dictionary, so these pages are
    checked against the drawn image alone; decoded without the reuse, they do not match it."""
    first = [glyph(7, 9, 41), glyph(12, 9, 42), glyph(5, 14, 43)]
    second = [glyph(9, 6, 44), glyph(16, 14, 45), glyph(10, 9, 46)]
    for template in range(4):
        kept = {}
        retaining, first_order = symbol_dictionary(first, template, flags=0x0200, kept=kept)
        reusing, second_order = symbol_dictionary(second, template, flags=0x0100,
                                                  inputs=len(first), contexts=kept)
        symbols = [first[i] for i in first_order] + [second[i] for i in second_order]
        page, expected = symbols_in_a_row([(1, retaining, ()), (2, reusing, (1,))], (1, 2),
                                          symbols)
        write_case(out, jbig2dec, manifest, f'reuse_t{template}', page, expected, 0, 0,
                   decoder=None)
    inputs = [glyph(8, 10, 51), glyph(11, 10, 52)]
    base, order = symbol_dictionary(inputs, 2)
    inputs = [inputs[i] for i in order]
    refined = [touched(inputs[0], [(3, 1), (3, 2), (7, 5)]), touched(inputs[1], [(5, 4), (2, 8)])]
    again = [touched(refined[0], [(6, 2), (1, 6)]), touched(refined[1], [(8, 3), (4, 9), (4, 7)])]
    for rtemplate in (0, 1):
        kept = {}
        retaining = refinement_dictionary(refined, inputs, rtemplate, flags=0x0200, kept=kept)
        reusing = refinement_dictionary(again, refined, rtemplate, flags=0x0100, contexts=kept)
        page, expected = symbols_in_a_row(
            [(1, base, ()), (2, retaining, (1,)), (3, reusing, (2,))], (2, 3), refined + again)
        write_case(out, jbig2dec, manifest, f'reuse_refine_t{rtemplate}', page, expected, 0, 0,
                   decoder=None)


def pdf_with_image(page, w, h):
    """A one-page PDF whose only image is the embedded JBIG2 page stream."""
    objects = [
        b'<< /Type /Catalog /Pages 2 0 R >>',
        b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
        b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] '
        b'/Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>' % (w, h),
        b'<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray '
        b'/BitsPerComponent 1 /Filter /JBIG2Decode /Length %d >>\nstream\n' % (w, h, len(page)) +
        page + b'\nendstream',
    ]
    content = b'q %d 0 0 %d 0 0 cm /Im0 Do Q' % (w, h)
    objects.append(b'<< /Length %d >>\nstream\n' % len(content) + content + b'\nendstream')
    pdf = bytearray(b'%PDF-1.5\n')
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(pdf))
        pdf += b'%d 0 obj\n' % number + body + b'\nendobj\n'
    xref = len(pdf)
    pdf += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objects) + 1)
    for offset in offsets:
        pdf += b'%010d 00000 n \n' % offset
    pdf += b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objects) + 1, xref)
    return bytes(pdf)


def poppler_decode(out, name, page, w, h):
    """Decodes the page with poppler's own JBIG2 decoder (pdfimages extracts the image
    unscaled) and writes its pixels as NAME.poppler.pbm."""
    pdfimages = required_tool('pdfimages')
    pdf = os.path.join(out, name + '.pdf')
    with open(pdf, 'wb') as f:
        f.write(pdf_with_image(page, w, h))
    prefix = os.path.join(out, name + '.poppler')
    subprocess.run([pdfimages, '-png', pdf, prefix], check=True, stderr=subprocess.DEVNULL)
    png = prefix + '-000.png'
    pixels = (np.array(Image.open(png).convert('L')) < 128).astype(np.uint8)
    write_pbm(prefix + '.pbm', pixels)
    os.remove(png)
    os.remove(pdf)


def write_case(out, jbig2dec, manifest, name, page, expected, template, tpgdon, decoder='jbig2dec'):
    h, w = expected.shape
    with open(os.path.join(out, name + '.emb'), 'wb') as f:
        f.write(page)
    with open(os.path.join(out, name + '.jb2'), 'wb') as f:
        f.write(file_stream(page))
    write_pbm(os.path.join(out, name + '.pbm'), expected)
    if decoder == 'poppler':
        # jbig2dec 0.19 misreads refinement/aggregate dictionaries (Huffman refinements start at
        # the wrong byte, Huffman aggregates read a symbol ID table they do not have, arithmetic
        # aggregates refuse their refinement's AT pixels), so these pages are checked with poppler.
        poppler_decode(out, name, page, w, h)
    elif decoder == 'jbig2dec' and jbig2dec:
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
