#!/usr/bin/env python3
"""Writes the PDF test fixtures with independent tools: hashlib digests, zlib/binascii/base64
and ghostscript filter output, qpdf's serialisation of objects and streams, and page content
streams made by ghostscript's ps2pdf, tokenised here by a small reader of our own."""
import base64, binascii, hashlib, json, os, random, subprocess, sys, zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pdf_fixture_writer import write_pdf  # noqa: E402

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = random.Random(1234)


def write(name, data):
    path = os.path.join(out, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data if isinstance(data, bytes) else data.encode('latin-1'))


def run(args, data=None):
    return subprocess.run(args, input=data, stdout=subprocess.PIPE, check=True).stdout


# --- SHA-1 ------------------------------------------------------------------------------------
sha_lines = []
for i, size in enumerate([0, 1, 3, 55, 56, 63, 64, 65, 119, 120, 128, 1000, 65537]):
    data = bytes(rng.randrange(256) for _ in range(size))
    write('sha1/%d.bin' % i, data)
    sha_lines.append('%d %s' % (i, hashlib.sha1(data).hexdigest()))
write('sha1/manifest.txt', '\n'.join(sha_lines) + '\n')

# --- filters ----------------------------------------------------------------------------------
def gs_encode(filter_name, data):
    """Encodes with a ghostscript filter by way of a PostScript program."""
    src = os.path.join(out, 'filters', 'gs_in.bin')
    dst = os.path.join(out, 'filters', 'gs_out.bin')
    write('filters/gs_in.bin', data)
    param = '128 ' if filter_name == 'RunLengthEncode' else ''
    prog = ('/o (%s) (w) file %s/%s filter def /i (%s) (r) file def '
            '{ i 4096 string readstring exch o exch writestring not {exit} if } loop '
            'o closefile quit' % (dst, param, filter_name, src))
    run(['gs', '-q', '-dNOSAFER', '-dNODISPLAY', '-dBATCH', '-c', prog])
    with open(dst, 'rb') as f:
        result = f.read()
    os.remove(src)
    os.remove(dst)
    return result


