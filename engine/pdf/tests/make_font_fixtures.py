#!/usr/bin/env python3
"""Writes the font fixtures: font programs made with fontTools (chosen charmaps, post names,
GSUB features), PDFs that use them, and what fontTools, the URW metrics, pdftotext and pdfminer
say about them.

usage: make_font_fixtures.py OUT_DIR
"""
import os
import re
import sys

from fontTools.feaLib.builder import addOpenTypeFeaturesFromString
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pdf_fixture_writer import write_pdf  # noqa: E402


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


def write_gsub_face(out, name, names, cmap, features):
    """NAME.ttf, its GSUB table NAME_gsub.bin and fontTools' vertical substitute of every glyph
    (0 for none) in NAME_expected.txt."""
    font = build_ttf(os.path.join(out, name + ".ttf"), names, cmap, features)
    with open(os.path.join(out, name + "_gsub.bin"), "wb") as handle:
        handle.write(font.reader["GSUB"])
    expected = vertical_substitutions(font)
    with open(os.path.join(out, name + "_expected.txt"), "w") as handle:
        for glyph in range(len(names)):
            handle.write("%d %d\n" % (glyph, expected.get(glyph, 0)))
    return [record.FeatureTag for record in font["GSUB"].table.FeatureList.FeatureRecord]


def write_gsub_fixtures(out):
    ranged = ["g%02d" % i for i in range(20)]
    ranged_vert = [name + ".vrt2" for name in ranged]
    names = [".notdef", "space", "A", "B", "C", "A.vert", "B.vert", "C.vert", "D", "D.alt"]
    names += ranged + ranged_vert
    cmap = {0x41: "A", 0x42: "B", 0x43: "C", 0x44: "D", 0x20: "space"}
    features = """
languagesystem DFLT dflt;
feature vert { sub A by A.vert; sub B by B.vert; sub C by C.vert; } vert;
feature salt { sub D by D.alt; } salt;
feature vrt2 { %s } vrt2;
""" % " ".join("sub %s by %s;" % (ranged[i], ranged_vert[19 - i]) for i in range(20))
    vertical = write_gsub_face(out, "vert", names, cmap, features)
    # The same glyphs without vertical forms: single substitutions of other features stand at
    # the feature indices that "vert" and "vrt2" hold in the face above.
    features = """
languagesystem DFLT dflt;
feature salt { sub D by D.alt; } salt;
feature smcp { sub A by A.vert; sub B by B.vert; sub C by C.vert; } smcp;
feature ss01 { %s } ss01;
""" % " ".join("sub %s by %s;" % (ranged[i], ranged_vert[i]) for i in range(20))
    horizontal = write_gsub_face(out, "novert", names, cmap, features)
    if vertical != ["salt", "vert", "vrt2"] or horizontal != ["salt", "smcp", "ss01"]:
        sys.exit("unexpected GSUB feature order: %s, %s" % (vertical, horizontal))


class Name(str):
    pass


class Stream:
    def __init__(self, file_name, data, entries=None):
        self.file_name, self.data, self.entries = file_name, data, entries or {}


def pdf_syntax(value, stream_text):
    """PDF syntax of a value; stream_text(stream) writes a stream where it is referenced."""
    if isinstance(value, Name):
        return "/" + value
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (int, float)):
        return str(value)
    if isinstance(value, bytes):
        return "<" + value.hex() + ">"
    if isinstance(value, list):
        return "[" + " ".join(pdf_syntax(v, stream_text) for v in value) + "]"
    if isinstance(value, dict):
        return "<<" + " ".join("/%s %s" % (k, pdf_syntax(v, stream_text)) for k, v in value.items()) + ">>"
    if isinstance(value, Stream):
        return stream_text(value)
    raise TypeError(value)


def write_font_pdf(path, font, shown):
    """One page that shows `shown` (bytes) in `font`; streams become indirect objects."""
    objects = []

    def add(text):
        objects.append(text)
        return len(objects)

    def stream_ref(stream):
        entries = dict(stream.entries)
        entries["Length"] = len(stream.data)
        head = pdf_syntax(entries, stream_ref).encode()
        number = add(head + b"\nstream\n" + stream.data + b"\nendstream")
        return "%d 0 R" % number

    font_number = add(pdf_syntax(font, stream_ref).encode())
    content = b"BT /F1 24 Tf 20 100 Td <" + shown.hex().encode() + b"> Tj ET"
    content_number = add(b"<</Length %d>>\nstream\n" % len(content) + content + b"\nendstream")
    pages_number = len(objects) + 2
    page_number = add(("<</Type/Page/Parent %d 0 R/MediaBox[0 0 600 200]/Contents %d 0 R"
                       "/Resources<</Font<</F1 %d 0 R>>>>>>" % (pages_number, content_number,
                                                              font_number)).encode())
    add(("<</Type/Pages/Kids[%d 0 R]/Count 1>>" % page_number).encode())
    catalog = add(("<</Type/Catalog/Pages %d 0 R>>" % pages_number).encode())
    with open(path, "wb") as handle:
        handle.write(write_pdf(objects, root=catalog, version=b"1.7"))


