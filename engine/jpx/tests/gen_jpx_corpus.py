#!/usr/bin/env python3
"""Makes the code-stream corpus: images written by opj_compress and grk_compress over the option
matrix (and copies repacked with PPM/PPT segments or interleaved tile-parts), each decoded by
opj_decompress into raw little-endian samples as the oracle; ffmpeg's own encoder adds streams
of another make.

Usage: gen_jpx_corpus.py <output directory>. Writes <dir>/manifest.txt, one case a line:
name layers_limit reduce tolerance components, then per component: width height precision signed.
"""
import os
import shutil
import subprocess
import sys

import numpy as np


def write_pnm(path, planes, precision):
    """planes: list of HxW arrays (1 or 3). 8 or 16 bit PGM/PPM."""
    h, w = planes[0].shape
    maxval = (1 << precision) - 1
    magic = b"P5" if len(planes) == 1 else b"P6"
    data = np.stack(planes, axis=-1)
    if maxval > 255:
        data = data.astype(">u2")
    else:
        data = data.astype("u1")
    with open(path, "wb") as f:
        f.write(magic + b"\n%d %d\n%d\n" % (w, h, maxval))
        f.write(data.tobytes())


def write_pgx(path, plane, precision, signed):
    h, w = plane.shape
    nbytes = 1 if precision <= 8 else 2 if precision <= 16 else 4
    dt = {1: "i1" if signed else "u1", 2: ">i2" if signed else ">u2", 4: ">i4" if signed else ">u4"}[nbytes]
    with open(path, "wb") as f:
        f.write(b"PG ML %s%d %d %d\n" % (b"-" if signed else b"+", precision, w, h))
        f.write(plane.astype(dt).tobytes())


def image(seed, h, w, comps, precision, signed=False):
    rng = np.random.RandomState(seed)
    yy, xx = np.mgrid[0:h, 0:w]
    top = (1 << precision) - 1
    planes = []
    for c in range(comps):
        smooth = (np.sin(xx / (5.0 + c)) + np.cos(yy / (7.0 + 2 * c))) * 0.25 + 0.5
        noise = rng.rand(h, w) * 0.2
        v = np.clip((smooth * 0.8 + noise) * top, 0, top).astype(np.int64)
        if signed:
            v -= 1 << (precision - 1)
        planes.append(v)
    return planes


def run(cmd):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        sys.stderr.write("failed: %s\n%s\n" % (" ".join(cmd), r.stderr.decode(errors="replace")))
        sys.exit(1)


