"""Makes the console's 8x8 font in code page 437 order from 8-pixel-high
console fonts of the system (gzipped PSF files with a Unicode table), and
writes it as a C++ table together with where each glyph came from.

    makefont.py OUTPUT.cpp FONT.psf.gz [FONT.psf.gz ...]

Glyphs come from the first font through its Unicode table, a few named ones
from the other fonts, always looked up by the character's own code point.
A few are drawn here: characters no font has a picture of, the letter A
and the shades in the shapes the screen is known by, and every box-drawing
character, so that single lines run one pixel wide through pixel row 4 and
column 4 and frames join from cell to cell.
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


# The code points of the characters the screen shows, and the codes that
# show as blanks.
OURPOINTS = {codepoint(code) for code in range(1, 256)}
BLANKS = (0x00, 0x20, 0xFF)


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
    # Greek letters. Those of the system's 8x8 fonts that list these code
    # points give them pictures of other characters (alpha is sharp s,
    # Gamma a box piece, phi the division sign, delta a Sigma and so on),
    # so they are drawn here in the fonts' manner: capitals on rows 0-6,
    # small letters on rows 2-6, strokes two pixels wide.
    0xE0: "00 00 76 CC CC CC 76 00",  # alpha
    0xE2: "FE 62 60 60 60 60 F0 00",  # Gamma
    0xE4: "FE C2 60 30 60 C2 FE 00",  # Sigma
    0xE5: "00 00 7E CC CC CC 78 00",  # sigma
    0xE7: "00 00 7E 18 18 18 0E 00",  # tau
    0xE8: "18 7E DB DB DB 7E 18 00",  # Phi
    0xE9: "7C C6 C6 FE C6 C6 7C 00",  # Theta
    0xEA: "7C C6 C6 C6 6C 6C EE 00",  # Omega
    0xEB: "3C 60 30 7C C6 C6 7C 00",  # delta
    0xED: "00 06 7C CE D6 E6 7C C0",  # phi, the bowl struck through
    0xEE: "00 00 7C C0 78 C0 7C 00",  # epsilon
    0x00: "00 00 00 00 00 00 00 00",
    0x20: "00 00 00 00 00 00 00 00",
    0xFF: "00 00 00 00 00 00 00 00",
}

# Glyphs taken from a font other than the first, by its file name. The
# first font's table gives the up arrow's glyph to the up triangle as well
# (and the down arrow's to the down triangle), so lookup refuses that glyph
# for all four; FullGreek has a glyph of its own for each, the arrows the
# same as before. The first font's pi is a second identical-to sign; Lat7's
# is a true one, though it stands a row lower than the small letters.
ELSEWHERE = {
    0x18: "FullGreek-VGA8.psf.gz",  # up arrow
    0x19: "FullGreek-VGA8.psf.gz",  # down arrow
    0x1E: "FullGreek-VGA8.psf.gz",  # up triangle
    0x1F: "FullGreek-VGA8.psf.gz",  # down triangle
    0xE3: "Lat7-VGA8.psf.gz",       # pi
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
    """The font's glyphs by code point: the bitmap of the first glyph whose
    Unicode table entry lists the code point, and all the code points that
    entry lists."""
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
        entry = []
        while pos + 2 <= len(table):
            (value,) = struct.unpack_from("<H", table, pos)
            pos += 2
            if value == 0xFFFF:
                break
            if value == 0xFFFE:
                sequence = True
            elif not sequence:
                entry.append(value)
        for value in entry:
            byunicode.setdefault(value, (glyphs[glyph], entry))
    return byunicode


def lookup(fontname, byunicode, code):
    """The font's glyph for the code page 437 character, looked up by the
    character's own code point. A glyph whose entry lists another character
    of code page 437 as well is refused: one picture cannot be both, so the
    table lends a look-alike to at least one of them."""
    point = codepoint(code)
    if point not in byunicode:
        sys.exit("%s has no glyph for code page 437 character 0x%02X (U+%04X)" % (fontname, code, point))
    glyph, entry = byunicode[point]
    others = sorted(set(entry) & OURPOINTS - {point})
    if others:
        sys.exit("%s gives code page 437 character 0x%02X (U+%04X) the glyph of %s too: a look-alike"
                 % (fontname, code, point, ", ".join("U+%04X" % p for p in others)))
    return glyph


def describe(where):
    return "drawn" if where is None else "%s U+%04X" % where


def main(output, sources):
    fonts = {}
    for path in sources:
        fonts[path.split("/")[-1]] = readpsf(path)
    first = sources[0].split("/")[-1]
    for code, name in ELSEWHERE.items():
        if name not in fonts:
            sys.exit("0x%02X is to come from %s, which is not among the fonts given" % (code, name))
    font = []
    origin = []  # per code (font file name, code point), or None where drawn
    for code in range(256):
        if code in BOXES:
            font.append(strokes(BOXES[code]))
            origin.append(None)
        elif code in DRAWN:
            font.append(bytes.fromhex(DRAWN[code]))
            origin.append(None)
        else:
            name = ELSEWHERE.get(code, first)
            font.append(lookup(name, fonts[name], code))
            origin.append((name, codepoint(code)))
    # A look-alike the table does not give away shows as two characters
    # with one picture; the screen shows every character but the blanks
    # differently.
    seen = {}
    for code in range(256):
        if code in BLANKS:
            continue
        if font[code] in seen:
            other = seen[font[code]]
            sys.exit("0x%02X (%s) and 0x%02X (%s) have the same glyph"
                     % (other, describe(origin[other]), code, describe(origin[code])))
        seen[font[code]] = code
    with open(output, "w") as out:
        out.write("// Made by console/makefont.py from %s; do not edit.\n" % ", ".join(fonts))
        out.write('#include "console/fontsource.h"\n#include "console/screen.h"\n\nconst tfontdata fontdata = {\n')
        for code, glyph in enumerate(font):
            out.write("    {%s},  // %02X\n" % (", ".join("0x%02X" % b for b in glyph), code))
        out.write("};\n\nconst tfontsource fontsource[256] = {\n")
        for code, where in enumerate(origin):
            if where is None:
                out.write("    {nullptr, 0},  // %02X drawn\n" % code)
            else:
                out.write('    {"%s", 0x%04X},  // %02X\n' % (where[0], where[1], code))
        out.write("};\n")


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: makefont.py OUTPUT.cpp FONT.psf.gz [FONT.psf.gz ...]")
    main(sys.argv[1], sys.argv[2:])
