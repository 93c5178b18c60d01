#!/usr/bin/env python3
"""Renders the writer's sample documents with Ghostscript and compares every page with a raster
built here from the scene's description. Usage: check_postscript_ghostscript.py SAMPLES FOLDER"""
import os
import subprocess
import sys

import numpy as np
from PIL import Image

PAGE = 100
WHITE = (255, 255, 255)


def render(path, pages=1):
    """The page, or with several pages the list of them."""
    png = path[:-3] + ("-%d.png" if pages > 1 else ".png")
    result = subprocess.run(
        ["gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=png16m", "-r72",
         "-dGraphicsAlphaBits=1", "-dTextAlphaBits=1", "-sOutputFile=" + png, path],
        capture_output=True, text=True, timeout=60)
    output = result.stdout + result.stderr
    if result.returncode != 0 or "Error" in output or "error" in output:
        raise AssertionError("%s: ghostscript failed (%d): %s" % (path, result.returncode, output))
    if pages == 1:
        return np.asarray(Image.open(png).convert("RGB")).astype(int)
    rendered = []
    for page in range(1, pages + 1):
        name = png % page
        if not os.path.exists(name):
            raise AssertionError("%s: page %d missing" % (path, page))
        rendered.append(np.asarray(Image.open(name).convert("RGB")).astype(int))
    return rendered


def canvas():
    return np.full((PAGE, PAGE, 3), 255, dtype=int)


def box(image, left, top, right, bottom, color):
    image[top:bottom, left:right] = color


def compare(name, got, want, tolerance=48):
    assert got.shape == want.shape, "%s: page %s, expected %s" % (name, got.shape, want.shape)
    bad = np.abs(got - want).max(axis=2) > tolerance
    # Pixels on an edge of the expected picture (a step above the tolerance) may go either way
    # with the fill rule; smooth gradients are compared everywhere.
    padded = np.pad(want, ((1, 1), (1, 1), (0, 0)), mode="edge")
    uniform = np.ones(bad.shape, dtype=bool)
    for dy in (0, 1, 2):
        for dx in (0, 1, 2):
            near = np.abs(padded[dy:dy + PAGE, dx:dx + PAGE] - want).max(axis=2) <= tolerance
            uniform &= near
    wrong = bad & uniform
    if wrong.any():
        ys, xs = np.nonzero(wrong)
        raise AssertionError("%s: %d pixels differ, first at (%d, %d): got %s, expected %s" % (
            name, wrong.sum(), xs[0], ys[0], got[ys[0], xs[0]], want[ys[0], xs[0]]))


