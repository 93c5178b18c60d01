#!/usr/bin/env python3
"""Writes cases for the PDF function tests: function dictionaries, their stream data and the outputs
at chosen inputs, computed here from the PDF function rules by an evaluator of our own (double
precision, multilinear sample interpolation, PostScript calculator semantics)."""
import math, os, random, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pdf_fixture_writer import render, stream, write_pdf  # noqa: E402

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = random.Random(6161)
lines = []


def clamp(v, lo, hi):
    return lo if v < lo else hi if v > hi else v


def interp(x, x0, x1, y0, y1):
    return y0 + (x - x0) * (y1 - y0) / (x1 - x0)


def fmt(values):
    return ' '.join(repr(float(v)) for v in values)


def pack(samples, bits):
    acc, nbits, data = 0, 0, bytearray()
    for s in samples:
        acc = (acc << bits) | s
        nbits += bits
        while nbits >= 8:
            nbits -= 8
            data.append((acc >> nbits) & 0xFF)
            acc &= (1 << nbits) - 1
    if nbits:
        data.append((acc << (8 - nbits)) & 0xFF)
    return bytes(data)


def add(data, dict_text, inputs, outputs):
    lines.append('%s\t%s\t%s\t%s' % (data.hex() if data is not None else '-', dict_text, fmt(inputs),
                                     fmt(outputs)))


# --- type 0 ------------------------------------------------------------------------------------
def sampled(sizes, bits, domain, rng_range, decode, samples, x):
    m, n = len(sizes), len(rng_range) // 2
    maxv = (1 << bits) - 1
    e = []
    for i in range(m):
        xi = clamp(x[i], domain[2 * i], domain[2 * i + 1])
        e.append(clamp(interp(xi, domain[2 * i], domain[2 * i + 1], 0, sizes[i] - 1), 0, sizes[i] - 1))
    result = []
    for j in range(n):
        # Multilinear interpolation over the 2^m corners around the point.
        total = 0.0
        for corner in range(1 << m):
            weight, pos, stride = 1.0, 0, 1
            for i in range(m):
                lo = min(int(math.floor(e[i])), sizes[i] - 1)
                frac = e[i] - lo
                hi_side = (corner >> i) & 1
                idx = min(lo + hi_side, sizes[i] - 1)
                weight *= frac if hi_side else 1 - frac
                pos += idx * stride
                stride *= sizes[i]
            total += weight * samples[pos * n + j]
        d0, d1 = decode[2 * j], decode[2 * j + 1]
        result.append(clamp(interp(total, 0, maxv, d0, d1), rng_range[2 * j], rng_range[2 * j + 1]))
    return result


def nums(values):
    return '[' + ' '.join('%g' % v for v in values) + ']'


for bits in (1, 2, 4, 8, 12, 16, 24, 32):
    for m, n in ((1, 1), (1, 3), (2, 1), (3, 2)):
        sizes = [rng.randrange(2, 6) for _ in range(m)]
        count = 1
        for s in sizes:
            count *= s
        samples = [rng.randrange(1 << bits) for _ in range(count * n)]
        domain = []
        for _ in range(m):
            lo = rng.choice([0, -1, 2])
            domain += [lo, lo + rng.choice([1, 4])]
        rng_range = [0, 1] * n
        decode = [0, 1] * n if rng.random() < 0.5 else None
        dec = decode or rng_range
        d = ('<< /FunctionType 0 /Domain %s /Range %s /Size %s /BitsPerSample %d%s >>'
             % (nums(domain), nums(rng_range), nums(sizes), bits,
                ' /Decode %s' % nums(decode) if decode else ''))
        data = pack(samples, bits)
        for _ in range(8):
            # All inputs but one sit on the first or last grid point, exact in single precision,
            # where the table is read along one axis and every interpolation scheme agrees.
            free = rng.randrange(m)
            x = []
            for i in range(m):
                lo, hi = domain[2 * i], domain[2 * i + 1]
                if i == free:
                    x.append(rng.uniform(lo - 0.3, hi + 0.3))
                else:
                    x.append(rng.choice([lo, hi]))
            add(data, d, x, sampled(sizes, bits, domain, rng_range, dec, samples, x))

# Encode and Decode that reverse the table.
samples = [0, 100, 255]
d = ('<< /FunctionType 0 /Domain [0 1] /Range [-1 1] /Size [3] /BitsPerSample 8 '
     '/Encode [2 0] /Decode [1 -1] >>')
