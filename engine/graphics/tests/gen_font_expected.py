#!/usr/bin/env python3
"""Expected glyph outlines, boxes and widths, read by FreeType's own Python binding.

The outline walk mirrors what the engine must produce: 26.6 values at 64 pixels, quadratic
segments raised to cubic ones with C integer arithmetic, degenerate figures dropped.
"""
import math
import os
import sys

import freetype
import freetype.raw as raw

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import gen_builtin_fonts  # noqa: E402

DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
DEJAVU_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

GENERAL = [0, 3, 6, 7, 8, 9, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
           30, 31, 32, 33, 34, 35, 35, 36]
SJIS = [0, 0, 1, 2, 3, 4, 5, 7, 8, 10, 11, 13, 14, 16, 17, 19, 21, 22, 24, 26, 28, 30, 32, 33, 35,
        37, 39, 41, 43, 45, 48, 48]

# name, source (built-in index, 100 regular TrueType, 101 bold TrueType), character, italic angle,
# weight, charset, vertical, face weight
CASES = [
    ("sans_A", 4, "A", 0, 0, 0, 0),
    ("sans_g", 4, "g", 0, 0, 0, 0),
    ("serif_O", 8, "O", 0, 0, 0, 0),
    ("mono_at", 0, "@", 0, 0, 0, 0),
    ("sans_R_italic12", 4, "R", -12, 0, 0, 0),
    ("sans_R_italic45", 4, "R", -45, 0, 0, 0),
    ("sans_R_vertical_italic", 4, "R", -12, 0, 0, 1),
    ("sans_R_bold", 4, "R", 0, 700, 0, 0),
    ("sans_R_bold_sjis", 4, "R", 0, 700, 128, 0),
    ("synthesis_sans_Q", 15, "Q", 0, 0, 0, 0),
    ("synthesis_serif_Q_bold", 14, "Q", 0, 700, 0, 0),
    ("truetype_a", 100, "a", 0, 0, 0, 0),
    ("truetype_a_bold", 100, "a", 0, 700, 0, 0),
    ("truetype_bold_a_bold", 101, "a", 0, 700, 0, 0),
]

# Multiple-master synthesis: name, built-in face, character, target width, weight as the
# substitution holds it (0: the axis default).
MM_CASES = [
    ("mm_sans_H_wide", 15, "H", 900, 400),
    ("mm_sans_H_narrow_bold", 15, "H", 500, 700),
    ("mm_serif_n_bold", 14, "n", 600, 560),
    ("mm_serif_W_narrow", 14, "W", 700, 320),
    ("mm_sans_l_regular", 15, "l", 0, 400),
    ("mm_sans_l_bold", 15, "l", 0, 700),
    ("mm_serif_l_regular", 14, "l", 0, 320),
    ("mm_serif_l_bold", 14, "l", 0, 560),
    ("mm_sans_o_default", 15, "o", 0, 0),
    ("mm_sans_i_beyond_axes", 15, "i", 100000, 2000000000),
]


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def skew(angle):
    if angle <= -30:
        return 58
    return int(math.floor(100 * math.tan(math.radians(-angle)) + 0.5))


def load_flags(face):
    flags = freetype.FT_LOAD_NO_BITMAP
    if not face.is_sfnt:
        flags |= freetype.FT_LOAD_NO_HINTING
    return flags


class Walk:
    def __init__(self):
        self.points = []
        self.current = (0, 0)

    def trim(self):
        p = self.points
        if len(p) >= 2 and p[-2][2] == 6 and p[-1][:2] == p[-2][:2]:
            del p[-2:]
        elif (len(p) >= 4 and p[-4][2] == 6 and (p[-3][2] & 6) == 4 and
              p[-3][:2] == p[-4][:2] and p[-2][:2] == p[-4][:2] and p[-1][:2] == p[-4][:2]):
            del p[-4:]

    def move(self, a, _):
        self.trim()
        if self.points:
            self.points[-1][2] |= 1
        self.points.append([a.x, a.y, 6])
        self.current = (a.x, a.y)

    def line(self, a, _):
        self.points.append([a.x, a.y, 2])
        self.current = (a.x, a.y)

    def conic(self, k, p, _):
        x0, y0 = self.current
        self.points.append([x0 + tdiv((k.x - x0) * 2, 3), y0 + tdiv((k.y - y0) * 2, 3), 4])
        self.points.append([k.x + tdiv(p.x - k.x, 3), k.y + tdiv(p.y - k.y, 3), 4])
        self.points.append([p.x, p.y, 4])
        self.current = (p.x, p.y)

    def cubic(self, a, b, c, _):
        for v in (a, b, c):
            self.points.append([v.x, v.y, 4])
        self.current = (c.x, c.y)


def open_face(source, tmpdir):
    if source == 100:
        return freetype.Face(DEJAVU)
    if source == 101:
        return freetype.Face(DEJAVU_BOLD)
    path = os.path.join(tmpdir, "builtin%d.bin" % source)
    with open(path, "wb") as f:
        f.write(gen_builtin_fonts.face_data(source))
    return freetype.Face(path)


def face_weight(face, source):
    return {100: 400, 101: 700}.get(source, 400)


def unscaled_advance(face, glyph):
    face.load_glyph(glyph, freetype.FT_LOAD_NO_SCALE | freetype.FT_LOAD_IGNORE_GLOBAL_ADVANCE_WIDTH)
    return face.glyph.metrics.horiAdvance * 1000 // face.units_per_EM


