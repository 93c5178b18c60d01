#!/usr/bin/env python3
"""Writes JP2 files and raw code-streams for the JP2 decoder tests, with what independent tools
say about them: opj_compress encodes, glymur writes custom JP2 header boxes, jpylyzer reports the
box structure, opj_decompress and transicc (lcms2) give the expected samples."""
import os
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import numpy as np
from PIL import Image

import glymur
from glymur import jp2box

NS = "{http://openpreservation.org/ns/jpylyzer/v2/}"


def run(*args, stdin=None):
    result = subprocess.run(list(args), input=stdin, capture_output=True, text=True)
    if result.returncode != 0:
        raise SystemExit(f"{args[0]} failed: {result.stdout}{result.stderr}")
    return result.stdout


def write_pgm16(path, a, maxval):
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n%d\n" % (a.shape[1], a.shape[0], maxval))
        f.write(a.astype(">u2").tobytes())


def opj(src, dst, *options):
    run("opj_compress", "-i", src, "-o", dst, *options)
    with open(dst, "rb") as f:
        return f.read()


def opj_decoded(path, work):
    out = os.path.join(work, "dec.png")
    run("opj_decompress", "-i", path, "-o", out)
    return np.asarray(Image.open(out))


# ---- jpylyzer's view of the boxes ----

FOURCC = {"signatureBox": "jP  ", "fileTypeBox": "ftyp", "jp2HeaderBox": "jp2h",
          "contiguousCodestreamBox": "jp2c", "imageHeaderBox": "ihdr",
          "colourSpecificationBox": "colr", "paletteBox": "pclr", "componentMappingBox": "cmap",
          "channelDefinitionBox": "cdef", "resolutionBox": "res ",
          "bitsPerComponentBox": "bpcc", "xmlBox": "xml ", "uuidBox": "uuid"}


def jpylyzer_fields(path):
    """Top-level and jp2h box types, and the header fields that the decoder reads."""
    root = ET.fromstring(run("jpylyzer", path))
    props = root.find(f"{NS}file/{NS}properties")
    top = [FOURCC[c.tag[len(NS):]] for c in props if c.tag[len(NS):] in FOURCC]
    jp2h = props.find(f"{NS}jp2HeaderBox")
    sub = [FOURCC[c.tag[len(NS):]] for c in jp2h if c.tag[len(NS):] in FOURCC]
    ihdr = jp2h.find(f"{NS}imageHeaderBox")
    f = {"top": top, "jp2h": sub,
         "height": int(ihdr.find(f"{NS}height").text), "width": int(ihdr.find(f"{NS}width").text),
         "nc": int(ihdr.find(f"{NS}nC").text)}
    depth = ihdr.find(f"{NS}bPCDepth")
    f["bpc"] = int(depth.text) if depth is not None and depth.text.isdigit() else 0
    colr = jp2h.find(f"{NS}colourSpecificationBox")
    f["meth"] = {"Enumerated": 1, "Restricted ICC": 2, "Any ICC": 3}[colr.find(f"{NS}meth").text]
    enum_cs = colr.find(f"{NS}enumCS")
    f["enumcs"] = {"sRGB": 16, "greyscale": 17, "sYCC": 18, "YCC": 18}.get(enum_cs.text, -1) if enum_cs is not None else -1
    pclr = jp2h.find(f"{NS}paletteBox")
    f["palette"] = [int(e.text) for e in pclr.findall(f"{NS}cP")] if pclr is not None else []
    f["ne"] = int(pclr.find(f"{NS}nE").text) if pclr is not None else 0
    cmap = jp2h.find(f"{NS}componentMappingBox")
    f["cmap"] = []
    if cmap is not None:
        cmps = [int(e.text) for e in cmap.findall(f"{NS}cMP")]
        pcols = [int(e.text) for e in cmap.findall(f"{NS}pCol")]
        f["cmap"] = [v for pair in zip(cmps, pcols) for v in pair]
    cdef = jp2h.find(f"{NS}channelDefinitionBox")
    f["cdef"] = []
    if cdef is not None:
        kinds = {"colour": 0, "opacity": 1, "premultiplied opacity": 2}
        cn = [int(e.text) for e in cdef.findall(f"{NS}cN")]
        ct = [kinds[e.text] for e in cdef.findall(f"{NS}cTyp")]
        ca = [0 if e.text == "all colours" else int(e.text) for e in cdef.findall(f"{NS}cAssoc")]
        f["cdef"] = [v for t in zip(cn, ct, ca) for v in t]
    res = jp2h.find(f"{NS}resolutionBox")
    f["display_res"] = 0.0
    f["capture_res"] = 0.0
    if res is not None:
        d = res.find(f"{NS}displayResolutionBox")
        if d is not None:
            f["display_res"] = float(d.find(f"{NS}vResdInPixelsPerMeter").text)
        c = res.find(f"{NS}captureResolutionBox")
        if c is not None:
            f["capture_res"] = float(c.find(f"{NS}vRescInPixelsPerMeter").text)
    return f


