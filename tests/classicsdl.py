"""Without a display, the window modes' start-up failure is seen on a
terminal whichever SDL 1.2 library they load: Debian 12's compatibility
library, and the classic 1.2.15, which falls back to a driver that paints
text art on the terminal's alternate screen. The line must come after the
terminal is back on its main screen, or it vanishes with the alternate one.

    classicsdl.py QUORTUN SOURCE

The classic library comes unpacked from the package scripts/deps keeps in
/var/cache/quortun/classic-sdl (it conflicts with the compatibility
library, so it is not installed).
"""

import glob
import os
import pty
import select
import subprocess
import sys
import tempfile

LEAVEALTERNATE = (b"\x1b[?1049l", b"\x1b[?1047l", b"\x1b[?47l")


def onterminal(args, env, cwd):
    """Runs args on a new pseudo-terminal; returns its exit status and all
    it wrote to the terminal."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.execve(args[0], args, env)
    said = b""
    while select.select([fd], [], [], 20)[0]:
        try:
            chunk = os.read(fd, 65536)
        except OSError:  # the terminal is gone with the program
            break
        if not chunk:
            break
        said += chunk
    os.close(fd)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status), said


def main():
    quortun = os.path.abspath(sys.argv[1])
    song = os.path.join(os.path.abspath(sys.argv[2]), "examples", "harbour.sng")
    packages = glob.glob("/var/cache/quortun/classic-sdl/libsdl1.2debian_*.deb")
    if not packages:
        sys.exit("the classic SDL 1.2 package is not in /var/cache/quortun/classic-sdl: run scripts/deps test")
    failures = []
    with tempfile.TemporaryDirectory() as work:
        subprocess.run(["dpkg-deb", "-x", packages[0], work], check=True)
        classic = glob.glob(os.path.join(work, "usr/lib/*/libSDL-1.2.so.0"))[0]
        base = {k: v for k, v in os.environ.items()
                if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "LD_LIBRARY_PATH")}
        base.update(TERM="xterm", SDL_AUDIODRIVER="dummy")
        libraries = [("the compatibility library", base, b"offscreen"),
                     ("the classic library", dict(base, LD_LIBRARY_PATH=os.path.dirname(classic)), b"caca")]
        for name, env, driver in libraries:
            status, said = onterminal([quortun, song], env, work)
            line = b"?SDL: no display; the video driver " + driver + b" shows no window  ERROR\r\n"
            left = max(said.rfind(s) for s in LEAVEALTERNATE)
            seen = said[left:] if left >= 0 else said
            print("%s: status %d, the terminal got %r" % (name, status, said))
            if status != 254:
                failures.append("%s: status %d, not 254" % (name, status))
            if line not in seen:
                failures.append("%s: %r is not on the terminal's main screen at the end" % (name, line))
    if failures:
        sys.exit("\n".join(failures))


if __name__ == "__main__":
    main()
