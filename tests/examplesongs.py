"""Makes every demo song again from its score and compares it with the one
in examples/, byte for byte.

    examplesongs.py SONGTOOL SOURCEDIR
"""

import os
import subprocess
import sys
import tempfile


def main(songtool, source):
    scores = os.path.join(source, "tools", "compose")
    examples = os.path.join(source, "examples")
    songs = sorted(name for name in os.listdir(examples) if name.endswith(".sng"))
    if not songs:
        print("no songs in", examples)
        return 1
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        for name in songs:
            score = os.path.join(scores, name[:-4] + ".py")
            listing = subprocess.run([sys.executable, score], check=True, capture_output=True,
                                     cwd=scores).stdout
            listingpath = os.path.join(work, name[:-4] + ".lst")
            with open(listingpath, "wb") as f:
                f.write(listing)
            made = os.path.join(work, name)
            subprocess.run([songtool, "build", listingpath, made], check=True)
            with open(made, "rb") as a, open(os.path.join(examples, name), "rb") as b:
                if a.read() != b.read():
                    print("%s differs from what %s makes" % (name, os.path.relpath(score, source)))
                    failures += 1
    print("%d demo songs, %d differ" % (len(songs), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
