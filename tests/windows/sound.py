"""Live sound on Windows: the player plays a song in its window under Wine,
through SDL's default driver on Windows (waveout) and Wine's PulseAudio
driver, into the null sink of a PulseAudio server of the test's own; the
sink's monitor is recorded, and what arrived is followed through the Linux
program's batch recording of the same song, as tests/program's live sound
test does: from the recording's first sample, and from wherever the first
sound that came lies in it on, every sample to the end of its last block.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "bench"))  # its livesound.py
import wine  # noqa: E402
from wine import check  # noqa: E402
from livesound import SINK, follow, soundserver  # noqa: E402
import songgen as gen  # noqa: E402

# A guard against a capture that never fills, not a measure of speed.
GUARD = 30
generated = {s.name: s.data for s in gen.generate_songs()}
# The song whose end a closing device once cut off: its last frame still
# sounds when the recording ends.
SONGS = {"end.sng": open(os.path.join(wine.SOURCE, "tests", "faults",
                                      "live-end-dropped-by-closing-the-device.sng"), "rb").read(),
         "groups.sng": generated["groups04"]}


def capture(server, path):
    out = open(path, "wb")
    p = subprocess.Popen(["parec", "-d", SINK + ".monitor", "--format=s16le", "--rate=48000", "--channels=2"],
                         env=server.env, stdout=out)
    out.close()
    end = time.monotonic() + GUARD
    # The monitor sends silence from the start: once some has come, the
    # capture is running.
    while os.path.getsize(path) < 4096 and time.monotonic() < end:
        time.sleep(0.05)
    # What the sink plays in the monitor's first second does not all reach
    # it: a program started at once lost some 0.7 s of its start here, one
    # started a second later 70 ms, one three seconds later the same.
    time.sleep(1)
    return p


def arrival(rec, cap):
    """How many of the recording's samples from its first sound on are
    missing before the capture's first sound (None when it is not found),
    and the capture followed through the recording from there, as
    tests/bench/livesound.py follows it: its figures, or what did not
    arrive."""
    sound = (len(cap) - len(cap.lstrip(b"\0"))) // 4 * 4
    first = (len(rec) - len(rec.lstrip(b"\0"))) // 4 * 4
    at = rec.find(cap[sound:sound + 256], first) if sound + 256 <= len(cap) else -1
    while at >= 0 and at % 4:
        at = rec.find(cap[sound:sound + 256], at + 1)
    if at < 0:
        return None, "the song's first sound never arrived"
    return (at - first) // 4, follow(rec[at:], cap)


with tempfile.TemporaryDirectory() as folder, soundserver(folder) as server:
    env = dict(server.env)
    env.pop("SDL_AUDIODRIVER", None)
    for name, data in SONGS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        wine.run(wine.linux("quortun") + [name, name + ".wav"], cwd=folder)
        rec = open(os.path.join(folder, name + ".wav"), "rb").read()[44:]
        # A machine too busy to feed the server in time loses sound that
        # the program gave: a run that falls short is tried again, up to
        # three times, as the Linux live sound test does.
        for run in range(3):
            raw = os.path.join(folder, name + ".raw")
            parec = capture(server, raw)
            # What the program says goes to a file: a process Wine starts
            # for the window (its desktop) keeps a pipe open after the
            # program ends.
            with open(os.path.join(folder, "said"), "w+b") as said:
                played = subprocess.run(wine.windows("quortun") + [name], cwd=folder, env=env, stdout=said,
                                        stderr=said, timeout=GUARD + len(rec) // 4 // 48000)
                said.seek(0)
                played.stdout = said.read()
            # What the server has played reaches the capture some time
            # later: it is looked at until the recording's end is there.
            end = time.monotonic() + GUARD
            while not isinstance(arrival(rec, open(raw, "rb").read())[1], tuple) and time.monotonic() < end:
                time.sleep(0.2)
            parec.terminate()
            parec.wait()
            lost, arrived = arrival(rec, open(raw, "rb").read())
            if lost == 0 and isinstance(arrived, tuple) and arrived[2] == 0:
                break
            print("  %s, run %d: %s samples lost at the start; %s" % (name, run + 1, lost, arrived))
        check(played.returncode == 0, name + ": the song ends by itself under Wine",
              "status %d, %r" % (played.returncode, played.stdout))
        check(lost == 0, name + ": the sound begins with the recording's first sample",
              "the first %s samples did not arrive" % lost)
        if not isinstance(arrived, tuple):
            check(False, name + ": from the first sound on, what Wine played is the recording", arrived)
            continue
        gaps, inserted, dropped, compared, places = arrived
        # Followed to the end: what remains of the recording from the first
        # sound that came, in order, none of it dropped.
        rest = compared + dropped
        check(dropped == 0,
              name + ": from the first sound on, every sample of the recording arrived",
              "%d of %d samples dropped at %d gaps" % (dropped, rest, gaps))
        print("  %s: %s of %d samples lost at the start, %d compared equal, %d gaps of silence (%d ms inserted)" %
              (name, lost, len(rec) // 4, compared, gaps, inserted * 1000 // 48000))
wine.finish()