# name, (h, w, comps, precision, signed, seed), encoder options, reduce, layers limit
CASES = [
    ("gray_default", (40, 30, 1, 8, False, 1), [], 0, 0),
    ("rgb_default", (37, 53, 3, 8, False, 2), [], 0, 0),
    ("rgb_97", (37, 53, 3, 8, False, 3), ["-I"], 0, 0),
    ("gray_levels0", (21, 19, 1, 8, False, 4), ["-n", "1"], 0, 0),
    ("gray_levels8", (300, 290, 1, 8, False, 5), ["-n", "9"], 0, 0),
    ("rgb_lrcp_layers", (64, 70, 3, 8, False, 6), ["-r", "40,10,1", "-p", "LRCP"], 0, 0),
    ("rgb_rlcp", (64, 70, 3, 8, False, 7), ["-r", "30,1", "-p", "RLCP"], 0, 0),
    ("rgb_rpcl_prec", (90, 81, 3, 8, False, 8), ["-p", "RPCL", "-c", "[32,32],[16,16]"], 0, 0),
    ("rgb_pcrl_prec", (90, 81, 3, 8, False, 9), ["-p", "PCRL", "-c", "[32,32],[16,16]", "-r", "20,1"], 0, 0),
    ("rgb_cprl_prec", (90, 81, 3, 8, False, 10), ["-p", "CPRL", "-c", "[64,64],[32,32],[16,16]"], 0, 0),
    ("rgb_tiles_offset", (75, 66, 3, 8, False, 11), ["-t", "32,24", "-d", "5,3", "-T", "2,1"], 0, 0),
    ("gray_tiles_1px", (7, 9, 1, 8, False, 12), ["-t", "1,1", "-n", "1"], 0, 0),
    ("gray_tile_parts_r", (64, 64, 1, 8, False, 13), ["-t", "32,32", "-TP", "R"], 0, 0),
    ("rgb_tile_parts_c", (48, 40, 3, 8, False, 14), ["-TP", "C", "-p", "CPRL"], 0, 0),
    ("gray_blk_4x1024", (40, 1100, 1, 8, False, 15), ["-b", "1024,4"], 0, 0),
    ("gray_blk_128x32", (100, 140, 1, 8, False, 16), ["-b", "128,32"], 0, 0),
    ("gray_sop_eph", (50, 50, 1, 8, False, 17), ["-SOP", "-EPH", "-r", "10,1"], 0, 0),
    ("gray_plt_tlm", (50, 50, 1, 8, False, 18), ["-PLT", "-TLM", "-t", "16,16"], 0, 0),
    # Random access: TLM over tile-parts, PLT whose precincts keep their layers together (RPCL,
    # CPRL) and PLT that cannot locate precincts (LRCP with layers), on seekable sources.
    ("rgb_tlm_plt_rpcl", (96, 100, 3, 8, False, 43),
     ["-PLT", "-TLM", "-t", "64,64", "-p", "RPCL", "-c", "[32,32],[16,16]", "-r", "30,10,1"], 0, 0),
    ("gray_tlm_tp_r", (80, 72, 1, 8, False, 44), ["-TLM", "-PLT", "-t", "32,32", "-TP", "R", "-p", "CPRL", "-r", "20,1"], 0, 0),
    ("rgb_plt_lrcp_layers", (64, 70, 3, 8, False, 45), ["-PLT", "-r", "40,10,1"], 0, 0),
    ("rgb_plt_cprl_tp_c", (64, 72, 3, 8, False, 47),
     ["-PLT", "-TLM", "-TP", "C", "-p", "CPRL", "-r", "20,5,1", "-c", "[32,32]"], 0, 0),
    ("gray_plt_tp_r_layers", (64, 64, 1, 8, False, 48), ["-PLT", "-t", "32,32", "-TP", "R", "-p", "RPCL", "-r", "20,1"], 0, 0),
    # A tile-part per layer in RPCL: every precinct's two packets lie in two tile-parts.
    ("gray_plt_tp_l_rpcl", (64, 64, 1, 8, False, 49), ["-PLT", "-TP", "L", "-p", "RPCL", "-r", "20,1", "-n", "3"], 0, 0),
    ("gray_plt_sop_eph", (64, 64, 1, 8, False, 46), ["-PLT", "-TLM", "-SOP", "-EPH", "-t", "32,32", "-p", "PCRL", "-c", "[16,16]", "-r", "10,1"], 0, 2),
    ("gray_roi", (64, 64, 1, 8, False, 19), ["-ROI", "c=0,U=10"], 0, 0),
    ("gray_poc", (64, 64, 1, 8, False, 20), ["-r", "20,10,1", "-POC", "T0=0,0,2,3,1,LRCP/T0=0,0,3,6,1,RLCP"], 0, 0),
    # POC records that start at other resolutions and components than 0: the start fields of a
    # record must not be taken for each other. opj_compress numbers the tiles of -POC from 1.
    # (T0 above names no tile, so gray_poc holds no POC segment; this one does.)
    ("gray_poc_layers", (64, 64, 1, 8, False, 74), ["-r", "20,10,1", "-POC", "T1=0,0,2,3,1,LRCP/T1=0,0,3,6,1,RLCP"], 0, 0),
    ("rgb_poc_starts", (64, 72, 3, 8, False, 70),
     ["-n", "3", "-r", "20,1", "-POC", "T1=0,1,2,3,3,LRCP/T1=1,0,2,3,1,RLCP/T1=0,0,2,1,1,CPRL"], 0, 0),
    ("rgb_poc_spatial_starts", (64, 72, 3, 8, False, 71),
     ["-n", "4", "-r", "20,1", "-c", "[32,32]",
      "-POC", "T1=2,1,2,4,3,RPCL/T1=0,0,2,2,3,PCRL/T1=2,0,2,4,1,CPRL"], 0, 0),
    ("rgb_poc_starts_reduce1", (64, 72, 3, 8, False, 72),
     ["-n", "3", "-r", "20,1", "-POC", "T1=2,1,2,3,3,RLCP/T1=0,0,2,2,3,LRCP/T1=2,0,2,3,1,CPRL"], 1, 0),
    ("rgb_poc_tile_starts", (64, 64, 3, 8, False, 73),
     ["-t", "32,32", "-n", "3", "-r", "20,1",
      "-POC", "T2=1,2,2,3,3,LRCP/T2=0,0,2,1,3,LRCP/T2=1,0,2,3,2,RLCP"], 0, 0),
    ("gray_12bit", (33, 47, 1, 12, False, 21), [], 0, 0),
    ("gray_16bit", (33, 47, 1, 16, False, 22), [], 0, 0),
    ("gray_12bit_97", (33, 47, 1, 12, False, 23), ["-I"], 0, 0),
    ("gray_signed_9bit", (30, 31, 1, 9, True, 24), [], 0, 0),
    ("gray_1bit", (30, 31, 1, 1, False, 25), [], 0, 0),
    ("rgb_97_rate", (80, 90, 3, 8, False, 26), ["-I", "-r", "20"], 0, 0),
    ("rgb_reduce1", (80, 90, 3, 8, False, 27), [], 1, 0),
    ("rgb_layers_limit", (64, 70, 3, 8, False, 28), ["-r", "40,10,1"], 0, 2),
    ("gray_subsampled", (60, 50, 3, 8, False, 29), ["-s", "2,2"], 0, 0),
    # Layer limits that cut raw (BYPASS) segments short, so that their reading runs into the
    # bytes behind the segment.
    ("gray_bypass_layers_limit", (64, 64, 1, 8, False, 30), ["-M", "1", "-r", "20,4,1"], 0, 2),
    ("rgb_bypass_layers_limit", (48, 56, 3, 8, False, 31), ["-M", "1", "-r", "12,3,1"], 0, 1),
    # Degenerate and deep transforms: single rows and columns at odd origins (no vertical or no
    # horizontal lifting, odd samples halved), many 9/7 levels, 9/7 with an odd origin.
    ("gray_single_row", (1, 60, 1, 8, False, 60), ["-n", "3", "-d", "5,3"], 0, 0),
    ("gray_single_column", (83, 1, 1, 8, False, 61), ["-n", "3", "-d", "3,5"], 0, 0),
    ("gray_single_row_97", (1, 97, 1, 8, False, 62), ["-I", "-n", "3", "-d", "5,3"], 0, 0),
    ("gray_97_deep", (130, 150, 1, 8, False, 63), ["-I", "-n", "8"], 0, 0),
    ("gray_97_odd_origin", (70, 90, 1, 8, False, 64), ["-I", "-n", "6", "-d", "7,3"], 0, 0),
    # Large single tiles of small code-blocks, whose small regions need few of them.
    ("gray_large_53", (512, 480, 1, 8, False, 65), ["-b", "16,16", "-n", "6"], 0, 0),
    ("gray_large_97_prec", (512, 480, 1, 8, False, 66),
     ["-I", "-b", "16,16", "-c", "[64,64]", "-n", "6", "-p", "RPCL", "-d", "3,5"], 0, 0),
]

