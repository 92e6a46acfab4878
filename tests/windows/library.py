"""The library on Windows: a small C program (librender.c), cross-built
against quortun.h, the import library and quortun.dll, renders songs under
Wine; its twin, the same source built against the Linux library, renders
them on Linux. What they say of a song and every sample they render must
be equal, and the samples of a whole stream equal the data of the Linux
program's batch recording.
"""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
import wine  # noqa: E402
from wine import check  # noqa: E402
import songgen as gen  # noqa: E402

EXAMPLES = os.path.join(wine.SOURCE, "examples")
generated = {s.name: s.data for s in gen.generate_songs()}
SONGS = {name: open(os.path.join(EXAMPLES, name + ".sng"), "rb").read() for name in ("harbour", "parade")}
for name in ("mixed00", "mixed07", "groups03", "packed02", "packedfar", "sidall", "nativeall", "heldtest",
             "idlesource7", "boundary48000_4097", "rate65535", "longtitlepacked", "trailingcol",
             "sig_other", "packedcut", "voices9", "framerate0", "titlepast"):
    SONGS[name] = generated[name]

# (what, loops, seek position, muted voices): the whole stream is the
# batch recording's data.
RENDERS = [("the whole stream", 0, 0, 0), ("two loops more", 2, 0, 0), ("from sample 100001", 0, 100001, 0),
           ("voices 1 and 3 muted", 1, 5000, 0x0A)]


def build():
    work = tempfile.mkdtemp()
    exe = wine.crossbuild("librender.c", os.path.join(work, "librender.exe"), "-D__USE_MINGW_ANSI_STDIO=1",
                          "-I" + wine.WINDOWS, "-L" + wine.WINDOWS, "-lquortun")
    shutil.copy(os.path.join(wine.WINDOWS, "quortun.dll"), work)
    twin = os.path.join(work, "librender")
    r = wine.run(["cc", "-std=c99", "-Wall", "-Wextra", "-Werror", "-O2", "-I" + os.path.join(wine.SOURCE, "library"),
                  "-o", twin, os.path.join(wine.SOURCE, "tests", "windows", "librender.c"),
                  "-L" + os.path.join(wine.LINUX, "library"), "-lquortun",
                  "-Wl,-rpath," + os.path.join(wine.LINUX, "library")])
    if r.status != 0:
        sys.exit("librender.c does not build on Linux: " + r.err.decode())
    return work, [wine.WINE, exe], [twin]


work, windows, linux = build()
check(True, "librender.c builds against quortun.dll and against libquortun.so")
for name, data in SONGS.items():
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "a.sng"), "wb") as f:
            f.write(data)
        wine.run(wine.linux("quortun") + ["a.sng", "a.wav"], cwd=folder)
        recording = open(os.path.join(folder, "a.wav"), "rb").read()[44:]
        for what, loops, seek, muted in RENDERS:
            said = []
            for side, program in (("linux", linux), ("windows", windows)):
                out = os.path.join(folder, side + ".raw")
                r = wine.run(program + ["a.sng", out, str(loops), str(seek), str(muted)], cwd=folder)
                samples = open(out, "rb").read() if os.path.exists(out) else None
                # librender's own lines, in the C library's text mode.
                said.append((r.status, r.out.replace(b"\r\n", b"\n"), r.err, samples))
            l, w = said
            check(l == w, "%s, %s: the same on both" % (name, what),
                  "Linux %s, Windows %s" % (wine.shorten(repr(l[:3])), wine.shorten(repr(w[:3]))) +
                  ("" if l[3] == w[3] else "; the samples differ"))
            if (loops, seek, muted) == (0, 0, 0) and l[0] == 0:
                check(w[3] == recording, "%s: the library's samples are the batch recording's data" % name,
                      "%s and %d bytes" % (None if w[3] is None else len(w[3]), len(recording)))
shutil.rmtree(work)
wine.finish()
