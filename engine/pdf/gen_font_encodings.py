#!/usr/bin/env python3
"""Writes the predefined simple-font encodings and the glyph-name list as C++.

Sources (all Debian packages):
  StandardEncoding    fontTools.encodings.StandardEncoding, checked against pdfminer's latin_enc
  MacRomanEncoding    fontTools.encodings.MacRoman (0x7F "DEL" is no glyph; 0xCA is "space" as in
                      pdfminer's latin_enc), checked against the Python mac_roman codec
  WinAnsiEncoding     pdfminer's latin_enc WIN column, checked against the Python cp1252 codec
  PDFDocEncoding      pdfminer's latin_enc PDF column
  Adobe Symbol        the built-in encoding of the URW StandardSymbolsPS.afm (fonts-urw-base35)
                      without its "apple" at 0x80, which the published Symbol encoding lacks
  ZapfDingbats        the built-in encoding of the URW D050000L.afm
  MacExpertEncoding   the published MacExpertEncoding vector, listed below
  glyph names         fontTools.agl: the full Adobe glyph list and the ZapfDingbats list
The few entries that deliberately differ from the published tables are listed in OVERRIDES.
"""
import codecs
import re
import sys

from fontTools import agl
from fontTools.encodings.MacRoman import MacRoman
from fontTools.encodings.StandardEncoding import StandardEncoding
import pdfminer.latin_enc

AFM = "/usr/share/fonts/type1/urw-base35/"

WIN, MAC, EXPERT, STANDARD, SYMBOL, DINGBATS, PDFDOC, MS_SYMBOL = range(1, 9)

# Code -> name entries this engine uses where the published tables differ or leave codes empty.
OVERRIDES = {
    WIN: {0x7F: "bullet", 0x81: "bullet", 0x8D: "bullet", 0x8F: "bullet", 0x90: "bullet",
          0x9D: "bullet", 0x80: "Euro", 0xA0: "space", 0xAD: "hyphen"},
    MAC: {0xDB: "currency"},
    PDFDOC: {0x80: "bullet3", 0x99: "Zcaron2", 0x9E: "zcaron2", 0xA0: "Euro"},
}
# Names that only this engine uses, with the Unicode value of the name they stand for.
PRIVATE_NAMES = {"bullet3": "bullet", "Zcaron2": "Zcaron", "zcaron2": "zcaron"}

# Defined entries per encoding, and (encoding, code) -> Unicode anchors, checked after building.
EXPECTED_COUNTS = {WIN: 224, MAC: 223, EXPERT: 165, STANDARD: 149, SYMBOL: 189, DINGBATS: 202,
                   PDFDOC: 229}
ANCHORS = [(WIN, 0x80, 0x20AC), (WIN, 0x92, 0x2019), (PDFDOC, 0x18, 0x2D8), (PDFDOC, 0x80, 0x2022),
           (PDFDOC, 0x92, 0x2122), (PDFDOC, 0xA0, 0x20AC), (EXPERT, 0x27, 0xF7B4),
           (SYMBOL, 0x60, 0xF8E5), (MS_SYMBOL, 0x41, 0x391), (MS_SYMBOL, 0x60, 0x203E)]