def walk_outline(face):
    walk = Walk()
    face.glyph.outline.decompose(None, move_to=walk.move, line_to=walk.line, conic_to=walk.conic,
                                 cubic_to=walk.cubic)
    walk.trim()
    walk.points[-1][2] |= 1
    return walk.points, face.glyph.outline.get_cbox()


def design_coordinates(face, glyph, target, weight):
    """Weight and width coordinates that fit the glyph's advance to the target, from the advances
    FreeType gives at the width axis's ends; whole numbers held to the axes."""
    weight_axis, width_axis = face.get_variation_info().axes[:2]

    def held(value, axis):
        return max(int(axis.minimum), min(int(axis.maximum), value))

    weight = held(weight or int(weight_axis.default), weight_axis)
    if target == 0:
        return weight, int(width_axis.default)
    low, high = int(width_axis.minimum), int(width_axis.maximum)
    face.set_var_design_coords((weight, low))
    low_advance = unscaled_advance(face, glyph)
    face.set_var_design_coords((weight, high))
    high_advance = unscaled_advance(face, glyph)
    if low_advance == high_advance:
        return weight, high
    return weight, held(low + tdiv((high - low) * (target - low_advance),
                                   high_advance - low_advance), width_axis)


def multiple_master_cases(tmpdir, lines):
    lines += ["struct ExpectedMultipleMaster {", "  const char* name;", "  int source;",
              "  unsigned glyph;", "  int target_width;", "  int weight;", "  long coords[2];",
              "  int advance;", "  long cbox[4];", "  int count;", "  const long* points;", "};",
              ""]
    table = []
    for name, source, char, target, weight in MM_CASES:
        face = open_face(source, tmpdir)
        glyph = face.get_char_index(ord(char))
        coords = design_coordinates(face, glyph, target, weight)
        face.set_var_design_coords(coords)
        advance = unscaled_advance(face, glyph)
        face.set_pixel_sizes(0, 64)
        # Unhinted: the faces keep FreeType's hinters away, so the engine's load of an SFNT
        # face (hinting allowed) must give the outlines as drawn.
        face.load_glyph(glyph, freetype.FT_LOAD_NO_BITMAP | freetype.FT_LOAD_NO_HINTING)
        points, box = walk_outline(face)
        lines.append("const long k_%s[] = {" % name)
        lines.append(",".join("%d,%d,%d" % tuple(p) for p in points))
        lines.append("};")
        table.append('  {"%s", %d, %du, %d, %d, {%d, %d}, %d, {%d, %d, %d, %d}, %d, k_%s},' %
                     (name, source, glyph, target, weight, coords[0], coords[1], advance,
                      box.xMin, box.yMin, box.xMax, box.yMax, len(points), name))
    lines.append("const ExpectedMultipleMaster kExpectedMultipleMaster[] = {")
    lines.extend(table)
    lines.append("};")


def main():
    out_path = sys.argv[1]
    tmpdir = os.path.dirname(os.path.abspath(out_path))
    lines = ["// Generated by gen_font_expected.py with FreeType's Python binding. Do not edit.",
             "#pragma once", "", "struct ExpectedGlyph {", "  const char* name;", "  int source;",
             "  unsigned glyph;", "  int italic_angle;", "  int weight;", "  int charset;",
             "  int vertical;", "  int width;", "  long cbox[4];", "  int count;",
             "  const long* points;", "};", ""]
    table = []
    for name, source, char, angle, weight, charset, vertical in CASES:
        face = open_face(source, tmpdir)
        glyph = face.get_char_index(ord(char))
        width = unscaled_advance(face, glyph)
        face.set_pixel_sizes(0, 64)
        matrix = freetype.Matrix(65536, 0, 0, 65536)
        if angle:
            s = skew(angle)
            if vertical:
                matrix = freetype.Matrix(65536, 0, tdiv(-s * 65536, 100), 65536)
            else:
                matrix = freetype.Matrix(65536, tdiv(s * 65536, 100), 0, 65536)
        face.set_transform(matrix, freetype.Vector(0, 0))
        face.load_glyph(glyph, load_flags(face))
        if weight > 400 and face_weight(face, source) < 700:
            level = (weight - 400) // 10
            strength = SJIS[level] * 131072 // 36655 if charset == 128 else 2 * GENERAL[level]
            raw.FT_Outline_Embolden(freetype.byref(face.glyph._FT_GlyphSlot.contents.outline), strength)
        points, box = walk_outline(face)
        lines.append("const long k_%s[] = {" % name)
        lines.append(",".join("%d,%d,%d" % tuple(p) for p in points))
        lines.append("};")
        table.append('  {"%s", %d, %du, %d, %d, %d, %d, %d, {%d, %d, %d, %d}, %d, k_%s},' %
                     (name, source, glyph, angle, weight, charset, vertical, width, box.xMin,
                      box.yMin, box.xMax, box.yMax, len(points), name))
    lines.append("const ExpectedGlyph kExpectedGlyphs[] = {")
    lines.extend(table)
    lines.append("};")
    multiple_master_cases(tmpdir, lines)
    lines.append('const char kTrueTypeRegularPath[] = "%s";' % DEJAVU)
    lines.append('const char kTrueTypeBoldPath[] = "%s";' % DEJAVU_BOLD)
    with open(out_path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
