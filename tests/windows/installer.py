"""The Windows installer under Wine, in a 64-bit prefix of its own on a
virtual display: a silent install puts what the zip holds (and the icon)
in Program Files, byte for byte, and nothing else but the uninstaller, a Start-menu
shortcut to quortunw.exe, the .sng association and the Apps & features
entry; the installed quortun.exe answers /? with its usage; the uninstaller refuses
while quortunw.exe runs and changes nothing; the uninstall string of the
entry, run silently, leaves no file, shortcut or key behind.

    installer.py SETUP ZIP SOURCE

SETUP is quortun-VERSION-win64-setup.exe, ZIP the quortun-VERSION-win64.zip
it was made from, SOURCE the source tree (data/quortun.ico, CMakeLists.txt).
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.dont_write_bytecode = True
setup = os.path.abspath(sys.argv[1])
archive = os.path.abspath(sys.argv[2])
source = os.path.abspath(sys.argv[3])
sys.path.insert(0, os.path.join(source, "tests", "support"))
from xdisplay import display  # noqa: E402

instdir = r"C:\Program Files\quortun"
uninstkey = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\quortun"
shortcut = "ProgramData/Microsoft/Windows/Start Menu/Programs/quortun.lnk"
refusedstatus = 2
version = re.search(r"project\(quortun VERSION ([0-9.]+)", open(os.path.join(source, "CMakeLists.txt")).read()).group(1)
# Each key with the values it must hold, None for any value of that kind.
keys = {
    r"HKCR\.sng": {"(Default)": ("REG_SZ", "quortun.song")},
    r"HKCR\quortun.song\DefaultIcon": {"(Default)": ("REG_SZ", instdir + r"\quortun.ico")},
    r"HKCR\quortun.song\shell\open\command": {"(Default)": ("REG_SZ", '"%s\\quortunw.exe" "%%1"' % instdir)},
    uninstkey: {
        "DisplayName": ("REG_SZ", "quortun"),
        "DisplayVersion": ("REG_SZ", version),
        "Publisher": ("REG_SZ", None),
        "DisplayIcon": ("REG_SZ", instdir + r"\quortun.ico"),
        "UninstallString": ("REG_SZ", '"%s\\uninstall.exe"' % instdir),
        "QuietUninstallString": ("REG_SZ", '"%s\\uninstall.exe" /S' % instdir),
        "EstimatedSize": ("REG_DWORD", None),
        "NoModify": ("REG_DWORD", "0x1"),
        "NoRepair": ("REG_DWORD", "0x1"),
    },
}
ROOTS = {"HKCR": "HKEY_CLASSES_ROOT", "HKLM": "HKEY_LOCAL_MACHINE"}
VALUE = re.compile(r"^\s+(\S.*?)\s{4}(REG_\w+)\s{4}(.*)$")


def wine64():
    # Debian's wine64 package keeps the loader out of PATH.
    return shutil.which("wine64") or "/usr/lib/wine/wine64"


def wineserver():
    return shutil.which("wineserver") or "/usr/lib/wine/wineserver64"


class wine:
    def __init__(self, env, root):
        self.env, self.root = env, root

    def run(self, *args):
        return subprocess.run([wine64()] + list(args), env=self.env, capture_output=True, text=True,
                              errors="replace", timeout=300)

    def settle(self):
        """Waits for every process of the prefix to end, as the uninstaller
        runs on from a copy of itself after the one started has ended."""
        subprocess.run([wineserver(), "-w"], env=self.env, timeout=300)

    def shortname(self, folder):
        """folder (C:\\X\\Y) with X by its short name, as the uninstaller's
        _?= takes the rest of the command line unquoted, which Wine quotes
        when it has a space."""
        top, rest = folder[3:].split("\\", 1)
        listing = self.run("cmd", "/c", "dir", "/x", "C:\\").stdout.splitlines()
        short = [line.split()[-1 - len(top.split())] for line in listing
                 if "<DIR>" in line and line.rstrip().endswith("  " + top)]
        return "C:\\%s\\%s" % (short[0] if short else top, rest)

    def unix(self, windows):
        return os.path.join(self.root, "drive_c", *windows[3:].split("\\"))

    def values(self, *names):
        """The values of each key by name, or None for a key that does not
        exist; one cmd for all of them, as every start of a Wine program
        takes a while."""
        command = ["cmd", "/c"]
        for key in names:
            command += ["reg", "query", key, "&"]
        said = self.run(*command[:-1]).stdout
        found, values = {}, None
        for line in said.splitlines():
            if line.startswith("HKEY_"):
                values = found.setdefault(line.strip().lower(), {})
            elif values is not None and VALUE.match(line):
                m = VALUE.match(line)
                values[m.group(1)] = (m.group(2), m.group(3))
        return {key: found.get((ROOTS[key.split("\\")[0]] + key[4:]).lower()) for key in names}


def zipped(tmp):
    """The zip's files by their names inside its one folder, unpacked into
    tmp, and the installed icon's origin."""
    with zipfile.ZipFile(archive) as z:
        z.extractall(tmp)
    top, = os.listdir(tmp)
    files = {os.path.relpath(os.path.join(d, f), os.path.join(tmp, top)): os.path.join(d, f)
             for d, _, names in os.walk(os.path.join(tmp, top)) for f in names}
    files["quortun.ico"] = os.path.join(source, "data", "quortun.ico")
    return files


