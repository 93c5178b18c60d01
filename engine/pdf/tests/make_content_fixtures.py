"""One-page PDFs of generated content streams, with what mutool trace, pdfminer and pikepdf make of
them.

For each case <name> the output folder receives:
  <name>.pdf      the PDF file;
  <name>.objects  its objects as object text ("n text" per line; references as /@n, streams as
                  dictionaries with a hex /@data string); the first line names the page's
                  resources and contents: "page <resources> <contents>";
  <name>.mutool   what mutool trace paints, one item per line in device space (y up):
                    path <fill 0|1|2> <stroke 0|1> <left> <bottom> <right> <top> [<colour values>]
                    glyph <x> <y>
                    image <a> <b> <c> <d> <e> <f>
                    shade
  <name>.pdfminer "char <x> <y>" per character of pdfminer's layout, at its origin;
  <name>.pikepdf  "<operator> <operand count>" per instruction of pikepdf's parse_content_stream.
"""
import binascii
import math
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pdf_fixture_writer import write_pdf  # noqa: E402

PAGE_HEIGHT = 792

FONT_HELVETICA = b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>'
FONT_TIMES = b'<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>'

PATHS = b"""
q 2 w 0 0 1 RG 1 0 0 1 20 30 cm
10 10 m 100 10 l 100 60 l h S
0 0 m 50 0 l 0 0 l h s
120 10 m 150 80 180 0 210 40 c 240 60 v 260 10 270 30 y S
[4 2] 1 d 10 100 200 20 re f
0.5 g 10 140 80 40 re f* 120 140 m 200 140 l 160 200 l b
220 140 m 300 140 l 260 200 l b* 10 220 50 50 re B 80 220 50 50 re B*
Q
q 0 w 300 300 m 400 300 l S Q
q 0.5 0 0 2 300 400 cm 0 0 m 5 5 m 50 50 l 80 10 l S Q
q 10 500 200 100 re W n 1 0 0 rg 20 510 100 50 re f Q
q 10 10 m W n 0 1 0 rg 0 0 50 50 re f Q
q 300 500 m 400 500 l 350 600 l h W* n 0 0 1 rg 290 490 150 150 re f Q
"""

TEXT = b"""
BT /F1 12 Tf 50 700 Td (Hello) Tj 0 -20 Td 150 Tz (Wide) Tj 100 Tz
0 -20 Td 2 Tc (Spaced) Tj 0 Tc 5 Tw (a b c) Tj 0 Tw
0 -20 Td [(AB) -120 (C) 300 (D)] TJ
14 TL T* (next) Tj (quote) ' 3 1 (dquote) " 0 0 Td
[-500 (Lead)] TJ
/F2 10 Tf 1 0 0 1 300 500 Tm 5 Ts (Rise) Tj 0 Ts
0.866 0.5 -0.5 0.866 300 400 Tm (Turned) Tj
1 Tr 300 350 Td (Outline) Tj 0 Tr
ET
q 2 0 0 2 10 10 cm BT /F1 8 Tf 20 30 Td (Scaled) Tj 20 -10 TD (Down) Tj T* (Again) Tj ET Q
"""

COLORS = b"""
0.25 g 10 10 20 20 re f 0.75 G 40 10 20 20 re S
1 0 0 rg 70 10 20 20 re f 0 1 0 RG 100 10 20 20 re S
0.1 0.2 0.3 0.4 k 130 10 20 20 re f 0.4 0.3 0.2 0.1 K 160 10 20 20 re S
/DeviceRGB cs 0.2 0.4 0.6 sc 190 10 20 20 re f
/DeviceCMYK CS 0 0 0 1 SC 220 10 20 20 re S
/CS0 cs 0.5 scn 10 50 20 20 re f
/CS1 cs 2 sc 40 50 20 20 re f
/CS2 cs 0.3 0.6 scn 70 50 20 20 re f
/CS3 cs 50 20 -30 sc 100 50 20 20 re f
"""

IMAGES = b"""
q 100 0 0 50 10 20 cm
BI /W 2 /H 2 /CS /RGB /BPC 8 ID
\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff
EI Q
q 40 0 0 40 200 20 cm BI /W 4 /H 2 /CS /G /BPC 8 /F /AHx ID 00 40 80 FF FF 80 40 00> EI Q
q 30 0 0 30 10 200 cm /Im0 Do Q
q 30 0 0 30 60 200 cm /Im0 Do Q
q 20 0 0 20 10 300 cm 1 0 0 rg /Mask0 Do Q
q 30 0 0 10 300 300 cm BI """ + b' '.join(b'/K%d %d' % (i, i) for i in range(80)) + \
    b""" /W 2 /H 1 /CS /G /BPC 8 ID \x10\x20 EI Q
"""

