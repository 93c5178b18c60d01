#!/usr/bin/env python3
"""Writes rotated_glyph_table.cpp: the boxes of Japanese glyphs that a substitute face draws
upright while vertical writing needs them turned or moved.

Sources (Debian's poppler-data, /usr/share/poppler/cMap/Adobe-Japan1):
  which CIDs change in vertical writing   every "-V" CMap against its "-H" twin: a code that the
                                          V CMap sends to another CID names a vertical form
                                          (the vertical CID) of the H CMap's CID
  what a substitute face draws for a CID  Adobe-Japan1-UCS2: a vertical CID with the same
                                          Unicode value as its horizontal CID is drawn with the
                                          horizontal glyph, so its box needs the row's matrix;
                                          a different value (arrows, box drawing) names a glyph
                                          that is already drawn the right way
  the kind of glyph                       the Unicode category of that value (Python's
                                          unicodedata)
  matrices and offsets                    the four known rows (KNOWN below), one per kind:
                                          CID 8742 for glyphs turned a quarter (dashes,
                                          brackets, lines, leaders), CID 7887 for the comma and
                                          full stop moved to the upper right; CIDs 97 and 8819
                                          stand for themselves

Rows that cannot be derived are left out and listed at the end of the output with the reason:
kinds without a known row (small kana, squared words, quotation marks, marks and signs), vertical
forms drawn with another character, the pre-rotated proportional glyphs from CID 8720 (their two
known rows differ, so their offsets depend on the glyph), and vertical forms outside the table's
CID range (97 to 8819).

Usage: gen_rotated_glyphs.py CMAP_DIR OUTPUT.cpp
"""
import os
import re
import sys
import unicodedata

FIRST_CID, LAST_CID = 97, 8819

# CID -> (row, what it is); the rows as the table stores them.
TURNED = (0, 129, 127, 0, 19, 102)
MOVED = (127, 0, 0, 127, 76, 89)
KNOWN = {
    97: ((129, 0, 0, 127, 55, 0), "backslash drawn with the mirrored slash"),
    7887: (MOVED, "vertical ideographic comma"),
    8742: (TURNED, "pre-rotated digit six"),
    8819: ((0, 129, 127, 0, 218, 108), "pre-rotated tilde"),
}
PRE_ROTATED_FIRST = 8720

# Unicode categories, and single values, of glyphs that vertical writing turns a quarter.
TURNED_CATEGORIES = {"Pd", "Ps", "Pe", "Pc", "Sm", "Lm"}
TURNED_VALUES = {0x2016, 0x2025, 0x2026}  # double vertical line, two-dot and three-dot leaders
# Glyphs that move to the upper right of their square: the commas and full stops.
MOVED_VALUES = {0x3001, 0x3002, 0xFF0C, 0xFF0E}


def read_cmap(directory, name, cache):
    if name in cache:
        return cache[name]
    with open(os.path.join(directory, name), encoding="latin-1") as handle:
        text = handle.read()
    mapping = {}
    parent = re.search(r"/(\S+)\s+usecmap", text)
    if parent:
        mapping.update(read_cmap(directory, parent.group(1), cache))
    for block in re.findall(r"begincidrange(.*?)endcidrange", text, re.S):
        for low, high, cid in re.findall(r"<([0-9a-fA-F]+)>\s*<([0-9a-fA-F]+)>\s*(\d+)", block):
            low, high, cid = int(low, 16), int(high, 16), int(cid)
            for code in range(low, high + 1):
                mapping[code] = cid + code - low
    for block in re.findall(r"begincidchar(.*?)endcidchar", text, re.S):
        for code, cid in re.findall(r"<([0-9a-fA-F]+)>\s*(\d+)", block):
            mapping[int(code, 16)] = int(cid)
    cache[name] = mapping
    return mapping


def read_unicode(directory):
    """CID -> the first Unicode value of Adobe-Japan1-UCS2, None for a sequence."""
    with open(os.path.join(directory, "Adobe-Japan1-UCS2"), encoding="latin-1") as handle:
        text = handle.read()
    values = {}
    for block in re.findall(r"beginbfchar(.*?)endbfchar", text, re.S):
        for cid, value in re.findall(r"<([0-9a-fA-F]+)>\s*<([0-9a-fA-F]+)>", block):
            values[int(cid, 16)] = int(value, 16) if len(value) <= 4 else None
    for block in re.findall(r"beginbfrange(.*?)endbfrange", text, re.S):
        for low, high, value in re.findall(
                r"<([0-9a-fA-F]+)>\s*<([0-9a-fA-F]+)>\s*<([0-9a-fA-F]+)>", block):
            for cid in range(int(low, 16), int(high, 16) + 1):
                values[cid] = int(value, 16) + cid - int(low, 16)
    return values