def extracted_texts(pdf):
    """What pdftotext and pdfminer read from the page, without layout whitespace."""
    import subprocess
    from pdfminer.high_level import extract_text
    poppler = subprocess.run(["pdftotext", "-q", "-enc", "UTF-8", pdf, "-"], check=True,
                             capture_output=True).stdout.decode("utf-8")
    miner = extract_text(pdf)
    return "".join(poppler.split()), "".join(miner.split())


def write_case(out, name, font, shown, glyphs=None):
    """The PDF, the font dictionary for the tests (streams as "(@stream:FILE)"), the shown bytes,
    the texts of the independent readers and the expected glyph per code."""
    def placeholder(stream):
        with open(os.path.join(out, stream.file_name), "wb") as handle:
            handle.write(stream.data)
        entries = dict(stream.entries)
        entries["@stream"] = Name(stream.file_name)
        return pdf_syntax(entries, placeholder)

    pdf = os.path.join(out, name + ".pdf")
    write_font_pdf(pdf, font, shown)
    poppler, miner = extracted_texts(pdf)
    with open(os.path.join(out, name + ".case"), "w", encoding="utf-8") as handle:
        handle.write("dict " + pdf_syntax(font, placeholder) + "\n")
        handle.write("shown " + shown.hex() + "\n")
        handle.write("pdftotext " + poppler.encode("utf-16-be").hex() + "\n")
        handle.write("pdfminer " + miner.encode("utf-16-be").hex() + "\n")
        for code, glyph in sorted((glyphs or {}).items()):
            handle.write("glyph %d %d\n" % (code, glyph))


def latin_font(path, cmap_tables, post_names=True):
    names = [".notdef", "space", "A", "B", "a", "b", "Euro", "alpha"]
    return build_ttf(path, names, {0x20: "space", 0x41: "A", 0x42: "B", 0x61: "a", 0x62: "b",
                                   0x20AC: "Euro", 0x3B1: "alpha"},
                     widths={n: 500 + 20 * i for i, n in enumerate(names)}, post_names=post_names,
                     cmap_tables=cmap_tables)


def descriptor(flags, file_key, stream):
    return {"Type": Name("FontDescriptor"), "FontName": Name("Fixture"), "Flags": flags,
            "FontBBox": [0, -200, 1000, 800], "ItalicAngle": 0, "Ascent": 800, "Descent": -200,
            "CapHeight": 700, "StemV": 80, file_key: stream}


def truetype_stream(path, font):
    data = open(path, "rb").read()
    return Stream(os.path.basename(path), data, {"Length1": len(data)})


def glyph_of_name(font, name):
    from fontTools import agl
    unicode = agl.toUnicode(name)
    cmap = font["cmap"].getcmap(3, 1)
    return font.getGlyphID(cmap.cmap[ord(unicode)]) if cmap and unicode and ord(unicode) in cmap.cmap else 0


