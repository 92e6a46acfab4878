"""Start-up work of the player, in instructions as callgrind counts them and
in shared objects the dynamic loader initialises:

    startup.py QUORTUN SONGTOOL

for "quortun /?", a batch recording of a song of one frame, and playing that
song in a window on a virtual X display with the dummy audio driver (the
window opened, the frame played, the window closed: start-up and shutdown
of the window modes, and the 85 ms block the frame sounds in).
"""

import os
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xdisplay import display  # noqa: E402

LISTING = "signature SYN\nlayout contiguous\npacked no\nrate 50\nloop 0\ntitle Start\nvoices 1\nframes\n0C45 80 41 FF 80\n"


def instructions(args, env, cwd):
    r = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + args,
                       env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    found = re.search(r"Collected : (\d+)", r.stderr)
    if r.returncode != 0 or not found:
        sys.exit("%s under callgrind: status %d\n%s" % (" ".join(args), r.returncode, r.stderr))
    return int(found.group(1))


def sharedobjects(args, env, cwd):
    r = subprocess.run(args, env=dict(env, LD_DEBUG="libs"), cwd=cwd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True)
    return len(re.findall(r"calling init: ", r.stderr))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    quortun, songtool = (os.path.abspath(p) for p in sys.argv[1:])
    with tempfile.TemporaryDirectory() as work, display() as x:
        with open(os.path.join(work, "start.lst"), "w") as f:
            f.write(LISTING)
        subprocess.run([songtool, "build", "start.lst", "start.sng"], cwd=work, check=True)
        cases = [("quortun /?", [quortun, "/?"], os.environ),
                 ("batch recording", [quortun, "start.sng", "start.wav"], os.environ),
                 ("window play", [quortun, "start.sng"], x.env)]
        for name, args, env in cases:
            count = instructions(args, env, work)
            objects = sharedobjects(args, env, work)
            print("%-16s %12s instructions, %3d shared objects initialised" % (name, format(count, ","), objects))


if __name__ == "__main__":
    main()