def vertical_forms(directory):
    """Vertical CID -> the set of horizontal CIDs it stands for in some V CMap."""
    cache = {}
    forms = {}
    for name in sorted(os.listdir(directory)):
        twin = name[:-1] + "H"
        if not name.endswith("-V") or not os.path.exists(os.path.join(directory, twin)):
            continue
        vertical = read_cmap(directory, name, cache)
        horizontal = read_cmap(directory, twin, cache)
        for code, cid in vertical.items():
            if code in horizontal and horizontal[code] != cid:
                forms.setdefault(cid, set()).add(horizontal[code])
    return forms


def describe(value):
    return "U+%04X %s" % (value, unicodedata.name(chr(value), "?").lower())


def short(value):
    name = unicodedata.name(chr(value), "?").lower().replace("fullwidth ", "")
    return "U+%04X %s" % (value, name[:30])


def classify(cid, partners, unicode_of):
    """(row, source) for a derived row, or (None, reason) for a row left out."""
    value = unicode_of.get(cid)
    if value is None or any(unicode_of.get(p) != value for p in partners):
        return None, "drawn with another character than CID %s" % sorted(partners)
    partner = "V of %s" % ",".join(str(p) for p in sorted(partners))
    category = unicodedata.category(chr(value))
    if value in MOVED_VALUES:
        return MOVED, "%s, %s, moved" % (short(value), partner)
    if category in TURNED_CATEGORIES or value in TURNED_VALUES:
        return TURNED, "%s, %s, turned" % (short(value), partner)
    return None, "%s (%s): no known row for its kind" % (describe(value), category)


def build(directory):
    unicode_of = read_unicode(directory)
    rows = {cid: (row, "known: " + what) for cid, (row, what) in KNOWN.items()}
    left_out = []
    for cid, partners in sorted(vertical_forms(directory).items()):
        if cid in rows:
            continue
        if not FIRST_CID <= cid <= LAST_CID:
            left_out.append((cid, "outside the table's CIDs %d..%d" % (FIRST_CID, LAST_CID)))
            continue
        row, source = classify(cid, partners, unicode_of)
        if row:
            rows[cid] = (row, source)
        else:
            left_out.append((cid, source))
    for cid in range(PRE_ROTATED_FIRST, LAST_CID + 1):
        if cid not in rows and unicode_of.get(cid) is not None:
            left_out.append((cid, "pre-rotated %s: offsets differ per glyph" %
                             describe(unicode_of[cid])))
    return rows, sorted(left_out)


def write(path, rows, left_out):
    lines = ["// Generated by engine/pdf/gen_rotated_glyphs.py from poppler-data's Adobe-Japan1",
             "// CMaps; do not edit. Each row says where it comes from: a known row, or the",
             "// Unicode value that a V CMap's vertical form shares with the horizontal CIDs it",
             "// stands for, turned as CID 8742 or moved as CID 7887.",
             '#include "pdf/rotated_glyph_table.h"', "",
             "// clang-format off",
             "const CPDF_RotatedGlyph kPdfRotatedGlyphs[] = {"]
    for cid in sorted(rows):
        row, source = rows[cid]
        cells = "{%d, %s}," % (cid, ", ".join(str(v) for v in row))
        lines.append("    %s  // %s" % (cells.ljust(33), source))
    lines += ["};", "// clang-format on", "",
              "// Left out, as nothing here gives their rows:"]
    lines += ["//   CID %d: %s" % (cid, reason) for cid, reason in left_out]
    lines += ["",
              "const int kPdfRotatedGlyphCount = static_cast<int>(sizeof(kPdfRotatedGlyphs) /",
              "                                                   sizeof(kPdfRotatedGlyphs[0]));"]
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


def main(directory, path):
    rows, left_out = build(directory)
    write(path, rows, left_out)
    print("rotated glyphs: %d rows, %d turned as CID 8742, %d left out (listed in %s)" %
          (len(rows), sum(1 for row, _ in rows.values() if row == TURNED), len(left_out),
           os.path.basename(path)))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
