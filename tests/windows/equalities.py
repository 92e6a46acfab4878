"""The Windows programs give what the Linux ones give: for every case the
same files are laid out in two folders, the Linux program runs in one and
the Windows program under Wine in the other, and the exit status, standard
output, standard error and every file left in the folder must be equal,
byte for byte. The cases are the demo songs and the generated table of the
reference check (every signature, layout, packing, voice count, and the
rejected files), songtool's commands on a few of them, and the places
where Windows differs underneath: a 0x1A byte in a song (harbour.sng), a
name outside the ANSI code page, the WAV that is the song by another name,
standard output as the recording ("-"), and "\\n" line ends.
"""

import concurrent.futures
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
import wine  # noqa: E402
from wine import check  # noqa: E402
import songgen as gen  # noqa: E402

EXAMPLES = os.path.join(wine.SOURCE, "examples")
STANDING = b"\xA5" * 70000
NONASCII = "M\u00f6t\u00f6rhead\u2013\u03a9\u03bc\u03ad\u03b3\u03b1"


def song(name):
    return open(os.path.join(EXAMPLES, name), "rb").read()


def listing(signature, voices, packed, layout):
    return ("signature %s\nlayout %s\npacked %s\nrate 50\nloop 0\ntitle Test\nvoices %d\nframes\n%s\n" %
            (signature, layout, "yes" if packed else "no", voices,
             "  ".join(["0C45 80 41 FF 80"] * voices))).encode()


# (name, files laid out, program, arguments, standard input)
CASES = []


def case(name, files, program, args, stdin=b""):
    CASES.append((name, files, program, args, stdin))


for example in sorted(os.listdir(EXAMPLES)):
    base = example[:-4]
    case("record " + example, {example: song(example)}, "quortun", [example, base + ".wav"])
# The generated table; every third WAV name already holds a longer file,
# which a recording replaces and a rejected song leaves.
for i, s in enumerate(gen.generate_songs()):
    files = {s.filename + ".sng": s.data}
    if i % 3 == 0:
        files[s.filename + ".wav"] = STANDING
    case("record " + s.name, files, "quortun", [s.filename + ".sng", s.filename + ".wav"])

harbour = song("harbour.sng")
parade = song("parade.sng")
generated = {s.name: s.data for s in gen.generate_songs()}
case("help", {}, "quortun", ["/?"])
case("missing song", {}, "quortun", ["nosuchsong.sng", "nosuch.wav"])
case("a folder as the song", {"dir": None}, "quortun", ["dir", "out.wav"])
case("non-ASCII names", {NONASCII + ".sng": harbour}, "quortun", [NONASCII + ".sng", NONASCII + ".wav"])
case("non-ASCII folder", {NONASCII: None, NONASCII + "/a.sng": parade}, "quortun",
     [NONASCII + "/a.sng", NONASCII + "/a.wav"])
case("the WAV is the song", {"a.sng": parade}, "quortun", ["a.sng", "a.sng"])
case("the WAV is the song by ./", {"a.sng": parade}, "quortun", ["a.sng", "./a.sng"])
case("the WAV is the song by its folder", {"d": None, "d/a.sng": parade}, "quortun", ["d/a.sng", "d/../d/a.sng"])
case("the song in place of the WAV", {"tune.sng": parade, "tune.wav": STANDING}, "quortun",
     ["tune.wav", "tune.sng"])
case("standard output as the WAV", {"harbour.sng": harbour}, "quortun", ["harbour.sng", "-"])
case("a rejected song on standard output", {"x.sng": b"SYX\x01\x02\x03"}, "quortun", ["x.sng", "-"])
case("standard input as the song", {}, "quortun", ["-", "in.wav"], harbour)
case("a file named -", {"-": parade}, "quortun", ["./-", "named.wav"])

# songtool: each command on songs of every kind.
TOOLSONGS = {"harbour.sng": harbour, "parade.sng": parade}
for name in ("mixed03", "mixed10", "packed01", "packed04", "packedfar", "longtitle", "sidall", "nativeall",
             "trailing", "oddname", "sig_other", "truncatedbadvoices", "packedcut", "voices9", "framerate0"):
    TOOLSONGS[name + ".sng"] = generated[name]
