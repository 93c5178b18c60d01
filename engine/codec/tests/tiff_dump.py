#!/usr/bin/env python3
"""Describes every frame of a TIFF as Pillow and libtiff's tiffinfo read it.

Writes PREFIX.txt, one line per frame: "WIDTH HEIGHT MODE COMPRESSION PHOTOMETRIC SUBFILETYPE
PAGE PAGES PREDICTOR XRES YRES UNIT SOFTWARE", and PREFIX_N.rgba with the frame's pixels.
Exits non-zero when tiffinfo finds fault with the file.
"""
import subprocess
import sys

from PIL import Image, ImageSequence

source, prefix = sys.argv[1], sys.argv[2]
check = subprocess.run(["tiffinfo", source], capture_output=True, text=True)
if check.returncode != 0 or "Error" in check.stderr:
    sys.stderr.write(check.stderr)
    sys.exit(1)
lines = []
with Image.open(source) as image:
    for index, frame in enumerate(ImageSequence.Iterator(image)):
        tags = frame.tag_v2
        page = tags.get(297, (0, 0))
        lines.append(" ".join(str(v) for v in (
            frame.width, frame.height, frame.mode, tags.get(259, 1), tags.get(262, -1),
            tags.get(254, -1), page[0], page[1], tags.get(317, 1), float(tags.get(282, 0)),
            float(tags.get(283, 0)), tags.get(296, 0), tags.get(305, "-").replace(" ", "_"))))
        with open(f"{prefix}_{index}.rgba", "wb") as out:
            out.write(frame.convert("RGBA").tobytes())
with open(prefix + ".txt", "w") as out:
    out.write("\n".join(lines) + "\n")
