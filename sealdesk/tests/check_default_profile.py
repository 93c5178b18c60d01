#!/usr/bin/env python3
"""Decodes the default watermark profile that sealdesk writes on a first start (base64, zlib,
UTF-16LE with a terminating zero) and checks the XML with xmllint and against the expected nodes."""
import base64
import re
import subprocess
import sys
import zlib

source, xmllint = sys.argv[1], sys.argv[2]
text = open(source, encoding="utf-8").read()
# The constant may be written as adjacent string literals, which the compiler joins.
match = re.search(r'kDefaultProfileValue\[\]\s*=\s*((?:"[A-Za-z0-9+/=]*"\s*)+);', text)
assert match, "constant not found"
encoded = "".join(re.findall(r'"([^"]*)"', match.group(1)))
raw = zlib.decompress(base64.b64decode(encoded, validate=True))
assert raw[-2:] == b"\0\0", "no terminating zero"
xml = raw[:-2].decode("utf-16-le")
assert xml.startswith('<?xml version="1.0"?>'), xml[:40]

def xpath(expression):
    result = subprocess.run([xmllint, "--xpath", expression, "-"], input=xml.encode("utf-8"),
                            capture_output=True, check=True)
    return result.stdout.decode("utf-8").strip()

subprocess.run([xmllint, "--noout", "-"], input=xml.encode("utf-8"), check=True)
assert xpath('string(/WatermarkSettings/@version)') == "1"
assert xpath("count(/WatermarkSettings/TextMarkup)") == "3"
expected = [
    ("Highly Confidential", "HIGHLY CONFIDENTIAL", "48", "45", "50", "4", "0", "0"),
    ("Open time", "$DATE$&#x0D;&#x0A;$TIME$", "24", "0", "20", "8", "3.43", "0.8"),
    ("Current User", "$CURRENTUSER_EMAIL$", "24", "0", "50", "0", "2.65", "1.97"),
]
for i, (name, content, size, rotation, scale, location, horizontal, vertical) in enumerate(expected, 1):
    node = "/WatermarkSettings/TextMarkup[%d]" % i
    assert xpath("string(%s/@name)" % node) == name
    assert xpath("string(%s/text()[1])" % node) == content, xpath("string(%s/text()[1])" % node)
    assert xpath("string(%s/Font/@size)" % node) == size
    assert xpath("string(%s/Font/@name)" % node) == "System"
    assert xpath("string(%s/Rotation)" % node) == rotation
    assert xpath("string(%s/Opacity)" % node) == "20"
    assert xpath("string(%s/Scale)" % node) == scale
    assert xpath("string(%s/PageRange/@from)" % node) == "1"
    assert xpath("string(%s/Location/@type)" % node) == location
    assert xpath("string(%s/Location/@horizvalue)" % node) == horizontal
    assert xpath("string(%s/Location/@vertvalue)" % node) == vertical
# Every child and every node's end tag ends its line.
assert xml.count("\r\n") == 3 * 9, xml.count("\r\n")
print("default profile ok")
