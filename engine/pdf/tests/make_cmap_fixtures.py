#!/usr/bin/env python3
"""Writes CMap resource packages for the CMap tests, and the decode tables that an independent
reader of the same CMap sources expects.

usage: make_cmap_fixtures.py OUT_DIR [CMAP_ROOT CID_TO_UNICODE_ROOT]
"""
import os
import re
import struct
import sys
import zlib

RECORD_SIZE = 80


def entry(kind, first=0, count=0, table=b"", parent=None, last=0, item_size=0, magic=b"QXMP"):
    header = magic + struct.pack("<BBH", 0, kind, 0)
    header += struct.pack("<iIIII", first, last, count, 28, item_size)
    body = header + table
    if parent is not None:
        body += struct.pack("<I", len(parent)) + parent.encode("ascii")
    return body


def plain_cmap(first, cids, parent=""):
    return entry(0, first, len(cids), struct.pack("<%dH" % len(cids), *cids), parent)


def range_cmap(ranges, parent=""):
    table = b"".join(struct.pack("<HHH", *r) for r in ranges)
    return entry(2, 0, len(ranges), table, parent)


def cid_unicode(values, first=0, last=None, item_size=2):
    if last is None:
        last = first + len(values) - 1
    table = b"".join(struct.pack("<H", v) + b"\0" * (item_size - 2) for v in values)
    return entry(0, first, 0, table, None, last, item_size)


def package(entries, record_size=RECORD_SIZE, count=None, magic=b"QXFC"):
    """entries: list of (name, data, compress) or (name, data, compress, stored_size_override)."""
    directory_offset = 20
    data_offset = directory_offset + record_size * len(entries)
    records, blobs = b"", b""
    for item in entries:
        name, data, compress = item[:3]
        stored = zlib.compress(data) if compress else data
        size = item[3] if len(item) > 3 else len(stored)
        record = name.encode("ascii").ljust(64, b"\0")[:64]
        record += struct.pack("<IIB", data_offset + len(blobs), size, 1 if compress else 0)
        records += record.ljust(record_size, b"\0")
        blobs += stored
    n = len(entries) if count is None else count
    return magic + b"\0" * 4 + struct.pack("<iII", n, record_size, directory_offset) + records + blobs


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def hand_made(out):
    ring = [("90ms-RKSJ-H", range_cmap([(0x8140, 1, 633)], "90ms-RKSJ-V"), False),
            ("90ms-RKSJ-V", range_cmap([(0x8141, 1, 634)], "90ms-RKSJ-H"), False)]
    good = [
        ("GB-EUC-H", plain_cmap(0x41, [10, 11, 12]), False),
        ("GB-EUC-V", range_cmap([(0xA1A1, 2, 500), (0xFFF0, 0x20, 9)], "GB-EUC-H"), True),
        # Claims far more codes than it stores: the table must be refused, not read past the end.
        ("KSC-EUC-H", entry(0, 0x20, 0xFFFFFFF0, struct.pack("<3H", 1, 2, 3), ""), False),
        # A parent name longer than what is left of the entry.
        ("KSC-EUC-V", plain_cmap(0x41, [7]) [:-4] + struct.pack("<I", 1000) + b"GB-EUC-H", False),
        # A kind other than 0 or 2 holds no table.
        ("KSCpc-EUC-H", entry(1, 0, 0, b""), False),
        ("CIDInfo_GB1", cid_unicode([0x20, 0x21, 0x4E00, 0x4E01, 0x3000], 0), True),
        # Claims CIDs up to 1000 but stores three items.
        ("CIDInfo_CNS1", cid_unicode([0x41, 0x42, 0x43], 0, 1000), False),
        ("CIDInfo_Korea1", b"XXMP" + cid_unicode([0x41, 0x42])[4:], False),
        ("CIDInfo_Japan1", cid_unicode([0x3042, 0x3044, 0x3046], 10, None, 4), False),
        ("CIDInfo_", cid_unicode([0x7A]), False),
    ] + ring
    write(os.path.join(out, "hand.bin"), package(good))
    write(os.path.join(out, "empty.bin"), package([], count=0))
    write(os.path.join(out, "negative.bin"), package(good, count=-3))
    write(os.path.join(out, "bad_magic.bin"), package(good, magic=b"QXFD"))
    write(os.path.join(out, "short.bin"), b"QXFC\0\0\0\0\1\0\0\0")
    write(os.path.join(out, "big_record.bin"), package(good, record_size=200))
    write(os.path.join(out, "truncated.bin"), package(good)[:20 + RECORD_SIZE * 3 + 10])
    write(os.path.join(out, "many_records.bin"), package(good, count=0x7FFFFFFF))
    write(os.path.join(out, "huge_entry.bin"),
          package([("GB-EUC-H", plain_cmap(0x41, [1]), False, 0x7FFFFFF0)]))
    raw = bytearray(package([("GB-EUC-H", b"not a zlib stream at all", False)]))
    raw[20 + 72] = 1
    write(os.path.join(out, "bad_deflate.bin"), bytes(raw))