def rgb_pattern(width, height):
    pixels = np.zeros((height, width, 3), dtype=int)
    for y in range(height):
        for x in range(width):
            if y < height // 2:
                v = (x // 8) * 40 + 20
                pixels[y, x] = (v, v, v)
            else:
                pixels[y, x] = (x * 6, y * 5, 100)
    return pixels


def checkerboard(size):
    return np.array([[((x // 2) + (y // 2)) % 2 for x in range(size)] for y in range(size)])


def stretch(pixels, left, top, width, height, image):
    h, w = pixels.shape[:2]
    for y in range(height):
        for x in range(width):
            image[top + y, left + x] = pixels[y * h // height, x * w // width]


def expected_scenes():
    scenes = {}
    img = canvas(); box(img, 10, 10, 50, 40, (255, 0, 0)); scenes["fill_rect"] = img
    img = canvas(); box(img, 10, 10, 90, 90, (0, 0, 255)); box(img, 30, 30, 70, 70, WHITE)
    scenes["fill_evenodd"] = img
    img = canvas(); box(img, 10, 10, 90, 90, (0, 0, 255)); scenes["fill_winding"] = img
    img = canvas(); box(img, 10, 45, 90, 55, (0, 255, 0)); scenes["stroke_matrix"] = img
    img = canvas(); box(img, 18, 18, 82, 82, (0, 0, 0)); box(img, 22, 22, 78, 78, (255, 255, 0))
    scenes["fill_and_stroke"] = img
    img = canvas(); box(img, 20, 20, 60, 60, (255, 0, 0)); box(img, 70, 70, 90, 90, (0, 0, 255))
    scenes["clip_fill"] = img
    img = canvas(); box(img, 0, 40, 100, 60, (0, 255, 0)); scenes["clip_stroke"] = img
    img = canvas()
    # Dashes of 20 and gaps of 10, entered 10 units into the first dash.
    for left, right in ((10, 20), (30, 50), (60, 80)):
        box(img, left, 45, right, 55, (0, 0, 0))
    scenes["stroke_dashed"] = img
    img = canvas(); box(img, 10, 10, 90, 90, (255, 0, 0)); box(img, 30, 30, 70, 70, WHITE)
    scenes["clip_evenodd"] = img
    for level in (2, 3):
        img = canvas(); stretch(rgb_pattern(40, 40), 30, 20, 40, 40, img)
        scenes["image_rgb_level%d" % level] = img
    img = canvas(); stretch(rgb_pattern(40, 40), 10, 10, 80, 80, img); scenes["image_rgb32"] = img
    img = canvas()
    for y in range(80):
        for x in range(80):
            img[10 + y, 10 + x] = (220 if x < 32 else 30, 90, 40 if y < 32 else 200)
    scenes["image_jpeg"] = img
    gray = np.array([[[x * 16 + y] * 3 for x in range(16)] for y in range(16)])
    img = canvas(); stretch(gray, 10, 10, 64, 64, img); scenes["image_gray"] = img
    colors = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0)]
    pal = np.array([[colors[(x + y) % 4] for x in range(4)] for y in range(4)])
    img = canvas(); stretch(pal, 10, 10, 80, 80, img); scenes["image_palette"] = img
    board = checkerboard(16)
    two = np.array([[(0, 0, 255) if b else (255, 0, 0) for b in row] for row in board])
    img = canvas(); stretch(two, 10, 10, 64, 64, img); scenes["image_1bpp_palette"] = img
    bw = np.array([[WHITE if b else (0, 0, 0) for b in row] for row in board])
    img = canvas(); stretch(bw, 10, 10, 64, 64, img); scenes["image_1bpp"] = img
    img = canvas()
    for y in range(64):
        for x in range(64):
            if board[y // 4, x // 4]:
                img[10 + y, 10 + x] = (255, 0, 255)
    box(img, 80, 80, 95, 95, (255, 0, 255))
    scenes["image_mask"] = img
    img = canvas(); box(img, 20, 10, 60, 40, (255, 0, 0)); box(img, 20, 40, 60, 70, (0, 0, 255))
    scenes["image_rotated"] = img
    img = canvas()
    for x, y in ((10, 10), (40, 10), (70, 30), (10, 50), (40, 50)):
        box(img, x, y, x + 10, y + 10, (0, 0, 255))
    box(img, 70, 70, 80, 80, (255, 0, 0))
    box(img, 10, 80, 15, 90, (0, 0, 0))
    scenes["glyph_runs"] = img
    img = canvas(); box(img, 20, 20, 30, 30, (0, 255, 0)); box(img, 70, 70, 80, 80, (0, 255, 0))
    scenes["glyph_second_font"] = img
    return scenes


def printer_runs_page():
    """Each page of the printer's two runs: the red page fill inside the printer's clip, and the
    blue glyph square."""
    img = canvas(); box(img, 10, 10, 60, 90, (255, 0, 0)); box(img, 20, 20, 30, 30, (0, 0, 255))
    return img


def cmyk_reference(folder, name, fills):
    """A CMYK page as the interpreter paints the same inks as plain fills (bottom-up, points)."""
    path = os.path.join(folder, name + ".ps")
    with open(path, "w") as f:
        f.write("%!PS\n<< /PageSize [100 100] >> setpagedevice\n")
        for rect, inks in fills:
            f.write("%s setcmykcolor %d %d %d %d rectfill\n" % ((inks,) + rect))
        f.write("showpage\n")
    return render(path)


def main():
    samples, folder = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    # Pages of an earlier run must not be taken for this run's.
    for name in os.listdir(folder):
        if name.endswith((".ps", ".png")):
            os.remove(os.path.join(folder, name))
    subprocess.run([samples, folder], check=True)
    scenes = expected_scenes()
    scenes["image_cmyk"] = cmyk_reference(folder, "reference_image_cmyk", [
        ((10, 50, 40, 40), "1 0 0 0"), ((50, 50, 40, 40), "0 1 0 0"),
        ((10, 10, 40, 40), "0 0 1 0"), ((50, 10, 40, 40), "0 0 0 1")])
    scenes["fill_cmyk"] = cmyk_reference(folder, "reference_fill_cmyk",
                                         [((20, 20, 60, 60), "0 1 0 0")])
    failures = []
    for name, want in sorted(scenes.items()):
        try:
            # JPEG data are lossy: colours bleed a little where the quadrants meet.
            compare(name, render(os.path.join(folder, name + ".ps")), want,
                    tolerance=64 if name == "image_jpeg" else 48)
        except AssertionError as e:
            failures.append(str(e))
    # Two output runs of a printer: the glyph and the printer's clip on both pages.
    try:
        pages = render(os.path.join(folder, "printer_runs.ps"), pages=2)
        for number, page in enumerate(pages, 1):
            compare("printer_runs page %d" % number, page, printer_runs_page())
    except AssertionError as e:
        failures.append(str(e))
    # Pages that only have to be accepted, and the filters the level chose.
    try:
        render(os.path.join(folder, "landscape.ps"))
    except AssertionError as e:
        failures.append(str(e))
    with open(os.path.join(folder, "image_rgb_level2.ps")) as f:
        if "/RunLengthDecode filter" not in f.read():
            failures.append("image_rgb_level2: no run-length data")
    with open(os.path.join(folder, "image_jpeg.ps")) as f:
        if "/DCTDecode filter" not in f.read():
            failures.append("image_jpeg: no JPEG data")
    for name in ("image_1bpp", "image_mask"):
        with open(os.path.join(folder, name + ".ps")) as f:
            if "/CCITTFaxDecode filter" not in f.read():
                failures.append(name + ": no Group 4 data")
    with open(os.path.join(folder, "image_rgb_level3.ps")) as f:
        if "/FlateDecode filter" not in f.read():
            failures.append("image_rgb_level3: no flate data")
    for name in sorted(os.listdir(folder)):
        # Documents of the writer's document mode; printer pages come without its comments.
        if name.endswith(".ps") and not name.startswith(("reference_", "printer_")):
            with open(os.path.join(folder, name), "rb") as f:
                text = f.read()
            if not text.startswith(b"%!PS-Adobe-3.0\n%%Creator: Quvex 2-D Graphic Engine.\n"):
                failures.append(name + ": document header")
            if not text.endswith(b"%%Trailer\n%%Pages: 1\n%%EOF\n"):
                failures.append(name + ": document trailer")
    for failure in failures:
        print(failure)
    print("%d pages checked, %d failures" % (len(scenes) + 3, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