# The published MacExpertEncoding vector (codes 0x20-0xFB).
MAC_EXPERT = """
20 space 21 exclamsmall 22 Hungarumlautsmall 23 centoldstyle 24 dollaroldstyle 25 dollarsuperior
26 ampersandsmall 27 Acutesmall 28 parenleftsuperior 29 parenrightsuperior 2A twodotenleader
2B onedotenleader 2C comma 2D hyphen 2E period 2F fraction 30 zerooldstyle 31 oneoldstyle
32 twooldstyle 33 threeoldstyle 34 fouroldstyle 35 fiveoldstyle 36 sixoldstyle 37 sevenoldstyle
38 eightoldstyle 39 nineoldstyle 3A colon 3B semicolon 3D threequartersemdash 3F questionsmall
44 Ethsmall 47 onequarter 48 onehalf 49 threequarters 4A oneeighth 4B threeeighths 4C fiveeighths
4D seveneighths 4E onethird 4F twothirds 56 ff 57 fi 58 fl 59 ffi 5A ffl 5B parenleftinferior
5D parenrightinferior 5E Circumflexsmall 5F hypheninferior 60 Gravesmall 61 Asmall 62 Bsmall
63 Csmall 64 Dsmall 65 Esmall 66 Fsmall 67 Gsmall 68 Hsmall 69 Ismall 6A Jsmall 6B Ksmall 6C Lsmall
6D Msmall 6E Nsmall 6F Osmall 70 Psmall 71 Qsmall 72 Rsmall 73 Ssmall 74 Tsmall 75 Usmall 76 Vsmall
77 Wsmall 78 Xsmall 79 Ysmall 7A Zsmall 7B colonmonetary 7C onefitted 7D rupiah 7E Tildesmall
81 asuperior 82 centsuperior 87 Aacutesmall 88 Agravesmall 89 Acircumflexsmall 8A Adieresissmall
8B Atildesmall 8C Aringsmall 8D Ccedillasmall 8E Eacutesmall 8F Egravesmall 90 Ecircumflexsmall
91 Edieresissmall 92 Iacutesmall 93 Igravesmall 94 Icircumflexsmall 95 Idieresissmall
96 Ntildesmall 97 Oacutesmall 98 Ogravesmall 99 Ocircumflexsmall 9A Odieresissmall 9B Otildesmall
9C Uacutesmall 9D Ugravesmall 9E Ucircumflexsmall 9F Udieresissmall A1 eightsuperior
A2 fourinferior A3 threeinferior A4 sixinferior A5 eightinferior A6 seveninferior A7 Scaronsmall
A9 centinferior AA twoinferior AC Dieresissmall AE Caronsmall AF osuperior B0 fiveinferior
B2 commainferior B3 periodinferior B4 Yacutesmall B6 dollarinferior B9 Thornsmall BB nineinferior
BC zeroinferior BD Zcaronsmall BE AEsmall BF Oslashsmall C0 questiondownsmall C1 oneinferior
C2 Lslashsmall C9 Cedillasmall CF OEsmall D0 figuredash D1 hyphensuperior D6 exclamdownsmall
D8 Ydieresissmall DA onesuperior DB twosuperior DC threesuperior DD foursuperior DE fivesuperior
DF sixsuperior E0 sevensuperior E1 ninesuperior E2 zerosuperior E4 esuperior E5 rsuperior
E6 tsuperior E9 isuperior EA ssuperior EB dsuperior F1 lsuperior F2 Ogoneksmall F3 Brevesmall
F4 Macronsmall F5 bsuperior F6 nsuperior F7 msuperior F8 commasuperior F9 periodsuperior
FA Dotaccentsmall FB Ringsmall
"""

# The Symbol font's private-use pieces in standard Unicode (Miscellaneous Technical and Latin-1),
# for the Microsoft Symbol table; radicalex is the overline.
MS_SYMBOL_STANDARD = {
    "radicalex": 0x203E, "arrowvertex": 0x23D0, "arrowhorizex": 0x23AF,
    "registerserif": 0xAE, "copyrightserif": 0xA9, "trademarkserif": 0x2122,
    "registersans": 0xAE, "copyrightsans": 0xA9, "trademarksans": 0x2122,
    "parenlefttp": 0x239B, "parenleftex": 0x239C, "parenleftbt": 0x239D,
    "bracketlefttp": 0x23A1, "bracketleftex": 0x23A2, "bracketleftbt": 0x23A3,
    "bracelefttp": 0x23A7, "braceleftmid": 0x23A8, "braceleftbt": 0x23A9, "braceex": 0x23AA,
    "integralex": 0x23AE, "parenrighttp": 0x239E, "parenrightex": 0x239F, "parenrightbt": 0x23A0,
    "bracketrighttp": 0x23A4, "bracketrightex": 0x23A5, "bracketrightbt": 0x23A6,
    "bracerighttp": 0x23AB, "bracerightmid": 0x23AC, "bracerightbt": 0x23AD,
}


def fail(message):
    sys.exit("gen_font_encodings: " + message)


def afm_encoding(path):
    names = {}
    for line in open(path, encoding="latin-1"):
        match = re.match(r"C (\d+) ;.*? N (\S+) ;", line)
        if match and int(match.group(1)) >= 32:
            names[int(match.group(1))] = match.group(2)
    return names


def latin_column(column):
    return {row[column]: row[0] for row in pdfminer.latin_enc.ENCODING if row[column] is not None}


def build_names():
    tables = {}
    tables[STANDARD] = {c: n for c, n in enumerate(StandardEncoding) if c >= 32 and n != ".notdef"}
    if tables[STANDARD] != latin_column(1):
        fail("StandardEncoding differs between fontTools and pdfminer")
    mac = {c: n for c, n in enumerate(MacRoman) if c >= 32 and n not in (".notdef", "DEL")}
    mac[0xCA] = "space"
    for code, name in latin_column(2).items():
        if mac.get(code) != name:
            fail("MacRoman 0x%02X differs between fontTools and pdfminer" % code)
    tables[MAC] = mac
    tables[WIN] = {c: n for c, n in latin_column(3).items() if c >= 32}
    tables[PDFDOC] = {c: n for c, n in latin_column(4).items() if c >= 24}
    symbol = afm_encoding(AFM + "StandardSymbolsPS.afm")
    if symbol.pop(0x80, None) != "apple":
        fail("the URW Symbol font no longer has apple at 0x80")
    tables[SYMBOL] = symbol
    tables[DINGBATS] = afm_encoding(AFM + "D050000L.afm")
    words = MAC_EXPERT.split()
    tables[EXPERT] = {int(words[i], 16): words[i + 1] for i in range(0, len(words), 2)}
    for encoding, entries in OVERRIDES.items():
        tables[encoding].update(entries)
    return tables


