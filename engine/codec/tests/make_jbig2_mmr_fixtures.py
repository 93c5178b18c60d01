#!/usr/bin/python3
"""Writes MMR-coded JBIG2 streams for the decoder tests.

The Group 4 data comes from ghostscript's CCITTFaxEncode (K -1, no byte alignment), an encoder
independent of ours; the JBIG2 segments around it are written by make_jbig2_fixtures.py's
helpers, and jbig2dec's decode of each stream is kept beside the source image.

Output per case NAME: NAME.emb, NAME.jb2, NAME.pbm and NAME.jbig2dec.pbm (when jbig2dec is
installed and accepts the stream). mmr_manifest.txt lists one case per line: name width height."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_jbig2_fixtures as jb  # noqa: E402

from fixture_tools import required_tool


def group4(img, end_of_block):
    """Group 4 data of a 1 = black image, written by ghostscript."""
    h, w = img.shape
    with tempfile.TemporaryDirectory() as tmp:
        raw = os.path.join(tmp, 'in.raw')
        coded = os.path.join(tmp, 'out.g4')
        with open(raw, 'wb') as f:
            f.write(np.packbits(img.astype(np.uint8), axis=1).tobytes())
        program = (f'/inf ({raw}) (r) file def '
                   f'/outf ({coded}) (w) file << /K -1 /Columns {w} /Rows {h} /BlackIs1 true '
                   f'/EndOfBlock {"true" if end_of_block else "false"} >> /CCITTFaxEncode filter def '
                   f'/buf {(w + 7) // 8} string def '
                   f'{h} {{ outf inf buf readstring pop writestring }} repeat outf closefile')
        subprocess.run(['gs', '-q', '-dNODISPLAY', '-dBATCH', '-dNOPAUSE',
                        f'--permit-file-all={tmp}/', '-c', program], check=True)
        with open(coded, 'rb') as f:
            return f.read()


def generic_mmr(img, end_of_block):
    h, w = img.shape
    data = struct.pack('>IIIIB', w, h, 0, 0, 0) + bytes([1])
    return data + group4(img, end_of_block)


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, value, count):
        self.bits += [(value >> (count - 1 - i)) & 1 for i in range(count)]

    def align(self):
        self.bits += [0] * (-len(self.bits) % 8)

    def data(self):
        self.align()
        return bytes(np.packbits(np.array(self.bits, dtype=np.uint8)).tobytes())


def table_b1(bits, v):
    if v < 16:
        bits.put(0b0, 1); bits.put(v, 4)
    elif v < 272:
        bits.put(0b10, 2); bits.put(v - 16, 8)
    else:
        bits.put(0b110, 3); bits.put(v - 272, 16)


def table_b2(bits, v):
    """Symbol width differences, OOB for None."""
    if v is None:
        bits.put(0b111111, 6)
    elif v <= 2:
        bits.put([0b0, 0b10, 0b110][v], v + 1)
    elif v <= 10:
        bits.put(0b1110, 4); bits.put(v - 3, 3)
    elif v <= 74:
        bits.put(0b11110, 5); bits.put(v - 11, 6)
    else:
        bits.put(0b111110, 6); bits.put(v - 75, 32)


def table_b4(bits, v):
    """Height class differences, from 1."""
    if v <= 3:
        bits.put([0b0, 0b10, 0b110][v - 1], v)
    elif v <= 11:
        bits.put(0b1110, 4); bits.put(v - 4, 3)
    else:
        bits.put(0b11110, 5); bits.put(v - 12, 6)


def huffman_mmr_dictionary(symbols, end_of_block):
    """Huffman dictionary (standard tables) without refinement; each height class is one MMR
    collective bitmap. All symbols exported."""
    bits = Bits()
    order = sorted(range(len(symbols)), key=lambda i: symbols[i].shape[0])
    height = 0
    position = 0
    while position < len(order):
        h = symbols[order[position]].shape[0]
        table_b4(bits, h - height)
        height = h
        width = 0
        members = []
        while position < len(order) and symbols[order[position]].shape[0] == h:
            sym = symbols[order[position]]
            table_b2(bits, sym.shape[1] - width)
            width = sym.shape[1]
            members.append(sym)
            position += 1
        table_b2(bits, None)
        coded = group4(np.concatenate(members, axis=1), end_of_block)
        table_b1(bits, len(coded))
        bits.align()
        for byte in coded:
            bits.put(byte, 8)
    table_b1(bits, 0)
    table_b1(bits, len(symbols))
    data = struct.pack('>H', 1)  # SDHUFF, standard tables
    data += struct.pack('>II', len(symbols), len(symbols))
    return data + bits.data(), order


def write(out, jbig2dec, manifest, name, page, expected):
    jb.write_case(out, jbig2dec, [], name, page, expected, 0, 0)
    h, w = expected.shape
    manifest.append(f'{name} {w} {h}')


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    jbig2dec = required_tool('jbig2dec')
    manifest = []
    for name, w, h, eob, seed in [('mmr_203x37', 203, 37, True, 1), ('mmr_1000x9', 1000, 9, False, 2),
                                  ('mmr_1x1', 1, 1, True, 3), ('mmr_64x64', 64, 64, False, 4)]:
        img = jb.drawing(w, h, 300 + seed)
        page = (jb.segment(0, 48, jb.page_info(w, h)) + jb.segment(1, 39, generic_mmr(img, eob)) +
                jb.segment(2, 49, b''))
        write(out, jbig2dec, manifest, name, page, img)

    # A pattern dictionary and a halftone region, both MMR: four 4 x 4 patterns on a 6 x 5 grid.
    patterns = [np.zeros((4, 4), np.uint8), np.eye(4, dtype=np.uint8),
                np.ones((4, 4), np.uint8) - np.eye(4, dtype=np.uint8), np.ones((4, 4), np.uint8)]
    patterns[2][0, 0] = 1
    rng = np.random.default_rng(19)
    gray = rng.integers(0, 4, size=(5, 6)).astype(np.int64)
    w, h = 22, 19
    expected = np.zeros((h, w), dtype=np.uint8)
    for mg in range(5):
        for ng in range(6):
            region = expected[mg * 4:mg * 4 + 4, ng * 4:ng * 4 + 4]
            region |= patterns[gray[mg, ng]][:region.shape[0], :region.shape[1]]
    dictionary = struct.pack('>BBBI', 1, 4, 4, len(patterns) - 1) + group4(
        np.concatenate(patterns, axis=1), False)
    # Gray-coded bit planes, most significant first, each ending with an end-of-block code.
    planes = b''
    for j in (1, 0):
        bit = (gray >> j) & 1
        upper = (gray >> (j + 1)) & 1 if j < 1 else np.zeros_like(gray)
        planes += group4((bit ^ upper).astype(np.uint8), True)
    halftone = struct.pack('>IIIIB', w, h, 0, 0, 0) + bytes([1])
    halftone += struct.pack('>IIiiHH', 6, 5, 0, 0, 4 * 256, 0) + planes
    page = (jb.segment(0, 48, jb.page_info(w, h)) + jb.segment(1, 16, dictionary) +
            jb.segment(2, 22, halftone, referred=(1,)) + jb.segment(3, 49, b''))
    write(out, jbig2dec, manifest, 'mmr_halftone', page, expected)

    # A Huffman symbol dictionary whose collective bitmap is MMR, placed by a text region;
    # with and without an end-of-block code after the bitmap's rows.
    for name, eob in [('mmr_symbols', False), ('mmr_symbols_eofb', True)]:
        symbols = [jb.glyph(7, 9, 1), jb.glyph(12, 9, 2), jb.glyph(5, 14, 3), jb.glyph(9, 6, 4),
                   jb.glyph(16, 14, 5)]
        dictionary, order = huffman_mmr_dictionary(symbols, eob)
        w, h = 90, 50
        rows = [(2, [(0, 3), (1, 12), (4, 30), (2, 50)]), (22, [(3, 1), (0, 14), (4, 40), (1, 70)])]
        instances = [(t, [(order.index(s), x, symbols[s].shape[1]) for s, x in row])
                     for t, row in rows]
        expected = np.zeros((h, w), dtype=np.uint8)
        for t, row in rows:
            for s, x in row:
                sh, sw = symbols[s].shape
                region = expected[t:t + sh, x:x + sw]
                region |= symbols[s][:region.shape[0], :region.shape[1]]
        page = (jb.segment(0, 48, jb.page_info(w, h)) + jb.segment(1, 0, dictionary) +
                jb.segment(2, 6, jb.text_region(w, h, instances, len(symbols)), referred=(1,)) +
                jb.segment(3, 49, b''))
        write(out, jbig2dec, manifest, name, page, expected)

    with open(os.path.join(out, 'mmr_manifest.txt'), 'w') as f:
        f.write('\n'.join(manifest) + '\n')


if __name__ == '__main__':
    main()
