"""data/quortun.ico is data/quortun.png's picture: the 48x48 entry pixel for
pixel, the 256x256 one the same picture blown up (each pixel the one under
its centre), the 16x16 one the mean of each 3x3 square, and a 32x32 entry
besides. packaging/windows/icon.sh makes it again after the PNG changes.

    icon.py SOURCE
"""

import os
import subprocess
import sys

source = os.path.abspath(sys.argv[1])
sizes = [16, 32, 48, 256]


def rgb(path):
    return subprocess.run(["convert", path, "-alpha", "off", "-depth", "8", "rgb:-"], capture_output=True,
                          check=True).stdout


def main():
    picture = rgb(os.path.join(source, "data", "quortun.png"))
    icon = os.path.join(source, "data", "quortun.ico")
    widths = subprocess.run(["identify", "-format", "%w\n", icon], capture_output=True, text=True,
                            check=True).stdout.split()
    entries = {int(width): rgb("%s[%d]" % (icon, i)) for i, width in enumerate(widths)}
    problems = []
    if sorted(entries) != sizes:
        problems.append("the icon's sizes are %s, not %s" % (sorted(entries), sizes))

    def pixel(data, side, x, y):
        return data[(y * side + x) * 3:(y * side + x) * 3 + 3]

    def differ(side, expect):
        shown = entries.get(side, b"")
        return sum(1 for y in range(side) for x in range(side)
                   if len(shown) != side * side * 3 or not expect(pixel(shown, side, x, y), x, y))

    checks = [
        (48, lambda p, x, y: p == pixel(picture, 48, x, y)),
        (256, lambda p, x, y: p == pixel(picture, 48, (2 * x + 1) * 48 // 512, (2 * y + 1) * 48 // 512)),
        (16, lambda p, x, y: all(abs(p[c] * 9 - sum(pixel(picture, 48, 3 * x + i, 3 * y + j)[c]
                                                    for i in range(3) for j in range(3))) <= 9 for c in range(3))),
    ]
    for side, expect in checks:
        wrong = differ(side, expect)
        if wrong:
            problems.append("%d of the %dx%d entry's pixels are not data/quortun.png's" % (wrong, side, side))
    if problems:
        sys.exit("\n".join(problems + ["(packaging/windows/icon.sh makes data/quortun.ico again)"]))
    print("data/quortun.ico: %s, drawn from data/quortun.png" % ", ".join("%dx%d" % (s, s) for s in sizes))


main()
