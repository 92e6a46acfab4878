"""What the plugins' tests (tests/gstreamer/, tests/audacious/) set up
alike: the options that name the built programs and the source, given by
tests/CMakeLists.txt to both, the address sanitizer's library that a host
loading a sanitized plugin needs first, and the songs they play, made with
the built song tool and held to the built player's recordings."""

import argparse
import os
import shutil
import subprocess

# Three frames of two SID-style voices, packed in columns, under a title
# with a code page 437 letter (0x82, e acute).
TINY = ("signature CYN\nlayout columns\npacked yes\nrate 60\nloop 1\n"
        "title Caf\\82 tiny\nvoices 2\nframes\n"
        "4C45 80 41 FF 80  0630 00 11 C0 FF\n"
        "4C45 84 41 F0 70  0630 00 11 C0 FF\n"
        "0000 00 00 00 00  0000 00 00 00 00\n")


def options(*required):
    """The arguments: --quortun, --songtool, --source and the host's own
    required options, --sanitize and --cxx of the build; the rest is
    unittest's."""
    parser = argparse.ArgumentParser()
    for option in ("--quortun", "--songtool", "--source") + required:
        parser.add_argument(option, required=True)
    parser.add_argument("--sanitize", default="")
    parser.add_argument("--cxx", default="c++")
    return parser.parse_known_args()


def sanitizerlibrary(args):
    """The address sanitizer's run-time library of the build's compiler, or
    None where the build has no address sanitizer."""
    if "address" not in args.sanitize:
        return None
    return subprocess.run([args.cxx, "-print-file-name=libasan.so"], capture_output=True, text=True,
                          check=True).stdout.strip()


def songtool(args, folder, *words):
    """The built song tool run in folder; it must succeed."""
    r = subprocess.run([args.songtool] + list(words), cwd=folder, capture_output=True, text=True, errors="replace")
    assert r.returncode == 0, r.stdout + r.stderr
    return r


def buildsong(args, folder, name, listing):
    """The song name in folder, built from listing, which is kept beside it
    as name.lst."""
    with open(os.path.join(folder, name + ".lst"), "w") as f:
        f.write(listing)
    songtool(args, folder, "build", name + ".lst", name)


def copyexamples(args, folder, *names):
    """The demo songs of those names, copied into folder."""
    for name in names:
        shutil.copy(os.path.join(args.source, "examples", name), os.path.join(folder, name))


def record(args, folder, song, wav):
    """The built player's recording of song in folder into wav, as
    quortun SONG OUT.wav makes it; it must be done."""
    r = subprocess.run([args.quortun, song, wav], cwd=folder, capture_output=True, text=True, errors="replace")
    assert r.returncode == 0 and "Recording Done" in r.stdout, r.stdout + r.stderr