def write_simple_font_cases(out):
    win = {0x41: "A", 0x42: "B", 0x61: "a", 0x62: "b"}
    # Non-symbolic, Microsoft Unicode charmap and post names; Differences swap A and B and put the
    # Euro at 200.
    path = os.path.join(out, "latin_31.ttf")
    font = latin_font(path, None)
    names = dict(win)
    names.update({0x41: "B", 0x42: "A", 200: "Euro"})
    dictionary = {"Type": Name("Font"), "Subtype": Name("TrueType"), "BaseFont": Name("ABCDEF+Fixture"),
                  "FirstChar": 65, "LastChar": 200,
                  "Widths": [font["hmtx"][font.getGlyphName(glyph_of_name(font, names.get(c, "A")))][0]
                             for c in range(65, 201)],
                  "Encoding": {"Type": Name("Encoding"), "BaseEncoding": Name("WinAnsiEncoding"),
                               "Differences": [65, Name("B"), Name("A"), 200, Name("Euro")]},
                  "FontDescriptor": descriptor(32, "FontFile2", truetype_stream(path, font))}
    write_case(out, "tt_differences", dictionary, bytes([0x41, 0x42, 0x61, 0x62, 200]),
               {c: glyph_of_name(font, n) for c, n in names.items()})
    # Symbolic with only a (3,0) charmap in the F0xx page.
    path = os.path.join(out, "symbol_30.ttf")
    font = latin_font(path, [(3, 0, {0xF041: "alpha", 0xF042: "B", 0xF061: "Euro"})])
    dictionary = {"Type": Name("Font"), "Subtype": Name("TrueType"), "BaseFont": Name("Fixture"),
                  "FontDescriptor": descriptor(4, "FontFile2", truetype_stream(path, font))}
    symbol = font["cmap"].getcmap(3, 0).cmap
    write_case(out, "tt_symbol_30", dictionary, b"AB",
               {c: font.getGlyphID(symbol[0xF000 + c]) if 0xF000 + c in symbol else 0
                for c in range(256)})
    # Symbolic with only a (1,0) Mac Roman charmap.
    path = os.path.join(out, "mac_10.ttf")
    font = latin_font(path, [(1, 0, {0x41: "b", 0x42: "a", 0x61: "Euro"})])
    dictionary = {"Type": Name("Font"), "Subtype": Name("TrueType"), "BaseFont": Name("Fixture"),
                  "FontDescriptor": descriptor(4, "FontFile2", truetype_stream(path, font))}
    mac = font["cmap"].getcmap(1, 0).cmap
    write_case(out, "tt_mac_10", dictionary, b"AB",
               {c: font.getGlyphID(mac[c]) if c in mac else 0 for c in range(256)})


def write_text_cases(out):
    """Fonts whose text comes from their encodings alone, for the readers to decode."""
    cases = {
        "text_macroman": ({"Type": Name("Font"), "Subtype": Name("TrueType"), "BaseFont": Name("Arial"),
                           "Encoding": Name("MacRomanEncoding"),
                           "FontDescriptor": {"Type": Name("FontDescriptor"), "Flags": 32}},
                          bytes([0x41, 0x8A, 0xA5, 0xD0, 0xDB, 0xE1])),
        "text_winansi": ({"Type": Name("Font"), "Subtype": Name("Type1"), "BaseFont": Name("Helvetica"),
                          "Encoding": Name("WinAnsiEncoding")},
                         bytes([0x41, 0x80, 0x92, 0x9F, 0xE9, 0xFF])),
        "text_symbol": ({"Type": Name("Font"), "Subtype": Name("Type1"), "BaseFont": Name("Symbol")},
                        bytes([0x61, 0x62, 0x44, 0xA5, 0xC5])),
        "text_differences": ({"Type": Name("Font"), "Subtype": Name("Type1"), "BaseFont": Name("Times-Roman"),
                              "Encoding": {"Differences": [48, Name("uni2713"), Name("germandbls"),
                                                           Name("A.sc"), Name("afii10017")]}},
                             bytes([0x30, 0x31, 0x32, 0x33, 0x41])),
    }
    for name, (dictionary, shown) in cases.items():
        write_case(out, name, dictionary, shown)


def write_type1_cases(out):
    """An embedded CFF program (the URW OpenType face) under a Type 1 dictionary: glyphs by name."""
    source = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"
    data = open(source, "rb").read()
    font = TTFont(source)
    win = {0x61: "a", 0xE9: "eacute", 0x80: "Euro", 0x41: "Euro", 0x42: "germandbls"}
    dictionary = {"Type": Name("Font"), "Subtype": Name("Type1"), "BaseFont": Name("ABCDEFG+NimbusSans"),
                  "Encoding": {"BaseEncoding": Name("WinAnsiEncoding"),
                               "Differences": [65, Name("Euro"), Name("germandbls")]},
                  "FontDescriptor": descriptor(32, "FontFile3",
                                               Stream("nimbus_sans.otf", data, {"Subtype": Name("OpenType")}))}
    write_case(out, "t1_embedded_cff", dictionary, bytes([0x41, 0x42, 0x61, 0xE9, 0x80]),
               {code: font.getGlyphID(name) for code, name in win.items()})


