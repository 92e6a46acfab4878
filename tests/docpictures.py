"""The pictures in docs/ show the current program: they are taken again and
compared, the selector whole and the play screen in the parts that do not
move while a song plays (title line, "Playing" line, the frame round the
title band and the voice rows, the waveform editor).

    docpictures.py QUORTUN SOURCEDIR
"""

import os
import subprocess
import sys
import tempfile

WIDTH, HEIGHT = 640, 400


def pixels(path):
    rgb = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    if len(rgb) != WIDTH * HEIGHT * 3:
        sys.exit("%s is not a 640x400 picture" % path)
    return rgb


def rows(rgb, cells):
    """The pixel rows of the given text rows, limited to columns [first, last)."""
    out = b""
    for row, first, last in cells:
        for y in range(row * 8, row * 8 + 8):
            out += rgb[(y * WIDTH + first * 8) * 3:(y * WIDTH + last * 8) * 3]
    return out


def main(quortun, source):
    docs = os.path.join(source, "docs")
    failures = []
    with tempfile.TemporaryDirectory() as fresh:
        subprocess.run([sys.executable, os.path.join(source, "scripts", "screenshots.py"), "--quortun", quortun,
                        "--into", fresh, "--seconds", "3"], check=True)
        if pixels(os.path.join(fresh, "selector.png")) != pixels(os.path.join(docs, "selector.png")):
            failures.append("docs/selector.png is not the selector as it is now")
        # Parade has six voices: their rows are 7..12, the white half-blocks
        # 6 and 13; the position readout begins in column 69 of row 1.
        still = [(0, 0, 80), (1, 0, 69), (3, 0, 80), (5, 0, 80), (6, 0, 80), (13, 0, 80), (14, 0, 80),
                 (15, 0, 80), (16, 0, 80)]
        for name in ("playscreen.png", "oscilloscope.png"):
            if rows(pixels(os.path.join(fresh, name)), still) != rows(pixels(os.path.join(docs, name)), still):
                failures.append("docs/%s does not show the play screen as it is now" % name)
    for f in failures:
        print("FAILED:", f)
    print("%d pictures differ" % len(failures) if failures else "the pictures are current")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