# What pdfminer reads the way the text operators are defined: it leaves out the rise and moves
# differently on the quote operators and drops the character spacing after a string's last
# character, so those stay in the mutool case only.
PLAIN_TEXT = b"""
BT /F1 12 Tf 50 700 Td (Hello) Tj 0 -20 Td 150 Tz (Wide) Tj 100 Tz
0 -20 Td (Spaced) Tj 5 Tw (a b c) Tj 0 Tw
0 -20 Td [(AB) -120 (C) 300 (D)] TJ 14 TL T* (next) Tj [-500 (Lead)] TJ
/F2 10 Tf 0.866 0.5 -0.5 0.866 300 400 Tm (Turned) Tj
ET
q 2 0 0 2 10 10 cm BT /F1 8 Tf 20 30 Td (Scaled) Tj 20 -10 TD (Down) Tj T* (Again) Tj ET Q
"""

FORMS = b"""
q 1 0 0 1 100 100 cm /Fm0 Do Q
q 2 0 0 2 300 100 cm /Fm0 Do Q
q 1 0 0 1 50 400 cm /Fm1 Do Q
"""
FORM0 = b'0 0 1 rg 0 0 50 50 re f 0 0 m 80 80 l S BT /F1 10 Tf 5 5 Td (In) Tj ET'
FORM1 = b'q 0.5 0 0 0.5 0 0 cm /Fm0 Do Q 1 0 0 rg 0 0 10 10 re f'

SHADINGS = b"""
q 10 10 300 200 re W n /Sh0 sh Q
q 1 0 0 1 0 300 cm /Sh0 sh Q
"""

MARKED = b"""
/Span BMC 10 10 20 20 re f EMC
/Artifact << /Type /Pagination >> BDC 40 10 20 20 re f
/OC /MC0 BDC 70 10 20 20 re f EMC 100 10 20 20 re f EMC
BX /Unknown 1 2 3 foo EX 130 10 20 20 re f
"""

IDENTITY_FUNCTION = b'<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>'


def shading_dict(extra=b''):
    return b'<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [10 10 310 10] /Function ' + \
        IDENTITY_FUNCTION + b' /Extend [true true] ' + extra + b'>>'


def image_stream():
    return (b'/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray '
            b'/BitsPerComponent 8', b'\x00\x55\xaa\xff')


def mask_stream():
    return (b'/Type /XObject /Subtype /Image /Width 8 /Height 2 /ImageMask true',
            b'\xf0\x0f')


def form_stream(content, bbox=b'[0 0 60 60]', matrix=b''):
    return (b'/Type /XObject /Subtype /Form /BBox ' + bbox + matrix +
            b' /Resources << /Font << /F1 10 0 R >> /XObject << /Fm0 11 0 R >> >>', content)


# Each case: content and extra objects numbered from 10 (dict bodies or (dict entries, data)),
# and the page's resource dictionary.
CASES = {
    'paths': (PATHS, [], b'<< >>'),
    'plaintext': (PLAIN_TEXT, [FONT_HELVETICA, FONT_TIMES],
                  b'<< /Font << /F1 10 0 R /F2 11 0 R >> >>'),
    'text': (TEXT, [FONT_HELVETICA, FONT_TIMES], b'<< /Font << /F1 10 0 R /F2 11 0 R >> >>'),
    'images': (IMAGES, [image_stream(), mask_stream()],
               b'<< /XObject << /Im0 10 0 R /Mask0 11 0 R >> >>'),
    'forms': (FORMS, [FONT_HELVETICA, form_stream(FORM0), form_stream(FORM1,
                                                                      matrix=b' /Matrix [1 0 0 1 5 5]')],
              b'<< /Font << /F1 10 0 R >> /XObject << /Fm0 11 0 R /Fm1 12 0 R >> >>'),
    'shadings': (SHADINGS, [shading_dict()], b'<< /Shading << /Sh0 10 0 R >> >>'),
    'marked': (MARKED, [b'<< /Type /OCG /Name (Layer) >>'],
               b'<< /Properties << /MC0 10 0 R >> >>'),
}

