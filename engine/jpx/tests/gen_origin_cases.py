#!/usr/bin/env python3
"""Code-streams whose code-block and precinct partitions are anchored at 1 (COD Scod bits 3 and
4 set by rewriting opj_compress streams), with what a small model of the partitions gives for
them, written as a C++ header.

Two kinds of case:
- "same": the stream is built so that both anchorings cut it the same way (image offset 1, low-
  pass bands no wider than one code-block, one precinct per resolution); the flagged stream must
  decode to opj_decompress's samples of the unflagged one.
- "model": the anchorings cut differently; every precinct index range, code-block index range and
  code-block rectangle of every tile comes from the model below.
- "shift": a stream without DWT levels moved by the anchor (image, tile origin and canvas one
  sample further in each flagged direction): every partition moves with it, so the flagged stream
  must decode to opj_decompress's samples of the unmoved one although its blocks are cut apart
  from an anchor at 0. The partitions are checked against the model as well.

Usage: gen_origin_cases.py <output header>.
"""
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np

# name, kind, (height, width), opj_compress options, flag vertical, flag horizontal
CASES = [
    ("same_both_rpcl", "same", (30, 27), ["-d", "1,1", "-b", "32,32", "-n", "2", "-r", "10,1", "-p", "RPCL"], 1, 1),
    ("same_horz_tall_blocks", "same", (30, 27), ["-d", "1,0", "-b", "32,4", "-n", "2", "-p", "PCRL"], 0, 1),
    ("same_vert_wide_blocks", "same", (27, 30), ["-d", "0,1", "-b", "4,32", "-n", "3", "-p", "CPRL"], 1, 0),
    ("model_both_at_zero", "model", (37, 29), ["-b", "4,4", "-c", "[16,16],[8,8]", "-n", "2"], 1, 1),
    ("model_both_offset", "model", (37, 29), ["-d", "5,3", "-b", "4,4", "-c", "[16,16],[8,8]", "-n", "2", "-p", "RPCL"], 1, 1),
    ("model_vert_tiles", "model", (40, 35), ["-d", "3,2", "-T", "1,1", "-t", "16,16", "-b", "4,4", "-n", "2", "-p", "PCRL"], 1, 0),
    ("model_horz_prec", "model", (33, 44), ["-b", "8,4", "-c", "[8,8]", "-n", "3", "-p", "CPRL"], 0, 1),
    ("shift_both_prec", "shift", (37, 29), ["-n", "1", "-b", "8,8", "-c", "[16,16]", "-p", "RPCL"], 1, 1),
    ("shift_vert_tiles", "shift", (40, 35), ["-n", "1", "-t", "16,16", "-b", "4,8", "-p", "PCRL"], 1, 0),
    ("shift_horz_prec", "shift", (33, 44), ["-n", "1", "-b", "8,4", "-c", "[8,8]", "-p", "CPRL"], 0, 1),
]


def run(cmd):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        sys.stderr.write("failed: %s\n%s\n" % (" ".join(cmd), r.stderr.decode(errors="replace")))
        sys.exit(1)


def segments(data):
    """Main-header marker segments: (code, offset of the marker, body)."""
    out = []
    pos = 2
    while data[pos:pos + 2] != b"\xff\x90":
        code = int.from_bytes(data[pos:pos + 2], "big")
        length = int.from_bytes(data[pos + 2:pos + 4], "big")
        out.append((code, pos, data[pos + 4:pos + 2 + length]))
        pos += 2 + length
    return out


def header_params(data):
    siz = cod = None
    for code, _, body in segments(data):
        if code == 0xFF51:
            siz = body
        elif code == 0xFF52:
            cod = body
    u32 = lambda b, k: int.from_bytes(b[k:k + 4], "big")
    xsiz, ysiz, x0, y0, xt, yt, xt0, yt0 = (u32(siz, 2 + 4 * k) for k in range(8))
    levels, xcb, ycb = cod[5], cod[6] + 2, cod[7] + 2
    if cod[0] & 1:
        bytes_ = cod[10:10 + levels + 1]  # lowest resolution first
        precincts = [(b >> 4, b & 15) for b in bytes_]  # (log2 y, log2 x)
    else:
        precincts = [(15, 15)] * (levels + 1)
    return dict(image=(y0, x0, ysiz, xsiz), tiles=(yt0, xt0, yt, xt), levels=levels,
                block=(ycb, xcb), precincts=precincts)


