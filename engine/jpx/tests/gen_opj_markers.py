#!/usr/bin/env python3
"""Marker segments written by an independent encoder (opj_compress) under many options, with the
values that this script's own marker parser reads from them. The test feeds the same segments to
the decoder's parameter classes and compares."""
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np

ORDERS = {"LRCP": 0, "RLCP": 1, "RPCL": 2, "PCRL": 3, "CPRL": 4}

# name, components, image size (rows, cols), opj_compress options
CASES = [
    ("gray_defaults", 1, (40, 52), []),
    ("rgb_levels2_blk16", 3, (48, 48), ["-n", "3", "-b", "16,32"]),
    ("rgb_rlcp_layers", 3, (48, 48), ["-p", "RLCP", "-r", "20,10,1"]),
    ("rgb_rpcl_irreversible", 3, (64, 40), ["-p", "RPCL", "-I", "-r", "8,2"]),
    ("gray_pcrl_modes", 1, (33, 47), ["-p", "PCRL", "-M", "63"]),
    ("rgb_cprl_sop_eph", 3, (32, 32), ["-p", "CPRL", "-SOP", "-EPH"]),
    ("rgb_roi", 3, (32, 32), ["-ROI", "c=1,U=5"]),
    ("rgb_tiles", 3, (70, 90), ["-t", "32,32", "-n", "3"]),
    ("gray_precincts", 1, (64, 64), ["-c", "[64,64],[32,16],[16,16]", "-n", "4"]),
    ("rgb_precincts_irrev", 3, (64, 64), ["-c", "[32,32]", "-I", "-n", "2"]),
    ("rgb_poc", 3, (48, 48), ["-n", "3", "-r", "10,1",
                              "-POC", "T1=0,0,1,3,3,CPRL/T1=0,0,2,4,3,LRCP"]),
    ("rgb_tiles_tp_plt_tlm", 3, (64, 64), ["-t", "32,32", "-TP", "R", "-PLT", "-TLM"]),
    ("gray_levels0", 1, (20, 20), ["-n", "1", "-M", "5"]),
]


