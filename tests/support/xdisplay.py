"""A virtual X display for the scripts and tests that run the program in a
window: Xvfb on a free display number for the length of a with block, with
helpers to start the program, press keys and take pictures."""

import os
import subprocess
import sys
import time


class display:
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

    def start(self, args, cwd=None):
        """Starts args and returns it with its focused window. A window found
        before it is shown cannot take the focus yet, so that is tried again
        for up to ten seconds, as the window tests do."""
        proc = subprocess.Popen(args, cwd=cwd, env=self.env, stdout=subprocess.DEVNULL)
        window = self.run("timeout", "10", "xdotool", "search", "--sync", "--pid", str(proc.pid)).split()[0]
        for _ in range(100):
            focus = subprocess.run(["timeout", "5", "xdotool", "windowfocus", "--sync", window], env=self.env,
                                   capture_output=True)
            if focus.returncode == 0:
                return proc, window
            time.sleep(0.1)
        sys.exit("the window %s did not take the focus" % window)

    def keys(self, *names):
        for name in names:
            self.run("xdotool", "key", name)
            time.sleep(0.2)

    def shot(self, window, path):
        self.run("import", "-window", window, path)