def flagged(data, vert, horz, rsiz):
    """The stream with Scod's alignment bits set (bit 4 vertical, bit 3 horizontal) and Rsiz."""
    out = bytearray(data)
    for code, pos, _ in segments(data):
        if code == 0xFF52:
            out[pos + 4] |= (16 if vert else 0) | (8 if horz else 0)
        elif code == 0xFF51:
            out[pos + 4:pos + 6] = rsiz.to_bytes(2, "big")
    return bytes(out)


def moved(data, dy, dx):
    """The stream with its canvas, image and tile origins moved by (dy, dx)."""
    out = bytearray(data)
    for code, pos, _ in segments(data):
        if code == 0xFF51:
            # Xsiz, Ysiz, XOsiz, YOsiz, (XTsiz, YTsiz unchanged), XTOsiz, YTOsiz
            for k, d in ((0, dx), (1, dy), (2, dx), (3, dy), (6, dx), (7, dy)):
                at = pos + 6 + 4 * k
                value = int.from_bytes(out[at:at + 4], "big") + d
                out[at:at + 4] = value.to_bytes(4, "big")
    return bytes(out)


def ceil_div(a, b):
    return -((-a) // b)


def cells(lo, hi, origin, log2):
    """Partition cells [origin + i 2^log2, ...) meeting [lo, hi): (first index, count)."""
    if hi <= lo:
        return 0, 0
    step = 1 << log2
    first = (lo - origin) // step
    last = ceil_div(hi - origin, step)
    return first, last - first


def model_tile(p, row, col, origin):
    """Rows (kind, res, band, iy, ix, y, x, h, w) for one tile of a one-component stream:
    kind 0 the precinct index range of a resolution, kind 1 the code-block index range of a
    band, kind 2 the rectangle of one code-block on its band."""
    iy0, ix0, iy1, ix1 = p["image"]
    ty0, tx0, th, tw = p["tiles"]
    y0 = max(ty0 + row * th, iy0)
    x0 = max(tx0 + col * tw, ix0)
    y1 = min(ty0 + (row + 1) * th, iy1)
    x1 = min(tx0 + (col + 1) * tw, ix1)
    levels = p["levels"]
    rows = []
    for r in range(levels + 1):
        d = 1 << (levels - r)
        ry = (ceil_div(y0, d), ceil_div(y1, d))
        rx = (ceil_div(x0, d), ceil_div(x1, d))
        ply, plx = p["precincts"][r]
        py, pny = cells(ry[0], ry[1], origin[0], ply)
        px, pnx = cells(rx[0], rx[1], origin[1], plx)
        rows.append((0, r, -1, 0, 0, py, px, pny, pnx))
        bands = [0] if r == 0 else [1, 2, 3]
        for b in bands:
            hy, hx = (0, 0) if b == 0 else (b >> 1, b & 1)
            if r == 0:
                by, bx = ry, rx
            else:
                by = (ceil_div(ry[0] - hy, 2), ceil_div(ry[1] - hy, 2))
                bx = (ceil_div(rx[0] - hx, 2), ceil_div(rx[1] - hx, 2))
            # The band inherits the resolution's anchor the way it inherits its samples: band
            # position k stands for resolution position 2k + hp.
            oy = ceil_div(origin[0] - hy, 2) if r > 0 else origin[0]
            ox = ceil_div(origin[1] - hx, 2) if r > 0 else origin[1]
            shrink = 1 if r > 0 else 0
            ly = min(p["block"][0], ply - shrink)
            lx = min(p["block"][1], plx - shrink)
            fy, ny = cells(by[0], by[1], oy, ly)
            fx, nx = cells(bx[0], bx[1], ox, lx)
            rows.append((1, r, b, 0, 0, fy, fx, ny, nx))
            for j in range(fy, fy + ny):
                for i in range(fx, fx + nx):
                    cy0 = max(oy + (j << ly), by[0])
                    cy1 = min(oy + ((j + 1) << ly), by[1])
                    cx0 = max(ox + (i << lx), bx[0])
                    cx1 = min(ox + ((i + 1) << lx), bx[1])
                    rows.append((2, r, b, j, i, cy0, cx0, cy1 - cy0, cx1 - cx0))
    return rows


def image(seed, h, w):
    rng = np.random.RandomState(seed)
    yy, xx = np.mgrid[0:h, 0:w]
    smooth = (np.sin(xx / 4.0) + np.cos(yy / 6.0)) * 0.25 + 0.5
    return np.clip((smooth * 0.8 + rng.rand(h, w) * 0.2) * 255, 0, 255).astype(np.uint8)


def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    # opj_decompress writes a comment line after the magic number.
    head = [line for line in data.split(b"\n", 4)[:4] if not line.startswith(b"#")]
    assert head[0] == b"P5" and head[2] == b"255"
    w, h = (int(v) for v in head[1].split())
    return np.frombuffer(data[len(data) - w * h:], dtype=np.uint8).reshape(h, w)


def c_bytes(data):
    return ",".join(str(b) for b in data)


def main():
    out_path = sys.argv[1]
    opj_c = shutil.which("opj_compress")
    opj_d = shutil.which("opj_decompress")
    if not opj_c or not opj_d:
        sys.stderr.write("opj_compress and opj_decompress (libopenjp2-tools) are required\n")
        sys.exit(1)
    lines = ["// Generated by gen_origin_cases.py: do not edit.", "#include <cstdint>", "",
             "struct origin_row { int tile, kind, res, band, iy, ix, y, x, h, w; };", ""]
    table = []
    with tempfile.TemporaryDirectory() as tmp:
        for seed, (name, kind, (h, w), opts, vert, horz) in enumerate(CASES):
            src = os.path.join(tmp, name + ".pgm")
            with open(src, "wb") as f:
                f.write(b"P5\n%d %d\n255\n" % (w, h) + image(seed, h, w).tobytes())
            j2k = os.path.join(tmp, name + ".j2k")
            run([opj_c, "-i", src, "-o", j2k] + opts)
            with open(j2k, "rb") as f:
                plain = f.read()
            if kind == "shift":
                plain_moved = moved(plain, vert, horz)
            else:
                plain_moved = plain
            p = header_params(plain_moved)
            # Profile 1 for the streams with samples, so that the anchor's profile warning is raised.
            stream = flagged(plain_moved, vert, horz, 0 if kind == "model" else 2)
            lines.append("const uint8_t %s_stream[] = {%s};" % (name, c_bytes(stream)))
            samples = "nullptr"
            if kind != "model":
                pgm = os.path.join(tmp, name + "_out.pgm")
                run([opj_d, "-i", j2k, "-o", pgm])
                lines.append("const uint8_t %s_samples[] = {%s};" %
                             (name, c_bytes(read_pgm(pgm).tobytes())))
                samples = name + "_samples"
            if kind == "same":
                # The premise of these cases: the anchor changes no partition of the stream.
                assert model_tile(p, 0, 0, (vert, horz)) == model_tile(p, 0, 0, (0, 0)), name
            rows = []
            ty0, tx0, th, tw = p["tiles"]
            iy0, ix0, iy1, ix1 = p["image"]
            tiles_y = ceil_div(iy1 - ty0, th)
            tiles_x = ceil_div(ix1 - tx0, tw)
            for ty in range(tiles_y):
                for tx in range(tiles_x):
                    for row in model_tile(p, ty, tx, (vert, horz)):
                        rows.append((ty * tiles_x + tx,) + row)
            lines.append("const origin_row %s_rows[] = {" % name)
            lines += ["    {%s}," % ",".join(str(v) for v in r) for r in rows]
            lines.append("};")
            table.append('    {"%s", %s_stream, sizeof(%s_stream), %s, %d, %d, %s_rows, '
                         "sizeof(%s_rows) / sizeof(origin_row)},"
                         % (name, name, name, samples, h, w, name, name))
    lines += ["", "struct origin_case {", "  const char* name;", "  const uint8_t* stream;",
              "  unsigned stream_size;",
              "  const uint8_t* samples;  // opj_decompress of the unflagged stream, or null",
              "  int height, width;", "  const origin_row* rows;", "  unsigned num_rows;", "};", "",
              "const origin_case kOriginCases[] = {"] + table + ["};", ""]
    with open(out_path, "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
