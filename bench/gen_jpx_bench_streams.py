#!/usr/bin/env python3
"""Makes the JPEG 2000 benchmark streams: a 4096 x 4096 RGB image written by opj_compress
lossless (5/3), at about 20:1 with 9/7, and both again with the BYPASS mode switch; a
2048 x 2048 one, lossless and at 20:1 with and without BYPASS, where synthesis, the colour
transform and the 8-bit output weigh most; for peak memory the 4096 image lossless in 64 x 64
tiles, and a 16384 x 16384 gray image lossless in one tile, position first (PCRL) with 128 x 128
precincts.

Usage: gen_jpx_bench_streams.py <output directory>
"""
import os
import shutil
import subprocess
import sys

import numpy as np

STREAMS = {
    4096: [
        ("lossless", []),
        ("lossless_bypass", ["-M", "1"]),
        ("irreversible", ["-I", "-r", "20"]),
        ("irreversible_bypass", ["-I", "-r", "20", "-M", "1"]),
        ("tiles_64", ["-t", "64,64"]),
    ],
    2048: [
        ("photo2048_lossless", []),
        ("photo2048_irreversible", ["-I", "-r", "20"]),
        ("photo2048_irreversible_bypass", ["-I", "-r", "20", "-M", "1"]),
    ],
}


def write_photo(ppm, size):
    """A photograph-like image: smooth shapes, edges and some grain."""
    yy, xx = np.mgrid[0:size, 0:size].astype(np.float32)
    rng = np.random.RandomState(7)
    planes = []
    for c in range(3):
        v = 128 + 60 * np.sin(xx / (90.0 + 13 * c)) * np.cos(yy / (70.0 + 9 * c))
        v += 40 * ((xx // 512 + yy // 384 + c) % 3 == 0)
        v += rng.normal(0, 6, size=v.shape)
        planes.append(np.clip(v, 0, 255).astype(np.uint8))
    with open(ppm, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (size, size))
        f.write(np.stack(planes, axis=-1).tobytes())


BIG = 16384


def write_big_gray(path):
    """The photograph-like pattern in gray, written a band of rows at a time."""
    rng = np.random.RandomState(5)
    xx = np.arange(BIG, dtype=np.float32)[None, :]
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (BIG, BIG))
        for y0 in range(0, BIG, 512):
            yy = np.arange(y0, y0 + 512, dtype=np.float32)[:, None]
            v = 128 + 60 * np.sin(xx / 90.0) * np.cos(yy / 70.0)
            v = v + 40 * (((xx // 512) + (yy // 384)) % 3 == 0)
            v = v + rng.normal(0, 6, size=(512, BIG))
            f.write(np.clip(v, 0, 255).astype(np.uint8).tobytes())


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    opj = shutil.which("opj_compress")
    if not opj:
        sys.stderr.write("opj_compress (libopenjp2-tools) is required\n")
        sys.exit(1)
    ppm = os.path.join(out, "bench.ppm")
    for size, streams in STREAMS.items():
        write_photo(ppm, size)
        for name, opts in streams:
            subprocess.run([opj, "-i", ppm, "-o", os.path.join(out, name + ".j2k")] + opts,
                           check=True, stdout=subprocess.DEVNULL)
    os.remove(ppm)
    pgm = os.path.join(out, "big.pgm")
    write_big_gray(pgm)
    subprocess.run([opj, "-i", pgm, "-o", os.path.join(out, "single_tile_16384.j2k"), "-p", "PCRL",
                    "-c", "[128,128]"], check=True, stdout=subprocess.DEVNULL)
    os.remove(pgm)


if __name__ == "__main__":
    main()