for modes in range(1, 64):
    CASES.append(("gray_modes_%d" % modes, (40, 40, 1, 8, False, 100 + modes), ["-M", str(modes), "-r", "8,1"], 0, 0))


def split_stream(data):
    """Main header markers (list of raw segments) and tile-parts (SOT body, header segments, body)."""
    assert data[0:2] == b"\xff\x4f"
    pos = 2
    main = []
    while data[pos:pos + 2] != b"\xff\x90":
        length = int.from_bytes(data[pos + 2:pos + 4], "big")
        main.append(data[pos:pos + 2 + length])
        pos += 2 + length
    parts = []
    while pos < len(data) and data[pos:pos + 2] == b"\xff\x90":
        start = pos
        sot = data[pos + 4:pos + 12]
        psot = int.from_bytes(sot[2:6], "big")
        end = start + psot if psot else len(data) - 2
        pos += 12
        header = []
        while data[pos:pos + 2] != b"\xff\x93":
            length = int.from_bytes(data[pos + 2:pos + 4], "big")
            header.append(data[pos:pos + 2 + length])
            pos += 2 + length
        parts.append([sot, header, data[pos + 2:end]])
        pos = end
    return main, parts


def split_packets(body):
    """Packets of a tile-part written with SOP and EPH: (packet header with EPH, packet body)."""
    packets = []
    pos = 0
    while pos < len(body):
        assert body[pos:pos + 2] == b"\xff\x91", "packet without SOP"
        eph = body.index(b"\xff\x92", pos + 6)
        header = body[pos + 6:eph + 2]
        nxt = body.find(b"\xff\x91", eph + 2)
        if nxt < 0:
            nxt = len(body)
        packets.append((body[pos:pos + 6], header, body[eph + 2:nxt]))
        pos = nxt
    return packets


