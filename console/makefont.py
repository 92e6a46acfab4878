"""Makes the console's 8x8 font in code page 437 order from an 8-pixel-high
console font of the system (a gzipped PSF file with a Unicode table), and
writes it as a C++ table.

    makefont.py FONT.psf.gz OUTPUT.cpp

Glyphs come from the system font through its Unicode table. A few are drawn
here: characters the font lacks, the letter A and the shades in the shapes
the screen is known by, and every box-drawing character, so that single
lines run one pixel wide through pixel row 4 and column 4 and frames join
from cell to cell.
"""

import gzip
import struct
import sys

# The glyphs of code points 1..31 and 127, which code page 437 shows as
# pictures; the rest follow Python's cp437 codec.
LOWPICTURES = "\u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640\u266a\u266b\u263c" \
              "\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192\u2190\u221f\u2194\u25b2\u25bc"


def codepoint(code):
    if code == 0:
        return None
    if code < 32:
        return ord(LOWPICTURES[code - 1])
    if code == 127:
        return 0x2302
    return ord(bytes([code]).decode("cp437"))


DRAWN = {
    0x41: "18 3C 66 66 7E 66 66 00",  # A
    0xB0: "22 88 22 88 22 88 22 88",  # light shade
    0xB1: "55 AA 55 AA 55 AA 55 AA",  # medium shade
    0xB2: "DD 77 DD 77 DD 77 DD 77",  # dark shade
    0xDB: "FF FF FF FF FF FF FF FF",  # full block
    0xDC: "00 00 00 00 FF FF FF FF",  # lower half
    0xDD: "F0 F0 F0 F0 F0 F0 F0 F0",  # left half
    0xDE: "0F 0F 0F 0F 0F 0F 0F 0F",  # right half
    0xDF: "FF FF FF FF 00 00 00 00",  # upper half
    0x10: "80 E0 F8 FE F8 E0 80 00",  # pointer right
    0x11: "02 0E 3E FE 3E 0E 02 00",  # pointer left
    0x9E: "F0 88 88 F2 87 82 83 00",  # peseta
    0xA9: "00 00 00 FE C0 C0 00 00",  # reversed not
    0xEC: "00 00 6C 92 92 6C 00 00",  # infinity
    0xEF: "00 7C C6 C6 C6 C6 C6 00",  # intersection
    0xF0: "00 FE 00 FE 00 FE 00 00",  # identical to
    0x00: "00 00 00 00 00 00 00 00",
    0x20: "00 00 00 00 00 00 00 00",
    0xFF: "00 00 00 00 00 00 00 00",
}