def parse(data):
    """Walks the main and tile-part headers; returns SIZ info and a list of segments."""
    assert data[:2] == b"\xff\x4f"
    pos, tile, tpart, in_tile = 2, -1, 0, False
    segs = []
    siz = None
    while pos + 4 <= len(data):
        code, length = struct.unpack(">HH", data[pos:pos + 4])
        if code == 0xFFD9:
            break
        body = pos + 4
        if code == 0xFF90:
            tile, _, tpart, _ = struct.unpack(">HIBB", data[body:body + 8])
            psot = struct.unpack(">I", data[body + 2:body + 6])[0]
            tile_end = pos + psot
        elif code == 0xFF93:
            pos = tile_end
            tile = -1
            continue
        segs.append((code, tile, tpart, body, length - 2))
        if code == 0xFF51:
            xs, ys, xo, yo, xt, yt, xto, yto, comps = struct.unpack(">IIIIIIIIH", data[body + 2:body + 36])
            siz = dict(comps=comps, tiles=((xs - xto + xt - 1) // xt) * ((ys - yto + yt - 1) // yt),
                       prec=[(data[body + 38 + 3 * c] & 0x7F) + 1 for c in range(comps)])
        pos = body + length - 2
    return siz, segs


def expectations(data, siz, segs):
    out = []  # (cluster, tile, comp, inst, name, record, field, type, value)
    wide = 2 if siz["comps"] >= 257 else 1
    poc_count = {}
    for code, tile, tpart, body, length in segs:
        b = data[body:body + length]

        def e(cluster, comp, name, rec, field, kind, value, inst=0):
            out.append((cluster, tile, comp, inst, name, rec, field, kind, value))
        if code in (0xFF52, 0xFF53):
            if code == 0xFF52:
                comp, scod = -1, b[0]
                e("COD", comp, "Cuse_sop", 0, 0, "B", (scod >> 1) & 1)
                e("COD", comp, "Cuse_eph", 0, 0, "B", (scod >> 2) & 1)
                e("COD", comp, "Corder", 0, 0, "I", b[1])
                e("COD", comp, "Clayers", 0, 0, "I", (b[2] << 8) | b[3])
                e("COD", comp, "Cycc", 0, 0, "B", b[4])
                sp = b[5:]
            else:
                comp = int.from_bytes(b[:wide], "big")
                scod = b[wide]
                sp = b[wide + 1:]
            e("COD", comp, "Cuse_precincts", 0, 0, "B", scod & 1)
            levels = sp[0]
            e("COD", comp, "Clevels", 0, 0, "I", levels)
            e("COD", comp, "Cblk", 0, 1, "I", 1 << (sp[1] + 2))
            e("COD", comp, "Cblk", 0, 0, "I", 1 << (sp[2] + 2))
            e("COD", comp, "Cmodes", 0, 0, "I", sp[3])
            e("COD", comp, "Creversible", 0, 0, "B", 1 if sp[4] == 1 else 0)
            e("COD", comp, "Ckernels", 0, 0, "I", 0 if sp[4] == 0 else 1)
            if scod & 1:
                for k in range(levels + 1):
                    e("COD", comp, "Cprecincts", levels - k, 0, "I", 1 << (sp[5 + k] >> 4))
                    e("COD", comp, "Cprecincts", levels - k, 1, "I", 1 << (sp[5 + k] & 15))
        elif code in (0xFF5C, 0xFF5D):
            comp = -1 if code == 0xFF5C else int.from_bytes(b[:wide], "big")
            q = b if code == 0xFF5C else b[wide:]
            e("QCD", comp, "Qguard", 0, 0, "I", q[0] >> 5)
            style = q[0] & 0x1F
            if style == 0:
                for i, v in enumerate(q[1:]):
                    e("QCD", comp, "Qabs_ranges", i, 0, "I", v >> 3)
            else:
                e("QCD", comp, "Qderived", 0, 0, "B", 1 if style == 1 else 0)
                for i in range((len(q) - 1) // 2):
                    v = (q[1 + 2 * i] << 8) | q[2 + 2 * i]
                    step = np.float32(1 + (v & 0x7FF) / 2048) / np.float32(2 ** (v >> 11))
                    e("QCD", comp, "Qabs_steps", i, 0, "F", float(step))
        elif code == 0xFF5E:
            comp = int.from_bytes(b[:wide], "big")
            e("RGN", comp, "Rshift", 0, 0, "I", b[wide + 1])
        elif code == 0xFF5F:
            inst = poc_count.get(tile, 0)
            poc_count[tile] = inst + 1
            size = 5 + 2 * wide
            for r in range(len(b) // size):
                rec = b[r * size:(r + 1) * size]
                cs = int.from_bytes(rec[1:1 + wide], "big")
                ce = int.from_bytes(rec[4 + wide:4 + 2 * wide], "big")
                if wide == 1 and ce == 0:
                    ce = 256
                fields = [rec[0], cs, (rec[1 + wide] << 8) | rec[2 + wide], rec[3 + wide], ce,
                          rec[4 + 2 * wide]]
                for f, v in enumerate(fields):
                    e("POC", -1, "Porder", r, f, "I", v, inst)
    return out


def c_bytes(data):
    return ",".join(str(x) for x in data)


def main():
    out_path = sys.argv[1]
    rng = np.random.default_rng(7)
    lines = ["// Generated by gen_opj_markers.py; do not edit.", "#pragma once", "",
             "struct opj_segment { int code, tile, tpart, offset, length; };",
             "struct opj_expect { const char* cluster; int tile, comp, inst; const char* name;"
             " int record, field; char kind; double value; };",
             "struct opj_marker_case { const char* name; const unsigned char* bytes; int size;"
             " int tiles, comps; const opj_segment* segs; int num_segs;"
             " const opj_expect* expects; int num_expects; };", ""]
    names = []
    with tempfile.TemporaryDirectory() as tmp:
        for idx, (name, comps, (rows, cols), opts) in enumerate(CASES):
            img = rng.integers(0, 256, size=(rows, cols, comps), dtype=np.uint8)
            src = os.path.join(tmp, "in.pgm" if comps == 1 else "in.ppm")
            with open(src, "wb") as fh:
                fh.write(b"P5\n" if comps == 1 else b"P6\n")
                fh.write(b"%d %d\n255\n" % (cols, rows))
                fh.write(img.tobytes())
            j2k = os.path.join(tmp, "out.j2k")
            subprocess.run(["opj_compress", "-i", src, "-o", j2k] + opts, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            data = open(j2k, "rb").read()
            siz, segs = parse(data)
            exp = expectations(data, siz, segs)
            lines.append("static const unsigned char opj_bytes_%d[] = {%s};" % (idx, c_bytes(data)))
            lines.append("static const opj_segment opj_segs_%d[] = {%s};" % (idx, ",".join(
                "{%d,%d,%d,%d,%d}" % s for s in segs)))
            lines.append("static const opj_expect opj_expects_%d[] = {%s};" % (idx, ",\n  ".join(
                '{"%s",%d,%d,%d,"%s",%d,%d,\'%s\',%r}' % x for x in exp)))
            names.append('{"%s",opj_bytes_%d,%d,%d,%d,opj_segs_%d,%d,opj_expects_%d,%d}' % (
                name, idx, len(data), siz["tiles"], siz["comps"], idx, len(segs), idx, len(exp)))
    lines.append("static const opj_marker_case opj_marker_cases[] = {%s};" % ",\n  ".join(names))
    with open(out_path, "w") as fh:
        fh.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