def installproblems(w, expected):
    problems = []
    home = w.unix(instdir)
    found = sorted(os.path.relpath(os.path.join(d, f), home) for d, _, files in os.walk(home) for f in files)
    if found != sorted(list(expected) + ["uninstall.exe"]):
        problems.append("installed: %s; expected the zip's %s and uninstall.exe" % (found, sorted(expected)))
    for name, origin in expected.items():
        there = os.path.join(home, name)
        if os.path.exists(there) and open(there, "rb").read() != open(origin, "rb").read():
            problems.append("the installed %s is not the zip's" % name)
    link = os.path.join(w.root, "drive_c", shortcut)
    target = (instdir + r"\quortunw.exe").lower()
    if not os.path.exists(link):
        problems.append("no Start-menu shortcut at C:\\" + shortcut.replace("/", "\\"))
    elif not any(target.encode(code) in open(link, "rb").read().lower() for code in ("utf-16-le", "latin-1")):
        problems.append("the Start-menu shortcut does not lead to " + target)
    registry = w.values(*keys)
    for key, wanted in keys.items():
        shown = registry[key]
        if shown is None:
            problems.append("no key " + key)
            continue
        for name, (kind, value) in wanted.items():
            if name not in shown or shown[name][0] != kind or value not in (None, shown[name][1]):
                problems.append("%s: %s is %s, not %s %s" % (key, name, shown.get(name), kind, value or "(any)"))
    size = registry[uninstkey] or {}
    if "EstimatedSize" in size and int(size["EstimatedSize"][1], 16) * 1024 < os.path.getsize(expected["quortun.exe"]):
        problems.append("EstimatedSize %s KiB is less than quortun.exe alone" % size["EstimatedSize"][1])
    return problems


def leftovers(w):
    left = []
    if os.path.exists(w.unix(instdir)):
        left.append("the folder %s: %s" % (instdir, os.listdir(w.unix(instdir))))
    if os.path.exists(os.path.join(w.root, "drive_c", shortcut)):
        left.append("the Start-menu shortcut")
    for key, values in w.values(r"HKCR\.sng", r"HKCR\quortun.song", uninstkey).items():
        if values is not None:
            left.append("the key " + key)
    return left


def main():
    problems = []
    with tempfile.TemporaryDirectory() as tmp, display() as x:
        root = os.path.join(tmp, "wine")
        env = dict(x.env, WINEPREFIX=root, WINEARCH="win64", WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        del env["SDL_VIDEODRIVER"]  # x11 is not a driver of SDL on Windows
        w = wine(env, root)
        expected = zipped(os.path.join(tmp, "zip"))
        boot = w.run("wineboot", "-i")
        if boot.returncode != 0:
            sys.exit("wineboot failed: " + boot.stderr)
        done = w.run(setup, "/S")
        w.settle()
        if done.returncode != 0:
            sys.exit("the silent install ended with status %d" % done.returncode)
        problems += installproblems(w, expected)

        usage = w.run(w.unix(instdir + r"\quortun.exe"), "/?")
        if usage.returncode != 0 or "quortun" not in usage.stdout.lower():
            problems.append("the installed quortun.exe /? ended with %d, saying %r" % (usage.returncode, usage.stdout))

        player = subprocess.Popen([wine64(), instdir + r"\quortunw.exe"], env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        try:
            subprocess.run(["timeout", "60", "xdotool", "search", "--sync", "--onlyvisible", "--name", "."],
                           env=env, capture_output=True, check=True)
            # _? runs the uninstaller in place, so that its status is its own.
            refused = w.run(instdir + r"\uninstall.exe", "/S", "_?=" + w.shortname(instdir))
        finally:
            # Every process of the prefix, quortunw.exe's child as well.
            subprocess.run([wineserver(), "-k"], env=env)
            player.wait()
        w.settle()
        if refused.returncode != refusedstatus:
            problems.append("the uninstaller ended with status %d while quortunw.exe ran, not %d" %
                            (refused.returncode, refusedstatus))
        problems += ["while quortunw.exe ran, " + p for p in installproblems(w, expected)]

        quiet = (w.values(uninstkey)[uninstkey] or {}).get("QuietUninstallString", ("", ""))[1]
        command = re.match(r'^"([^"]+)"\s*(.*)$', quiet)
        if not command:
            sys.exit("\n".join(problems + ["no QuietUninstallString to run: %r" % quiet]))
        gone = w.run(command.group(1), *command.group(2).split())
        w.settle()
        if gone.returncode != 0:
            problems.append("the silent uninstall ended with status %d" % gone.returncode)
        problems += ["left after uninstalling: " + p for p in leftovers(w)]
    if problems:
        sys.exit("\n".join(problems))
    print("installed silently (%d files, shortcut, association, Apps & features entry), refused to uninstall "
          "while quortunw.exe ran, uninstalled silently leaving nothing" % (len(expected) + 1))


main()
