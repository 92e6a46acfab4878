"""The window shows the desktop entry's icon: the icon a taskbar or window
switcher takes from the window (_NET_WM_ICON) is data/quortun.png, pixel
for pixel.

    windowicon.py QUORTUN SOURCE
"""

import os
import subprocess
import sys

sys.dont_write_bytecode = True
source = os.path.abspath(sys.argv[2])
sys.path.insert(0, os.path.join(source, "tests", "support"))
sys.path.insert(0, os.path.join(source, "data"))
from icon import readpng  # noqa: E402
from xdisplay import display  # noqa: E402


def main():
    picture, rgb = readpng(os.path.join(source, "data", "quortun.png"))
    expected = [len(picture[0]), len(picture)]
    expected += [0xFF000000 | r << 16 | g << 8 | b for row in picture for r, g, b in (rgb[v] for v in row)]
    with display() as x:
        song = os.path.join(source, "examples", "harbour.sng")
        proc, window = x.start([os.path.abspath(sys.argv[1]), song])
        try:
            said = x.run("xprop", "-id", window, "-f", "_NET_WM_ICON", "32c", " = $0+\n", "_NET_WM_ICON")
        finally:
            proc.kill()
            proc.wait()
    if " = " not in said:
        sys.exit("the window has no icon: " + said)
    shown = [int(v) for v in said.split(" = ", 1)[1].split(",")]
    if shown != expected:
        sys.exit("the window's icon is not data/quortun.png: %d values, the first different at %d" %
                 (len(shown), next((i for i, (a, b) in enumerate(zip(shown, expected)) if a != b), min(len(shown), len(expected)))))
    print("the window's icon is data/quortun.png, %dx%d" % tuple(expected[:2]))


if __name__ == "__main__":
    main()
