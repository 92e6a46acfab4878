"""The README's commands, and then those of docs/players.md (the plugins and
the web page, which the README sends the reader on to), run in the order
they are written, as a new user would run them on a fresh machine: in a
fresh copy of the source tree, as root, without a display, in a throwaway
root (this machine's file system under an overlay, in a mount namespace of
the test's own, so that what the commands install is gone at the end).
Fails on the first command that fails.

    readme.py SOURCE

Every command block of those pages is placed in BLOCKS, by its first line:
run as written, or not run, with the reason. A block the table does not
place fails the test, so that a new command is run here too or says why
not.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77  # CTest's skip, for a machine where the test cannot make its root

RUN, EXAMPLE = "run", "example"
PAGES = ("README.md", "docs/players.md")
BLOCKS = {
    # README.md
    "bash scripts/demo": (RUN, ""),
    "bash scripts/check": (EXAMPLE, "it is the command that runs this test"),
    "quortun                 the file selector (three and more arguments too)": (EXAMPLE, "the syntax"),
    "quortun tune.sng - | ffmpeg -i - tune.flac": (EXAMPLE, "the reader's own song, encoder and producer"),
    "build/songtool dump examples/parade.sng > tune.lst": (RUN, ""),
    "python3 tools/compose/harbour.py > harbour.lst": (RUN, ""),
    "cmake --install build --prefix /usr/local": (RUN, ""),
    "(cd build && cpack -G DEB)": (RUN, ""),
    "bash scripts/web": (EXAMPLE, "it serves until Ctrl+C; the web stage of scripts/check builds and tests the page"),
    "bash scripts/windows": (EXAMPLE, "the Windows build; the Wine stage of scripts/check builds and tests it"),
    "quortun.exe examples\\harbour.sng harbour.wav": (EXAMPLE, "Windows' command prompt"),
    # docs/players.md
    "gst-play-1.0 tune.sng": (RUN, ""),
    "gst-launch-1.0 filesrc location=tune.sng ! quortundec loops=2 ! audioconvert ! vorbisenc ! oggmux ! "
    "filesink location=tune.ogg": (RUN, ""),
    "GST_PLUGIN_PATH=/usr/local/lib/x86_64-linux-gnu/gstreamer-1.0 gst-play-1.0 tune.sng": (
        EXAMPLE, "it plays on the sound device; the gst-launch lines above play the same way"),
    "audacious tune.sng": (EXAMPLE, "a player's window"),
    "ln -s /usr/local/lib/x86_64-linux-gnu/audacious/Input/quortun.so /usr/lib/x86_64-linux-gnu/audacious/Input/": (
        RUN, ""),
    "bash scripts/web                builds the page into build-web/ and serves": (
        EXAMPLE, "it serves until Ctrl+C; the web stage of scripts/check builds and tests the page"),
    "bash scripts/webcheck": (EXAMPLE, "the web stage of scripts/check"),
}
# Commands of a block that is run, left out: they play sound on a device.
LEFTOUT = {
    "gst-play-1.0 tune.sng": "it plays on the sound device",
    "gst-play-1.0 --gapless intro.sng tune.sng": "it plays on the sound device",
}


def blocks(readme):
    """The README's indented blocks, each a list of its lines."""
    found, current = [], None
    for line in readme.split("\n"):
        if line.startswith("    "):
            if current is None:
                current = []
                found.append(current)
            current.append(line[4:])
        elif line.strip():
            current = None
    return found


def commands(readme):
    """The pages' commands in order; exits where a block is not placed."""
    steps = []
    for lines in blocks(readme):
        while lines and not lines[-1].strip():
            lines.pop()
        first = lines[0]
        if first not in BLOCKS:
            sys.exit("block not placed in readme.py's BLOCKS: %r" % first)
        kind, what = BLOCKS[first]
        if kind == EXAMPLE:
            print("not run (%s): %s" % (what, first))
        else:
            for line in lines:
                command = line.strip()
                if not command:
                    continue
                if command in LEFTOUT:
                    print("not run (%s): %s" % (LEFTOUT[command], command))
                    continue
                steps.append(command)
        # Installing the other packages is said in a sentence after the block.
        if first.startswith("(cd build && cpack"):
            more = re.search(r"`(apt install \./build/libquortun0[^`]*)`", readme)
            if not more:
                sys.exit("the README no longer says how the other packages are installed")
            steps.append(more.group(1))
    return steps


