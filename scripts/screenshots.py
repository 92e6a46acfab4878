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
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)


class display:
    """Xvfb on a free display number, for the length of a with block."""

    def __enter__(self):
        read, write = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                sys.exit("Xvfb did not start")
            number += chunk
        self.keep = read  # the server gives up if it cannot finish writing
        self.env = dict(os.environ, DISPLAY=":" + number.decode().strip(), SDL_AUDIODRIVER="dummy",
                        SDL_VIDEODRIVER="x11")
        return self

    def __exit__(self, *exc):
        self.server.terminate()
        self.server.wait()
        os.close(self.keep)

    def run(self, *args):
        return subprocess.run(args, env=self.env, capture_output=True, text=True, check=True).stdout

    def start(self, args, cwd):
        proc = subprocess.Popen(args, cwd=cwd, env=self.env, stdout=subprocess.DEVNULL)
        window = self.run("timeout", "10", "xdotool", "search", "--sync", "--pid", str(proc.pid)).split()[0]
        self.run("xdotool", "windowfocus", "--sync", window)
        return proc, window

    def keys(self, *names):
        for name in names:
            self.run("xdotool", "key", name)
            time.sleep(0.2)

    def shot(self, window, path):
        self.run("import", "-window", window, path)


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
