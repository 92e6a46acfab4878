"""Processor time of the player against a bare window, on a virtual X
display with the dummy audio driver.

    playercpu.py QUORTUN WINDOWBENCH SONG [SECONDS]

Plays SONG for SECONDS (20) in each lower view (the history view, then the
oscilloscope after a Tab), runs the window reference for as long, and
prints the user + system time of each and the ratios.
"""

import os
import subprocess
import sys
import time


def xserver():
    read, write = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            sys.exit("Xvfb did not start")
        number += chunk
    return proc, read, ":" + number.decode().strip()


def cputime(args, env, seconds, keys_at_start=(), keys_at_end=()):
    """Runs args, sends keys to its window, and returns its user + system
    seconds once it has ended."""
    proc = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL)
    if keys_at_start or keys_at_end:
        window = subprocess.run(["timeout", "10", "xdotool", "search", "--sync", "--pid", str(proc.pid)],
                                env=env, capture_output=True, text=True).stdout.split()[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env)
        for key in keys_at_start:
            subprocess.run(["xdotool", "key", key], env=env)
    time.sleep(seconds)
    for key in keys_at_end:
        subprocess.run(["xdotool", "key", key], env=env)
    _, status, usage = os.wait4(proc.pid, 0)
    if status:
        sys.exit("%s ended with status %d" % (args[0], status))
    return usage.ru_utime + usage.ru_stime


def main(quortun, windowbench, song, seconds=20):
    seconds = int(seconds)
    server, keep, display = xserver()
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy", SDL_VIDEODRIVER="x11")
    try:
        reference = cputime([windowbench, str(seconds)], env, 0)
        history = cputime([quortun, song], env, seconds, keys_at_end=["Escape"])
        scope = cputime([quortun, song], env, seconds, keys_at_start=["Tab"], keys_at_end=["Escape"])
    finally:
        server.terminate()
        server.wait()
        os.close(keep)
    print("%d s each, processor time (user + system):" % seconds)
    print("  window reference     %.2f s" % reference)
    print("  player, history view %.2f s  (%.2f times the reference)" % (history, history / reference))
    print("  player, oscilloscope %.2f s  (%.2f times the reference)" % (scope, scope / reference))


if __name__ == "__main__":
    main(*sys.argv[1:])
