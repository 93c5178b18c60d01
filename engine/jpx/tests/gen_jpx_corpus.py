#!/usr/bin/env python3
"""Makes the code-stream corpus: images written by opj_compress (and grk_compress) over the option
matrix, each decoded by opj_decompress into raw little-endian samples as the oracle.

Usage: gen_jpx_corpus.py <output directory>. Writes <dir>/manifest.txt, one case a line:
name layers_limit reduce tolerance components, then per component: width height precision signed.
"""
import os
import shutil
import subprocess
import sys

import numpy as np


def write_pnm(path, planes, precision):
    """planes: list of HxW arrays (1 or 3). 8 or 16 bit PGM/PPM."""
    h, w = planes[0].shape
    maxval = (1 << precision) - 1
    magic = b"P5" if len(planes) == 1 else b"P6"
    data = np.stack(planes, axis=-1)
    if maxval > 255:
        data = data.astype(">u2")
    else:
        data = data.astype("u1")
    with open(path, "wb") as f:
        f.write(magic + b"\n%d %d\n%d\n" % (w, h, maxval))
        f.write(data.tobytes())


def write_pgx(path, plane, precision, signed):
    h, w = plane.shape
    nbytes = 1 if precision <= 8 else 2 if precision <= 16 else 4
    dt = {1: "i1" if signed else "u1", 2: ">i2" if signed else ">u2", 4: ">i4" if signed else ">u4"}[nbytes]
    with open(path, "wb") as f:
        f.write(b"PG ML %s%d %d %d\n" % (b"-" if signed else b"+", precision, w, h))
        f.write(plane.astype(dt).tobytes())


def image(seed, h, w, comps, precision, signed=False):
    rng = np.random.RandomState(seed)
    yy, xx = np.mgrid[0:h, 0:w]
    top = (1 << precision) - 1
    planes = []
    for c in range(comps):
        smooth = (np.sin(xx / (5.0 + c)) + np.cos(yy / (7.0 + 2 * c))) * 0.25 + 0.5
        noise = rng.rand(h, w) * 0.2
        v = np.clip((smooth * 0.8 + noise) * top, 0, top).astype(np.int64)
        if signed:
            v -= 1 << (precision - 1)
        planes.append(v)
    return planes


def run(cmd):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        sys.stderr.write("failed: %s\n%s\n" % (" ".join(cmd), r.stderr.decode(errors="replace")))
        sys.exit(1)