def tokens(text):
    text = re.sub(r"%[^\r\n]*", " ", text)
    return re.findall(r"<[0-9A-Fa-f]*>|/[^\s/<>\[\]()]+|\([^)]*\)|[^\s<>\[\]()/]+", text)


def read_cmap(path):
    """Returns (mappings in file order as (low, high, cid), parent name, ranges, wmode)."""
    with open(path, "rb") as f:
        words = tokens(f.read().decode("latin-1"))
    maps, parent, spaces, wmode = [], None, [], 0
    i = 0
    while i < len(words):
        w = words[i]
        if w == "usecmap" and i > 0:
            parent = words[i - 1][1:]
        elif w == "/WMode":
            wmode = int(words[i + 1])
        elif w == "begincodespacerange":
            i += 1
            while words[i] != "endcodespacerange":
                spaces.append((words[i], words[i + 1]))
                i += 2
        elif w == "begincidrange":
            i += 1
            while words[i] != "endcidrange":
                lo, hi = int(words[i][1:-1], 16), int(words[i + 1][1:-1], 16)
                maps.append((lo, hi, int(words[i + 2])))
                i += 3
        elif w == "begincidchar":
            i += 1
            while words[i] != "endcidchar":
                code = int(words[i][1:-1], 16)
                maps.append((code, code, int(words[i + 1])))
                i += 2
        i += 1
    return maps, parent, spaces, wmode


def from_poppler(out, cmap_root, unicode_root):
    names = {"UniJIS-UCS2-H": "Adobe-Japan1", "UniJIS-UCS2-V": "Adobe-Japan1",
             "90ms-RKSJ-H": "Adobe-Japan1", "90ms-RKSJ-V": "Adobe-Japan1",
             "GBK-EUC-H": "Adobe-GB1", "GBK-EUC-V": "Adobe-GB1",
             "ETen-B5-H": "Adobe-CNS1", "KSCms-UHC-H": "Adobe-Korea1"}
    sources = {n: read_cmap(os.path.join(cmap_root, c, n)) for n, c in names.items()}
    entries, manifest = [], []
    for name, (maps, parent, spaces, wmode) in sources.items():
        ranges = []
        own = {}
        for lo, hi, cid in maps:
            if hi <= 0xFFFF and hi >= lo:
                for code in range(lo, hi + 1):
                    own[code] = (cid + code - lo) & 0xFFFF
            # The package format holds 16-bit codes below 0xFFFF.
            code = lo
            while code <= min(hi, 0xFFFE):
                n = min(hi, 0xFFFE) - code + 1
                ranges.append((code, n, (cid + code - lo) & 0xFFFF))
                code += n
        entries.append((name, range_cmap(ranges, parent or ""), True))
        with open(os.path.join(out, name + ".own"), "w") as f:
            f.write("".join("%x %d\n" % (c, v) for c, v in sorted(own.items())))
        manifest.append("%s %s %d %d %s" % (name, names[name], wmode, len(spaces),
                                            parent or "-"))
    # The decode table through the package: own mappings, then the parent's for unmapped codes.
    for name, (maps, parent, spaces, wmode) in sources.items():
        full = {}
        chain = [name]
        while sources.get(chain[-1], (None, None))[1]:
            chain.append(sources[chain[-1]][1])
        for member in reversed(chain):
            if member not in sources:
                continue
            for lo, hi, cid in sources[member][0]:
                for code in range(lo, min(hi, 0xFFFE) + 1):
                    value = (cid + code - lo) & 0xFFFF
                    if value:
                        full[code] = value
        with open(os.path.join(out, name + ".full"), "w") as f:
            f.write("".join("%x %d\n" % (c, v) for c, v in sorted(full.items())))
    for collection in ("GB1", "CNS1", "Japan1", "Korea1"):
        with open(os.path.join(unicode_root, "Adobe-" + collection)) as f:
            values = [int(line, 16) for line in f.read().split()]
        values = [v if v <= 0xFFFF else 0 for v in values]
        entries.append(("CIDInfo_" + collection, cid_unicode(values), True))
    write(os.path.join(out, "poppler.bin"), package(entries))
    with open(os.path.join(out, "poppler.txt"), "w") as f:
        f.write("\n".join(manifest) + "\n")


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    hand_made(out)
    if len(sys.argv) > 3 and os.path.isdir(sys.argv[2]) and os.path.isdir(sys.argv[3]):
        from_poppler(out, sys.argv[2], sys.argv[3])
    with open(os.path.join(out, "stamp"), "w") as f:
        f.write("ok\n")


if __name__ == "__main__":
    main()
