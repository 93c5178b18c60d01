#!/usr/bin/env python3
"""Makes the JPEG 2000 benchmark streams: a 4096 x 4096 RGB image written by opj_compress
lossless (5/3), at about 20:1 with 9/7, and both again with the BYPASS mode switch; and a
2048 x 2048 one, lossless and at 20:1 with and without BYPASS, where synthesis, the colour
transform and the 8-bit output weigh most.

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


if __name__ == "__main__":
    main()
