#!/usr/bin/env python3
"""Makes the two synthesis faces: variable TrueType faces with a weight and a width axis.

Each is drawn from a free face's CFF outlines, turned into quadratic contours once, and then moved
into its masters, so every master has the same points by construction:
- weight: the contours pushed outward (the miter offset FreeType's emboldening uses), wider stems
  and an advance grown by the same amount;
- width: outlines and advances scaled horizontally.
The width axis counts thousandths of the regular width, so that an integer coordinate fits an
advance to a thousandth. Nothing in the output depends on the time or the machine.
"""
import io
import math
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables import ttProgram
from fontTools.ttLib.tables.TupleVariation import TupleVariation
from fontTools.varLib.iup import iup_delta_optimize

OTF = "/usr/share/fonts/opentype/urw-base35/"

# Width axis: thousandths of the regular width.
WIDTH_AXIS = (500, 1000, 2000)

# source, weight axis (minimum = default, maximum), outward offset per side at the maximum
# (x, y in font units). The serif's axis is the sans one times 4/5, as the mapper scales its
# weights; at bold (700, or 560 for the serif) stems are about as thick as the bold faces'.
FACES = {
    "serif": (OTF + "NimbusRoman-Regular.otf", (320, 720), (47, 23)),
    "sans": (OTF + "NimbusSans-Regular.otf", (400, 900), (43, 21)),
}


def contours(coords, ends):
    start = 0
    for end in ends:
        yield list(range(start, end + 1))
        start = end + 1


def signed_area(coords, ends):
    area = 0.0
    for contour in contours(coords, ends):
        for i, index in enumerate(contour):
            x0, y0 = coords[index]
            x1, y1 = coords[contour[(i + 1) % len(contour)]]
            area += x0 * y1 - x1 * y0
    return area


def direction(a, b):
    """Unit vector from a to b and the distance."""
    length = math.hypot(b[0] - a[0], b[1] - a[1])
    return (b[0] - a[0]) / length, (b[1] - a[1]) / length, length


def embolden(coords, ends, xstrength, ystrength):
    """The points pushed outward by xstrength, ystrength per side and moved up and right by as
    much, as FreeType's FT_Outline_EmboldenXY moves them (miters bounded by short segments)."""
    out = [list(p) for p in coords]
    area = signed_area(coords, ends)
    if area == 0:  # nothing drawn, or no side is the outside
        return out
    truetype = area < 0  # clockwise outer contours
    for contour in contours(coords, ends):
        n = len(contour)
        for i, index in enumerate(contour):
            point = coords[index]
            # The nearest distinct neighbours on each side.
            back = next((coords[contour[(i - k) % n]] for k in range(1, n)
                         if coords[contour[(i - k) % n]] != point), None)
            ahead = next((coords[contour[(i + k) % n]] for k in range(1, n)
                          if coords[contour[(i + k) % n]] != point), None)
            shift_x = shift_y = 0.0
            if back is not None:
                in_x, in_y, in_length = direction(back, point)
                out_x, out_y, out_length = direction(point, ahead)
                d = in_x * out_x + in_y * out_y
                if d > -0.9375:  # no miter for a near reversal
                    d += 1.0
                    shift_x, shift_y = in_y + out_y, in_x + out_x
                    q = out_x * in_y - out_y * in_x
                    if truetype:
                        shift_x, q = -shift_x, -q
                    else:
                        shift_y = -shift_y
                    shortest = min(in_length, out_length)
                    shift_x *= xstrength / d if xstrength * q <= shortest * d else shortest / q
                    shift_y *= ystrength / d if ystrength * q <= shortest * d else shortest / q
            out[index] = [point[0] + xstrength + shift_x, point[1] + ystrength + shift_y]
    return out


def quadratic_glyph(glyph_set, name):
    pen = TTGlyphPen(None)
    glyph_set[name].draw(Cu2QuPen(pen, max_err=1.0, reverse_direction=True))
    return pen.glyph()


def deltas(base, ends, moved, advance, moved_advance):
    """The master's point and advance deltas, leaving out those that interpolation restores to
    within half a unit."""
    points = [(round(m[0]) - b[0], round(m[1]) - b[1]) for b, m in zip(base, moved)]
    points += [(0, 0), (moved_advance - advance, 0), (0, 0), (0, 0)]
    phantoms = [(0, 0), (advance, 0), (0, 0), (0, 0)]
    return iup_delta_optimize(points, list(base) + phantoms, ends, tolerance=0.5)


