"""Draws the program's icon the way its screen draws text: the letter Q of
the console font blown up so that each of its pixels is a full-block cell,
white on the blue of the title band, with a drop shadow of medium-shade
cells, in the colours of the text palette.

    icon.py FONTDATA.cpp [OUTDIR]
    icon.py --table PNG OUT.cpp

FONTDATA.cpp is the font table the build makes (console/makefont.py); the
palette is read from console/screen.cpp. Writes quortun.png (48x48, palette
indexes like the screen's pixels) and quortun.svg (the same pixels, to be
scaled) into OUTDIR, data/ by default. The files are kept in the source tree
so that installing needs no font; the install test draws them again from
the build's font and compares.

With --table it reads such a PNG back and writes its pixels and palette as
C++ tables (windowicon, windowiconcolours; console/screen.h), which the
program gives its window: the very icon the desktop entry names.
"""

import os
import re
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SIZE = 48
CELL = 5  # pixels a side of one cell, so that the letter and its shadow fit
FULLBLOCK, MEDIUMSHADE, LETTER = 0xDB, 0xB1, ord("Q")
BLACK, BLUE, WHITE = 0, 1, 15  # text colours


def readfont(path):
    text = open(path).read()
    rows = re.findall(r"\{((?:0x[0-9A-Fa-f]{2}, ){7}0x[0-9A-Fa-f]{2})\},\s*// ([0-9A-Fa-f]{2})", text)
    font = {int(code, 16): [int(b, 16) for b in row.split(", ")] for row, code in rows}
    if sorted(font) != list(range(256)):
        sys.exit("icon.py: %s is not the font table of 256 glyphs" % path)
    return font


# The screen's palette: index bits rrrgggbb, eight levels of red and green,
# four of blue; text colour i is palette entry textcolours[i].
def readtextcolours(path):
    found = re.search(r"textcolours\[16\] = \{([0-9, ]+)\}", open(path).read())
    if not found:
        sys.exit("icon.py: no textcolours table in %s" % path)
    rgb = []
    for i in (int(v) for v in found.group(1).split(",")):
        rgb.append(((i >> 5) * 255 // 7, ((i >> 2) & 7) * 255 // 7, (i & 3) * 255 // 3))
    return rgb


def bit(glyph, x, y):
    return glyph[y % 8] >> (7 - x % 8) & 1


# The cells, as character, foreground and background by (column, row): a
# full block for every pixel of the letter, a shade one cell down and right
# of it where the letter leaves room.
def cells(font):
    q = font[LETTER]
    layout = {}
    for y in range(8):
        for x in range(8):
            if bit(q, x, y):
                layout[x, y] = (FULLBLOCK, WHITE, BLUE)
    for y in range(8):
        for x in range(8):
            if bit(q, x, y) and (x + 1, y + 1) not in layout:
                layout[x + 1, y + 1] = (MEDIUMSHADE, BLACK, BLUE)
    return layout


# Each cell is CELL pixels wide and high; its character's pattern is taken
# at the picture's own pixel position, as the shades tile on the screen,
# so that neighbouring shade cells join without a seam.
def pixels(font):
    layout = cells(font)
    width = (max(x for x, _ in layout) + 1) * CELL
    height = (max(y for _, y in layout) + 1) * CELL
    left, top = (SIZE - width) // 2, (SIZE - height) // 2
    picture = [[BLUE] * SIZE for _ in range(SIZE)]
    for (cx, cy), (char, fg, bg) in layout.items():
        for y in range(top + cy * CELL, top + (cy + 1) * CELL):
            for x in range(left + cx * CELL, left + (cx + 1) * CELL):
                picture[y][x] = fg if bit(font[char], x, y) else bg
    return picture


def png(picture, rgb):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 3, 0, 0, 0)  # 8-bit palette indexes
    palette = b"".join(bytes(c) for c in rgb)
    raw = b"".join(b"\0" + bytes(row) for row in picture)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"PLTE", palette) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def runs(row):
    x = 0
    while x < len(row):
        end = x
        while end < len(row) and row[end] == row[x]:
            end += 1
        yield x, end - x, row[x]
        x = end