# ---- a matrix/TRC ICC profile of our own, read back by lcms2 ----

def s15(v):
    return struct.pack(">i", int(round(v * 65536)))


def xyz_tag(x, y, z):
    return b"XYZ " + b"\0" * 4 + s15(x) + s15(y) + s15(z)


def curv_gamma(g):
    return b"curv" + b"\0" * 4 + struct.pack(">IH", 1, int(round(g * 256)))


def curv_table(points):
    return b"curv" + b"\0" * 4 + struct.pack(">I", len(points)) + struct.pack(f">{len(points)}H", *points)


def icc_profile(space, tags):
    entries, data = [], b""
    offset = 128 + 4 + 12 * len(tags)
    for sig, body in tags:
        while (offset + len(data)) % 4:
            data += b"\0"
        entries.append((sig, offset + len(data), len(body)))
        data += body
    size = offset + len(data)
    header = struct.pack(">I4sI4s4s4s", size, b"none", 0x02100000, b"mntr", space, b"XYZ ")
    header += b"\0" * 12 + b"acsp" + b"\0" * 24 + struct.pack(">I", 0)
    header += s15(0.9642) + s15(1.0) + s15(0.8249)
    header = header.ljust(128, b"\0")
    table = struct.pack(">I", len(tags)) + b"".join(struct.pack(">4sII", s, o, n) for s, o, n in entries)
    return header + table + data


def rgb_profile():
    # Primaries of a wide-gamut display, adapted to D50 by the writer.
    m = [[0.6097, 0.2053, 0.1492], [0.3111, 0.6257, 0.0632], [0.0195, 0.0609, 0.7446]]
    table = [int(round(65535 * (i / 15) ** 2.0)) for i in range(16)]
    tags = [(b"wtpt", xyz_tag(0.9642, 1.0, 0.8249)),
            (b"rXYZ", xyz_tag(m[0][0], m[1][0], m[2][0])),
            (b"gXYZ", xyz_tag(m[0][1], m[1][1], m[2][1])),
            (b"bXYZ", xyz_tag(m[0][2], m[1][2], m[2][2])),
            (b"rTRC", curv_gamma(2.2)), (b"gTRC", curv_table(table)), (b"bTRC", curv_gamma(1.8))]
    return icc_profile(b"RGB ", tags)


def grey_profile():
    return icc_profile(b"GRAY", [(b"wtpt", xyz_tag(0.9642, 1.0, 0.8249)), (b"kTRC", curv_gamma(1.8))])


RGB_CURVES = ((lambda x: x ** (563 / 256)),
              (lambda x: np.interp(x, np.linspace(0, 1, 16), [(i / 15) ** 2.0 for i in range(16)])),
              (lambda x: x ** (461 / 256)))
GREY_CURVE = lambda x: x ** (461 / 256)  # noqa: E731
ADAPT_D50_D65 = np.array([[0.9845, -0.0547, 0.0678], [-0.0060, 1.0048, 0.0012], [0.0, 0.0, 1.32]])


