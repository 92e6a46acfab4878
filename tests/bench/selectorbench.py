"""The time S in the file selector takes to record a song against the batch
recording of the same song, on a virtual X display with the dummy audio
driver.

    selectorbench.py QUORTUN SONG [RUNS]

The selector is started once in a directory that holds only the song, as
long.sng; each run records it with S, timed from the start of the xdotool
that presses the key until the WAV file takes its name (the recording
writes it without a name until it is complete), and once as
`quortun SONG OUT.wav`, start-up included. The two
take turns, so that whatever else the machine does falls on both alike; the
best of RUNS (5) of each is shown, and their ratio.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xdisplay import display  # noqa: E402

POLL = 0.002  # seconds between looks for the finished file
LONGEST = 600  # seconds a recording may take before the benchmark gives up


def batch(quortun, song, wav):
    if os.path.exists(wav):
        os.remove(wav)
    start = time.perf_counter()
    subprocess.run([quortun, song, wav], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def selector(x, proc, wav):
    """Presses S and waits for the file; then for the selector to come back,
    which takes no key, so that the next run starts from the list."""
    start = time.perf_counter()
    x.run("xdotool", "key", "s")
    while not os.path.exists(wav):
        if proc.poll() is not None:
            sys.exit("the selector ended with status %d while it recorded" % proc.returncode)
        if time.perf_counter() - start > LONGEST:
            sys.exit("the recording did not end in %d s" % LONGEST)
        time.sleep(POLL)
    took = time.perf_counter() - start
    time.sleep(0.5)
    os.remove(wav)
    return took


def minutes(wav):
    """The length of a recording, from its size: 48000 four-byte frames a
    second after the 44-byte header."""
    seconds = (os.path.getsize(wav) - 44) // (48000 * 4)
    return "%d:%02d" % (seconds // 60, seconds % 60)


def main(quortun, song, runs=5):
    quortun = os.path.abspath(quortun)
    runs = int(runs)
    work = tempfile.mkdtemp()
    try:
        shutil.copyfile(song, os.path.join(work, "long.sng"))
        wav = os.path.join(work, "long.wav")
        batches, selected = [], []
        length = None
        with display() as x:
            proc, _ = x.start([quortun], cwd=work)
            time.sleep(0.5)
            x.keys("Down")  # from ".." to long.sng
            for _ in range(runs):
                batchwav = os.path.join(work, "batch.wav")
                batches.append(batch(quortun, os.path.join(work, "long.sng"), batchwav))
                length = minutes(batchwav)
                os.remove(batchwav)
                selected.append(selector(x, proc, wav))
            x.keys("Escape")
            if proc.wait(10):
                sys.exit("the selector ended with status %d" % proc.returncode)
    finally:
        shutil.rmtree(work)
    b, s = min(batches), min(selected)
    print("S in the selector against the batch recording of a %s song, best of %d:" % (length, runs))
    print("  batch     %.3f s" % b)
    print("  selector  %.3f s  (%.2f times the batch recording)" % (s, s / b))


if __name__ == "__main__":
    main(*sys.argv[1:])