def segment(code, payload):
    return code + (len(payload) + 2).to_bytes(2, "big") + payload


def join_stream(main, parts):
    out = b"\xff\x4f" + b"".join(main)
    for sot, header, body in parts:
        head = b"".join(header)
        psot = 12 + len(head) + 2 + len(body)
        out += segment(b"\xff\x90", sot[0:2] + psot.to_bytes(4, "big") + sot[6:8]) + head + b"\xff\x93" + body
    return out + b"\xff\xd9"


def derived_quantisation(main):
    """The QCD with derived step sizes (Sqcd style 1): only the LL band's step is kept."""
    assert not any(s[0:2] == b"\xff\x5d" for s in main), "a QCC would keep its own steps"
    out = []
    for s in main:
        if s[0:2] == b"\xff\x5c":
            sqcd = s[4]
            assert sqcd & 0x1F == 2, "expected expounded step sizes"
            s = segment(b"\xff\x5c", bytes([(sqcd & 0xE0) | 1]) + s[5:7])
        out.append(s)
    return out


def repack(data, how):
    """Moves packet headers into PPT or PPM segments, interleaves the tiles' tile-parts, or has
    the step sizes derived from the LL band's."""
    main, parts = split_stream(data)
    if how == "derived":
        return join_stream(derived_quantisation(main), parts)
    if how.startswith("interleave"):
        by_tile = {}
        for part in parts:
            by_tile.setdefault(int.from_bytes(part[0][0:2], "big"), []).append(part)
        # Round-robin over the tiles; "interleave_last_first" starts each round with the last.
        queues = [by_tile[t] for t in sorted(by_tile, reverse=how == "interleave_last_first")]
        parts = []
        while any(queues):
            for q in queues:
                if q:
                    parts.append(q.pop(0))
        return join_stream(main, parts)
    ppm = b""
    for part in parts:
        packets = split_packets(part[2])
        headers = b"".join(h for _, h, _ in packets)
        part[2] = b"".join(sop + body for sop, _, body in packets)
        if how == "ppt":
            chunks = [headers[k:k + 60000] for k in range(0, len(headers), 60000)] or [b""]
            part[1] = part[1] + [segment(b"\xff\x61", bytes([z]) + c) for z, c in enumerate(chunks)]
        else:
            ppm += len(headers).to_bytes(4, "big") + headers
    if how == "ppm":
        chunks = [ppm[k:k + 60000] for k in range(0, len(ppm), 60000)]
        main = main + [segment(b"\xff\x60", bytes([z]) + c) for z, c in enumerate(chunks)]
    return join_stream(main, parts)


# Repacked copies: name, source case, how.
REPACKED = [
    ("gray_ppt", "gray_sop_eph_tiles", "ppt"),
    ("rgb_ppm", "rgb_sop_eph_tiles", "ppm"),
    ("rgb_interleaved", "rgb_tile_parts_tiles", "interleave"),
    ("gray_interleaved", "gray_tile_parts_large", "interleave"),
    ("gray_interleaved_last_first", "gray_two_tiles", "interleave_last_first"),
    # No encoder at hand writes derived quantisation: the step sizes change, so opj_decompress
    # decodes the stream itself.
    ("rgb_97_derived", "rgb_97", "derived"),
    ("gray_97_deep_derived", "gray_97_deep", "derived"),
]
CASES += [
    ("gray_sop_eph_tiles", (70, 60, 1, 8, False, 40), ["-SOP", "-EPH", "-t", "32,32", "-r", "10,1"], 0, 0),
    ("rgb_sop_eph_tiles", (70, 60, 3, 8, False, 41), ["-SOP", "-EPH", "-t", "32,32", "-r", "10,4,1", "-TP", "L"], 0, 0),
    ("rgb_tile_parts_tiles", (70, 60, 3, 8, False, 42), ["-t", "32,32", "-TP", "R"], 0, 0),
    # 16 tiles of a tile-part per resolution: interleaved, most of the bytes lie in tile-parts of
    # other tiles before the last of the first tile.
    ("gray_tile_parts_large", (256, 256, 1, 8, False, 49), ["-t", "64,64", "-TP", "R", "-n", "5"], 0, 0),
    # Two large tiles: reordered so that the first tile's last tile-part follows the whole second.
    ("gray_two_tiles", (256, 512, 1, 8, False, 50), ["-t", "256,256", "-TP", "R", "-n", "5"], 0, 0),
]