for x in (0.0, 0.2, 0.5, 0.9, 1.0):
    e = clamp(interp(x, 0, 1, 2, 0), 0, 2)
    lo = min(int(e), 1)
    v = samples[lo] + (e - lo) * (samples[lo + 1] - samples[lo])
    add(pack(samples, 8), d, [x], [interp(v, 0, 255, 1, -1)])


# --- type 2 ------------------------------------------------------------------------------------
def expint(c0, c1, n, x):
    return [c0[j] + x ** n * (c1[j] - c0[j]) for j in range(len(c0))]


for _ in range(12):
    k = rng.randrange(1, 4)
    c0 = [round(rng.uniform(-1, 1), 3) for _ in range(k)]
    c1 = [round(rng.uniform(-1, 1), 3) for _ in range(k)]
    n = rng.choice([1, 2, 0.5, 3.7, 1.25])
    d = '<< /FunctionType 2 /Domain [0 1] /C0 %s /C1 %s /N %g >>' % (nums(c0), nums(c1), n)
    for x in (0.0, rng.random(), rng.random(), 1.0, 1.5, -0.5):
        add(None, d, [x], expint(c0, c1, n, clamp(x, 0, 1)))
add(None, '<< /FunctionType 2 /Domain [0 1] /N 1 >>', [0.3], [0.3])


# --- type 3 ------------------------------------------------------------------------------------
for _ in range(6):
    k = rng.randrange(1, 5)
    subs = []
    for _ in range(k):
        c0, c1, n = [rng.random(), rng.random()], [rng.random(), rng.random()], rng.choice([1, 2])
        subs.append((c0, c1, n))
    lo, hi = 0.0, 10.0
    # Quarters are exact in single precision, so inputs on a bound cannot fall either side.
    bounds = sorted(rng.randrange(2, 38) / 4 for _ in range(k - 1))
    encode = []
    for _ in range(k):
        encode += rng.choice([[0, 1], [1, 0]])
    funcs = ' '.join('<< /FunctionType 2 /Domain [0 1] /C0 %s /C1 %s /N %g >>'
                     % (nums(c0), nums(c1), n) for c0, c1, n in subs)
    d = ('<< /FunctionType 3 /Domain [0 10] /Functions [%s] /Bounds %s /Encode %s >>'
         % (funcs, nums(bounds), nums(encode)))
    edges = [lo] + bounds + [hi]
    for x in [rng.uniform(-1, 11) for _ in range(6)] + bounds:
        xc = clamp(x, lo, hi)
        i = k - 1
        for t in range(k - 1):
            if xc < edges[t + 1]:
                i = t
                break
        xe = interp(xc, edges[i], edges[i + 1], encode[2 * i], encode[2 * i + 1])
        c0, c1, n = subs[i]
        add(None, d, [x], expint(c0, c1, n, clamp(xe, 0, 1)))


