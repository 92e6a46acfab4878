"""Processor time of the player against a bare window, on a virtual X
display with the dummy audio driver.

    playercpu.py QUORTUN WINDOWBENCH SONG [SECONDS]

Plays SONG for SECONDS (20) in each lower view (the history view, then the
oscilloscope after a Tab), runs the window reference for as long, and
prints the user + system time of each and the ratios.
"""

import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xdisplay import display  # noqa: E402


def cputime(x, args, seconds, keys_at_start=(), keys_at_end=()):
    """Runs args, sends keys to its window, and returns its user + system
    seconds once it has ended."""
    proc, _ = x.start(args)
    x.keys(*keys_at_start)
    time.sleep(seconds)
    x.keys(*keys_at_end)
    _, status, usage = os.wait4(proc.pid, 0)
    if status:
        sys.exit("%s ended with status %d" % (args[0], status))
    return usage.ru_utime + usage.ru_stime


def main(quortun, windowbench, song, seconds=20):
    seconds = int(seconds)
    with display() as x:
        reference = cputime(x, [windowbench, str(seconds)], 0)
        history = cputime(x, [quortun, song], seconds, keys_at_end=["Escape"])
        scope = cputime(x, [quortun, song], seconds, keys_at_start=["Tab"], keys_at_end=["Escape"])
    print("%d s each, processor time (user + system):" % seconds)
    print("  window reference     %.2f s" % reference)
    print("  player, history view %.2f s  (%.2f times the reference)" % (history, history / reference))
    print("  player, oscilloscope %.2f s  (%.2f times the reference)" % (scope, scope / reference))


if __name__ == "__main__":
    main(*sys.argv[1:])