def icc_model(values, colours):
    """The decoder's matrix/TRC rendering with its own adaptation matrix, in floating point."""
    def srgb_matrix():
        p = [0.64, 0.33, 0.30, 0.60, 0.15, 0.06]
        w = (0.3127, 0.3290)
        prim = np.array([[p[0] / p[1], p[2] / p[3], p[4] / p[5]], [1.0, 1.0, 1.0],
                         [(1 - p[0] - p[1]) / p[1], (1 - p[2] - p[3]) / p[3], (1 - p[4] - p[5]) / p[5]]])
        return prim * np.linalg.solve(prim, np.array([w[0] / w[1], 1.0, (1 - w[0] - w[1]) / w[1]]))

    def enc(v):
        v = np.clip(v, 0, 1)
        d = 0.08937034529451593 ** 2.4
        return np.where(v <= d, v * 0.055 / (1.4 * d), 1.055 * np.power(np.maximum(v, d), 1 / 2.4) - 0.055)

    x = values.astype(np.float64) * 32 / 8191  # 8-bit samples on the 13-bit table grid
    if colours == 1:
        y = GREY_CURVE(x[:, 0])[:, None]
    else:
        k = np.array([[0.6097, 0.2053, 0.1492], [0.3111, 0.6257, 0.0632], [0.0195, 0.0609, 0.7446]])
        lin = np.stack([RGB_CURVES[c](x[:, c]) for c in range(3)])
        y = (np.linalg.inv(srgb_matrix()) @ ADAPT_D50_D65 @ k @ lin).T
    fixed = np.floor(0.5 + 8191 * (enc(y) - 0.5))
    return np.clip(np.floor((fixed + 4096 + 16) / 32), 0, 255).astype(np.uint8)


def transicc(profile_path, values, grey):
    """lcms2's sRGB rendering (relative colorimetric) of 8-bit device values."""
    text = "\n".join(" ".join(str(int(c)) for c in np.atleast_1d(v)) for v in values) + "\n"
    out = run("transicc", "-n", "-t1", f"-i{profile_path}", "-o*sRGB", stdin=text)
    rows = [line.split() for line in out.strip().splitlines() if line.strip()]
    return np.array([[float(x) for x in r] for r in rows])


# ---- files ----

def wrap(codestream_path, out_path, header_boxes):
    boxes = [jp2box.JPEG2000SignatureBox(), jp2box.FileTypeBox(),
             jp2box.JP2HeaderBox(box=header_boxes), jp2box.ContiguousCodestreamBox()]
    glymur.Jp2k(codestream_path).wrap(out_path, boxes=boxes)
    with open(out_path, "rb") as f:
        return f.read()


def c_bytes(name, data):
    return f"const uint8_t {name}[] = {{{', '.join(str(b) for b in data)}}};\n"


def c_ints(name, values, ctype="int"):
    values = list(values) or [0]
    return f"const {ctype} {name}[] = {{{', '.join(str(int(v)) for v in values)}}};\n"


