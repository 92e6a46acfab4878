"""SDL.dll as built from Debian's source opens the player's window under
Wine: a small C program cross-built against it opens a 640x400 window
with SDL's windib driver, fills it with one colour (the picture taken of
the window is that colour all over) and quits on a key with status 0.

    sdlwindow.py SDLPREFIX SOURCE

SDLPREFIX is where packaging/windows/sdl.sh installed SDL (include/SDL,
lib/libSDL.dll.a, bin/SDL.dll; build-windows/sdl after scripts/windows); the Wine prefix is a new one in a
temporary folder, the display a virtual one.
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
prefix = os.path.abspath(sys.argv[1])
source = os.path.abspath(sys.argv[2])
sys.path.insert(0, os.path.join(source, "tests", "support"))
from xdisplay import display  # noqa: E402

fill = (0x20, 0x90, 0xd0)
size = (640, 400)
compiler = "x86_64-w64-mingw32-gcc-posix"


def wine64():
    # Debian's wine64 package keeps the loader out of PATH.
    return shutil.which("wine64") or "/usr/lib/wine/wine64"


def readppm(data):
    """Width, height and the RGB bytes of a binary PPM."""
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    assert fields[0] == b"P6" and fields[3] == b"255", fields
    return int(fields[1]), int(fields[2]), data[at + 1:]


def main():
    with tempfile.TemporaryDirectory() as tmp:
        exe = os.path.join(tmp, "sdlwindow.exe")
        subprocess.run([compiler, "-std=c99", "-Wall", "-Wextra", "-Werror", "-O2",
                        "-I" + os.path.join(prefix, "include"), "-o", exe,
                        os.path.join(source, "tests", "windows", "sdlwindow.c"),
                        "-L" + os.path.join(prefix, "lib"), "-lSDL", "-static-libgcc"], check=True)
        shutil.copy(os.path.join(prefix, "bin", "SDL.dll"), tmp)
        with display() as x:
            env = dict(x.env, WINEPREFIX=os.path.join(tmp, "wine"), WINEARCH="win64", WINEDEBUG="-all",
                       WINEDLLOVERRIDES="mscoree,mshtml=")
            del env["SDL_VIDEODRIVER"]  # x11 is not a driver of SDL on Windows
            subprocess.run([wine64(), "wineboot", "-i"], env=env, check=True, capture_output=True)
            proc = subprocess.Popen([wine64(), exe], cwd=tmp, env=env, stdout=subprocess.PIPE, text=True)
            try:
                said = proc.stdout.readline().strip()
                window = subprocess.run(["timeout", "30", "xdotool", "search", "--sync", "--onlyvisible", "--name",
                                         "^sdlwindow$"], env=env, capture_output=True, text=True,
                                        check=True).stdout.split()[0]
                width, height, rgb = readppm(subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"], env=env,
                                                            capture_output=True, check=True).stdout)
                subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env, check=True)
                subprocess.run(["xdotool", "key", "--window", window, "space"], env=env, check=True)
                status = proc.wait(timeout=60)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
                subprocess.run([shutil.which("wineserver") or "/usr/lib/wine/wineserver64", "-k"], env=env)
    problems = []
    if said != "windib %dx%d" % size:
        problems.append("the program said %r, not the windib driver's %dx%d window" % ((said,) + size))
    if (width, height) != size:
        problems.append("the window is %dx%d, not %dx%d" % ((width, height) + size))
    others = sum(1 for i in range(0, len(rgb), 3) if tuple(rgb[i:i + 3]) != fill)
    if others:
        problems.append("%d of the window's %d pixels are not the fill colour" % (others, width * height))
    if status != 0:
        problems.append("the program ended with status %d on a key, not 0" % status)
    if problems:
        sys.exit("\n".join(problems))
    print("SDL.dll under Wine: %s, filled, quit with status 0" % said)


main()