# name, (h, w, comps, precision, signed, seed), encoder options, reduce, layers limit
CASES = [
    ("gray_default", (40, 30, 1, 8, False, 1), [], 0, 0),
    ("rgb_default", (37, 53, 3, 8, False, 2), [], 0, 0),
    ("rgb_97", (37, 53, 3, 8, False, 3), ["-I"], 0, 0),
    ("gray_levels0", (21, 19, 1, 8, False, 4), ["-n", "1"], 0, 0),
    ("gray_levels8", (300, 290, 1, 8, False, 5), ["-n", "9"], 0, 0),
    ("rgb_lrcp_layers", (64, 70, 3, 8, False, 6), ["-r", "40,10,1", "-p", "LRCP"], 0, 0),
    ("rgb_rlcp", (64, 70, 3, 8, False, 7), ["-r", "30,1", "-p", "RLCP"], 0, 0),
    ("rgb_rpcl_prec", (90, 81, 3, 8, False, 8), ["-p", "RPCL", "-c", "[32,32],[16,16]"], 0, 0),
    ("rgb_pcrl_prec", (90, 81, 3, 8, False, 9), ["-p", "PCRL", "-c", "[32,32],[16,16]", "-r", "20,1"], 0, 0),
    ("rgb_cprl_prec", (90, 81, 3, 8, False, 10), ["-p", "CPRL", "-c", "[64,64],[32,32],[16,16]"], 0, 0),
    ("rgb_tiles_offset", (75, 66, 3, 8, False, 11), ["-t", "32,24", "-d", "5,3", "-T", "2,1"], 0, 0),
    ("gray_tiles_1px", (7, 9, 1, 8, False, 12), ["-t", "1,1", "-n", "1"], 0, 0),
    ("gray_tile_parts_r", (64, 64, 1, 8, False, 13), ["-t", "32,32", "-TP", "R"], 0, 0),
    ("rgb_tile_parts_c", (48, 40, 3, 8, False, 14), ["-TP", "C", "-p", "CPRL"], 0, 0),
    ("gray_blk_4x1024", (40, 1100, 1, 8, False, 15), ["-b", "1024,4"], 0, 0),
    ("gray_blk_128x32", (100, 140, 1, 8, False, 16), ["-b", "128,32"], 0, 0),
    ("gray_sop_eph", (50, 50, 1, 8, False, 17), ["-SOP", "-EPH", "-r", "10,1"], 0, 0),
    ("gray_plt_tlm", (50, 50, 1, 8, False, 18), ["-PLT", "-TLM", "-t", "16,16"], 0, 0),
    ("gray_roi", (64, 64, 1, 8, False, 19), ["-ROI", "c=0,U=10"], 0, 0),
    ("gray_poc", (64, 64, 1, 8, False, 20), ["-r", "20,10,1", "-POC", "T0=0,0,2,3,1,LRCP/T0=0,0,3,6,1,RLCP"], 0, 0),
    ("gray_12bit", (33, 47, 1, 12, False, 21), [], 0, 0),
    ("gray_16bit", (33, 47, 1, 16, False, 22), [], 0, 0),
    ("gray_12bit_97", (33, 47, 1, 12, False, 23), ["-I"], 0, 0),
    ("gray_signed_9bit", (30, 31, 1, 9, True, 24), [], 0, 0),
    ("gray_1bit", (30, 31, 1, 1, False, 25), [], 0, 0),
    ("rgb_97_rate", (80, 90, 3, 8, False, 26), ["-I", "-r", "20"], 0, 0),
    ("rgb_reduce1", (80, 90, 3, 8, False, 27), [], 1, 0),
    ("rgb_layers_limit", (64, 70, 3, 8, False, 28), ["-r", "40,10,1"], 0, 2),
    ("gray_subsampled", (60, 50, 3, 8, False, 29), ["-s", "2,2"], 0, 0),
]

for modes in range(1, 64):
    CASES.append(("gray_modes_%d" % modes, (40, 40, 1, 8, False, 100 + modes), ["-M", str(modes), "-r", "8,1"], 0, 0))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    opj_c = shutil.which("opj_compress")
    opj_d = shutil.which("opj_decompress")
    if not opj_c or not opj_d:
        sys.stderr.write("opj_compress and opj_decompress (libopenjp2-tools) are required\n")
        sys.exit(1)
    lines = []
    for name, (h, w, comps, prec, signed, seed), opts, reduce, layers in CASES:
        planes = image(seed, h, w, comps, prec, signed)
        src = os.path.join(out, name + (".pgx" if signed or comps not in (1, 3) or prec > 16 else ".pnm"))
        if name == "gray_subsampled":
            # Components from PGX so that each may be sub-sampled.
            src = os.path.join(out, name + "_0.pgx")
            for c in range(comps):
                write_pgx(os.path.join(out, "%s_%d.pgx" % (name, c)), planes[c], prec, signed)
        elif src.endswith(".pgx"):
            write_pgx(src, planes[0], prec, signed)
        else:
            write_pnm(src, planes, prec)
        j2k = os.path.join(out, name + ".j2k")
        if "-n" not in opts:
            opts = opts + ["-n", "4"]
        run([opj_c, "-i", src, "-o", j2k] + opts)
        raw = os.path.join(out, name + ".rawl")
        dcmd = [opj_d, "-i", j2k, "-o", raw]
        if reduce:
            dcmd += ["-r", str(reduce)]
        if layers:
            dcmd += ["-l", str(layers)]
        run(dcmd)
        tolerance = 1 if ("-I" in opts) else 0
        lines.append("%s %d %d %d" % (name, layers, reduce, tolerance))
    with open(os.path.join(out, "manifest.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