SETUP = r"""
set -eu
work=$1 source=$2 steps=$3
mount -t tmpfs tmpfs "$work"
mkdir "$work/upper" "$work/scratch" "$work/root"
mount -t overlay overlay -o lowerdir=/,upperdir="$work/upper",workdir="$work/scratch" "$work/root"
for d in proc sys dev; do mount --rbind "/$d" "$work/root/$d"; done
mount -t tmpfs tmpfs "$work/root/tmp"
mkdir -p "$work/root/root/quortun"
cp -a "$source/." "$work/root/root/quortun/"
cp "$steps" "$work/root/root/steps.sh"
exec chroot "$work/root" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 TERM=dumb bash /root/steps.sh </dev/null
"""


def main():
    source = os.path.abspath(sys.argv[1])
    # A mount namespace whose mounts stay its own: not inside a chroot,
    # whose root is no mount point to make private.
    if (os.geteuid() != 0 or not shutil.which("unshare") or
            subprocess.run(["unshare", "--mount", "--propagation", "private", "true"],
                           capture_output=True).returncode != 0):
        print("needs root and a mount namespace of its own to make a throwaway root")
        sys.exit(SKIPPED)
    # The pages one after the other: a block ends at the next line of text.
    readme = "\n\n".join(open(os.path.join(source, page)).read() for page in PAGES)
    steps = commands(readme)
    with tempfile.TemporaryDirectory() as temp:
        # The source as a clean clone has it: the files git knows, as they
        # are in the working tree; without git (a tree unpacked from an
        # archive), the tree without its build directories.
        copy = os.path.join(temp, "source")
        for name in sourcefiles(source):
            os.makedirs(os.path.dirname(os.path.join(copy, name)), exist_ok=True)
            shutil.copy2(os.path.join(source, name), os.path.join(copy, name), follow_symlinks=False)
        script = ["cd /root/quortun"]
        for number, command in enumerate(steps, 1):
            shown = command.split("\n")[0]
            script.append("printf '\\n[%d/%d] $ %%s\\n' %s" % (number, len(steps), shquote(shown)))
            script.append("%s\nstatus=$?\nif [ $status != 0 ]; then printf 'FAILED with status %%d: %%s\\n' $status %s; "
                          "exit 1; fi" % (command, shquote(shown)))
        script.append("printf '\\nevery command of the README and docs/players.md worked\\n'")
        stepsfile = os.path.join(temp, "steps.sh")
        with open(stepsfile, "w") as f:
            f.write("set -o pipefail\n" + "\n".join(script) + "\n")
        root = os.path.join(temp, "root")
        os.mkdir(root)
        r = subprocess.run(["unshare", "--mount", "--propagation", "private", "bash", "-c", SETUP, "setup",
                            root, copy, stepsfile])
    sys.exit(0 if r.returncode == 0 else 1)


def sourcefiles(source):
    if shutil.which("git") and os.path.isdir(os.path.join(source, ".git")):
        listed = subprocess.run(["git", "-C", source, "ls-files", "-z"], capture_output=True, check=True)
        return [n for n in listed.stdout.decode().split("\0") if n and os.path.lexists(os.path.join(source, n))]
    names = []
    for top, dirs, files in os.walk(source):
        dirs[:] = [d for d in dirs if not d.startswith(".") and
                   not os.path.exists(os.path.join(top, d, "CMakeCache.txt")) and
                   not (top == source and d.startswith("build"))]
        names += [os.path.relpath(os.path.join(top, f), source) for f in files]
    return names


def shquote(text):
    return "'" + text.replace("'", "'\\''") + "'"


if __name__ == "__main__":
    main()
