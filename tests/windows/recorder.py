"""Nothing lost on Windows either: a recording killed half-way leaves the
file that stood at the WAV's name, or none, and nothing beside it; a WAV
that is read-only or that another program holds open is refused before the
work with the Linux program's line and status, and left as it was; a
replaced WAV keeps its attributes; the WAV that is the song under a name
only Windows takes for it is refused; standard output and pipes carry what
they carry on Linux, and NUL is written straight through.
"""

import os
import random
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
import wine  # noqa: E402
from wine import check  # noqa: E402
import songgen as gen  # noqa: E402

STANDING = b"\xA5" * 70000
SONG = gen.song_file(gen.random_frames(random.Random(3), 60, 3, True), sid=True, framerate=50)
# Five hours of eight voices at one frame a second: within the 4 GiB a WAV
# can say, and still being recorded whenever the test looks.
LONG = gen.song_file(gen.random_frames(random.Random(5), 18000, 8, True), sid=True, framerate=1)
# A guard against a test that would wait for ever, not a measure of speed.
GUARD = 60
DENIED = "File access denied.\n"


def lay(folder, files):
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def contents(folder):
    return {n: open(os.path.join(folder, n), "rb").read() for n in os.listdir(folder)}


def until(condition):
    """Waits for condition, for up to GUARD seconds; its last value."""
    end = time.monotonic() + GUARD
    while not condition() and time.monotonic() < end:
        time.sleep(0.05)
    return condition()


def batch(song):
    with tempfile.TemporaryDirectory() as folder:
        lay(folder, {"a.sng": song})
        wine.run(wine.linux("quortun") + ["a.sng", "a.wav"], cwd=folder)
        return open(os.path.join(folder, "a.wav"), "rb").read()


# --- a recording ended from outside -------------------------------------

def taskkill(process):
    wine.command("taskkill", "/F", "/IM", "quortun.exe")


def sigkill(process):
    process.send_signal(signal.SIGKILL)


KILLS = [("taskkill /F", taskkill), ("the Wine process killed", sigkill)]