def png_predict(data, columns, colors):
    """PNG row predictors, cycling through the five types."""
    row = columns * colors
    prev = bytes(row)
    result = bytearray()
    for r in range(len(data) // row):
        cur = data[r * row:(r + 1) * row]
        kind = r % 5
        result.append(kind)
        for i in range(row):
            left = cur[i - colors] if i >= colors else 0
            up = prev[i]
            ul = prev[i - colors] if i >= colors else 0
            if kind == 0: p = 0
            elif kind == 1: p = left
            elif kind == 2: p = up
            elif kind == 3: p = (left + up) // 2
            else:
                pa, pb, pc = abs(up - ul), abs(left - ul), abs(left + up - 2 * ul)
                p = left if pa <= pb and pa <= pc else (up if pb <= pc else ul)
            result.append((cur[i] - p) & 0xFF)
        prev = cur
    return bytes(result)


def tiff_predict(data, columns, colors):
    row = columns * colors
    result = bytearray(data)
    for r in range(len(data) // row):
        for i in range(row - 1, colors - 1, -1):
            o = r * row + i
            result[o] = (data[o] - data[o - colors]) & 0xFF
    return bytes(result)


text = b''.join(b'line %d of the stream (with parentheses) \\ and bytes \x00\xff\n' % i
                for i in range(200))
image = bytes((x * 7 + y * 13 + (x * y) % 5) & 0xFF for y in range(24) for x in range(30 * 3))
cases = []
cases.append(('flate', '<< /Filter /FlateDecode /Length 0 >>', zlib.compress(text), text))
cases.append(('flate_png', '<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Colors 3 '
              '/Columns 30 >> >>', zlib.compress(png_predict(image, 30, 3)), image))
cases.append(('flate_tiff', '<< /Filter /Fl /DecodeParms << /Predictor 2 /Colors 3 /Columns 30 >> >>',
              zlib.compress(tiff_predict(image, 30, 3)), image))
cases.append(('ahx', '<< /Filter /ASCIIHexDecode >>',
              b'\n'.join(binascii.hexlify(text[i:i + 37]) for i in range(0, len(text), 37)) + b'>',
              text))
cases.append(('a85_gs', '<< /Filter /ASCII85Decode >>', gs_encode('ASCII85Encode', text), text))
zeros = bytes(40) + text[:301]
cases.append(('a85_zeros', '<< /Filter /A85 >>', gs_encode('ASCII85Encode', zeros), zeros))
cases.append(('rl_gs', '<< /Filter /RunLengthDecode >>', gs_encode('RunLengthEncode', image + bytes(300)),
              image + bytes(300)))
cases.append(('lzw_gs', '<< /Filter /LZWDecode >>', gs_encode('LZWEncode', text * 3), text * 3))
cases.append(('chain_a85_flate', '<< /Filter [/ASCII85Decode /FlateDecode] /DecodeParms [null null] >>',
              base64.a85encode(zlib.compress(text)) + b'~>', text))
cases.append(('chain_ahx_rl', '<< /Filter [/AHx /RL] >>',
              binascii.hexlify(gs_encode('RunLengthEncode', image)) + b'>', image))
cases.append(('chain_flate_png_second', '<< /Filter [/AHx /FlateDecode] /DecodeParms [null '
              '<< /Predictor 15 /Colors 3 /Columns 30 >>] >>',
              binascii.hexlify(zlib.compress(png_predict(image, 30, 3))), image))

# Streams that qpdf compressed: its raw and its decoded form of each.
pdf = os.path.join(out, 'filters', 'qpdf_in.pdf')
content = b'BT /F1 12 Tf 72 720 Td (qpdf stream) Tj ET\n' * 40
objs = [b'<< /Type /Catalog /Pages 2 0 R >>',
        b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
        b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>',
        b'<< /Length %d >>\nstream\n' % len(content) + content + b'\nendstream']
write('filters/qpdf_in.pdf', write_pdf(objs))
compressed = os.path.join(out, 'filters', 'qpdf_out.pdf')
run(['qpdf', '--stream-data=compress', '--compress-streams=y', '--object-streams=disable',
     pdf, compressed])
stream_dict = run(['qpdf', '--show-object=4', compressed]).decode('latin-1')
stream_dict = stream_dict[stream_dict.index('<<'):]  # after qpdf's "Object is stream" line
cases.append(('qpdf_flate', stream_dict,
              run(['qpdf', '--show-object=4', '--raw-stream-data', compressed]),
              run(['qpdf', '--show-object=4', '--filtered-stream-data', compressed])))

names = []
for name, dict_text, raw, expected in cases:
    write('filters/%s.dict' % name, dict_text)
    write('filters/%s.raw' % name, raw)
    write('filters/%s.expected' % name, expected)
    names.append(name)
write('filters/manifest.txt', '\n'.join(names) + '\n')

# --- objects read back from qpdf's own serialisation --------------------------------------------
source_obj = (b'<< /Int 42 /Neg -17 /Real 3.25 /Small -.5 /True true /False false /Null null '
              b'/Str (a\\(b\\)c \\\\ d\\n\\101\\60) /Bal (x(y)z) /Hex <48656C6C6F> /Odd <414>'
              b' /Name /Some.Name /Arr [1 [2 [3 (deep)]] << /K /V >>] /Empty [] /EmptyD << >>'
              b' /Nested << /A << /B << /C [1.5 2.5] >> >> >> >>')
objs2 = [b'<< /Type /Catalog /Pages 2 0 R >>', b'<< /Type /Pages /Kids [] /Count 0 >>', source_obj]
write('objects/in.pdf', write_pdf(objs2, trailer_extra=b' /Extra 3 0 R'))
qdf = os.path.join(out, 'objects', 'qdf.pdf')
run(['qpdf', '--qdf', '--object-streams=disable', os.path.join(out, 'objects', 'in.pdf'), qdf])
info = json.loads(run(['qpdf', '--json', '--json-key=qpdf', qdf]))['qpdf'][1]
trailer_ref = info['trailer']['value']['/Extra']
num = int(trailer_ref.split()[0])
obj_text = run(['qpdf', '--show-object=%d' % num, qdf])


def name_bytes(n):
    # qpdf's JSON names keep the PDF #xx escapes; undo them as a reader does.
    raw = n[1:].encode('utf-8')
    result = bytearray()
    i = 0
    while i < len(raw):
        if raw[i:i + 1] == b'#' and i + 2 < len(raw) + 0 and i + 2 <= len(raw) - 1:
            result.append(int(raw[i + 1:i + 3], 16))
            i += 3
        else:
            result.append(raw[i])
            i += 1
    return bytes(result)


def canon(v):
    if v is True: return 'true'
    if v is False: return 'false'
    if v is None: return 'null'
    if isinstance(v, int): return 'i%d' % v
    if isinstance(v, float): return 'r%.3f' % v
    if isinstance(v, list): return '[' + ' '.join(canon(x) for x in v) + ']'
    if isinstance(v, dict):
        items = sorted((name_bytes(k).hex(), canon(x)) for k, x in v.items())
        return '<<' + ' '.join('n%s %s' % kv for kv in items) + '>>'
    if v.startswith('/'): return 'n' + name_bytes(v).hex()
    if v.startswith('u:'): return 's' + v[2:].encode('utf-8').hex()
    if v.startswith('b:'): return 's' + v[2:].lower()
    raise ValueError(v)


write('objects/object.txt', obj_text)
write('objects/object.canon', canon(info['obj:%s' % trailer_ref]['value']))

# --- content streams --------------------------------------------------------------------------
WS = b'\x00\t\n\x0c\r '
DELIM = b'()<>[]{}/%'


class Tokenizer:
    """A plain reader of content-stream syntax, written from the PDF syntax rules."""

    def __init__(self, data):
        self.d = data
        self.p = 0

    def skip(self):
        while self.p < len(self.d):
            c = self.d[self.p:self.p + 1]
            if c in WS and c: self.p += 1
            elif c == b'%':
                while self.p < len(self.d) and self.d[self.p] not in b'\r\n': self.p += 1
            else: return True
        return False

    def regular(self):
        s = self.p
        while self.p < len(self.d) and self.d[self.p] not in WS and self.d[self.p] not in DELIM:
            self.p += 1
        return self.d[s:self.p]

    def literal(self):
        out = bytearray()
        depth = 0
        d = self.d
        while self.p < len(d):
            c = d[self.p]; self.p += 1
            if c == 0x5C:
                e = d[self.p]; self.p += 1
                if e in b'01234567':
                    v = e - 48
                    for _ in range(2):
                        if d[self.p] in b'01234567':
                            v = v * 8 + d[self.p] - 48; self.p += 1
                    out.append(v & 0xFF)
                elif e == 0x0A: pass
                elif e == 0x0D:
                    if d[self.p] == 0x0A: self.p += 1
                else:
                    out.append({ord('n'): 10, ord('r'): 13, ord('t'): 9, ord('b'): 8,
                                ord('f'): 12}.get(e, e))
            elif c == 0x28:
                depth += 1; out.append(c)
            elif c == 0x29:
                if depth == 0: return bytes(out)
                depth -= 1; out.append(c)
            else: out.append(c)
        return bytes(out)

    def obj(self):
        self.skip()
        c = self.d[self.p:self.p + 1]
        if c == b'(':
            self.p += 1
            return 's' + self.literal().hex()
        if self.d.startswith(b'<<', self.p):
            self.p += 2
            items = []
            while True:
                self.skip()
                if self.d.startswith(b'>>', self.p):
                    self.p += 2
                    break
                self.p += 1  # the slash
                key = self.regular()
                items.append((key.hex(), self.obj()))
            return '<<' + ' '.join('n%s %s' % kv for kv in sorted(items)) + '>>'
        if c == b'<':
            e = self.d.index(b'>', self.p)
            digits = bytes(x for x in self.d[self.p + 1:e] if x not in WS)
            self.p = e + 1
            if len(digits) % 2: digits += b'0'
            return 's' + digits.decode().lower()
        if c == b'[':
            self.p += 1
            items = []
            while True:
                self.skip()
                if self.d[self.p:self.p + 1] == b']':
                    self.p += 1
                    break
                items.append(self.obj())
            return '[' + ' '.join(items) + ']'
        if c == b'/':
            self.p += 1
            return 'n' + self.regular().hex()
        word = self.regular()
        if word in (b'true', b'false', b'null'): return word.decode()
        if b'.' in word: return 'r%.3f' % float(word)
        return 'i%d' % int(word)

    def tokens(self):
        result = []
        abbreviations = {b'W': b'Width', b'H': b'Height', b'BPC': b'BitsPerComponent',
                         b'CS': b'ColorSpace', b'F': b'Filter', b'DP': b'DecodeParms',
                         b'IM': b'ImageMask'}
        components = {b'G': 1, b'DeviceGray': 1, b'RGB': 3, b'DeviceRGB': 3, b'CMYK': 4,
                      b'DeviceCMYK': 4}
        while self.skip():
            c = self.d[self.p:self.p + 1]
            if c == b'/':
                self.p += 1
                result.append('/' + self.regular().decode())
            elif c in DELIM:
                result.append('O' + self.obj())
            else:
                word = self.regular()
                if word in (b'true', b'false', b'null'):
                    result.append('O' + word.decode())
                elif all(x in b'+-.0123456789' for x in word):
                    result.append('N' + word.decode())
                elif word == b'BI':
                    entries = {}
                    while True:
                        self.skip()
                        if self.d.startswith(b'ID', self.p):
                            self.p += 3  # ID and one white-space byte
                            break
                        self.p += 1
                        key = self.regular()
                        key = abbreviations.get(key, key)
                        start = self.p
                        value = self.obj()
                        entries[key] = (value, self.d[start:self.p].strip())
                    w = int(entries[b'Width'][1]); h = int(entries[b'Height'][1])
                    if b'ColorSpace' in entries:
                        bpc = int(entries[b'BitsPerComponent'][1])
                        bits = w * bpc * components[entries[b'ColorSpace'][1][1:]]
                    else:
                        bits = w  # an image mask: one bit a pixel
                    size = h * ((bits + 7) // 8)
                    data = self.d[self.p:self.p + size]
                    self.p += size
                    entries[b'Length'] = ('i%d' % len(data), None)
                    canon_dict = '<<' + ' '.join('n%s %s' % (k.hex(), v[0]) for k, v in
                                                 sorted(entries.items(), key=lambda x: x[0].hex())) + '>>'
                    result.append('I' + canon_dict + ' ' + data.hex())
                    self.skip()
                    assert self.regular() == b'EI'
                else:
                    result.append('K' + word.decode('latin-1'))
        return result


PS = {
    'shapes': open(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'content_shapes.ps')).read(),
}
content_names = []
for name, ps in PS.items():
    write('content/%s.ps' % name, ps)
    pdf = os.path.join(out, 'content', name + '.pdf')
    run(['ps2pdf', os.path.join(out, 'content', name + '.ps'), pdf])
    page = json.loads(run(['qpdf', '--json', '--json-key=pages', pdf]))['pages'][0]
    for i, ref in enumerate(page['contents']):
        data = run(['qpdf', '--show-object=%s' % ref.split()[0], '--filtered-stream-data', pdf])
        label = '%s_%d' % (name, i)
        write('content/%s.content' % label, data)
        write('content/%s.tokens' % label, '\n'.join(Tokenizer(data).tokens()) + '\n')
        content_names.append(label)
write('content/manifest.txt', '\n'.join(content_names) + '\n')

# --- certificate envelope: a PKCS #7 enveloped message and the PFX that opens it --------------
env = os.path.join(out, 'envelope')
os.makedirs(env, exist_ok=True)
key, cert = os.path.join(env, 'key.pem'), os.path.join(env, 'cert.pem')
run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert,
     '-days', '3650', '-subj', '/CN=Envelope Test'])
run(['openssl', 'pkcs12', '-export', '-inkey', key, '-in', cert, '-passout', 'pass:secret',
     '-keypbe', 'PBE-SHA1-3DES', '-certpbe', 'PBE-SHA1-3DES', '-macalg', 'sha1',
     '-out', os.path.join(env, 'user.pfx')])
write('envelope/content.bin', b'twenty-byte content!')
run(['openssl', 'cms', '-encrypt', '-binary', '-des3', '-outform', 'DER',
     '-in', os.path.join(env, 'content.bin'), '-out', os.path.join(env, 'message.p7'), cert])
