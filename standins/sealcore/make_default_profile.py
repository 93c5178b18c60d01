#!/usr/bin/env python3
"""The default watermark profile "Watermark Template" as an encoded value in the library's form
(base64 of a zlib stream of the profile XML in UTF-16LE with a terminating zero), written as a C++
include: a narrow and a wide string literal."""
import base64
import sys
import zlib

NODES = [
    # name, text (as in the XML), font (underline, size, name), rotation, opacity, scale, location
    ("Highly Confidential", "HIGHLY CONFIDENTIAL", (0, 48, "System"), 45, 20, 50, (4, 1, "0", "0")),
    ("Open time", "$DATE$&amp;#x0D;&amp;#x0A;$TIME$", (0, 24, "System"), 0, 20, 20, (8, 1, "3.43", "0.8")),
    ("Current User", "$CURRENTUSER_EMAIL$", (0, 24, "System"), 0, 20, 50, (0, 1, "2.65", "1.97")),
]


def profile_xml():
    xml = '<?xml version="1.0"?><WatermarkSettings version="1">'
    for name, text, font, rotation, opacity, scale, location in NODES:
        xml += f'<TextMarkup name="{name}">{text}'
        xml += f'<Font underline="{font[0]}" size="{font[1]}" name="{font[2]}"/>\r\n'
        xml += '<Color r="0" g="0" b="0"/>\r\n'
        xml += '<TextAlign>0</TextAlign>\r\n'
        xml += f'<Rotation>{rotation}</Rotation>\r\n'
        xml += f'<Opacity>{opacity}</Opacity>\r\n'
        xml += f'<Scale>{scale}</Scale>\r\n'
        xml += '<PageRange type="0" subtype="0" from="1" to="1"/>\r\n'
        xml += (f'<Location type="{location[0]}" unit="{location[1]}" horizvalue="{location[2]}" '
                f'vertvalue="{location[3]}"/>\r\n')
        xml += '</TextMarkup>\r\n'
    xml += '</WatermarkSettings>'
    return xml


def main():
    raw = (profile_xml() + "\0").encode("utf-16-le")
    value = base64.b64encode(zlib.compress(raw, 9)).decode("ascii")
    with open(sys.argv[1], "w", encoding="ascii") as out:
        out.write("// Made by make_default_profile.py: the default watermark profile's encoded value.\n")
        out.write(f'#define SEALCORE_DEFAULT_PROFILE_VALUE "{value}"\n')
        out.write(f'#define SEALCORE_DEFAULT_PROFILE_VALUE_W L"{value}"\n')


if __name__ == "__main__":
    main()
