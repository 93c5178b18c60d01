#!/usr/bin/env python3
"""Writes the font fixtures: font programs made with fontTools (chosen charmaps, post names,
GSUB features), PDFs that use them, and what fontTools, the URW metrics, pdftotext and pdfminer
say about them.

usage: make_font_fixtures.py OUT_DIR
"""
import os
import sys

from fontTools.feaLib.builder import addOpenTypeFeaturesFromString
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont


def box_glyph(width, height):
    pen = TTGlyphPen(None)
    pen.moveTo((50, 0))
    pen.lineTo((50, height))
    pen.lineTo((width, height))
    pen.lineTo((width, 0))
    pen.closePath()
    return pen.glyph()


def build_ttf(path, names, cmap, features=None, post_names=True, widths=None, cmap_tables=None):
    """names: glyph order; cmap: {unicode: name}; cmap_tables: [(platform, encoding, {code: name})]."""
    builder = FontBuilder(1000, isTTF=True)
    builder.setupGlyphOrder(names)
    builder.setupCharacterMap(cmap)
    glyphs = {}
    metrics = {}
    for index, name in enumerate(names):
        width = (widths or {}).get(name, 400 + 10 * index)
        glyphs[name] = box_glyph(width - 50, 500 + index)
        metrics[name] = (width, 50)
    builder.setupGlyf(glyphs)
    builder.setupHorizontalMetrics(metrics)
    builder.setupHorizontalHeader(ascent=800, descent=-200)
    builder.setupNameTable({"familyName": "Fixture", "styleName": "Regular"})
    builder.setupOS2()
    builder.setupPost(keepGlyphNames=post_names)
    if features:
        addOpenTypeFeaturesFromString(builder.font, features)
    if cmap_tables is not None:
        from fontTools.ttLib.tables._c_m_a_p import CmapSubtable
        tables = []
        for platform, encoding, mapping in cmap_tables:
            subtable = CmapSubtable.newSubtable(4 if max(mapping) > 255 or platform == 3 else 0)
            subtable.platformID, subtable.platEncID, subtable.language = platform, encoding, 0
            subtable.cmap = mapping
            tables.append(subtable)
        builder.font["cmap"].tables = tables
    builder.save(path)
    return TTFont(path)


def vertical_substitutions(font):
    """{glyph index: substitute} from the type 1 lookups of the vert and vrt2 features."""
    order = font.getGlyphOrder()
    gsub = font["GSUB"].table
    result = {}
    for index, record in enumerate(gsub.FeatureList.FeatureRecord):
        if record.FeatureTag not in ("vert", "vrt2"):
            continue
        for lookup_index in record.Feature.LookupListIndex:
            lookup = gsub.LookupList.Lookup[lookup_index]
            if lookup.LookupType != 1:
                continue
            for subtable in lookup.SubTable:
                for source, target in subtable.mapping.items():
                    result.setdefault(order.index(source), order.index(target))
    return result


def write_gsub_fixtures(out):
    ranged = ["g%02d" % i for i in range(20)]
    ranged_vert = [name + ".vrt2" for name in ranged]
    names = [".notdef", "space", "A", "B", "C", "A.vert", "B.vert", "C.vert", "D", "D.alt"]
    names += ranged + ranged_vert
    features = """
languagesystem DFLT dflt;
feature vert { sub A by A.vert; sub B by B.vert; sub C by C.vert; } vert;
feature salt { sub D by D.alt; } salt;
feature vrt2 { %s } vrt2;
""" % " ".join("sub %s by %s;" % (ranged[i], ranged_vert[19 - i]) for i in range(20))
    font = build_ttf(os.path.join(out, "vert.ttf"), names, {0x41: "A", 0x42: "B", 0x43: "C",
                                                            0x44: "D", 0x20: "space"}, features)
    with open(os.path.join(out, "vert_gsub.bin"), "wb") as handle:
        handle.write(font.reader["GSUB"])
    expected = vertical_substitutions(font)
    with open(os.path.join(out, "vert_expected.txt"), "w") as handle:
        for glyph in range(len(names)):
            handle.write("%d %d\n" % (glyph, expected.get(glyph, 0)))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_font_fixtures.py OUT_DIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write_gsub_fixtures(out)
    with open(os.path.join(out, "stamp"), "w") as handle:
        handle.write("ok\n")


if __name__ == "__main__":
    main()