def killed(name, kill, standing):
    with tempfile.TemporaryDirectory() as folder:
        files = {"long.sng": LONG}
        if standing:
            files["out.wav"] = STANDING
        lay(folder, files)
        p = subprocess.Popen(wine.windows("quortun") + ["long.sng", "out.wav"], cwd=folder,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        first = p.stdout.readline()
        # The work has begun once the new file stands beside the WAV.
        began = until(lambda: len(os.listdir(folder)) > len(files))
        kill(p)
        p.wait(timeout=GUARD)
        p.stdout.close()
        # The handles of a dead process are closed by Wine's server, which
        # then deletes what was marked for deletion.
        until(lambda: sorted(os.listdir(folder)) == sorted(files))
        left = contents(folder)
        what = "%s, %s" % (name, "over a file" if standing else "where no file stood")
        check(first == b"Recording long.sng to out.wav\n", "the first line before the work: " + what, repr(first))
        check(began, "a new file beside the WAV while recording: " + what, sorted(os.listdir(folder)))
        check(left == files, "what stood is all that stands: " + what,
              "%s; out.wav %s" % (sorted(left), "unchanged" if left.get("out.wav") == files.get("out.wav")
                                  else "changed"))


for name, kill in KILLS:
    for standing in (True, False):
        killed(name, kill, standing)


# --- refused before the work ------------------------------------------

def readonly(folder):
    wine.command("cmd", "/c", "attrib", "+r", "out.wav", cwd=folder)
    return None


def heldopen(share):
    def hold(folder):
        p = subprocess.Popen([wine.WINE, HOLDFILE, "out.wav", str(share)], cwd=folder, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE)
        said = p.stdout.readline()
        check(said.strip() == b"held", "the file is held open, sharing %d" % share, repr(said))
        return p
    return hold


# (what, how the WAV is kept from being replaced)
REFUSALS = [
    ("a read-only WAV", readonly),
    ("a WAV open, shared with nobody", heldopen(0)),
    ("a WAV open, shared for reading", heldopen(1)),
    ("a WAV open, shared for reading and writing", heldopen(3)),
]


def refused(name, keep):
    with tempfile.TemporaryDirectory() as folder:
        lay(folder, {"a.sng": SONG, "out.wav": STANDING})
        holder = keep(folder)
        r = wine.run(wine.windows("quortun") + ["a.sng", "out.wav"], cwd=folder)
        left = contents(folder)
        if holder:
            holder.stdin.close()
            holder.wait(timeout=GUARD)
        want = ("Recording a.sng to out.wav\n" + DENIED).encode()
        check((r.status, r.out, r.err) == (5, want, b""), name + " is refused as on Linux", r)
        check(left == {"a.sng": SONG, "out.wav": STANDING}, name + " stays as it was, nothing beside it",
              sorted(left))


with tempfile.TemporaryDirectory() as built:
    HOLDFILE = wine.crossbuild("holdfile.c", os.path.join(built, "holdfile.exe"), "-municode")
    for name, keep in REFUSALS:
        refused(name, keep)


# --- the replaced file's attributes -------------------------------------

for letters in ("+h", "+s"):
    with tempfile.TemporaryDirectory() as folder:
        lay(folder, {"a.sng": SONG, "out.wav": STANDING})
        wine.command("cmd", "/c", "attrib", *letters.split(), "out.wav", cwd=folder)
        before = wine.attributes(os.path.join(folder, "out.wav"))
        r = wine.run(wine.windows("quortun") + ["a.sng", "out.wav"], cwd=folder)
        after = wine.attributes(os.path.join(folder, "out.wav"))
        recorded = open(os.path.join(folder, "out.wav"), "rb").read() == batch(SONG)
        check(r.status == 0 and recorded and after == before,
              "a WAV of attributes %s replaced keeps them" % before,
              "status %d, recorded %s, attributes %s after" % (r.status, recorded, after))


# --- the song by names only Windows takes for it ----------------------

with tempfile.TemporaryDirectory() as folder:
    lay(folder, {"a.sng": SONG})
    os.link(os.path.join(folder, "a.sng"), os.path.join(folder, "hard.wav"))
    os.symlink("a.sng", os.path.join(folder, "link.wav"))
    for wav in ("A.SNG", "a.sng.", wine.winpath(os.path.join(folder, "a.sng")), ".\\a.sng", "hard.wav", "link.wav"):
        before = sorted(os.listdir(folder))
        r = wine.run(wine.windows("quortun") + ["a.sng", wav], cwd=folder)
        want = ("Recording a.sng to %s\n?WAV Is The Song  ERROR\n" % wav).encode()
        check((r.status, r.out) == (253, want) and sorted(os.listdir(folder)) == before and
              open(os.path.join(folder, "a.sng"), "rb").read() == SONG,
              "the WAV %s is the song" % wav, r)


# --- standard output, pipes and NUL -------------------------------------

def readergone(program, folder):
    with open(os.path.join(folder, "err"), "wb") as err:
        p = subprocess.Popen(program + ["long.sng", "-"], cwd=folder, stdout=subprocess.PIPE, stderr=err)
        p.stdout.read(100)
        p.stdout.close()
        status = p.wait(timeout=GUARD)
    return status, open(os.path.join(folder, "err"), "rb").read()


def tofile(program, folder):
    with open(os.path.join(folder, "out"), "wb") as out, open(os.path.join(folder, "err"), "wb") as err:
        status = subprocess.run(program + ["a.sng", "-"], cwd=folder, stdout=out, stderr=err,
                                timeout=GUARD).returncode
    return status, contents(folder)


def bothtoone(program, folder):
    with open(os.path.join(folder, "both"), "wb") as out:
        status = subprocess.run(program + ["a.sng", "-"], cwd=folder, stdout=out, stderr=out,
                                timeout=GUARD).returncode
    return status, contents(folder)


def songpiped(program, folder):
    cat = subprocess.Popen(["cat", "a.sng"], cwd=folder, stdout=subprocess.PIPE)
    status = subprocess.run(program + ["-", "p.wav"], cwd=folder, stdin=cat.stdout, capture_output=True,
                            timeout=GUARD)
    cat.wait()
    return status.returncode, status.stdout, contents(folder)


STREAMS = [
    ("a reader that goes away ends the recording as a failed write", readergone),
    ("standard output sent to a file carries the recording", tofile),
    ("standard output and error sent to one file: the recording alone", bothtoone),
    ("a song from a pipe", songpiped),
]

for name, how in STREAMS:
    seen = []
    for program in (wine.linux("quortun"), wine.windows("quortun")):
        with tempfile.TemporaryDirectory() as folder:
            lay(folder, {"a.sng": SONG, "long.sng": LONG})
            seen.append(how(program, folder))
    l, w = seen
    files = [wine.differences(a, b) for a, b in zip(l, w) if isinstance(a, dict)]
    check(l == w, name, "; ".join(files) or "Linux %s, Windows %s" % (wine.shorten(repr(l)), wine.shorten(repr(w))))

# NUL is Windows' /dev/null: written straight through, no file made.
for program, args, linuxargs in (("quortun", ["a.sng", "NUL"], ["a.sng", "/dev/null"]),
                                 ("quortun", ["a.sng", "nul"], ["a.sng", "/dev/null"]),
                                 ("songtool", ["render", "a.sng", "NUL"], ["render", "a.sng", "/dev/null"])):
    with tempfile.TemporaryDirectory() as folder:
        lay(folder, {"a.sng": SONG})
        l = wine.run(wine.linux(program) + linuxargs, cwd=folder)
        w = wine.run(wine.windows(program) + args, cwd=folder)
        same = (l.status, l.out.replace(b"/dev/null", args[-1].encode()), l.err) == (w.status, w.out, w.err)
        check(same and os.listdir(folder) == ["a.sng"], "%s %s writes to nowhere" % (program, " ".join(args)),
              "Linux %r, Windows %r, folder %s" % (l, w, os.listdir(folder)))

wine.finish()
