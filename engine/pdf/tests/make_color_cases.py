#!/usr/bin/env python3
"""Writes cases for the colour-space tests.

ghostscript.txt: special colour spaces (Indexed, Separation, DeviceN) painted by ghostscript. Each
space fills one 4-point square per colour on a one-page PDF; the RGB pixel at the square's centre
is what ghostscript made of the components. A line holds the space in the test's object text
(a stream as a dictionary with /@data), the components and ghostscript's red, green and blue.

formulas.txt: CIE spaces (CalGray, CalRGB, Lab) evaluated here from the conversion rules in double
precision: the sRGB matrix, the 400-entry transfer table built from the sRGB curve, and the Lab
and CalRGB formulas. A line holds the space, the components and red, green and blue in 0..1.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pdf_fixture_writer import render, stream, write_pdf  # noqa: E402

out = sys.argv[1]
os.makedirs(out, exist_ok=True)

# --- ghostscript --------------------------------------------------------------------------------
# Each case: the space in PDF syntax with STREAM standing for its one function stream (or None),
# the stream's dictionary entries and data, and the colours to paint.
CASES = [
    ('[/Indexed /DeviceRGB 3 <ff000000ff000000ff80c040>]', None,
     [[0], [1], [2], [3]]),
    ('[/Indexed /DeviceGray 2 <0080ff>]', None, [[0], [1], [2]]),
    ('[/Indexed [/Indexed /DeviceRGB 1 <102030405060>] 1 <0001>]', None, [[0], [1]]),
    ('[/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] '
     '/C1 [0.2 0.4 0.8] /N 1 >>]', None, [[0], [0.25], [0.5], [1]]),
    ('[/Separation /Spot /DeviceGray STREAM]',
     ('/FunctionType 4 /Domain [0 1] /Range [0 1]', b'{ dup mul 1 exch sub }'),
     [[0], [0.3], [0.7], [1]]),
    ('[/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0 0 0] '
     '/N 2 >>]', None, [[0.1], [0.6]]),
    ('[/DeviceN [/A /B] /DeviceRGB STREAM]',
     ('/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]', b'{ 2 copy add 2 div }'),
     [[0, 0], [1, 0], [0.25, 0.75], [1, 1]]),
    ('[/DeviceN [/A /B /C] /DeviceGray STREAM]',
     ('/FunctionType 4 /Domain [0 1 0 1 0 1] /Range [0 1]', b'{ add add 3 div }'),
     [[0, 0, 0], [1, 0.5, 0], [1, 1, 1]]),
]

SQUARE = 4


def make_pdf(space, function_stream, colours):
    content = b''
    for i, comps in enumerate(colours):
        content += b'/CS0 cs %s scn %d 0 %d %d re f\n' % (
            ' '.join('%g' % c for c in comps).encode(), i * SQUARE, SQUARE, SQUARE)
    width = SQUARE * len(colours)
    objs = [
        b'<< /Type /Catalog /Pages 2 0 R >>',
        b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
        b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents 4 0 R '
        b'/Resources << /ColorSpace << /CS0 %s >> >> >>' % (
            width, SQUARE, space.replace('STREAM', '5 0 R').encode()),
        stream(b'', content),
    ]
    if function_stream:
        entries, data = function_stream
        objs.append(stream(entries.encode(), data))
    return write_pdf(objs)


gs_lines = []
for space, function_stream, colours in CASES:
    # Device colours go to RGB by the plain formulas, without ghostscript's default profiles.
    width, _, pixels = render(make_pdf(space, function_stream, colours), out, 'ppmraw',
                              ['-dUseFastColor=true'])
    ours = space
    if function_stream:
        entries, data = function_stream
        ours = space.replace('STREAM', '<< %s /@data <%s> >>' % (entries, data.hex()))
    for i, comps in enumerate(colours):
        x, y = i * SQUARE + SQUARE // 2, SQUARE // 2
        r, g, b = pixels[3 * (y * width + x):3 * (y * width + x) + 3]
        gs_lines.append('%s\t%s\t%d %d %d' % (ours, ' '.join(repr(float(c)) for c in comps), r, g, b))
with open(os.path.join(out, 'ghostscript.txt'), 'w') as f:
    f.write('\n'.join(gs_lines) + '\n')

# --- formulas -----------------------------------------------------------------------------------


def srgb_curve(v):
    return 12.92 * v if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055


TABLE = [round(255 * srgb_curve(i / 1023.0)) if i < 192 else round(255 * srgb_curve((i - 144) / 255.0))
         for i in range(400)]


def encode(v):
    v = min(max(v, 0.0), 1.0)
    i = int(v * 1023)
    return (TABLE[i] if i < 192 else TABLE[144 + i // 4]) / 255.0


def xyz_to_srgb(x, y, z):
    r = 3.241 * x - 1.5374 * y - 0.4986 * z
    g = -0.9692 * x + 1.876 * y + 0.0416 * z
    b = 0.0556 * x - 0.204 * y + 1.057 * z
    return encode(r), encode(g), encode(b)


def lab(L, a, b):
    m = (L + 16) / 116
    l = m + a / 500
    n = m - b / 200
    x = 0.957 * l ** 3 if l >= 0.2069 else (l - 0.1379) * 0.12289794
    y = m ** 3 if m >= 0.2069 else (m - 0.1379) * 0.12842
    z = 1.0889 * n ** 3 if n >= 0.2069 else (n - 0.1379) * 0.13983653
    return xyz_to_srgb(x, y, z)


def calrgb(gamma, matrix, comps):
    a, b, c = comps
    if gamma:
        a, b, c = a ** gamma[0], b ** gamma[1], c ** gamma[2]
    if matrix:
        m = matrix
        x, y, z = (m[0] * a + m[3] * b + m[6] * c, m[1] * a + m[4] * b + m[7] * c,
                   m[2] * a + m[5] * b + m[8] * c)
    else:
        x, y, z = a, b, c
    return xyz_to_srgb(x, y, z)


formula_lines = []


def add(space, comps, rgb):
    formula_lines.append('%s\t%s\t%s' % (space, ' '.join(repr(float(c)) for c in comps),
                                         ' '.join(repr(v) for v in rgb)))


for comps in ([0, 0, 0], [100, 0, 0], [50, 20, -30], [75, -60, 40], [30, 80, 80], [90, -10, -90],
              [10, 0, 0], [60, 127, -128]):
    add('[/Lab << /WhitePoint [0.9505 1 1.089] /Range [-128 127 -128 127] >>]', comps, lab(*comps))
gamma = [1.8, 2.2, 2.0]
matrix = [0.4497, 0.2446, 0.0252, 0.3163, 0.672, 0.1412, 0.1845, 0.0833, 0.9227]
for comps in ([0, 0, 0], [1, 1, 1], [0.5, 0.25, 0.75], [0.9, 0.1, 0.3], [0.02, 0.5, 0.98]):
    add('[/CalRGB << /WhitePoint [0.9505 1 1.089] /Gamma [1.8 2.2 2.0] /Matrix [%s] >>]' %
        ' '.join(repr(v) for v in matrix), comps, calrgb(gamma, matrix, comps))
    add('[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]', comps, calrgb(None, None, comps))
for v in (0, 0.4, 1, 1.5):
    add('[/CalGray << /WhitePoint [0.9505 1 1.089] /Gamma 0 >>]', [v], (v, v, v))
with open(os.path.join(out, 'formulas.txt'), 'w') as f:
    f.write('\n'.join(formula_lines) + '\n')
with open(os.path.join(out, 'table.txt'), 'w') as f:
    f.write(' '.join(str(v) for v in TABLE) + '\n')