def main(out, corpus=None):
    rng = np.random.default_rng(1015)
    files = []  # (name, bytes, expected output (rows, cols, channels) uint8, tolerance, fields)
    with tempfile.TemporaryDirectory() as work:
        def path(name):
            return os.path.join(work, name)

        # Lossless RGB with the reversible colour transform.
        rgb = rng.integers(0, 256, (17, 23, 3), dtype=np.uint8)
        rgb[0, :] = 255
        Image.fromarray(rgb).save(path("rgb.ppm"))
        data = opj(path("rgb.ppm"), path("rgb.jp2"), "-n", "3")
        files.append(("rgb8", data, rgb, 0, jpylyzer_fields(path("rgb.jp2"))))

        # Tiled grey with a canvas origin away from zero.
        grey = rng.integers(0, 256, (19, 31), dtype=np.uint8)
        Image.fromarray(grey).save(path("grey.pgm"))
        data = opj(path("grey.pgm"), path("grey.jp2"), "-n", "2", "-t", "16,8", "-d", "5,3")
        files.append(("grey_tiled", data, grey[:, :, None], 0, jpylyzer_fields(path("grey.jp2"))))

        # Tiles reached through TLM and precincts through PLT inside the code-stream box, whose
        # addresses the box must translate; the last of the two layers is lossless.
        tlm = np.random.default_rng(77).integers(0, 256, (40, 36, 3), dtype=np.uint8)
        Image.fromarray(tlm).save(path("tlm.ppm"))
        data = opj(path("tlm.ppm"), path("tlm.jp2"), "-n", "3", "-t", "16,16", "-TLM", "-PLT",
                   "-p", "RPCL", "-c", "[16,16],[8,8]", "-r", "10,1")
        files.append(("rgb_tlm_plt", data, tlm, 0, jpylyzer_fields(path("tlm.jp2"))))

        # Lossy RGB through the 9/7 wavelet and the irreversible transform.
        smooth = (np.add.outer(np.arange(21) * 9, np.arange(26) * 7) % 256).astype(np.uint8)
        lossy = np.dstack([smooth, smooth[::-1], 255 - smooth])
        Image.fromarray(lossy).save(path("lossy.ppm"))
        data = opj(path("lossy.ppm"), path("lossy.jp2"), "-n", "3", "-I", "-r", "4")
        files.append(("rgb_lossy", data, opj_decoded(path("lossy.jp2"), work), 3,
                      jpylyzer_fields(path("lossy.jp2"))))

        # RGBA: the opacity channel is described by cdef and dropped from the output.
        rgba = rng.integers(0, 256, (9, 13, 4), dtype=np.uint8)
        Image.fromarray(rgba, "RGBA").save(path("rgba.png"))
        data = opj(path("rgba.png"), path("rgba.jp2"), "-n", "2")
        files.append(("rgba", data, rgba[:, :, :3], 0, jpylyzer_fields(path("rgba.jp2"))))

        # Palette image written by glymur: indices in one component, colours in pclr.
        idx = rng.integers(0, 6, (9, 11), dtype=np.uint8)
        Image.fromarray(idx).save(path("idx.pgm"))
        opj(path("idx.pgm"), path("idx.j2k"), "-n", "2")
        pal = np.array([[0, 0, 0], [255, 255, 255], [255, 0, 0], [0, 255, 0], [0, 0, 255],
                        [10, 20, 30]], dtype=np.uint8)
        header = [jp2box.ImageHeaderBox(9, 11, num_components=1),
                  jp2box.ColourSpecificationBox(colorspace=glymur.core.SRGB),
                  jp2box.PaletteBox(pal, bits_per_component=(8, 8, 8), signed=(False,) * 3),
                  jp2box.ComponentMappingBox(component_index=(0, 0, 0), mapping_type=(1, 1, 1),
                                             palette_index=(0, 1, 2)),
                  jp2box.ChannelDefinitionBox(channel_type=(0, 0, 0), association=(1, 2, 3)),
                  jp2box.ResolutionBox(box=[jp2box.CaptureResolutionBox(72, 96),
                                            jp2box.DisplayResolutionBox(300, 150)])]
        data = wrap(path("idx.j2k"), path("pal.jp2"), header)
        files.append(("palette", data, pal[idx], 0, jpylyzer_fields(path("pal.jp2"))))

        # Channels swapped by cdef: component 0 carries blue, component 2 red.
        Image.fromarray(rgb[:, :, ::-1].copy()).save(path("bgr.ppm"))
        opj(path("bgr.ppm"), path("bgr.j2k"), "-n", "3")
        header = [jp2box.ImageHeaderBox(17, 23, num_components=3),
                  jp2box.ColourSpecificationBox(colorspace=glymur.core.SRGB),
                  jp2box.ChannelDefinitionBox(channel_type=(0, 0, 0), association=(3, 2, 1))]
        data = wrap(path("bgr.j2k"), path("bgr.jp2"), header)
        files.append(("cdef_swap", data, rgb, 0, jpylyzer_fields(path("bgr.jp2"))))

        # ICC matrix/TRC and grey TRC profiles; lcms2 gives the reference rendering. lcms2 adapts
        # D50 to D65 by Bradford, the decoder by its own matrix: colours stay clear of the gamut's
        # edges, where sRGB's steep start would magnify that difference.
        mid = rng.integers(64, 193, (8, 10, 3), dtype=np.uint8)
        for name, profile, image in (
                ("icc_rgb", rgb_profile(), mid),
                ("icc_grey", grey_profile(), grey[:7, :9])):
            with open(path(name + ".icc"), "wb") as f:
                f.write(profile)
            colours = 3 if image.ndim == 3 else 1
            Image.fromarray(np.ascontiguousarray(image)).save(path(name + ".pnm"))
            opj(path(name + ".pnm"), path(name + ".j2k"), "-n", "2")
            header = [jp2box.ImageHeaderBox(image.shape[0], image.shape[1], num_components=colours),
                      jp2box.ColourSpecificationBox(method=2, icc_profile=profile)]
            data = wrap(path(name + ".j2k"), path(name + ".jp2"), header)
            values = image.reshape(-1, colours)
            srgb = transicc(path(name + ".icc"), values, colours == 1)
            expected = np.clip(np.round(srgb), 0, 255).astype(np.uint8)
            expected = expected.reshape(image.shape[0], image.shape[1], -1)
            if colours == 1:
                expected = expected[:, :, :1]
            # lcms2 adapts by Bradford, the decoder by its own fixed D50-to-D65 matrix: mid-range
            # colours of this wide-gamut profile land up to 24 levels apart (grey is unaffected).
            files.append((name, data, expected, 24 if colours == 3 else 2,
                          jpylyzer_fields(path(name + ".jp2"))))
            files.append((name + "_model", data, icc_model(values, colours).reshape(expected.shape), 2,
                          jpylyzer_fields(path(name + ".jp2"))))

        # sYCC samples (Y, Cb, Cr in three components, no code-stream transform): opj_decompress
        # converts them to RGB on its own.
        ycc = np.dstack([rng.integers(40, 216, (12, 14)), rng.integers(90, 166, (12, 14)),
                         rng.integers(90, 166, (12, 14))]).astype(np.uint8)
        Image.fromarray(ycc).save(path("ycc.ppm"))
        opj(path("ycc.ppm"), path("ycc.j2k"), "-n", "2", "-mct", "0")
        header = [jp2box.ImageHeaderBox(12, 14, num_components=3),
                  jp2box.ColourSpecificationBox(colorspace=glymur.core.YCC)]
        data = wrap(path("ycc.j2k"), path("ycc.jp2"), header)
        files.append(("sycc", data, opj_decoded(path("ycc.jp2"), work), 2,
                      jpylyzer_fields(path("ycc.jp2"))))

        # Signed 8-bit samples (raw input): the output is shifted up by half the range.
        signed = rng.integers(-128, 128, (6, 9)).astype(np.int8)
        signed[0, 0], signed[0, 1] = -128, 127
        with open(path("signed.raw"), "wb") as f:
            f.write(signed.tobytes())
        data = opj(path("signed.raw"), path("signed.j2k"), "-n", "2", "-F", "9,6,1,8,s")
        files.append(("signed_raw", data, (signed.astype(np.int16) + 128).astype(np.uint8), 0, None))

        # 12-bit grey as a raw code-stream: the output keeps the top 8 bits, rounded.
        deep = rng.integers(0, 4096, (11, 14)).astype(np.uint16)
        deep[0, 0], deep[0, 1] = 4095, 0
        write_pgm16(path("deep.pgm"), deep, 4095)
        data = opj(path("deep.pgm"), path("deep.j2k"), "-n", "2")
        files.append(("grey12_raw", data, np.minimum((deep + 8) >> 4, 255).astype(np.uint8)[:, :, None],
                      0, None))

        # 16-bit grey: 16-bit lines, so the samples lose three bits before the rounding to 8.
        g16 = rng.integers(0, 65536, (7, 10)).astype(np.uint16)
        g16[0, 0], g16[0, 1] = 65535, 0
        write_pgm16(path("g16.pgm"), g16, 65535)
        data = opj(path("g16.pgm"), path("g16.j2k"), "-n", "2")
        centred = g16.astype(np.int64) - 32768
        files.append(("grey16_raw", data,
                      np.clip(((centred >> 3) + 4096 + 16) >> 5, 0, 255).astype(np.uint8)[:, :, None], 0,
                      None))

        # 16-bit RGB under the reversible colour transform: its chroma needs 17 bits, so all three
        # components are decoded in 32-bit lines.
        c16 = rng.integers(0, 65536, (6, 8, 3)).astype(np.uint16)
        c16[0, 0] = (65535, 0, 65535)
        with open(path("c16.ppm"), "wb") as f:
            f.write(b"P6\n8 6\n65535\n" + c16.astype(">u2").tobytes())
        data = opj(path("c16.ppm"), path("c16.j2k"), "-n", "2")
        files.append(("rgb16_raw", data, np.minimum((c16.astype(np.int64) + 128) >> 8, 255).astype(np.uint8),
                      0, None))

        # Raw RGBA code-stream: four components, read with raw_components.
        data = opj(path("rgba.png"), path("rgba.j2k"), "-n", "2")
        files.append(("rgba_raw", data, rgba, 0, None))

        # Every component sub-sampled by 2 (opj_compress -s doubles the canvas): the output is
        # rendered on the component's own grid, so the samples come back as they went in.
        Image.fromarray(grey[:16, :20]).save(path("sub.pgm"))
        data = opj(path("sub.pgm"), path("sub.j2k"), "-n", "2", "-s", "2,2")
        files.append(("subsampled_raw", data, grey[:16, :20, None], 0, None))

    if corpus:  # seeds for the JP2 file fuzzer
        os.makedirs(corpus, exist_ok=True)
        for name, data, *_ in files:
            with open(os.path.join(corpus, name), "wb") as f:
                f.write(data)
    text = ["// Generated by gen_jp2_files.py; do not edit.\n#include <cstdint>\n\n"]
    rows = []
    for name, data, expected, tol, fields in files:
        expected = np.asarray(expected, dtype=np.uint8)
        if expected.ndim == 2:
            expected = expected[:, :, None]
        text.append(c_bytes(f"k_{name}_file", data))
        text.append(c_bytes(f"k_{name}_pixels", expected.reshape(-1)))
        if fields:
            text.append(c_ints(f"k_{name}_top", [struct.unpack(">I", t.encode())[0] for t in fields["top"]], "uint32_t"))
            text.append(c_ints(f"k_{name}_jp2h", [struct.unpack(">I", t.encode())[0] for t in fields["jp2h"]], "uint32_t"))
            text.append(c_ints(f"k_{name}_palette", fields["palette"]))
            text.append(c_ints(f"k_{name}_cmap", fields["cmap"]))
            text.append(c_ints(f"k_{name}_cdef", fields["cdef"]))
            info = (f"{{true, k_{name}_top, {len(fields['top'])}, k_{name}_jp2h, {len(fields['jp2h'])}, "
                    f"{fields['height']}, {fields['width']}, {fields['nc']}, {fields['bpc']}, "
                    f"{fields['meth']}, {fields['enumcs']}, {fields['ne']}, k_{name}_palette, "
                    f"{len(fields['palette'])}, k_{name}_cmap, {len(fields['cmap'])}, k_{name}_cdef, "
                    f"{len(fields['cdef'])}, {fields['display_res']}f, {fields['capture_res']}f}}")
        else:
            info = "{false, nullptr, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, nullptr, 0, nullptr, 0, 0.0f, 0.0f}"
        rows.append(f'  {{"{name}", k_{name}_file, sizeof(k_{name}_file), k_{name}_pixels, '
                    f"{expected.shape[0]}, {expected.shape[1]}, {expected.shape[2]}, {tol}, {info}}},\n")
    text.append("""struct Jp2BoxFields {
  bool present;
  const uint32_t* top;
  int top_count;
  const uint32_t* jp2h;
  int jp2h_count;
  int height, width, nc, bpc, meth, enumcs, ne;
  const int* palette;
  int palette_count;
  const int* cmap;
  int cmap_count;
  const int* cdef;
  int cdef_count;
  float display_res, capture_res;
};
struct Jp2File {
  const char* name;
  const uint8_t* bytes;
  int size;
  const uint8_t* pixels;
  int height, width, channels;
  int tolerance;
  Jp2BoxFields fields;
};
""")
    text.append("const Jp2File kJp2Files[] = {\n" + "".join(rows) + "};\n")
    with open(out, "w") as f:
        f.write("".join(text))


if __name__ == "__main__":
    # gen_jp2_files.py HEADER [CORPUS_DIR]
    main(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else None)
