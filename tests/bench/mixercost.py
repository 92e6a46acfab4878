"""What the mixer costs: for a five-minute eight-voice song of each kind
(native registers, SID-style control, and voices that sync and ring each
other in circles; tools/compose/longsong.py SYN, CYN and RINGS) the
instructions the whole program executes recording it onto /dev/null,
counted exactly under callgrind and divided by samples times voices; and
the time of this build against an older commit's, built here from git into
a temporary folder, as the ratio of their best processor times over
alternating runs.

    mixercost.py QUORTUN SONGTOOL [RUNS [OLDCOMMIT]]

QUORTUN and SONGTOOL are this build's programs; RUNS (default 9) is the
number of runs of each build per song; OLDCOMMIT (default 5c1405a) is the
build to compare against, whose instruction counts are printed too.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

VOICES = 8
KINDS = ["SYN", "CYN", "RINGS"]
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def run(args, **kw):
    return subprocess.run(args, check=True, **kw)


def makesong(songtool, kind, folder):
    listing = os.path.join(folder, kind + ".lst")
    song = os.path.join(folder, kind + ".sng")
    with open(listing, "w") as out:
        run([sys.executable, os.path.join(ROOT, "tools/compose/longsong.py"), kind], stdout=out)
    run([songtool, "build", listing, song], stdout=subprocess.DEVNULL)
    return song


def samplesof(quortun, song, folder):
    """The stereo samples of the song's recording, from the WAV's size."""
    wav = os.path.join(folder, "count.wav")
    run([quortun, song, wav], stdout=subprocess.DEVNULL)
    samples = (os.path.getsize(wav) - 44) // 4
    os.remove(wav)
    return samples


def instructions(quortun, song, folder):
    """Instructions of the whole recording onto /dev/null, from callgrind."""
    counts = os.path.join(folder, "callgrind.out")
    run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + counts, quortun, song, "/dev/null"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(counts) as f:
        total = next(int(m.group(1)) for m in (re.match(r"(?:summary|totals): (\d+)", line) for line in f) if m)
    os.remove(counts)
    return total


def cputime(quortun, song):
    """User plus system seconds of one recording onto /dev/null."""
    # With the WAV going where standard output goes, the player says its
    # lines on standard error instead.
    child = subprocess.Popen([quortun, song, "/dev/null"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = status
    if status != 0:
        sys.exit("%s failed on %s" % (quortun, song))
    return usage.ru_utime + usage.ru_stime


def buildold(commit, folder):
    """The older commit's player, built from git into folder."""
    source = os.path.join(folder, "source")
    os.makedirs(source)
    archive = subprocess.run(["git", "-C", ROOT, "archive", commit], check=True, stdout=subprocess.PIPE).stdout
    run(["tar", "-x", "-C", source], input=archive)
    build = os.path.join(folder, "build")
    run(["cmake", "-S", source, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF"],
        stdout=subprocess.DEVNULL)
    run(["cmake", "--build", build, "-j%d" % min(8, os.cpu_count() or 1), "--target", "quortun"],
        stdout=subprocess.DEVNULL)
    return os.path.join(build, "quortun")


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    quortun, songtool = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 9
    commit = sys.argv[4] if len(sys.argv) > 4 else "5c1405a"
    folder = tempfile.mkdtemp()
    try:
        old = buildold(commit, os.path.join(folder, "old"))
        for kind in KINDS:
            song = makesong(songtool, kind, folder)
            samples = samplesof(quortun, song, folder)
            new, before = (instructions(q, song, folder) / (samples * VOICES) for q in (quortun, old))
            best = {quortun: None, old: None}
            for _ in range(runs):
                for q in (old, quortun):
                    t = cputime(q, song)
                    best[q] = t if best[q] is None else min(best[q], t)
            print("%s: %.2f instructions per voice-sample (%s: %.2f); best of %d: %.3f s against %.3f s, "
                  "%.3f times the time of %s" % (kind, new, commit, before, runs, best[quortun], best[old],
                                                 best[quortun] / best[old], commit))
    finally:
        shutil.rmtree(folder)


main()
