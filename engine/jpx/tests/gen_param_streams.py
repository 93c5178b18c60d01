#!/usr/bin/env python3
"""Makes code-streams that carry the parameter segments opj_compress never writes (COC, QCC, CRG,
POC, and COD, COC, QCD, QCC and POC in tile-part headers): opj_compress streams into which
segments are inserted that say again, per component or per tile, what the stream already uses,
so that they decode exactly as the stream did (opj_decompress's samples are the oracle).

Also a stream with precincts and code-blocks that are not square.

Usage: gen_param_streams.py <output directory>. Writes <dir>/manifest.txt, one stream a line:
name layers_limit reduce.
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_jpx_corpus import image, join_stream, segment, split_stream, write_pnm  # noqa: E402


def run(cmd):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        sys.stderr.write("failed: %s\n%s\n" % (" ".join(cmd), r.stderr.decode(errors="replace")))
        sys.exit(1)


def find(main, code):
    return next(s for s in main if s[0:2] == code)


def coding_style(main):
    """COD body fields: Scod, order, layers, levels and the SPcod bytes."""
    cod = find(main, b"\xff\x52")[4:]
    return cod[0], cod[1], int.from_bytes(cod[2:4], "big"), cod[5], cod[5:]


def coc(comp, main):
    scod, _, _, _, spcod = coding_style(main)
    return segment(b"\xff\x53", bytes([comp, scod & 1]) + spcod)


def qcc(comp, main):
    return segment(b"\xff\x5d", bytes([comp]) + find(main, b"\xff\x5c")[4:])


def poc(main, comps):
    """One progression change that describes the stream's own progression."""
    _, order, layers, levels, _ = coding_style(main)
    return segment(b"\xff\x5f", bytes([0, 0]) + layers.to_bytes(2, "big") +
                   bytes([levels + 1, comps % 256, order]))


def crg(offsets):
    body = b"".join(int(x * 65536).to_bytes(2, "big") + int(y * 65536).to_bytes(2, "big")
                    for y, x in offsets)
    return segment(b"\xff\x63", body)


def encode(out, name, planes, opts):
    src = os.path.join(out, name + ".pnm")
    write_pnm(src, planes, 8)
    j2k = os.path.join(out, name + "_opj.j2k")
    run(["opj_compress", "-i", src, "-o", j2k, "-n", "4"] + opts)
    with open(j2k, "rb") as f:
        return split_stream(f.read())


def main_header_case(out):
    main, parts = encode(out, "rgb_coc_qcc_crg", image(70, 37, 45, 3, 8), ["-r", "20,4,1"])
    qcd = main.index(find(main, b"\xff\x5c"))
    main = main[:qcd] + [coc(1, main), coc(2, main)] + main[qcd:qcd + 1] + [qcc(0, main), qcc(2, main)] + \
        [poc(main, 3), crg([(0, 0), (0.5, 0.25), (0.75, 0)])] + main[qcd + 1:]
    return "rgb_coc_qcc_crg", join_stream(main, parts)


def tile_header_case(out):
    main, parts = encode(out, "rgb_tile_headers", image(71, 64, 64, 3, 8),
                         ["-t", "32,32", "-p", "RPCL", "-r", "10,1"])
    cod = find(main, b"\xff\x52")
    qcd = find(main, b"\xff\x5c")
    extra = {0: [cod, qcd, poc(main, 3)], 1: [coc(0, main), qcc(1, main)], 2: [cod, coc(2, main)],
             3: [qcc(2, main), qcd]}
    for part in parts:
        tile = int.from_bytes(part[0][0:2], "big")
        if part[0][6] == 0:
            part[1] = extra.get(tile, []) + part[1]
    return "rgb_tile_headers", join_stream(main, parts)


def rect_precinct_case(out):
    """Nothing inserted: precincts and code-blocks that are not square."""
    main, parts = encode(out, "rgb_rect_precincts", image(72, 70, 90, 3, 8),
                         ["-c", "[64,32],[32,16]", "-b", "32,16", "-p", "RPCL"])
    return "rgb_rect_precincts", join_stream(main, parts)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    if not shutil.which("opj_compress") or not shutil.which("opj_decompress"):
        sys.stderr.write("opj_compress and opj_decompress (libopenjp2-tools) are required\n")
        sys.exit(1)
    lines = []
    for make in (main_header_case, tile_header_case, rect_precinct_case):
        name, data = make(out)
        j2k = os.path.join(out, name + ".j2k")
        with open(j2k, "wb") as f:
            f.write(data)
        # The inserted segments change nothing: opj_decompress must agree with itself.
        run(["opj_decompress", "-i", j2k, "-o", os.path.join(out, name + ".pgx")])
        run(["opj_decompress", "-i", os.path.join(out, name + "_opj.j2k"),
             "-o", os.path.join(out, name + "_opj.pgx")])
        for c in range(3):
            with open(os.path.join(out, "%s_%d.pgx" % (name, c)), "rb") as a, \
                    open(os.path.join(out, "%s_opj_%d.pgx" % (name, c)), "rb") as b:
                if a.read() != b.read():
                    sys.stderr.write("%s: inserted segments changed component %d\n" % (name, c))
                    sys.exit(1)
        lines.append("%s 0 0" % name)
    with open(os.path.join(out, "manifest.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
