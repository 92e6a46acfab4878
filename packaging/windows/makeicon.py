"""Writes the programs' Windows icon: data/quortun.png, the desktop
entry's icon, as the one image of an icon file. Windows (since Vista) and
Wine take a PNG image inside an icon as it is, so the pixels are the very
ones Linux shows.

    makeicon.py PNG ICO"""

import struct
import sys


def main():
    source, target = sys.argv[1:3]
    png = open(source, "rb").read()
    if png[:8] != b"\x89PNG\r\n\x1a\n" or png[12:16] != b"IHDR":
        sys.exit("makeicon.py: %s is not a PNG file" % source)
    width, height = struct.unpack(">II", png[16:24])
    if width > 256 or height > 256:
        sys.exit("makeicon.py: %s is larger than an icon's 256 pixels" % source)
    header = struct.pack("<HHH", 0, 1, 1)
    # 0 stands for 256 in an entry's width and height.
    entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(png), 6 + 16)
    with open(target, "wb") as f:
        f.write(header + entry + png)


main()
