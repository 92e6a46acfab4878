"""The window's pictures on Windows are the Linux program's: the selector in
a folder of songs and walking into a folder and out, whole, and the play screen of a demo song in both lower
views in the parts that do not move while a song plays (as
tests/docpictures.py compares them), taken of the window on the stage's
virtual display, the Linux program's first and the Windows program's under
Wine after it, pixel for pixel.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
import wine  # noqa: E402
from wine import check  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from docpictures import rows  # noqa: E402  the pixels of text rows, as the manual's pictures are compared

WIDTH, HEIGHT = 640, 400
# A guard against a window that never comes or never shows the screen, not
# a measure of speed.
GUARD = 30
# Parade has six voices: their rows are 7..12, the white half-blocks 6 and
# 13; the position readout begins in column 69 of row 1.
STILL = [(0, 0, 80), (1, 0, 69), (3, 0, 80), (5, 0, 80), (6, 0, 80), (13, 0, 80), (14, 0, 80), (15, 0, 80),
         (16, 0, 80)]
WHOLE = [(row, 0, 80) for row in range(HEIGHT // 8)]
# The user's choice of sound driver wins on both: no sound is needed here.
ENV = dict(os.environ, SDL_AUDIODRIVER="dummy")


def differing(a, b):
    return sum(1 for i in range(0, min(len(a), len(b)), 3) if a[i:i + 3] != b[i:i + 3])


class window:
    def __init__(self, command, cwd, env):
        self.proc = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        found = subprocess.run(["timeout", str(GUARD), "xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                str(self.proc.pid)], capture_output=True, text=True).stdout.split()
        self.id = found[0] if found else None
        end = time.monotonic() + GUARD
        while self.id and time.monotonic() < end:
            if subprocess.run(["timeout", "5", "xdotool", "windowfocus", "--sync", self.id],
                              capture_output=True).returncode == 0:
                break
            time.sleep(0.1)

    def shot(self):
        if not self.id:
            return b""
        return subprocess.run(["timeout", "10", "import", "-window", self.id, "-depth", "8", "rgb:-"],
                              capture_output=True).stdout

    def keys(self, *names):
        for name in names:
            subprocess.run(["xdotool", "key", "--window", self.id, name], capture_output=True)
            time.sleep(0.3)

    def close(self):
        if self.id:
            self.keys("Escape")
        try:
            self.proc.wait(timeout=GUARD)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        return self.proc.returncode


def settled(w, cells, wanted=None):
    """The window's picture once it stays the same (or, with wanted, once it
    shows wanted in those cells), within the guard."""
    end = time.monotonic() + GUARD
    last = None
    while time.monotonic() < end:
        time.sleep(0.3)
        now = w.shot()
        if len(now) == WIDTH * HEIGHT * 3 and ((wanted is None and rows(now, cells) == rows(last or b"", cells))
                                               or (wanted is not None and rows(now, cells) == wanted)):
            return now
        last = now
    return last or b""


# (name, arguments, keys before each picture, cells compared)
SCREENS = [
    ("the selector", [], [("Down",)], WHOLE),
    # Into the folder "songs" and out again by its "..".
    ("the selector walking folders", [], [("Down",), ("Return",), ("Return",)], WHOLE),
    ("the play screen of parade.sng", ["parade.sng"], [(), ("Tab",)], STILL),
]

for name, args, steps, cells in SCREENS:
    with tempfile.TemporaryDirectory() as folder:
        for song in ("harbour.sng", "parade.sng"):
            shutil.copy(os.path.join(wine.SOURCE, "examples", song), folder)
        os.makedirs(os.path.join(folder, "songs"))
        shutil.copy(os.path.join(wine.SOURCE, "examples", "harbour.sng"), os.path.join(folder, "songs", "h.sng"))
        pictures = []
        l = window(wine.linux("quortun") + args, folder, dict(ENV, SDL_VIDEODRIVER="x11"))
        for keys in steps:
            l.keys(*keys)
            pictures.append(settled(l, cells))
        l.close()
        if name == "the selector walking folders":
            # Out again the cursor stands on "..", not on the folder.
            check(len(set(pictures)) == 3, name + ": on Linux, each key changes the picture")
        check(all(len(p) == WIDTH * HEIGHT * 3 for p in pictures), name + ": the Linux program's pictures",
              [len(p) for p in pictures])
        w = window(wine.windows("quortun") + args, folder, ENV)
        check(w.id is not None, name + ": a window under Wine")
        for i, keys in enumerate(steps):
            w.keys(*keys)
            got = settled(w, cells, rows(pictures[i], cells))
            what = "%s%s" % (name, " after %s (%d)" % ("+".join(keys), i + 1) if keys else "")
            check(len(got) == WIDTH * HEIGHT * 3 and rows(got, cells) == rows(pictures[i], cells),
                  what + ": the Windows window shows the Linux picture",
                  "%d bytes, %d pixels differ" % (len(got), differing(rows(got, cells), rows(pictures[i], cells))))
        status = w.close()
        check(status == 0, name + ": Escape ends the Windows program with status 0", status)

wine.finish()