def unicode_of(name):
    name = PRIVATE_NAMES.get(name, name)
    values = agl.LEGACY_AGL2UV.get(name)
    if values:
        return values[0]
    if re.fullmatch(r"a\d+", name):
        text = agl._zapfDingbatsToUnicode(name)
        if text:
            return ord(text)
    return 0


def build_unicode(names):
    tables = {}
    for encoding, entries in names.items():
        table = [0] * 256
        for code, name in entries.items():
            table[code] = unicode_of(name)
        tables[encoding] = table
    ms = [0] * 256
    for code, name in names[SYMBOL].items():
        ms[code] = MS_SYMBOL_STANDARD.get(name, unicode_of(name))
        if 0xE000 <= ms[code] <= 0xF8FF:
            fail("Microsoft Symbol 0x%02X (%s) stays in the private-use area" % (code, name))
    tables[MS_SYMBOL] = ms
    return tables


def check(names, unicode):
    for encoding, count in EXPECTED_COUNTS.items():
        if len(names[encoding]) != count:
            fail("encoding %d has %d entries, expected %d" % (encoding, len(names[encoding]), count))
    for encoding, code, value in ANCHORS:
        if unicode[encoding][code] != value:
            fail("encoding %d code 0x%02X is 0x%X, expected 0x%X"
                 % (encoding, code, unicode[encoding][code], value))
    # Codec cross-checks where the names are the plain ones.
    for encoding, codec in ((WIN, "cp1252"), (MAC, "mac_roman")):
        for code, name in names[encoding].items():
            if name in ("bullet", "space", "hyphen", "currency") or code == 0x7F:
                continue
            try:
                expected = ord(codecs.decode(bytes([code]), codec))
            except UnicodeDecodeError:
                continue
            # The glyph list gives the Ohm and increment signs for these two Greek names.
            if name in ("Omega", "Delta"):
                continue
            if unicode[encoding][code] != expected:
                fail("encoding %d code 0x%02X (%s): 0x%X, codec 0x%X"
                     % (encoding, code, name, unicode[encoding][code], expected))


def glyph_list():
    entries = {name: values[0] for name, values in agl.LEGACY_AGL2UV.items()}
    for index in range(1, 192):
        value = unicode_of("a%d" % index)
        if value:
            entries.setdefault("a%d" % index, value)
    return sorted(entries.items(), key=lambda item: item[0].encode())


def write(path, names, unicode):
    out = ["// Generated by gen_font_encodings.py from Debian data; do not edit.",
           '#include "pdf/font_encoding_data.h"', ""]
    for encoding in range(1, 8):
        first = 24 if encoding == PDFDOC else 32
        out.append("static const char* const kNames%d[%d] = {" % (encoding, 256 - first))
        row = []
        for code in range(first, 256):
            name = names[encoding].get(code)
            row.append('"%s"' % name if name else "nullptr")
        for i in range(0, len(row), 8):
            out.append("    " + ", ".join(row[i:i + 8]) + ",")
        out.append("};")
    out.append("const char* const* const kPdfEncodingNames[8] = {nullptr, kNames1, kNames2, "
               "kNames3, kNames4, kNames5, kNames6, kNames7};")
    out.append("const uint16_t kPdfEncodingUnicode[9][256] = {")
    out.append("    {},")
    for encoding in range(1, 9):
        values = ["0x%04X" % v for v in unicode[encoding]]
        out.append("    {")
        for i in range(0, 256, 12):
            out.append("        " + ", ".join(values[i:i + 12]) + ",")
        out.append("    },")
    out.append("};")
    entries = glyph_list()
    out.append("const PDF_GlyphNameEntry kPdfGlyphList[] = {")
    for name, value in entries:
        out.append('    {"%s", 0x%04X},' % (name, value))
    out.append("};")
    out.append("const int kPdfGlyphListCount = %d;" % len(entries))
    with open(path, "w") as handle:
        handle.write("\n".join(out) + "\n")


def main():
    if len(sys.argv) != 2:
        fail("usage: gen_font_encodings.py OUTPUT.cpp")
    names = build_names()
    unicode = build_unicode(names)
    check(names, unicode)
    write(sys.argv[1], names, unicode)


if __name__ == "__main__":
    main()