# --- type 4 ------------------------------------------------------------------------------------
def run_ps(program, inputs):
    """Runs a calculator program with PostScript semantics; booleans stay booleans."""
    toks = program.replace('{', ' { ').replace('}', ' } ').split()
    pos = 0

    def parse():
        nonlocal pos
        items = []
        while True:
            t = toks[pos]
            pos += 1
            if t == '}':
                return items
            if t == '{':
                items.append(parse())
            else:
                items.append(t)

    assert toks[0] == '{'
    pos = 1
    prog = parse()
    st = list(inputs)

    def ex(items):
        i = 0
        while i < len(items):
            t = items[i]
            if isinstance(t, list):
                if items[i + 1] == 'if' if i + 1 < len(items) else False:
                    if st.pop():
                        ex(t)
                    i += 2
                    continue
                if i + 2 < len(items) and items[i + 2] == 'ifelse':
                    ex(t if st.pop() else items[i + 1])
                    i += 3
                    continue
                raise ValueError('stray procedure')
            op(t)
            i += 1

    def op(t):
        if t not in OPS:
            st.append(float(t) if '.' in t or 'e' in t.lower() else int(t))
            return
        OPS[t]()

    def b2(f):
        def g():
            a = st.pop(); b = st.pop(); st.append(f(b, a))
        return g

    def u(f):
        def g():
            st.append(f(st.pop()))
        return g

    def roll():
        j = st.pop(); n = st.pop()
        if n:
            top = st[-n:]
            j %= n
            st[-n:] = top[-j:] + top[:-j] if j else top

    def copy():
        n = st.pop()
        if n:
            st.extend(st[-n:])

    def bitshift():
        a = st.pop(); b = st.pop()
        st.append((b << a) & 0xFFFFFFFF if a > 0 else b >> -a)

    def atan():
        a = st.pop(); b = st.pop()
        ang = math.degrees(math.atan2(b, a))
        st.append(ang + 360 if ang < 0 else ang)

    OPS = {
        'add': b2(lambda b, a: b + a), 'sub': b2(lambda b, a: b - a), 'mul': b2(lambda b, a: b * a),
        'div': b2(lambda b, a: b / a), 'idiv': b2(lambda b, a: int(b / a)),
        'mod': b2(lambda b, a: int(math.fmod(b, a))), 'neg': u(lambda a: -a), 'abs': u(abs),
        'ceiling': u(math.ceil), 'floor': u(math.floor), 'round': u(lambda a: math.floor(a + 0.5)),
        'truncate': u(math.trunc), 'cvi': u(math.trunc), 'cvr': u(float), 'sqrt': u(math.sqrt),
        'sin': u(lambda a: math.sin(math.radians(a))), 'cos': u(lambda a: math.cos(math.radians(a))),
        'atan': atan, 'exp': b2(lambda b, a: b ** a), 'ln': u(math.log), 'log': u(math.log10),
        'eq': b2(lambda b, a: b == a), 'ne': b2(lambda b, a: b != a), 'gt': b2(lambda b, a: b > a),
        'ge': b2(lambda b, a: b >= a), 'lt': b2(lambda b, a: b < a), 'le': b2(lambda b, a: b <= a),
        'and': b2(lambda b, a: b & a), 'or': b2(lambda b, a: b | a), 'xor': b2(lambda b, a: b ^ a),
        'not': u(lambda a: (not a) if isinstance(a, bool) else ~a), 'bitshift': bitshift,
        'true': lambda: st.append(True), 'false': lambda: st.append(False),
        'pop': lambda: st.pop(), 'exch': lambda: st.extend([st.pop(), st.pop()]),
        'dup': lambda: st.append(st[-1]), 'copy': copy,
        'index': lambda: st.append(st[-1 - st.pop()]), 'roll': roll,
    }
    ex(prog)
    return [float(v) for v in st]


PROGRAMS = [
    ('{ add }', 2, [[1, 2], [-0.5, 3.25]]),
    ('{ sub }', 2, [[1, 2], [5, 0.5]]),
    ('{ mul }', 2, [[3, 4], [-1.5, 2]]),
    ('{ div }', 2, [[1, 4], [7, -2]]),
    ('{ cvi exch cvi exch idiv }', 2, [[7, 2], [-7, 2], [7, -2]]),
    ('{ cvi exch cvi exch mod }', 2, [[7, 3], [-7, 3], [7, -3]]),
    ('{ neg }', 1, [[2.5], [-3]]), ('{ abs }', 1, [[-2.5], [3]]),
    ('{ ceiling }', 1, [[1.2], [-1.2], [3]]), ('{ floor }', 1, [[1.7], [-1.2]]),
    ('{ round }', 1, [[1.4], [1.5], [2.6], [-1.4], [-1.6]]),
    ('{ truncate }', 1, [[1.7], [-1.7]]), ('{ cvi }', 1, [[2.9], [-2.9]]), ('{ cvr }', 1, [[2.5]]),
    ('{ sqrt }', 1, [[2], [9]]), ('{ sin }', 1, [[30], [90], [200]]),
    ('{ cos }', 1, [[60], [180], [-45]]), ('{ atan }', 2, [[1, 1], [-1, 1], [1, -1], [-1, -1], [0, 2]]),
    ('{ exp }', 2, [[2, 8], [9, 0.5], [2, -1]]), ('{ ln }', 1, [[1], [10]]), ('{ log }', 1, [[1000], [2]]),
    ('{ eq }', 2, [[1, 1], [1, 2]]), ('{ ne }', 2, [[1, 1], [1, 2]]), ('{ gt }', 2, [[2, 1], [1, 2]]),
    ('{ ge }', 2, [[1, 1], [0, 1]]), ('{ lt }', 2, [[1, 2], [2, 1]]), ('{ le }', 2, [[2, 2], [3, 2]]),
    ('{ cvi exch cvi exch and }', 2, [[12, 10]]), ('{ cvi exch cvi exch or }', 2, [[12, 10]]),
    ('{ cvi exch cvi exch xor }', 2, [[12, 10]]), ('{ 0.5 gt not }', 1, [[0.2], [0.8]]),
    ('{ cvi exch cvi exch bitshift }', 2, [[1, 4], [256, -3], [-16, -2]]),
    ('{ pop true false }', 1, [[0]]), ('{ pop }', 2, [[1, 2]]), ('{ exch }', 2, [[1, 2]]),
    ('{ dup }', 1, [[4]]), ('{ 2 copy }', 2, [[1, 2]]), ('{ 0 copy }', 1, [[1]]),
    ('{ 1 index }', 2, [[1, 2]]), ('{ 0 index }', 1, [[5]]),
    ('{ 3 1 roll }', 3, [[1, 2, 3]]), ('{ 3 -1 roll }', 3, [[1, 2, 3]]), ('{ 3 7 roll }', 3, [[1, 2, 3]]),
    ('{ 2 copy add }', 2, [[1, 2]]),
    ('{ 0.5 gt { 1 } { 0 } ifelse }', 1, [[0.3], [0.7]]),
    ('{ dup 0.5 lt { 2 mul } if }', 1, [[0.2], [0.7]]),
    ('{ dup 0.25 lt { pop 0 } { 0.75 lt { 0.5 } { 1 } ifelse } ifelse }', 1, [[0.1], [0.5], [0.9]]),
    ('{ 360 mul sin 2 div 0.5 add exch 360 mul cos 2 div 0.5 add mul }', 2,
     [[0.1, 0.3], [0.7, 0.25]]),
    ('{ 2 exp exch 2 exp add sqrt 1 exch sub }', 2, [[0.3, 0.4], [0.6, 0.8]]),
]
for program, m, cases in PROGRAMS:
    for x in cases:
        outs = run_ps(program, x)
        d = ('<< /FunctionType 4 /Domain %s /Range %s >>'
             % (nums([-1000, 1000] * m), nums([-1000, 1000] * len(outs))))
        add(program.encode(), d, x, outs)

