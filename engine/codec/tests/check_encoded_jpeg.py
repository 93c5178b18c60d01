#!/usr/bin/python3
"""Checks a JPEG the codec wrote with independent readers: djpeg must decode it without warnings
and Pillow's pixels must be close to the source. Optional: the ICC profile Pillow joins."""
import subprocess
import sys

import numpy as np
from PIL import Image

jpeg, raw, width, height, mode, tolerance = sys.argv[1:7]
icc = sys.argv[7] if len(sys.argv) > 7 else None
width, height, tolerance = int(width), int(height), float(tolerance)

result = subprocess.run(["djpeg", "-pnm", "-outfile", "/dev/null", jpeg], capture_output=True)
if result.returncode != 0 or result.stderr:
    sys.exit(f"djpeg: {result.stderr.decode(errors='replace')}")
image = Image.open(jpeg)
if image.size != (width, height) or image.mode != mode:
    sys.exit(f"Pillow sees {image.size} {image.mode}")
pixels = np.array(image).astype(np.int32).reshape(-1)
source = np.fromfile(raw, dtype=np.uint8).astype(np.int32)
error = np.abs(pixels - source).mean()
if error > tolerance:
    sys.exit(f"mean error {error}")
if icc is not None and image.info.get("icc_profile") != open(icc, "rb").read():
    sys.exit("profile differs")