# grk_compress from raw samples: sub-sampled, signed and deep components.
GRK_CASES = [
    ("opj_420_signed12", (64, 48), [(1, 1), (2, 2), (2, 2)], 12, True, ["-SOP", "-EPH", "-n", "4"]),
    ("opj_422_cprl", (40, 66), [(1, 1), (2, 1), (2, 1)], 8, False, ["-p", "CPRL", "-n", "3"]),
    ("grk_16bit_modes", (40, 36), [(1, 1)], 16, False, ["-M", "63", "-n", "3", "-u", "R", "-t", "20,20"]),
    ("grk_plt_rpcl", (50, 64), [(1, 1), (1, 1), (1, 1)], 8, False, ["-L", "-p", "RPCL", "-c", "[16,16]", "-n", "3"]),
    ("grk_plt_tile_parts", (64, 80), [(1, 1), (1, 1), (1, 1)], 8, False,
     ["-L", "-p", "RPCL", "-c", "[16,16]", "-n", "3", "-t", "32,32", "-u", "R"]),
    ("grk_irreversible", (50, 64), [(1, 1), (1, 1), (1, 1)], 10, False, ["-I", "-n", "5", "-r", "10"]),
]


# ffmpeg's own JPEG 2000 encoder: name, pixel format, (h, w), encoder options.
FFMPEG_CASES = [
    ("ff_gray_53", "gray", (50, 45), ["-pred", "dwt53"]),
    ("ff_rgb_53_rpcl_tiles", "rgb24", (70, 61), ["-pred", "dwt53", "-prog", "rpcl", "-sop", "1",
                                                  "-eph", "1", "-tile_width", "32", "-tile_height", "16"]),
    ("ff_rgb_97int", "rgb24", (70, 61), ["-prog", "cprl"]),
    ("ff_yuv420_53", "yuv420p", (64, 48), ["-pred", "dwt53", "-prog", "pcrl"]),
]


ALPHA, BETA, GAMMA, DELTA = -1.586134342, -0.052980118, 0.882911076, 0.443506852
LIFTING = {"w9x7": [ALPHA, BETA, GAMMA, DELTA], "w5x3": [-0.5, 0.25]}


def lift(x, steps, inverse):
    """Lifting along axis 0 with the symmetric extension of T.800 Annex F; the first sample is
    even (low-pass). Step k updates the odd samples when k is even."""
    x = x.copy()
    n = x.shape[0]
    order = range(len(steps) - 1, -1, -1) if inverse else range(len(steps))
    for k in order:
        idx = np.arange(1 if k % 2 == 0 else 0, n, 2)
        left = np.where(idx - 1 >= 0, idx - 1, idx + 1)
        right = np.where(idx + 1 < n, idx + 1, idx - 1)
        delta = steps[k] * (x[left] + x[right])
        x[idx] = x[idx] - delta if inverse else x[idx] + delta
    return x