with open(os.path.join(out, 'cases.txt'), 'w') as f:
    f.write('\n'.join(lines) + '\n')


# --- ghostscript -------------------------------------------------------------------------------
# Each function colours an axial shading 256 points wide on a gray page; ghostscript renders it at
# 72 dpi and the pixel at column c gives the function at (c + 0.5) / 256, as a gray level.
def make_pdf(func_obj, func_data):
    objs = [
        b'<< /Type /Catalog /Pages 2 0 R >>',
        b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
        b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 256 4] /Contents 4 0 R '
        b'/Resources << /Shading << /S0 5 0 R >> /ExtGState << /G0 << /SM 0.0001 >> >> >> >>',
        stream(b'', b'/G0 gs /S0 sh'),
        b'<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 256 0] '
        b'/Extend [true true] /Function 6 0 R >>',
    ]
    if func_data is None:
        objs.append(func_obj.encode())
    else:
        objs.append(stream(func_obj[2:-2].encode(), func_data))
    return write_pdf(objs)


def gs_gray_row(pdf):
    width, _, pixels = render(pdf, out, 'pgmraw')
    return list(pixels[width:2 * width])  # the second row, clear of the page edge


gs_lines = []
samples8 = [rng.randrange(256) for _ in range(9)]
samples16 = [rng.randrange(65536) for _ in range(5)]
samples4 = [rng.randrange(16) for _ in range(6)]
gs_functions = [
    ('<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [9] /BitsPerSample 8 >>', pack(samples8, 8)),
    ('<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [5] /BitsPerSample 16 >>',
     pack(samples16, 16)),
    ('<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [6] /BitsPerSample 4 /Decode [1 0] >>',
     pack(samples4, 4)),
    ('<< /FunctionType 2 /Domain [0 1] /C0 [0.1] /C1 [0.9] /N 2 >>', None),
    ('<< /FunctionType 3 /Domain [0 1] /Bounds [0.25] /Encode [0 1 1 0] /Functions ['
     '<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> '
     '<< /FunctionType 2 /Domain [0 1] /C0 [0.2] /C1 [0.8] /N 0.5 >>] >>', None),
    ('<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>', b'{ 360 mul sin 2 div 0.5 add }'),
    ('<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>',
     b'{ dup 0.5 lt { 2 mul } { 1 exch sub 2 mul } ifelse }'),
]
for func_obj, func_data in gs_functions:
    row = gs_gray_row(make_pdf(func_obj, func_data))
    for col in (3, 40, 77, 128, 161, 200, 250):
        gs_lines.append('%s\t%s\t%s\t%s' % (func_data.hex() if func_data is not None else '-',
                                            func_obj, repr((col + 0.5) / 256), row[col]))
with open(os.path.join(out, 'ghostscript.txt'), 'w') as f:
    f.write('\n'.join(gs_lines) + '\n')
