#!/usr/bin/env python3
"""Takes the pictures of the program that the README shows, on a virtual X
display: the file selector in examples/ and the play screen of a demo song
in both lower views.

    scripts/screenshots.py [--quortun PATH] [--into DIR] [--seconds N]

PATH is the built program (build/quortun), DIR where the pictures go
(docs/), N how long the song plays before its picture is taken (12).
"""

import argparse
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(TOP, "tests", "support"))
sys.dont_write_bytecode = True

from xdisplay import display  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quortun", default=os.path.join(TOP, "build", "quortun"))
    parser.add_argument("--into", default=os.path.join(TOP, "docs"))
    parser.add_argument("--seconds", type=float, default=12)
    args = parser.parse_args()
    quortun = os.path.abspath(args.quortun)
    os.makedirs(args.into, exist_ok=True)

    with display() as x:
        proc, window = x.start([quortun], cwd=os.path.join(TOP, "examples"))
        time.sleep(0.5)
        x.keys("Down")
        time.sleep(0.5)
        x.shot(window, os.path.join(args.into, "selector.png"))
        x.keys("Escape")
        proc.wait()

        proc, window = x.start([quortun, "parade.sng"], cwd=os.path.join(TOP, "examples"))
        time.sleep(args.seconds)
        x.shot(window, os.path.join(args.into, "playscreen.png"))
        x.keys("Tab")
        time.sleep(1)
        x.shot(window, os.path.join(args.into, "oscilloscope.png"))
        x.keys("Tab", "Escape")
        proc.wait()


if __name__ == "__main__":
    main()