def band_gains(steps):
    """DC gain of the low-pass and Nyquist gain of the high-pass analysis, as the kernels of
    the decoder normalise their subbands."""
    size = 64
    low = np.zeros(size)
    low[size // 2] = 1.0
    high = np.zeros(size)
    high[size // 2 + 1] = 1.0
    low_syn = lift(low, steps, True)
    high_syn = lift(high, steps, True)
    sign = (-1.0) ** np.arange(size)
    low_an = sign * high_syn  # modulation: the low analysis response from the high synthesis one
    high_an = sign * low_syn
    return float(abs(np.sum(low_an))), float(abs(np.sum(high_an * sign)))


def dwt(plane, steps, levels, inverse):
    """Mallat transform in place (interleaved), level by level, both directions."""
    gl, gh = band_gains(steps)
    a = plane.astype(np.float64).copy()
    order = range(levels - 1, -1, -1) if inverse else range(levels)
    for level in order:
        s = 1 << level
        view = a[::s, ::s]
        for axis in ((1, 0) if inverse else (0, 1)):
            v = np.moveaxis(view, axis, 0)
            if inverse:
                v[0::2] *= gl
                v[1::2] *= gh
                v[:] = lift(v, steps, True)
            else:
                v[:] = lift(v, steps, False)
                v[0::2] /= gl
                v[1::2] /= gh
        a[::s, ::s] = view
    return a


def irreversible_53_case(out, opj_c, opj_d, lines):
    """A 9/7 stream of opj_compress whose COD transform byte is turned into 2 (5/3 used
    irreversibly). The oracle takes opj_decompress's 9/7 samples back to subband coefficients with
    the 9/7 analysis and synthesizes them with the 5/3 kernel, both in numpy."""
    name, levels = "gray_irreversible_53", 3
    planes = image(47, 48, 64, 1, 8)
    planes[0] = 40 + planes[0] * 175 // 255  # well inside 8 bits: no clipping anywhere
    src = os.path.join(out, name + "_97.pnm")
    write_pnm(src, planes, 8)
    j97 = os.path.join(out, name + "_97.j2k")
    run([opj_c, "-i", src, "-o", j97, "-I", "-n", str(levels + 1), "-r", "4"])  # -n: resolutions
    raw97 = os.path.join(out, name + "_97.pgm")
    run([opj_d, "-i", j97, "-o", raw97])
    with open(raw97, "rb") as f:
        data = f.read()
    samples = np.frombuffer(data[-48 * 64:], dtype=np.uint8).reshape(48, 64).astype(np.float64)
    coefficients = dwt(samples - 128.0, LIFTING["w9x7"], levels, False)
    rebuilt = dwt(coefficients, LIFTING["w5x3"], levels, True) + 128.0
    expected = np.clip(np.floor(rebuilt + 0.5), 0, 255).astype(np.uint8)
    with open(j97, "rb") as f:
        stream = bytearray(f.read())
    cod = stream.index(b"\xff\x52")
    assert stream[cod + 13] == 0 and b"\xff\x53" not in stream[:stream.index(b"\xff\x90")]
    stream[cod + 13] = 2
    with open(os.path.join(out, name + ".j2k"), "wb") as f:
        f.write(bytes(stream))
    with open(os.path.join(out, name + ".rawl"), "wb") as f:
        f.write(expected.tobytes())
    lines.append("%s 0 0 1" % name)


def ffmpeg_cases(out, opj_d, lines):
    ffmpeg = shutil.which("ffmpeg")
    if not ffmpeg:
        sys.stderr.write("ffmpeg is required\n")
        sys.exit(1)
    for name, pix, (h, w), opts in FFMPEG_CASES:
        if pix == "yuv420p":
            sizes = [(h, w), ((h + 1) // 2, (w + 1) // 2), ((h + 1) // 2, (w + 1) // 2)]
        elif pix == "gray":
            sizes = [(h, w)]
        else:
            sizes = [(h, w)] * 3
        planes = [image(len(name) + k, sh, sw, 1, 8)[0].astype("u1") for k, (sh, sw) in enumerate(sizes)]
        raw = os.path.join(out, name + ".in")
        with open(raw, "wb") as f:
            if pix == "rgb24":
                f.write(np.stack(planes, axis=-1).tobytes())
            else:
                f.write(b"".join(p.tobytes() for p in planes))
        j2k = os.path.join(out, name + ".j2k")
        run([ffmpeg, "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", pix,
             "-s", "%dx%d" % (w, h), "-i", raw, "-c:v", "jpeg2000", "-format", "j2k"] + opts +
            ["-f", "image2", j2k])
        expected = os.path.join(out, name + ".rawl")
        if pix == "yuv420p":
            # Lossless and sub-sampled: the samples that went in are the oracle.
            with open(expected, "wb") as f:
                f.write(b"".join(p.tobytes() for p in planes))
        else:
            run([opj_d, "-i", j2k, "-o", expected])
        lines.append("%s 0 0 %d" % (name, 0 if "dwt53" in opts else 1))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    opj_c = shutil.which("opj_compress")
    opj_d = shutil.which("opj_decompress")
    if not opj_c or not opj_d:
        sys.stderr.write("opj_compress and opj_decompress (libopenjp2-tools) are required\n")
        sys.exit(1)
    lines = []
    for name, (h, w, comps, prec, signed, seed), opts, reduce, layers in CASES:
        planes = image(seed, h, w, comps, prec, signed)
        src = os.path.join(out, name + (".pgx" if signed or comps not in (1, 3) or prec > 16 else ".pnm"))
        if name == "gray_subsampled":
            # Components from PGX so that each may be sub-sampled.
            src = os.path.join(out, name + "_0.pgx")
            for c in range(comps):
                write_pgx(os.path.join(out, "%s_%d.pgx" % (name, c)), planes[c], prec, signed)
        elif src.endswith(".pgx"):
            write_pgx(src, planes[0], prec, signed)
        else:
            write_pnm(src, planes, prec)
        j2k = os.path.join(out, name + ".j2k")
        if "-n" not in opts:
            opts = opts + ["-n", "4"]
        run([opj_c, "-i", src, "-o", j2k] + opts)
        raw = os.path.join(out, name + ".rawl")
        dcmd = [opj_d, "-i", j2k, "-o", raw]
        if reduce:
            dcmd += ["-r", str(reduce)]
        if layers:
            dcmd += ["-l", str(layers)]
        run(dcmd)
        tolerance = 1 if ("-I" in opts) else 0
        lines.append("%s %d %d %d" % (name, layers, reduce, tolerance))
    for name, source, how in REPACKED:
        with open(os.path.join(out, source + ".j2k"), "rb") as f:
            data = f.read()
        j2k = os.path.join(out, name + ".j2k")
        with open(j2k, "wb") as f:
            f.write(repack(data, how))
        if how.startswith("interleave") or how == "derived":
            # opj_decompress's samples of the stream itself.
            run([opj_d, "-i", j2k, "-o", os.path.join(out, name + ".rawl")])
        else:
            shutil.copyfile(os.path.join(out, source + ".rawl"), os.path.join(out, name + ".rawl"))
        lines.append("%s 0 0 %d" % (name, 1 if how == "derived" else 0))
    grk = shutil.which("grk_compress")
    if not grk:
        sys.stderr.write("grk_compress (grokj2k-tools) is required\n")
        sys.exit(1)
    for name, (h, w), factors, prec, signed, opts in GRK_CASES:
        rng = np.random.RandomState(len(name))
        raw = b""
        for c, (dx, dy) in enumerate(factors):
            ch, cw = (h + dy - 1) // dy, (w + dx - 1) // dx
            plane = image(c + 7, ch, cw, 1, prec, signed)[0]
            plane = plane + rng.randint(0, 2, size=plane.shape)
            plane = np.clip(plane, -(1 << (prec - 1)) if signed else 0, ((1 << (prec - 1)) - 1) if signed else (1 << prec) - 1)
            raw += plane.astype("<i2" if signed else "<u2").tobytes() if prec > 8 else plane.astype("i1" if signed else "u1").tobytes()
        src = os.path.join(out, name + ".rawl")
        with open(src + ".in", "wb") as f:
            f.write(raw)
        spec = "%d,%d,%d,%d,%s@%s" % (w, h, len(factors), prec, "s" if signed else "u",
                                      ":".join("%dx%d" % f for f in factors))
        j2k = os.path.join(out, name + ".j2k")
        shutil.copyfile(src + ".in", src)
        # grk_compress reads no sub-sampled raw input; opj_compress does.
        encoder = opj_c if name.startswith("opj_") else grk
        run([encoder, "-i", src, "-o", j2k, "-F", spec] + opts)
        if name.startswith("opj_"):
            # opj_decompress writes sub-sampled components up-sampled; lossless data are checked
            # against the samples that went in.
            shutil.copyfile(src + ".in", src)
        else:
            run([opj_d, "-i", j2k, "-o", src])
        lines.append("%s 0 0 %d" % (name, 1 if "-I" in opts else 0))
    irreversible_53_case(out, opj_c, opj_d, lines)
    ffmpeg_cases(out, opj_d, lines)
    with open(os.path.join(out, "manifest.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
