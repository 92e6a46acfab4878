"""Start-up work of the programs, in instructions as callgrind counts them
and in shared objects the dynamic loader initialises:

    startup.py QUORTUN SONGTOOL

for "quortun /?", a batch recording of a song of one frame, "songtool
--version", and playing that song in a window on a virtual X display with
the dummy audio driver (the window opened, the frame played, the window
closed: start-up and shutdown of the window modes, and the 85 ms block the
frame sounds in).

The count is the program's own process's. The window modes' libraries fork
helpers (a D-Bus launcher among them); callgrind goes on counting in a
forked child, which reports a total of its own, so the total taken is the
one under the pid of the process started here, whatever order the lines
come in.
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
    # valgrind runs the program in its own process, so the pid started is
    # the program's; helpers it executes are not followed (trace-children).
    p = subprocess.Popen(["valgrind", "--tool=callgrind", "--trace-children=no",
                          "--callgrind-out-file=/dev/null"] + args,
                         env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    _, errors = p.communicate()
    totals = dict(re.findall(r"^==(\d+)== Collected : (\d+)$", errors, re.MULTILINE))
    if p.returncode != 0 or str(p.pid) not in totals:
        sys.exit("%s under callgrind: status %d\n%s" % (" ".join(args), p.returncode, errors))
    return int(totals[str(p.pid)])


# The loader's lines begin with the pid of the process they are about; a
# helper the program starts inherits LD_DEBUG and writes lines of its own.
def sharedobjects(args, env, cwd):
    p = subprocess.Popen(args, env=dict(env, LD_DEBUG="libs"), cwd=cwd, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    _, errors = p.communicate()
    return len(re.findall(r"^ *%d:\s+calling init: " % p.pid, errors, re.MULTILINE))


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
                 ("songtool --version", [songtool, "--version"], os.environ),
                 ("window play", [quortun, "start.sng"], x.env)]
        for name, args, env in cases:
            count = instructions(args, env, work)
            objects = sharedobjects(args, env, work)
            print("%-18s %12s instructions, %3d shared objects initialised" % (name, format(count, ","), objects))


if __name__ == "__main__":
    main()