# Box drawing as strokes: "v4:0-7" is column 4 from row 0 to row 7, "h3:0-3"
# row 3 from column 0 to column 3 (column 0 is the left edge). Single lines
# lie on column and row 4, double lines on 3 and 5.
BOXES = {
    0xB3: "v4:0-7", 0xC4: "h4:0-7", 0xC5: "v4:0-7 h4:0-7",
    0xDA: "h4:4-7 v4:4-7", 0xBF: "h4:0-4 v4:4-7", 0xC0: "v4:0-4 h4:4-7", 0xD9: "v4:0-4 h4:0-4",
    0xC3: "v4:0-7 h4:4-7", 0xB4: "v4:0-7 h4:0-4", 0xC2: "h4:0-7 v4:4-7", 0xC1: "h4:0-7 v4:0-4",
    0xBA: "v3:0-7 v5:0-7", 0xCD: "h3:0-7 h5:0-7",
    0xC9: "h3:3-7 v3:3-7 h5:5-7 v5:5-7", 0xBB: "h3:0-5 v5:3-7 h5:0-3 v3:5-7",
    0xC8: "v3:0-5 h5:3-7 v5:0-3 h3:5-7", 0xBC: "v5:0-5 h5:0-5 v3:0-3 h3:0-3",
    0xCC: "v3:0-7 v5:0-3 h3:5-7 v5:5-7 h5:5-7", 0xB9: "v5:0-7 v3:0-3 h3:0-3 v3:5-7 h5:0-3",
    0xCB: "h3:0-7 h5:0-3 v3:5-7 h5:5-7 v5:5-7", 0xCA: "h5:0-7 h3:0-3 v3:0-3 h3:5-7 v5:0-3",
    0xCE: "v3:0-3 h3:0-3 v5:0-3 h3:5-7 v3:5-7 h5:0-3 v5:5-7 h5:5-7",
    0xB5: "v4:0-7 h3:0-4 h5:0-4", 0xC6: "v4:0-7 h3:4-7 h5:4-7",
    0xB6: "v3:0-7 v5:0-7 h4:0-3", 0xC7: "v3:0-7 v5:0-7 h4:5-7",
    0xB7: "h4:0-5 v3:4-7 v5:4-7", 0xD6: "h4:3-7 v3:4-7 v5:4-7",
    0xBD: "h4:0-5 v3:0-4 v5:0-4", 0xD3: "h4:3-7 v3:0-4 v5:0-4",
    0xB8: "h3:0-4 h5:0-4 v4:3-7", 0xD5: "h3:4-7 h5:4-7 v4:3-7",
    0xBE: "h3:0-4 h5:0-4 v4:0-5", 0xD4: "h3:4-7 h5:4-7 v4:0-5",
    0xCF: "h3:0-7 h5:0-7 v4:0-3", 0xD1: "h3:0-7 h5:0-7 v4:5-7",
    0xD0: "h4:0-7 v3:0-4 v5:0-4", 0xD2: "h4:0-7 v3:4-7 v5:4-7",
    0xD7: "v3:0-7 v5:0-7 h4:0-7", 0xD8: "h3:0-7 h5:0-7 v4:0-7",
}


def strokes(text):
    rows = [0] * 8
    for stroke in text.split():
        way, rest = stroke[0], stroke[1:]
        line, span = rest.split(":")
        line = int(line)
        first, last = (int(p) for p in span.split("-"))
        for k in range(first, last + 1):
            if way == "v":
                rows[k] |= 0x80 >> line
            else:
                rows[line] |= 0x80 >> k
    return bytes(rows)


def readpsf(path):
    data = gzip.open(path).read()
    if data[:2] != b"\x36\x04" or data[3] != 8 or not data[2] & 2:
        sys.exit("%s: not an 8-pixel-high font with a Unicode table" % path)
    count = 512 if data[2] & 1 else 256
    glyphs = [data[4 + 8 * i:12 + 8 * i] for i in range(count)]
    table = data[4 + 8 * count:]
    byunicode = {}
    pos = 0
    for glyph in range(count):
        sequence = False
        while pos + 2 <= len(table):
            (value,) = struct.unpack_from("<H", table, pos)
            pos += 2
            if value == 0xFFFF:
                break
            if value == 0xFFFE:
                sequence = True
            elif not sequence:
                byunicode.setdefault(value, glyphs[glyph])
    return byunicode


def main(source, output):
    byunicode = readpsf(source)
    font = []
    for code in range(256):
        if code in BOXES:
            font.append(strokes(BOXES[code]))
        elif code in DRAWN:
            font.append(bytes.fromhex(DRAWN[code]))
        elif codepoint(code) in byunicode:
            font.append(byunicode[codepoint(code)])
        else:
            sys.exit("%s has no glyph for code page 437 character 0x%02X" % (source, code))
    with open(output, "w") as out:
        out.write("// Made by console/makefont.py from %s; do not edit.\n" % source.split("/")[-1])
        out.write('#include "console/screen.h"\n\nconst tfontdata fontdata = {\n')
        for code, glyph in enumerate(font):
            out.write("    {%s},  // %02X\n" % (", ".join("0x%02X" % b for b in glyph), code))
        out.write("};\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
