#!/usr/bin/env python3
"""Hands the streams that the parameter writers rebuild (marker_rewrite_tool) to independent
readers: opj_decompress must give the same samples as for the original stream, opj_dump the same
coding parameters, and jpylyzer the same validity and the same SIZ, COD and QCD properties.

Usage: check_rewritten.py <marker_rewrite_tool> <work dir> <stream dir>...; every stream dir has
a manifest.txt whose lines start with a stream name.
"""
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

NS = "{http://openpreservation.org/ns/jpylyzer/v2/}"


def run(cmd):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        raise RuntimeError("%s: %s" % (" ".join(cmd), r.stderr.decode(errors="replace")))
    return r.stdout.decode(errors="replace")


def samples(j2k, work, tag):
    """opj_decompress's samples: one PGX file per component."""
    out = os.path.join(work, tag + ".pgx")
    run(["opj_decompress", "-i", j2k, "-o", out])
    planes = []
    k = 0
    while os.path.exists(os.path.join(work, "%s_%d.pgx" % (tag, k))):
        path = os.path.join(work, "%s_%d.pgx" % (tag, k))
        with open(path, "rb") as f:
            planes.append(f.read())
        os.remove(path)
        k += 1
    return planes


def coding_parameters(j2k):
    """What opj_dump reads from the main header, without its index of segment positions."""
    text = run(["opj_dump", "-i", j2k])
    text = text.split("Codestream index from main header")[0]
    return [line for line in text.splitlines() if not line.startswith("[INFO]")]


def jpylyzer(paths):
    """Validity and SIZ, COD and QCD properties per file, in one run for all of them."""
    root = ET.fromstring(run(["jpylyzer", "--format", "j2c"] + paths))
    readings = {}
    for element in root.iter(NS + "file"):
        path = element.find(NS + "fileInfo/" + NS + "filePath").text
        props = element.find(NS + "properties")
        parts = {}
        for name in ("siz", "cod", "qcd"):
            found = None if props is None else props.find(NS + name)
            parts[name] = None if found is None else ET.tostring(found)
        readings[os.path.abspath(path)] = (element.find(NS + "isValid").text, parts)
    return readings


def main():
    tool, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    failures = []
    pairs = []
    for folder in sys.argv[3:]:
        with open(os.path.join(folder, "manifest.txt")) as f:
            names = [line.split()[0] for line in f if line.strip()]
        for name in names:
            original = os.path.join(folder, name + ".j2k")
            try:
                want_samples = samples(original, work, "original")
            except RuntimeError:
                continue  # a stream made to be odd, which opj_decompress does not read
            want_params = coding_parameters(original)
            for how in ("plain", "refs"):
                rebuilt = os.path.join(work, "%s_%s.j2k" % (name, how))
                run([tool, original, rebuilt] + (["refs"] if how == "refs" else []))
                label = "%s (%s)" % (name, how)
                if samples(rebuilt, work, "rebuilt") != want_samples:
                    failures.append(label + ": opj_decompress gives other samples")
                if coding_parameters(rebuilt) != want_params:
                    failures.append(label + ": opj_dump reads other coding parameters")
                pairs.append((label, os.path.abspath(original), os.path.abspath(rebuilt)))
    readings = jpylyzer(sorted({p for _, o, r in pairs for p in (o, r)}))
    for label, original, rebuilt in pairs:
        want_valid, want_props = readings[original]
        valid, props = readings[rebuilt]
        if valid != want_valid:
            failures.append("%s: jpylyzer says valid %s, for the original %s" %
                            (label, valid, want_valid))
        if props != want_props:
            failures.append(label + ": jpylyzer reads other SIZ, COD or QCD properties")
    checked = len(pairs)
    for failure in failures:
        print(failure)
    print("%d rebuilt streams checked, %d failures" % (checked, len(failures)))
    sys.exit(1 if failures or checked == 0 else 0)


if __name__ == "__main__":
    main()
