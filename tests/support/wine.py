"""What the Windows build's tests (tests/windows/) share: the Linux and the
Windows programs side by side, run on the same files in two folders of
their own, and the lines the stage counts.

Each test is started by scripts/windowscheck as

    python3 tests/windows/TEST.py LINUXBUILD WINDOWSBUILD

with the Wine prefix, the loader and the display in its environment
(WINEPREFIX, WINE, DISPLAY). A case that holds prints "ok NAME", one that
does not "FAILED NAME: what differs"; the test's status is 1 when one
failed.
"""

import os
import subprocess
import sys

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(SOURCE, "tests", "reference"))

# The loader of 64-bit programs: Debian's "wine" command looks for the
# 32-bit one first and warns of it on standard error.
WINE = os.environ.get("WINE", "/usr/lib/wine/wine64")
# A guard against a program that hangs, not a measure of speed.
TIMEOUT = 300

if len(sys.argv) < 3:
    sys.exit("usage: %s LINUXBUILD WINDOWSBUILD" % sys.argv[0])
LINUX = os.path.abspath(sys.argv[1])
WINDOWS = os.path.abspath(sys.argv[2])

failures = []


def check(condition, name, detail=""):
    if condition:
        print("ok", name, flush=True)
    else:
        failures.append(name)
        print("FAILED %s: %s" % (name, detail), flush=True)
    return condition


def finish():
    sys.exit(1 if failures else 0)


def linux(program):
    """The Linux program's command: quortun or songtool of LINUXBUILD."""
    return [os.path.join(LINUX, program)]


def windows(program):
    """The Windows program's command under Wine: quortun.exe, songtool.exe."""
    return [WINE, os.path.join(WINDOWS, program + ".exe")]


class outcome:
    def __init__(self, status, out, err):
        self.status, self.out, self.err = status, out, err

    def __eq__(self, other):
        return (self.status, self.out, self.err) == (other.status, other.out, other.err)

    def __repr__(self):
        return "status %d, out %s, err %r" % (self.status, shorten(self.out), self.err)


def shorten(data, keep=200):
    return repr(data) if len(data) <= keep else "%r... (%d bytes)" % (data[:keep], len(data))


def run(command, cwd=None, stdin=b"", env=None):
    """Runs command to its end; stdin is bytes, or an open file."""
    given = stdin if not isinstance(stdin, bytes) else subprocess.PIPE
    p = subprocess.Popen(command, cwd=cwd, stdin=given, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         env=env)
    out, err = p.communicate(stdin if isinstance(stdin, bytes) else None, timeout=TIMEOUT)
    return outcome(p.returncode, out, err)


def entries(folder):
    """The names in a folder and their contents (None for a folder)."""
    found = {}
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        found[name] = None if os.path.isdir(path) else open(path, "rb").read()
    return found


def differences(a, b):
    """What differs between two folders' entries, briefly."""
    lines = []
    for name in sorted(set(a) | set(b)):
        if name not in a or name not in b:
            lines.append("%s only on %s" % (name, "Linux" if name in a else "Windows"))
        elif a[name] != b[name]:
            x, y = a[name] or b"", b[name] or b""
            at = next((i for i in range(min(len(x), len(y))) if x[i] != y[i]), min(len(x), len(y)))
            lines.append("%s: %d and %d bytes, first difference at byte %d" % (name, len(x), len(y), at))
    return "; ".join(lines)


def winpath(path):
    """A Unix path as the Windows programs see it: Wine's drive Z: is /."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def command(*args, cwd=None):
    """A command of Windows' own (attrib, taskkill) run under Wine."""
    return run([WINE] + list(args), cwd=cwd)


def attributes(path):
    """The letters attrib shows for a file: "A", "AH", "R"..."""
    line = command("cmd", "/c", "attrib", winpath(path)).out.decode()
    return "".join(line.split("Z:")[0].split())


def crossbuild(source, output, *options):
    """Builds a C source of tests/windows/ into a Windows program."""
    r = run(["x86_64-w64-mingw32-gcc-posix", "-std=c99", "-Wall", "-Wextra", "-Werror", "-O2", "-o", output,
             os.path.join(SOURCE, "tests", "windows", source)] + list(options))
    if r.status != 0:
        sys.exit("%s does not build: %s" % (source, r.err.decode()))
    return output