TO_UNICODE = b"""/CIDInit /ProcSet findresource begin
12 dict begin
begincmap
/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def
/CMapName /Adobe-Identity-UCS def
/CMapType 2 def
1 begincodespacerange <0000> <FFFF> endcodespacerange
2 beginbfchar
<0003> <0042>
<0004> <00660066006C>
endbfchar
2 beginbfrange
<0005> <0007> <0061>
<0010> <0011> [<00E9> <0041030A>]
endbfrange
endcmap
CMapName currentdict /CMap defineresource pop
end
end
"""


def type0_font(path, encoding, **descendant_entries):
    """A Type 0 dictionary over an embedded TrueType program with one CIDFontType2 descendant."""
    font = TTFont(path)
    descendant = {"Type": Name("Font"), "Subtype": Name("CIDFontType2"), "BaseFont": Name("Fixture"),
                  "CIDSystemInfo": {"Registry": b"Adobe", "Ordering": b"Identity", "Supplement": 0},
                  "FontDescriptor": descriptor(32, "FontFile2", truetype_stream(path, font))}
    descendant.update(descendant_entries)
    dictionary = {"Type": Name("Font"), "Subtype": Name("Type0"), "BaseFont": Name("Fixture"),
                  "Encoding": Name(encoding), "DescendantFonts": [descendant]}
    return font, dictionary


def write_cid_font_cases(out):
    font, dictionary = type0_font(os.path.join(out, "latin_31.ttf"), "Identity-H", DW=1000,
                                  W=[1, [500, 600], 3, 7, 700], CIDToGIDMap=Name("Identity"))
    dictionary["ToUnicode"] = Stream("identity_tounicode.cmap", TO_UNICODE)
    shown = bytes([0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 0x10, 0, 0x11])
    write_case(out, "cid_identity", dictionary, shown, {c: c for c in (3, 4, 5, 6, 7)})
    font, dictionary = type0_font(
        os.path.join(out, "vert.ttf"), "Identity-V", W2=[2, [-1000, 250, 880], 3, 4, -900, 300, 800],
        CIDToGIDMap=Stream("vert_cid_to_gid.bin", bytes([0, 0, 0, 1, 0, 4, 0, 3, 0, 2])))
    order = font.getGlyphOrder()
    cmap = font.getBestCmap()
    substitutes = vertical_substitutions(font)
    write_case(out, "cid_vertical", dictionary, bytes([0, 1, 0, 2, 0, 4]),
               {0x10000 + u: substitutes.get(order.index(cmap[u]), order.index(cmap[u]))
                for u in (0x41, 0x42, 0x43, 0x44)})


def write_standard_widths(out):
    """WX of every code of the standard fonts' encodings, from the URW metrics."""
    import pdfminer.latin_enc
    win = {row[3]: row[0] for row in pdfminer.latin_enc.ENCODING if row[3] is not None}
    win.update({0x7F: "bullet", 0x81: "bullet", 0x8D: "bullet", 0x8F: "bullet", 0x90: "bullet",
                0x9D: "bullet", 0xA0: "space", 0xAD: "hyphen"})
    faces = {"Helvetica": "NimbusSans-Regular", "Times-Bold": "NimbusRoman-Bold",
             "Courier": "NimbusMonoPS-Regular", "Symbol": "StandardSymbolsPS",
             "ZapfDingbats": "D050000L"}
    for base_font, afm in faces.items():
        widths_by_name, widths_by_code = {}, {}
        for line in open("/usr/share/fonts/type1/urw-base35/%s.afm" % afm, encoding="latin-1"):
            match = re.match(r"C (-?\d+) ; WX (\d+) ; N (\S+) ;", line)
            if match:
                widths_by_name[match.group(3)] = int(match.group(2))
                if int(match.group(1)) >= 32:
                    widths_by_code[int(match.group(1))] = int(match.group(2))
        if base_font in ("Symbol", "ZapfDingbats"):
            table = {c: w for c, w in widths_by_code.items() if c != 0x80}
        else:
            table = {c: widths_by_name[n] for c, n in win.items() if c >= 32 and n in widths_by_name}
        with open(os.path.join(out, "widths_%s.txt" % base_font), "w") as handle:
            for code, width in sorted(table.items()):
                handle.write("%d %d\n" % (code, width))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_font_fixtures.py OUT_DIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write_gsub_fixtures(out)
    write_simple_font_cases(out)
    write_cid_font_cases(out)
    write_type1_cases(out)
    write_text_cases(out)
    write_standard_widths(out)
    with open(os.path.join(out, "stamp"), "w") as handle:
        handle.write("ok\n")


if __name__ == "__main__":
    main()
