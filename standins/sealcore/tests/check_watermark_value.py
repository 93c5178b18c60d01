#!/usr/bin/env python3
"""Independent reader of an encoded watermark value: base64, zlib, UTF-16LE, then an XML parser.
Prints one line per node: name, text (with line breaks shown as \\n), font size and opacity."""
import base64
import sys
import xml.etree.ElementTree as ElementTree
import zlib

raw = zlib.decompress(base64.b64decode(open(sys.argv[1], "rb").read()))
text = raw.decode("utf-16-le").rstrip("\0")
root = ElementTree.fromstring(text)
assert root.tag == "WatermarkSettings" and root.get("version") == "1"
for node in root.findall("TextMarkup"):
    content = (node.text or "").replace("&#x0D;", "\r").replace("&#x0A;", "\n").replace("&amp;", "&")
    print(f'{node.get("name")}|{content.encode("unicode_escape").decode()}|{node.find("Font").get("size")}|'
          f'{node.find("Opacity").text}')
