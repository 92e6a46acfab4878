"""The arrows between the folders of the house: which folder's code may
include which folder's headers. The arrows run downwards only, with one
circle, song and synth, which use each other (the loader sets engine values,
the sequencer fetches frames):

    shell              the run modes
      |
    player  selector   live play; the file selector (never each other)
      |  \\    /  |
    console  synth <-> song       record   (the file a recording goes into)

The song tool stands beside the house on the engine and the recording's
file; the library for other players on the engine alone; the file a
recording goes into uses nothing of ours. A new include
between folders that is not in the table fails here: either it is a
mistake, or the table (and docs/design.md) must say why it is right."""

import os
import re
import sys

ALLOWED = {
    "shell": {"player", "selector", "console", "synth", "song", "record"},
    "player": {"console", "synth", "song"},
    "selector": {"console", "synth", "song"},
    "console": set(),
    "synth": {"song"},
    "song": {"synth"},
    "tools": {"synth", "song", "record"},
    "record": set(),
    "library": {"synth", "song"},
    "gstreamer": set(),  # through the library's own header alone
    "audacious": set(),  # likewise
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z]+)/[^"]+"', re.M)
SOURCES = (".h", ".cpp", ".c")


def arrows(root):
    """(from folder, to folder, file) for every include between folders."""
    for folder in ALLOWED:
        for dirpath, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for target in INCLUDE.findall(f.read()):
                        if target != folder:
                            yield folder, target, os.path.relpath(path, root)


def main(argv):
    root = argv[1]
    wrong = [(a, b, f) for a, b, f in arrows(root) if b not in ALLOWED[a]]
    for a, b, f in wrong:
        print("%s includes %s/, which %s/ may not use" % (f, b, a))
    seen = sorted({(a, b) for a, b, _ in arrows(root)})
    print("arrows between folders: " + ", ".join("%s -> %s" % p for p in seen))
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