TOOLSONGS[NONASCII + ".sng"] = parade
for name, data in TOOLSONGS.items():
    files = {name: data}
    case("songtool info " + name, files, "songtool", ["info", name])
    case("songtool check " + name, files, "songtool", ["check", name])
    case("songtool dump " + name, files, "songtool", ["dump", name])
    case("songtool render " + name, files, "songtool", ["render", name, "out.wav"])
    case("songtool pack " + name, files, "songtool", ["pack", name, "packed.sng"])
    case("songtool unpack " + name, files, "songtool", ["unpack", name, "columns.sng", "--columns"])
    case("songtool unpack --contiguous " + name, files, "songtool", ["unpack", name, "flat.sng", "--contiguous"])
everything = dict(TOOLSONGS)
case("songtool info of several", everything, "songtool", ["info"] + sorted(everything))
case("songtool check of several", everything, "songtool", ["check"] + sorted(everything))
for options in (["--loops", "2"], ["--seconds", "2.5", "--fade", "1"], ["--gain=3"], ["--gain", "0.25", "--loops", "1"],
                ["--seconds", "x"], ["--loops"]):
    case("songtool render harbour.sng %s" % " ".join(options), {"h.sng": harbour}, "songtool",
         ["render", "h.sng", "h.wav"] + options)
case("songtool render to standard output", {"h.sng": harbour}, "songtool", ["render", "h.sng", "-", "--loops", "1"])
case("songtool render over its song", {"h.sng": harbour}, "songtool", ["render", "h.sng", "h.sng"])
case("songtool dump from standard input", {}, "songtool", ["dump", "-"], parade)
for signature in ("SYN", "CYN"):
    for voices in range(1, 9):
        for layout in ("columns", "contiguous"):
            packed = voices % 2 == 0
            name = "songtool build %s %d voices %s%s" % (signature, voices, layout, " packed" if packed else "")
            case(name, {"in.lst": listing(signature, voices, packed, layout)}, "songtool", ["build", "in.lst", "out.sng"])
case("songtool build from standard input", {}, "songtool", ["build", "-", "out.sng"], listing("CYN", 3, True, "columns"))
case("songtool build of a broken listing", {"in.lst": b"signature XYZ\n"}, "songtool", ["build", "in.lst", "o.sng"])
case("songtool pack to standard output", {"p.sng": parade}, "songtool", ["pack", "p.sng", "-"])
case("songtool pack over its input", {"p.sng": parade}, "songtool", ["pack", "p.sng", "p.sng"])
case("songtool --help", {}, "songtool", ["--help"])
case("songtool --version", {}, "songtool", ["--version"])
case("songtool without a command", {}, "songtool", [])
case("songtool of a missing file", {}, "songtool", ["info", "missing.sng"])


def layout(folder, files):
    for name, data in files.items():
        path = os.path.join(folder, name)
        if data is None:
            os.makedirs(path)
        else:
            with open(path, "wb") as f:
                f.write(data)


def tree(folder):
    """Every file under folder by its path, with its bytes."""
    found = {}
    for top, dirs, names in os.walk(folder):
        for name in dirs:
            found[os.path.relpath(os.path.join(top, name), folder) + "/"] = None
        for name in names:
            path = os.path.join(top, name)
            found[os.path.relpath(path, folder)] = open(path, "rb").read()
    return found


def compare(job):
    name, files, program, args, stdin = job
    with tempfile.TemporaryDirectory() as work:
        results = []
        for side, command in (("linux", wine.linux(program)), ("windows", wine.windows(program))):
            folder = os.path.join(work, side)
            os.makedirs(folder)
            layout(folder, files)
            results.append((wine.run(command + args, cwd=folder, stdin=stdin), tree(folder)))
    (l, lfiles), (w, wfiles) = results
    problems = []
    if l != w:
        problems.append("Linux %r, Windows %r" % (l, w))
    if lfiles != wfiles:
        problems.append(wine.differences(lfiles, wfiles))
    return name, "; ".join(problems)


check(harbour[388] == 0x1A, "harbour.sng holds 0x1A at byte 388, where a text-mode read stops")
with concurrent.futures.ThreadPoolExecutor(max_workers=int(os.environ.get("WINE_JOBS", "4"))) as pool:
    for name, problems in pool.map(compare, CASES):
        check(not problems, name, problems)
wine.finish()
