"""Live sound on Windows: the player plays a song in its window under Wine,
through SDL's default driver on Windows (waveout) and Wine's PulseAudio
driver, into the null sink of a PulseAudio server of the test's own; the
sink's monitor is recorded, and what arrived is followed through the Linux
program's batch recording of the same song, as tests/program's live sound
test does: every sample of the recording, from the first sound to the end
of its last block, with silence after it.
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
    return p


with tempfile.TemporaryDirectory() as folder, soundserver(folder) as server:
    env = dict(server.env)
    env.pop("SDL_AUDIODRIVER", None)
    for name, data in SONGS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        wine.run(wine.linux("quortun") + [name, name + ".wav"], cwd=folder)
        rec = open(os.path.join(folder, name + ".wav"), "rb").read()[44:]
        raw = os.path.join(folder, name + ".raw")
        parec = capture(server, raw)
        played = subprocess.run(wine.windows("quortun") + [name], cwd=folder, env=env, capture_output=True,
                                timeout=GUARD + len(rec) // 4 // 48000)
        # What the server has played reaches the capture some time later.
        end = time.monotonic() + GUARD
        while True:
            arrived = follow(rec, open(raw, "rb").read())
            if not isinstance(arrived, str) or time.monotonic() > end:
                break
            time.sleep(0.2)
        time.sleep(0.5)
        parec.terminate()
        parec.wait()
        arrived = follow(rec, open(raw, "rb").read())
        check(played.returncode == 0, name + ": the song ends by itself under Wine",
              "status %d, %r" % (played.returncode, played.stdout + played.stderr))
        if isinstance(arrived, str):
            check(False, name + ": what Wine played is the recording", arrived)
            continue
        gaps, inserted, dropped, compared, places = arrived
        check(compared == len(rec) // 4 and dropped == 0, name + ": every sample of the recording arrived",
              "%d of %d samples, %d dropped at %d gaps" % (compared, len(rec) // 4, dropped, gaps))
        print("  %s: %d of %d samples compared equal, %d gaps of silence (%d ms inserted)" %
              (name, compared, len(rec) // 4, gaps, inserted * 1000 // 48000))
wine.finish()