COLOR_OBJECTS = [
    b'[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] '
    b'/C1 [0 1 0 0] /N 1 >>]',
    b'[/Indexed /DeviceRGB 3 <FF000000FF000000FFFFFFFF>]',
    b'[/DeviceN [/Cyan /Magenta] /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] '
    b'/C1 [1 1 0 0] /N 1 >>]',
    b'[/Lab << /WhitePoint [0.9505 1 1.089] /Range [-100 100 -100 100] >>]',
    b'[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]',
    (b'/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 '
     b'/Resources << >>', b'0 0 1 rg 0 0 5 5 re f'),
]
CASES['colors'] = (COLORS, COLOR_OBJECTS,
                   b'<< /ColorSpace << /CS0 10 0 R /CS1 11 0 R /CS2 12 0 R /CS3 13 0 R '
                   b'/CS4 14 0 R >> /Pattern << /P0 15 0 R >> >>')


# Vertical text in a CID font that is not embedded: the advances and the vertical origins come
# from "W2" and "DW2".
VERTICAL = b"""
BT /V 10 Tf 100 700 Td <000100020003> Tj <0004> Tj 0 -40 Td [<0005> 500 <0006>] TJ ET
"""
FONT_VERTICAL = (b'<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light /Encoding /Identity-V '
                 b'/DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light '
                 b'/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> '
                 b'/FontDescriptor << /Type /FontDescriptor /FontName /Ryumin-Light /Flags 4 '
                 b'/FontBBox [0 -120 1000 880] /ItalicAngle 0 /Ascent 880 /Descent -120 '
                 b'/CapHeight 700 /StemV 80 >> /W [2 [800]] /W2 [3 3 -1200 400 900] '
                 b'/DW2 [880 -1000] >>] >>')
CASES['vertical'] = (VERTICAL, [FONT_VERTICAL], b'<< /Font << /V 10 0 R >> >>')

# The same content drawn under a quarter turn and a half scale: what the objects of the plain
# cases become when transformed.
TURN = b'0 0.5 -0.5 0 500 100'
for _name in ('paths', 'text', 'images', 'forms', 'shadings'):
    _content, _extra, _resources = CASES[_name]
    CASES[_name + '_turned'] = (b'q ' + TURN + b' cm\n' + _content + b'\nQ\n', _extra,
                                _resources)


def as_object_text(body):
    """Object text of a body: references become /@n, streams dictionaries with /@data."""
    if isinstance(body, tuple):
        entries, data = body
        text = b'<< ' + entries + b' /Length %d /@data <' % len(data) + \
            binascii.hexlify(data) + b'> >>'
    else:
        text = body
    return re.sub(rb'(\d+) 0 R', rb'/@\1', text)


def as_pdf_body(body):
    if isinstance(body, tuple):
        entries, data = body
        return b'<< ' + entries + b' /Length %d >>\nstream\n' % len(data) + data + \
            b'\nendstream'
    return body


def build(content, extra, resources):
    # 1 catalog, 2 pages, 3 page, 4 contents, 5 resources, 6..9 unused, 10.. extra objects.
    objects = {
        1: b'<< /Type /Catalog /Pages 2 0 R >>',
        2: b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
        3: b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 5 0 R '
           b'/Contents 4 0 R >>',
        4: (b'', content),
        5: resources,
    }
    for number in range(6, 10):
        objects[number] = b'null'
    for i, body in enumerate(extra):
        objects[10 + i] = body
    ordered = [as_pdf_body(objects[n]) for n in sorted(objects)]
    return objects, write_pdf(ordered)


def matrix_product(m, n):
    a, b, c, d, e, f = m
    a2, b2, c2, d2, e2, f2 = n
    return (a * a2 + b * c2, a * b2 + b * d2, c * a2 + d * c2, c * b2 + d * d2,
            e * a2 + f * c2 + e2, e * b2 + f * d2 + f2)


UNFLIP = (1, 0, 0, -1, 0, PAGE_HEIGHT)


def device_matrix(transform):
    return matrix_product(tuple(float(v) for v in transform.split()), UNFLIP)


def apply(m, x, y):
    return m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]


def fmt(v):
    return '%.3f' % (0.0 if abs(v) < 0.0005 else v)


def path_points(element):
    points = []
    for child in element:
        for key in (('x', 'y'), ('x1', 'y1'), ('x2', 'y2'), ('x3', 'y3')):
            if key[0] in child.attrib:
                points.append((float(child.attrib[key[0]]), float(child.attrib[key[1]])))
    return points


