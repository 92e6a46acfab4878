"""Checks of what is shipped: the installed tree, the manual pages and the
Debian package.

    release.py install BUILDDIR     install into a temporary prefix and check it
    release.py manpages DOCSDIR     lint every manual page
    release.py package BUILDDIR     build the package, install it into a
                                    throwaway root, run it, remove it
"""

import os
import subprocess
import sys
import tempfile

TITLE = (b"\xdb\xdb QUORAL Tonebridge_w32 b20080516" + b" " * 16 +
         b"QUick ORgAn pLayer \xdb\xdb\xdb\xdb\xdb\xb2\xb2\xb2\xb1\xb1\xb0")
HELP = TITLE + b"Syntax: Quortun <file.sng> <wavefile.wav>\n"

INSTALLED = {
    "bin/quortun",
    "bin/songtool",
    "share/man/man1/quortun.1",
    "share/man/man1/songtool.1",
    "share/doc/quortun/examples/harbour.sng",
    "share/doc/quortun/examples/parade.sng",
    "share/applications/quortun.desktop",
    "share/mime/packages/quortun.xml",
}

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def run(args, **kw):
    return subprocess.run(args, capture_output=True, **kw)


def files_under(root):
    found = set()
    for top, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(top, name), root))
    return found


def install(build):
    with tempfile.TemporaryDirectory() as prefix:
        r = run(["cmake", "--install", build, "--prefix", prefix])
        check(r.returncode == 0, "cmake --install: " + r.stderr.decode())
        check(files_under(prefix) == INSTALLED, "installed files: %s" % sorted(files_under(prefix) ^ INSTALLED))
        for program in ("bin/quortun", "bin/songtool"):
            check(os.access(os.path.join(prefix, program), os.X_OK), program + " is executable")
        r = run([os.path.join(prefix, "bin/quortun"), "/?"])
        check(r.returncode == 0 and r.stdout == HELP, "installed quortun /? prints the title and the syntax")
        r = run([os.path.join(prefix, "bin/songtool"), "check",
                 os.path.join(prefix, "share/doc/quortun/examples/harbour.sng"),
                 os.path.join(prefix, "share/doc/quortun/examples/parade.sng")])
        check(r.returncode == 0, "the installed demo songs are songs: " + r.stdout.decode())

        desktop = os.path.join(prefix, "share/applications/quortun.desktop")
        r = run(["desktop-file-validate", desktop])
        check(r.returncode == 0 and not r.stdout, "desktop entry: " + r.stdout.decode())
        with open(desktop) as f:
            entry = f.read()
        check("Exec=quortun %f\n" in entry and "MimeType=audio/x-quortun-song;\n" in entry,
              "the desktop entry opens song files with the player")

        # The desktop's file type database takes the type: its glob and its
        # magic land in the files it generates.
        mime = os.path.join(prefix, "share/mime")
        r = run(["update-mime-database", mime])
        check(r.returncode == 0, "update-mime-database: " + r.stderr.decode())
        globs = open(os.path.join(mime, "globs2")).read() if os.path.exists(os.path.join(mime, "globs2")) else ""
        check("audio/x-quortun-song:*.sng" in globs, "the glob *.sng is known")
        magic = open(os.path.join(mime, "magic"), "rb").read() if os.path.exists(os.path.join(mime, "magic")) else b""
        check(b"audio/x-quortun-song" in magic and b"SYN" in magic and b"CYN" in magic,
              "the signatures SYN and CYN are known")
        check(os.path.exists(os.path.join(mime, "audio/x-quortun-song.xml")), "the type is known")


def manpages(docs):
    for page in sorted(p for p in os.listdir(docs) if p.endswith(".1")):
        path = os.path.join(docs, page)
        r = run(["groff", "-ww", "-man", "-z", path])
        check(r.returncode == 0 and not r.stderr, "groff on %s: %s" % (page, r.stderr.decode()))
        r = run(["mandoc", "-T", "lint", "-W", "warning", path])
        check(r.returncode == 0 and not r.stdout and not r.stderr,
              "mandoc on %s: %s%s" % (page, r.stdout.decode(), r.stderr.decode()))
        for section in (b".SH NAME", b".SH SYNOPSIS", b".SH DESCRIPTION", b'.SH "EXIT STATUS"', b".SH EXAMPLES"):
            check(section in open(path, "rb").read(), "%s has %s" % (page, section.decode()))


def package(build):
    with tempfile.TemporaryDirectory() as work:
        r = run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-G", "DEB", "-B", work], cwd=build)
        check(r.returncode == 0, "cpack: " + r.stdout.decode() + r.stderr.decode())
        debs = [os.path.join(work, f) for f in os.listdir(work) if f.endswith(".deb")]
        check(len(debs) == 1, "one package made")
        if len(debs) != 1:
            return
        deb = debs[0]
        depends = run(["dpkg-deb", "-f", deb, "Depends"]).stdout.decode()
        check("libsdl1.2debian" in depends, "the package depends on the SDL 1.2 library: " + depends)
        if os.geteuid() == 0:
            r = run(["dpkg", "--dry-run", "-i", deb])
            check(r.returncode == 0, "its dependencies are met on this machine: " + r.stderr.decode())

        # A throwaway root with an empty package database of its own; the
        # libraries come from the machine.
        root = os.path.join(work, "root")
        for d in ("var/lib/dpkg/info", "var/lib/dpkg/updates"):
            os.makedirs(os.path.join(root, d))
        open(os.path.join(root, "var/lib/dpkg/status"), "w").close()
        force = ["--force-depends", "--force-script-chrootless"] + ([] if os.geteuid() == 0 else ["--force-not-root"])
        r = run(["dpkg", "--root=" + root] + force + ["-i", deb])
        check(r.returncode == 0, "dpkg -i: " + r.stdout.decode() + r.stderr.decode())
        r = run([os.path.join(root, "usr/bin/quortun"), "/?"])
        check(r.returncode == 0 and r.stdout == HELP, "quortun /? runs from the installed path")
        r = run(["dpkg", "--root=" + root] + force + ["-r", "quortun"])
        check(r.returncode == 0, "dpkg -r: " + r.stdout.decode() + r.stderr.decode())
        check(not os.path.exists(os.path.join(root, "usr/bin/quortun")), "removed again")


if __name__ == "__main__":
    {"install": install, "manpages": manpages, "package": package}[sys.argv[1]](sys.argv[2])
    print("%s: %s" % (sys.argv[1], "%d failures" % len(failures) if failures else "all good"))
    sys.exit(1 if failures else 0)