def build(role):
    source_path, (weight_default, weight_max), (bold_x, bold_y) = FACES[role]
    source = TTFont(source_path)
    order = source.getGlyphOrder()
    glyph_set = source.getGlyphSet()
    glyphs, metrics, variations = {}, {}, {}
    low, high = WIDTH_AXIS[0] / WIDTH_AXIS[1], WIDTH_AXIS[2] / WIDTH_AXIS[1]
    for name in order:
        glyph = quadratic_glyph(glyph_set, name)
        advance = source["hmtx"][name][0]
        drawn = glyph.numberOfContours > 0
        coords = [tuple(p) for p in glyph.coordinates] if drawn else []
        ends = list(glyph.endPtsOfContours) if drawn else []
        glyphs[name] = glyph
        metrics[name] = (advance, min(x for x, _ in coords) if drawn else 0)
        # A blank glyph keeps its advance at every weight.
        bold_advance = advance + 2 * bold_x if drawn else advance
        variations[name] = [
            TupleVariation({"wght": (0.0, 1.0, 1.0)},
                           deltas(coords, ends, embolden(coords, ends, bold_x, bold_y), advance,
                                  bold_advance)),
            TupleVariation({"wdth": (-1.0, -1.0, 0.0)},
                           deltas(coords, ends, [(x * low, y) for x, y in coords], advance,
                                  round(advance * low))),
            TupleVariation({"wdth": (0.0, 1.0, 1.0)},
                           deltas(coords, ends, [(x * high, y) for x, y in coords], advance,
                                  round(advance * high))),
        ]

    builder = FontBuilder(source["head"].unitsPerEm, isTTF=True)
    builder.font.recalcTimestamp = False
    builder.setupGlyphOrder(order)
    builder.setupCharacterMap(source.getBestCmap())
    builder.setupGlyf(glyphs)
    builder.setupHorizontalMetrics(metrics)
    hhea = source["hhea"]
    builder.setupHorizontalHeader(ascent=hhea.ascent, descent=hhea.descent)
    family = source["name"].getDebugName(1)
    builder.setupNameTable({"familyName": family, "styleName": "Regular",
                            "psName": family.replace(" ", "") + "-Synthesis"})
    os2 = source["OS/2"]
    builder.setupOS2(sTypoAscender=os2.sTypoAscender, sTypoDescender=os2.sTypoDescender,
                     sTypoLineGap=os2.sTypoLineGap, usWinAscent=os2.usWinAscent,
                     usWinDescent=os2.usWinDescent, sxHeight=os2.sxHeight,
                     sCapHeight=os2.sCapHeight, usWeightClass=400, usWidthClass=5,
                     fsSelection=0x40, achVendID=os2.achVendID, panose=os2.panose)
    builder.setupPost(keepGlyphNames=True, italicAngle=0,
                      underlinePosition=source["post"].underlinePosition,
                      underlineThickness=source["post"].underlineThickness)
    builder.setupHead(unitsPerEm=source["head"].unitsPerEm, created=source["head"].created,
                      modified=source["head"].modified, fontRevision=source["head"].fontRevision)
    builder.setupFvar([("wght", weight_default, weight_default, weight_max, "Weight"),
                       ("wdth", WIDTH_AXIS[0], WIDTH_AXIS[1], WIDTH_AXIS[2], "Width")], [])
    builder.setupGvar(variations)
    # An outline face without hints: a control program that only sets dropout control keeps
    # FreeType's automatic hinter away, so the outlines come out as drawn.
    prep = newTable("prep")
    prep.program = ttProgram.Program()
    prep.program.fromAssembly(["PUSHW[ ]", "511", "SCANCTRL[ ]", "PUSHB[ ]", "4", "SCANTYPE[ ]"])
    builder.font["prep"] = prep
    gasp = newTable("gasp")
    gasp.gaspRange = {0xFFFF: 0x000F}
    builder.font["gasp"] = gasp
    builder.font["maxp"].maxStackElements = 1
    data = io.BytesIO()
    builder.font.save(data)
    return data.getvalue()


if __name__ == "__main__":
    with open(sys.argv[2], "wb") as f:
        f.write(build(sys.argv[1]))