def mutool_items(pdf_path):
    xml = subprocess.run(['mutool', 'trace', pdf_path], check=True, capture_output=True).stdout
    root = ET.fromstring(xml)
    items = []
    previous_fill = None
    for element in root.iter():
        tag = element.tag
        if tag in ('fill_path', 'stroke_path'):
            m = device_matrix(element.attrib['transform'])
            points = [apply(m, x, y) for x, y in path_points(element)]
            xs = [p[0] for p in points] or [0]
            ys = [p[1] for p in points] or [0]
            box = (min(xs), min(ys), max(xs), max(ys))
            if tag == 'fill_path':
                fill = 2 if element.attrib.get('winding') == 'nonzero' else 1
                colour = ''
                if element.attrib.get('colorspace') in ('DeviceGray', 'DeviceRGB', 'DeviceCMYK'):
                    colour = ' ' + ' '.join(fmt(float(v)) for v in element.attrib['color'].split())
                items.append([fill, 0, box, colour])
                previous_fill = (len(items) - 1, box)
                continue
            # fill then stroke of the same path is one object that does both.
            if previous_fill and previous_fill[0] == len(items) - 1 and previous_fill[1] == box:
                items[-1][1] = 1
                previous_fill = None
                continue
            items.append([0, 1, box, ''])
            previous_fill = None
        elif tag in ('fill_text', 'stroke_text', 'ignore_text', 'clip_text', 'clip_stroke_text'):
            previous_fill = None
            if tag == 'clip_text':
                continue
            m = device_matrix(element.attrib['transform'])
            for glyph in element.iter('g'):
                x, y = apply(m, float(glyph.attrib['x']), float(glyph.attrib['y']))
                items.append('glyph %s %s' % (fmt(x), fmt(y)))
        elif tag in ('fill_image', 'fill_image_mask'):
            previous_fill = None
            # mutool's image space runs downwards: ours is its matrix after a flip of the square.
            a, b, c, d, e, f = device_matrix(element.attrib['transform'])
            items.append('image ' + ' '.join(fmt(v) for v in (a, b, -c, -d, e + c, f + d)))
        elif tag == 'fill_shade':
            previous_fill = None
            items.append('shade')
    lines = []
    for item in items:
        if isinstance(item, list):
            fill, stroke, box, colour = item
            lines.append('path %d %d %s%s' % (fill, stroke, ' '.join(fmt(v) for v in box), colour))
        else:
            lines.append(item)
    return lines


def pdfminer_chars(pdf_path):
    from pdfminer.high_level import extract_pages
    from pdfminer.layout import LTChar, LAParams

    lines = []

    def walk(item):
        if isinstance(item, LTChar):
            # The text rendering matrix's translation is the character's origin.
            lines.append('char %s %s' % (fmt(item.matrix[4]), fmt(item.matrix[5])))
            return
        if hasattr(item, '__iter__'):
            for child in item:
                walk(child)

    for page in extract_pages(pdf_path, laparams=LAParams()):
        walk(page)
    return lines


def pikepdf_tokens(pdf_path):
    import pikepdf
    lines = []
    with pikepdf.open(pdf_path) as pdf:
        for operands, operator in pikepdf.parse_content_stream(pdf.pages[0]):
            name = str(operator)
            if name == 'INLINE IMAGE':
                lines.append('BI')
                continue
            lines.append('%s %d' % (name, len(operands)))
    return lines


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, (content, extra, resources) in CASES.items():
        objects, pdf = build(content, extra, resources)
        pdf_path = os.path.join(out, name + '.pdf')
        with open(pdf_path, 'wb') as f:
            f.write(pdf)
        with open(os.path.join(out, name + '.objects'), 'wb') as f:
            f.write(b'page 5 4\n')
            for number in sorted(objects):
                f.write(b'%d ' % number + as_object_text(objects[number]).replace(b'\n', b' ') +
                        b'\n')
        for suffix, lines in (('mutool', mutool_items(pdf_path)),
                              ('pdfminer', pdfminer_chars(pdf_path)),
                              ('pikepdf', pikepdf_tokens(pdf_path))):
            with open(os.path.join(out, name + '.' + suffix), 'w') as f:
                f.write('\n'.join(lines) + '\n')
    with open(os.path.join(out, 'stamp'), 'w') as f:
        f.write('ok\n')


if __name__ == '__main__':
    main()
