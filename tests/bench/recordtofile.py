"""The time a recording into a file takes against the same recording onto
standard output, end to end: start-up, rendering, writing, and for the file
its sync to the disk and its taking the name.

    recordtofile.py DIRECTORY RUNS COMMAND...

COMMAND records a song when its output is appended to it (say
`build/quortun long.sng` or `build/songtool render long.sng`). Each run
records once into DIRECTORY/out.wav, a new file each time, and three times
as `-` onto standard output: once that is a new file beside it
(`quortun tune.sng - > tune.wav`), which writes the same bytes to the same
disk without the flush and the renaming, so that only those differ; once
/dev/null, which takes the bytes without a copy, so that all the writing
differs; and once a pipe that cat drains into /dev/null, as an encoder would
read it. The three take
turns, so that whatever else the machine does falls on all alike; the best
of the runs of each is shown, and the file's time as a share of the
others'.
"""

import os
import subprocess
import sys
import time


def tofile(command, wav):
    if os.path.exists(wav):
        os.remove(wav)
    start = time.perf_counter()
    subprocess.run(command + [wav], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def toredirected(command, wav):
    if os.path.exists(wav):
        os.remove(wav)
    start = time.perf_counter()
    with open(wav, "wb") as out:
        subprocess.run(command + ["-"], stdout=out, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def tonull(command):
    start = time.perf_counter()
    subprocess.run(command + ["-"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def topipe(command):
    start = time.perf_counter()
    recorder = subprocess.Popen(command + ["-"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    reader = subprocess.Popen(["cat"], stdin=recorder.stdout, stdout=subprocess.DEVNULL)
    recorder.stdout.close()
    if reader.wait() or recorder.wait():
        sys.exit("%s failed" % " ".join(command))
    return time.perf_counter() - start


def main(directory, runs, *command):
    command = list(command)
    wav = os.path.join(directory, "out.wav")
    redirected = os.path.join(directory, "stdout.wav")
    files, redirects, nulls, pipes = [], [], [], []
    for _ in range(int(runs)):
        files.append(tofile(command, wav))
        redirects.append(toredirected(command, redirected))
        nulls.append(tonull(command))
        pipes.append(topipe(command))
    size = os.path.getsize(wav)
    os.remove(wav)
    os.remove(redirected)
    name = os.path.basename(command[0]) + (" render" if command[1:2] == ["render"] else "")
    best = min(files)
    filesystem = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "-T", directory], capture_output=True,
                                text=True).stdout.strip()
    print("%s, %.0f MB, on %s, best of %d runs:" % (name, size / 1e6, filesystem or "?", len(files)))
    print("  into a file                       %.3f s" % best)
    print("  onto standard output, a new file  %.3f s  (the file takes %.0f %% of it)"
          % (min(redirects), 100 * best / min(redirects)))
    print("  onto standard output, /dev/null   %.3f s  (the file takes %.0f %% of it)"
          % (min(nulls), 100 * best / min(nulls)))
    print("  onto standard output, a pipe      %.3f s  (the file takes %.0f %% of it)"
          % (min(pipes), 100 * best / min(pipes)))


if __name__ == "__main__":
    main(*sys.argv[1:])