# A rectangle for each run of a colour along a row, on the blue ground; a
# run the row below repeats exactly makes the rectangle a row taller.
def svg(picture, rgb):
    rects, above = [], {}
    for y, row in enumerate(picture):
        here = {}
        for x, width, colour in runs(row):
            if colour == BLUE:
                continue
            rect = above.get((x, width, colour))
            if rect:
                rect[3] += 1
            else:
                rect = [x, y, width, 1, colour]
                rects.append(rect)
            here[x, width, colour] = rect
        above = here

    def fill(colour):
        return "#%02x%02x%02x" % rgb[colour]

    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" '
             'shape-rendering="crispEdges">' % (SIZE, SIZE, SIZE, SIZE),
             '<rect width="%d" height="%d" fill="%s"/>' % (SIZE, SIZE, fill(BLUE))]
    for x, y, width, height, colour in rects:
        lines.append('<rect x="%d" y="%d" width="%d" height="%d" fill="%s"/>' % (x, y, width, height, fill(colour)))
    lines.append("</svg>")
    return ("\n".join(lines) + "\n").encode()


# The pixels and palette of a PNG that png() wrote: 8-bit palette indexes,
# not interlaced, every row unfiltered.
def readpng(path):
    data = open(path, "rb").read()
    if not data.startswith(b"\x89PNG\r\n\x1a\n"):
        sys.exit("icon.py: %s is not a PNG file" % path)
    at, chunks = 8, {}
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunks[kind] = chunks.get(kind, b"") + data[at + 8:at + 8 + length]
        at += 12 + length
    width, height, depth, kind, _, _, interlace = struct.unpack(">IIBBBBB", chunks[b"IHDR"])
    if (width, height, depth, kind, interlace) != (SIZE, SIZE, 8, 3, 0):
        sys.exit("icon.py: %s is not a %dx%d picture of 8-bit palette indexes" % (path, SIZE, SIZE))
    raw = zlib.decompress(chunks[b"IDAT"])
    rows = [raw[y * (SIZE + 1):(y + 1) * (SIZE + 1)] for y in range(SIZE)]
    if any(row[0] != 0 for row in rows):
        sys.exit("icon.py: %s has filtered rows" % path)
    plte = chunks[b"PLTE"]
    return [list(row[1:]) for row in rows], [tuple(plte[i:i + 3]) for i in range(0, len(plte), 3)]


def table(path, out):
    picture, rgb = readpng(path)
    lines = ["// Made by data/icon.py from %s; the window's icon." % os.path.basename(path),
             '#include "console/screen.h"', "",
             "const uint8_t windowicon[windowiconsize * windowiconsize] = {"]
    for row in picture:
        lines.append("    " + ", ".join(str(v) for v in row) + ",")
    lines += ["};", "", "const SDL_Color windowiconcolours[%d] = {" % len(rgb)]
    lines += ["    {%d, %d, %d, 0}," % c for c in rgb]
    lines += ["};", "const int windowiconcolourcount = %d;" % len(rgb), ""]
    with open(out, "w") as f:
        f.write("\n".join(lines))


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--table":
        table(sys.argv[2], sys.argv[3])
        return
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    font = readfont(sys.argv[1])
    rgb = readtextcolours(os.path.join(HERE, "..", "console", "screen.cpp"))
    out = sys.argv[2] if len(sys.argv) == 3 else HERE
    picture = pixels(font)
    with open(os.path.join(out, "quortun.png"), "wb") as f:
        f.write(png(picture, rgb))
    with open(os.path.join(out, "quortun.svg"), "wb") as f:
        f.write(svg(picture, rgb))


if __name__ == "__main__":
    main()
