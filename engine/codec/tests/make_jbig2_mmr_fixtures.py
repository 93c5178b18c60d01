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


def write(out, jbig2dec, manifest, name, page, expected):
    jb.write_case(out, jbig2dec, [], name, page, expected, 0, 0)
    h, w = expected.shape
    manifest.append(f'{name} {w} {h}')


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    jbig2dec = shutil.which('jbig2dec')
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

    with open(os.path.join(out, 'mmr_manifest.txt'), 'w') as f:
        f.write('\n'.join(manifest) + '\n')


if __name__ == '__main__':
    main()
