"""Checks of what is shipped: the installed tree, the manual pages and the
Debian package.

    release.py install BUILDDIR     install into a temporary prefix and check it
    release.py manpages DOCSDIR     lint every manual page
    release.py package BUILDDIR     build the package, lint it, install it into
                                    a throwaway root, run it, remove it
"""

import gzip
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

TITLE = (b"\xdb\xdb QUORAL Tonebridge_w32 b20080516" + b" " * 16 +
         b"QUick ORgAn pLayer \xdb\xdb\xdb\xdb\xdb\xb2\xb2\xb2\xb1\xb1\xb0")
HELP = TITLE + b"Syntax: Quortun <file.sng> <wavefile.wav>\n"

INSTALLED = {
    "bin/quortun",
    "bin/songtool",
    "share/man/man1/quortun.1.gz",
    "share/man/man1/songtool.1.gz",
    "share/doc/quortun/LICENSE",
    "share/doc/quortun/copyright",
    "share/doc/quortun/examples/harbour.sng",
    "share/doc/quortun/examples/parade.sng",
    "share/applications/quortun.desktop",
    "share/icons/hicolor/48x48/apps/quortun.png",
    "share/icons/hicolor/scalable/apps/quortun.svg",
    "share/mime/packages/quortun.xml",
    "share/bash-completion/completions/quortun",
    "share/bash-completion/completions/songtool",
}
MULTIARCH = subprocess.run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], capture_output=True,
                           text=True).stdout.strip()
LIBDIR = "lib/" + MULTIARCH
LIBRARY = {LIBDIR + "/libquortun.so.0", LIBDIR + "/libquortun.so.0.1"}
DEVELOPMENT = {"include/quortun.h", LIBDIR + "/libquortun.so", LIBDIR + "/pkgconfig/quortun.pc",
               "share/man/man3/libquortun.3.gz"}
GSTREAMER = {LIBDIR + "/gstreamer-1.0/libgstquortun.so"}
AUDACIOUS = {LIBDIR + "/audacious/Input/quortun.so"}


# The parts this build made: the plugins where their frameworks were found.
def parts(build):
    cache = open(os.path.join(build, "CMakeCache.txt")).read()
    found = {"programs": INSTALLED, "library": LIBRARY, "development": DEVELOPMENT}
    if "GSTREAMER_FOUND:INTERNAL=1" in cache:
        found["gstreamer"] = GSTREAMER
    if "AUDACIOUS_FOUND:INTERNAL=1" in cache:
        found["audacious"] = AUDACIOUS
    return found


# The Debian package of each part, and what it holds besides the part's
# files: its copyright, changelog and lintian overrides.
PACKAGES = {"programs": "quortun", "library": "libquortun0", "development": "libquortun-dev",
            "gstreamer": "gstreamer1.0-quortun", "audacious": "audacious-plugin-quortun"}


def packaged(part, files):
    name = PACKAGES[part]
    extra = {"share/doc/%s/copyright" % name, "share/doc/%s/changelog.Debian.gz" % name,
             "share/lintian/overrides/" + name}
    return {"usr/" + f for f in files | extra}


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
        expected = set().union(*parts(build).values())
        check(files_under(prefix) == expected, "installed files: %s" % sorted(files_under(prefix) ^ expected))
        pc = run(["pkg-config", "--cflags", "--libs", "quortun"],
                 env=dict(os.environ, PKG_CONFIG_PATH=os.path.join(prefix, LIBDIR, "pkgconfig")))
        check(pc.returncode == 0 and os.path.realpath(prefix) in os.path.realpath(
            pc.stdout.decode().split()[0][2:]), "quortun.pc describes the prefix: " + pc.stdout.decode())
        for program in ("bin/quortun", "bin/songtool"):
            check(os.access(os.path.join(prefix, program), os.X_OK), program + " is executable")
        r = run([os.path.join(prefix, "bin/quortun"), "/?"])
        check(r.returncode == 0 and r.stdout == HELP, "installed quortun /? prints the title and the syntax")
        r = run([os.path.join(prefix, "bin/songtool"), "check",
                 os.path.join(prefix, "share/doc/quortun/examples/harbour.sng"),
                 os.path.join(prefix, "share/doc/quortun/examples/parade.sng")])
        check(r.returncode == 0, "the installed demo songs are songs: " + r.stdout.decode())
        manualpages(prefix)

        desktop = os.path.join(prefix, "share/applications/quortun.desktop")
        r = run(["desktop-file-validate", desktop])
        check(r.returncode == 0 and not r.stdout, "desktop entry: " + r.stdout.decode())
        with open(desktop) as f:
            entry = f.read()
        check("Exec=quortun %f\n" in entry and "MimeType=audio/x-quortun-song;\n" in entry,
              "the desktop entry opens song files with the player")
        check("Icon=quortun\n" in entry, "the desktop entry names the icon")
        icons(build, prefix)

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
        filetypes(prefix)

        completions(prefix)


# The pages are those of docs/, compressed as Debian wants them: gzip at its
# best, without a name or a time in the header.
def manualpages(prefix):
    for page in ("quortun.1", "songtool.1"):
        path = os.path.join(prefix, "share/man/man1", page + ".gz")
        if not os.path.exists(path):
            continue
        data = open(path, "rb").read()
        flags, mtime, extra = data[3], struct.unpack("<I", data[4:8])[0], data[8]
        check(data[:3] == b"\x1f\x8b\x08" and flags == 0 and mtime == 0 and extra == 2,
              "%s.gz is gzip -9n (flags %d, time %d, level byte %d)" % (page, flags, mtime, extra))
        check(gzip.decompress(data) == open(os.path.join(SOURCE, "docs", page), "rb").read(),
              "%s.gz holds docs/%s" % (page, page))


# A PNG's size and its pixels as colours, whatever the compression.
def pngpixels(data):
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "a PNG file")
    chunks, at = {}, 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunks[kind] = chunks.get(kind, b"") + data[at + 8:at + 8 + length]
        at += 12 + length
    width, height, depth, colourtype = struct.unpack(">IIBB", chunks[b"IHDR"][:10])
    check(depth == 8 and colourtype == 3, "the icon is 8-bit palette indexes, like the screen")
    raw, palette = zlib.decompress(chunks[b"IDAT"]), chunks[b"PLTE"]
    rows = [raw[y * (width + 1):(y + 1) * (width + 1)] for y in range(height)]
    check(all(row[0] == 0 for row in rows), "the icon's rows are unfiltered")
    return width, height, [[palette[3 * i:3 * i + 3] for i in row[1:]] for row in rows]


# The icon is drawn from the program's own font and palette: drawing it
# again from the font of this build gives the installed pictures.
def icons(build, prefix):
    png = open(os.path.join(prefix, "share/icons/hicolor/48x48/apps/quortun.png"), "rb").read()
    svg = open(os.path.join(prefix, "share/icons/hicolor/scalable/apps/quortun.svg"), "rb").read()
    width, height, pixels = pngpixels(png)
    check((width, height) == (48, 48), "the icon in 48x48/ is 48x48, not %dx%d" % (width, height))
    colours = {bytes(c) for row in pixels for c in row}
    check(colours == {b"\x00\x00\xaa", b"\xff\xff\xff", b"\x00\x00\x00"},
          "the icon is in the text colours blue, white and black: %s" % sorted(colours))
    check(b'viewBox="0 0 48 48"' in svg, "the scalable icon draws the same 48 by 48 pixels")
    with tempfile.TemporaryDirectory() as drawn:
        r = run([sys.executable, os.path.join(SOURCE, "data/icon.py"), os.path.join(build, "fontdata.cpp"), drawn])
        check(r.returncode == 0, "data/icon.py: " + r.stderr.decode())
        if r.returncode == 0:
            again = open(os.path.join(drawn, "quortun.png"), "rb").read()
            check(pngpixels(again) == (width, height, pixels),
                  "data/quortun.png is what data/icon.py draws from the build's font")
            check(open(os.path.join(drawn, "quortun.svg"), "rb").read() == svg,
                  "data/quortun.svg is what data/icon.py draws from the build's font")


def listing(signature, voices, packed):
    return ("signature %s\nlayout columns\npacked %s\nrate 50\nloop 0\ntitle Test\nvoices %d\nframes\n%s\n" %
            (signature, "yes" if packed else "no", voices, "  ".join(["0C45 80 41 FF 80"] * voices))).encode()


# What the desktop takes a file for, by the file type database of the
# installed tree alone: songs by name in any case and by their header, but
# not text or data that merely begin with a signature.
def filetypes(prefix):
    gio = shutil.which("gio")
    check(gio, "gio, of the package libglib2.0-bin, looks files up in the file type database")
    if not gio:
        return
    harbour = open(os.path.join(SOURCE, "examples/harbour.sng"), "rb").read()
    parade = open(os.path.join(SOURCE, "examples/parade.sng"), "rb").read()
    header = bytes([50, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0]) + b"Test"
    text = open(os.path.join(SOURCE, "tests/faults/mime-text-taken-for-song.txt"), "rb").read()
    cases = {
        "song.sng": (harbour, True),
        "song": (harbour, True),
        "SONG.SNG": (harbour, True),
        "parade": (parade, True),
        "notes.txt": (text, False),
        "notes": (text, False),
        "letter": (b"CYNTHIA,\n\nthe songs are on their way.\n", False),
        "nine": (b"SYN\x09" + header, False),        # 9 voices
        "none": (b"CYN\x40" + header, False),        # no voices
        "highbit": (b"SYN\x84" + header, False),     # a flag no song has
    }
    with tempfile.TemporaryDirectory() as work:
        files = os.path.join(work, "files")
        os.makedirs(files)
        for name, (data, _) in cases.items():
            open(os.path.join(files, name), "wb").write(data)
        # Songs of every voice count, both signatures, packed or not, made
        # by the installed songtool and named without an extension.
        for signature in ("SYN", "CYN"):
            for voices in range(1, 9):
                name = "%s%d" % (signature.lower(), voices)
                lst = os.path.join(work, name + ".lst")
                open(lst, "wb").write(listing(signature, voices, voices % 2 == 0))
                r = run([os.path.join(prefix, "bin/songtool"), "build", lst, os.path.join(files, name)])
                check(r.returncode == 0, "songtool build %s: %s" % (name, r.stderr.decode()))
                cases[name] = (None, True)
        home = os.path.join(work, "home")
        os.makedirs(home)
        env = dict(os.environ, XDG_DATA_DIRS=os.path.join(prefix, "share"), XDG_DATA_HOME=home)
        names = sorted(cases)
        r = run([gio, "info", "-a", "standard::content-type"] + [os.path.join(files, n) for n in names], env=env)
        check(r.returncode == 0, "gio info: " + r.stderr.decode())
        types, path = {}, None
        for line in r.stdout.decode().splitlines():
            if line.startswith("local path: "):
                path = os.path.basename(line[len("local path: "):])
            elif line.strip().startswith("standard::content-type: "):
                types[path] = line.split(": ", 1)[1]
        for name in names:
            song = cases[name][1]
            found = types.get(name)
            check((found == "audio/x-quortun-song") == song,
                  "%s is %sa song to the desktop: %s" % (name, "" if song else "not ", found))


# (the words of the command line up to the one completed, the candidates),
# in a directory of a.sng, B.SNG, notes.txt, take.wav and sub/c.sng.
SONGS = {"a.sng", "B.SNG", "sub"}
RENDEROPTIONS = {"--loops", "--seconds", "--fade", "--gain"}
COMPLETIONS = [
    (["quortun", ""], SONGS | {"/?"}),
    (["quortun", "/?"], {"/?"}),
    (["quortun", "s"], {"sub"}),
    (["quortun", "sub/"], {"sub/c.sng"}),
    (["quortun", "a.sng", ""], {"take.wav", "sub"}),
    (["quortun", "a.sng", "take.wav", ""], set()),
    (["quortun", "/?", ""], set()),
    (["songtool", ""], {"info", "check", "pack", "unpack", "build", "dump", "render"}),
    (["songtool", "-"], {"--help", "--version"}),
    (["songtool", "--v"], {"--version"}),
    (["songtool", "un"], {"unpack"}),
    (["songtool", "--help", ""], set()),
    (["songtool", "info", ""], SONGS),
    (["songtool", "info", "a.sng", ""], SONGS),
    (["songtool", "dump", "a.sng", ""], set()),
    (["songtool", "dump", "sub/"], {"sub/c.sng"}),
    (["songtool", "check", "a.sng", ""], SONGS),
    (["songtool", "pack", "a.sng", ""], SONGS),
    (["songtool", "unpack", "a.sng", "b.sng", ""], {"--contiguous", "--columns"}),
    (["songtool", "pack", "a.sng", "b.sng", "--con"], {"--contiguous"}),
    (["songtool", "pack", "a.sng", "b.sng", "--columns", ""], set()),
    (["songtool", "build", ""], SONGS | {"notes.txt", "take.wav"}),
    (["songtool", "build", "notes.txt", ""], SONGS),
    (["songtool", "render", ""], SONGS),
    (["songtool", "render", "a.sng", ""], {"take.wav", "sub"}),
    (["songtool", "render", "a.sng", "-"], RENDEROPTIONS | {"-"}),
    (["songtool", "render", "a.sng", "-", ""], RENDEROPTIONS),
    (["songtool", "render", "-"], RENDEROPTIONS),
    (["songtool", "render", "a.sng", "x.wav", "--f"], {"--fade"}),
    (["songtool", "render", "--loops", ""], set()),
    (["songtool", "render", "--seconds", "2.5", ""], SONGS),
    # each option once
    (["songtool", "render", "--seconds", "2.5", "a.sng", "-", "--"], RENDEROPTIONS - {"--seconds"}),
    (["songtool", "render", "--gain", "=", "3", "a.sng", "-", "--fade", "1", ""], {"--loops", "--seconds"}),
    (["songtool", "render", "a.sng", "--fade", "1", ""], {"take.wav", "sub"}),
    # bash makes a word of its own of the "=" in --gain=3
    (["songtool", "render", "--gain", "=", "3", "a.sng", ""], {"take.wav", "sub"}),
    (["songtool", "render", "--gain", "="], set()),
    (["songtool", "render", "--gain", "=", ""], set()),
]

# Sources a completion, finds the function it gives the command, and calls
# it as bash does: the words, the index of the one completed, and as
# arguments the command, that word and the one before.
COMPLETE = r"""
source "$1" || exit 1
rule=$(complete -p "$2") || exit 1
[[ $rule == *" -F "* ]] || exit 1
function=${rule#* -F }
function=${function%% *}
COMP_CWORD=$3
shift 3
COMP_WORDS=("$@")
COMP_LINE="${COMP_WORDS[*]}"
COMP_POINT=${#COMP_LINE}
"$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
"""


def completions(prefix):
    completionsdir = os.path.join(prefix, "share/bash-completion/completions")
    with tempfile.TemporaryDirectory() as work:
        for name in ("a.sng", "B.SNG", "notes.txt", "take.wav", "sub/c.sng"):
            os.makedirs(os.path.dirname(os.path.join(work, name)), exist_ok=True)
            open(os.path.join(work, name), "w").close()

        def candidates(words):
            r = run(["bash", "--norc", "--noprofile", "-c", COMPLETE, "bash", os.path.join(completionsdir, words[0]),
                     words[0], str(len(words) - 1)] + words, cwd=work)
            check(r.returncode == 0 and not r.stderr, "completing %s: %s" % (words, r.stderr.decode()))
            return set(filter(None, r.stdout.decode().split("\n")))

        for words, expected in COMPLETIONS:
            found = candidates(words)
            check(found == expected, "completing %s gives %s, not %s" % (words, sorted(expected), sorted(found)))
        # From the root the help switch is offered beside the directories.
        found = candidates(["quortun", "/"])
        check("/?" in found and all(os.path.isdir(f) for f in found - {"/?"}),
              "completing quortun / gives /? and directories: %s" % sorted(found))


def manpages(docs):
    for page in sorted(p for p in os.listdir(docs) if p.endswith((".1", ".3"))):
        path = os.path.join(docs, page)
        r = run(["groff", "-ww", "-man", "-z", path])
        check(r.returncode == 0 and not r.stderr, "groff on %s: %s" % (page, r.stderr.decode()))
        r = run(["mandoc", "-T", "lint", "-W", "warning", path])
        check(r.returncode == 0 and not r.stdout and not r.stderr,
              "mandoc on %s: %s%s" % (page, r.stdout.decode(), r.stderr.decode()))
        outcome = b'.SH "EXIT STATUS"' if page.endswith(".1") else b'.SH "RETURN VALUE"'
        for section in (b".SH NAME", b".SH SYNOPSIS", b".SH DESCRIPTION", outcome, b".SH EXAMPLES"):
            check(section in open(path, "rb").read(), "%s has %s" % (page, section.decode()))


# The package the SDL library the window modes load comes in: that is the
# runtime the tests ran against. The player opens it by name when a window
# mode starts, which the loader's cache resolves.
def sdlpackage(build):
    r = run(["/sbin/ldconfig", "-p"])
    found = re.search(r"^\s*libSDL-1\.2\.so\.0 \(libc6,x86-64\) => (\S+)$", r.stdout.decode(), re.M)
    check(found, "the loader finds libSDL-1.2.so.0: " + r.stdout.decode())
    if not found:
        return None
    library = found.group(1)
    # The same file by the name the package gave it, on a merged /usr too.
    for path in (library, os.path.realpath(os.path.dirname(library)) + "/" + os.path.basename(library),
                 "/usr" + library):
        r = run(["dpkg-query", "-S", path])
        if r.returncode == 0:
            return r.stdout.decode().split(":")[0]
    check(False, "a package holds " + library)
    return None


def package(build):
    with tempfile.TemporaryDirectory() as work:
        r = run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-G", "DEB", "-B", work], cwd=build)
        check(r.returncode == 0, "cpack: " + r.stdout.decode() + r.stderr.decode())
        made = parts(build)
        debs = {}
        for f in os.listdir(work):
            if f.endswith(".deb"):
                debs[f.split("_")[0]] = os.path.join(work, f)
        check(set(debs) == {PACKAGES[p] for p in made}, "one package a part: %s" % sorted(debs))
        if set(debs) != {PACKAGES[p] for p in made}:
            return

        # lintian, the checker Debian's own packages pass: not one error or
        # warning; the lesser tags are shown, and none may be of hardening.
        r = run(["lintian", "--info", "--pedantic", "--fail-on", "error,warning"] + sorted(debs.values()))
        report = r.stdout.decode()
        print("lintian:\n" + (report or "(nothing to say)\n"), end="")
        tags = [line for line in report.splitlines() if re.match(r"[EWIPX]: ", line)]
        check(r.returncode == 0 and not any(re.match(r"[EW]: ", t) for t in tags),
              "lintian finds no error or warning: %s%s" % ("\n".join(tags), r.stderr.decode()))
        check(not any("hardening-" in t for t in tags), "the programs are hardened")

        for part, files in made.items():
            deb = debs[PACKAGES[part]]
            r = run(["dpkg-deb", "-c", deb])
            contents = {line.split(None, 5)[5][2:] for line in r.stdout.decode().splitlines()
                        if line.startswith(("-", "l"))}
            contents = {c.split(" -> ")[0] for c in contents}
            check(contents == packaged(part, files), "%s holds: %s" % (PACKAGES[part],
                                                                     sorted(contents ^ packaged(part, files))))
        field = lambda name, f: run(["dpkg-deb", "-f", debs[name], f]).stdout.decode().strip()

        # SDL 1.2 first, as the package of the library the tests ran
        # against, so that a fresh system installs that one; the classic
        # library still does.
        depends = field("quortun", "Depends")
        clauses = depends.split(", ")
        sdl = sdlpackage(build)
        check("libsdl1.2debian" in depends, "the package depends on the SDL 1.2 library: " + depends)
        check(depends.startswith("libsdl1.2-compat"), "the package depends first on libsdl1.2-compat: " + depends)
        check(sdl and clauses[0].split(" ")[0] == sdl,
              "the first dependency is %s, whose library the tests load: %s" % (sdl, depends))
        check(re.search(r"\| libsdl1\.2debian \(>= 1\.2\.\d+\)$", clauses[0]),
              "the classic SDL 1.2 library will do too: " + depends)
        check(sum("libsdl" in c for c in clauses) == 1, "SDL is named in one dependency: " + depends)
        # The programs carry the C++ run-time inside them (the top level's
        # programlinkoptions): the C library is all else they need.
        check(any(c.startswith("libc6 ") for c in clauses[1:]), "the package depends on libc6: " + depends)
        for library in ("libstdc++6", "libgcc-s1"):
            check(not any(c.startswith(library + " ") for c in clauses), "the package needs no %s: %s" % (library, depends))
        fields = {f: field("quortun", f) for f in ("Section", "Priority", "Version")}
        check(fields["Section"] == "sound" and fields["Priority"] == "optional", "section and priority: %s" % fields)

        # The library: found by the loader through libc's trigger, and known
        # to dpkg-shlibdeps of the packages built on it; everything built on
        # it depends on it.
        control = run(["dpkg-deb", "-I", debs["libquortun0"], "shlibs"]).stdout.decode()
        check(control.strip() == "libquortun 0 libquortun0 (>= %s)" % fields["Version"], "shlibs: " + control)
        triggers = run(["dpkg-deb", "-I", debs["libquortun0"], "triggers"]).stdout.decode()
        check(triggers.strip() == "activate-noawait ldconfig", "the ldconfig trigger: " + triggers)
        check(field("libquortun-dev", "Depends") == "libquortun0 (= %s)" % fields["Version"],
              "libquortun-dev depends on the very library: " + field("libquortun-dev", "Depends"))
        check(field("libquortun0", "Section") == "libs" and field("libquortun-dev", "Section") == "libdevel",
              "the library's sections")
        for plugin in ("gstreamer1.0-quortun", "audacious-plugin-quortun"):
            if plugin in debs:
                check("libquortun0 (>= %s)" % fields["Version"] in field(plugin, "Depends"),
                      "%s depends on the library: %s" % (plugin, field(plugin, "Depends")))
        if "gstreamer1.0-quortun" in debs:
            check("libgstreamer1.0-0" in field("gstreamer1.0-quortun", "Depends"), "the GStreamer plugin needs GStreamer")
        if "audacious-plugin-quortun" in debs:
            check("libaudcore" in field("audacious-plugin-quortun", "Depends"), "the Audacious plugin needs Audacious")

        if os.geteuid() == 0:
            r = run(["dpkg", "--dry-run", "-i"] + sorted(debs.values()))
            check(r.returncode == 0, "their dependencies are met on this machine: " + r.stderr.decode())

        # A throwaway root with an empty package database of its own; the
        # libraries come from the machine.
        root = os.path.join(work, "root")
        for d in ("var/lib/dpkg/info", "var/lib/dpkg/updates"):
            os.makedirs(os.path.join(root, d))
        open(os.path.join(root, "var/lib/dpkg/status"), "w").close()
        force = ["--force-depends", "--force-script-chrootless"] + ([] if os.geteuid() == 0 else ["--force-not-root"])
        r = run(["dpkg", "--root=" + root] + force + ["-i"] + sorted(debs.values()))
        check(r.returncode == 0, "dpkg -i: " + r.stdout.decode() + r.stderr.decode())
        r = run([os.path.join(root, "usr/bin/quortun"), "/?"])
        check(r.returncode == 0 and r.stdout == HELP, "quortun /? runs from the installed path")
        for name in debs:
            changelog = os.path.join(root, "usr/share/doc/%s/changelog.Debian.gz" % name)
            top = gzip.open(changelog).readline().decode() if os.path.exists(changelog) else ""
            check(top.startswith("quortun (%s) " % fields["Version"]),
                  "%s's changelog begins with the package's version %s: %s" % (name, fields["Version"], top))
        r = run(["dpkg", "--root=" + root] + force + ["-r"] + sorted(debs))
        check(r.returncode == 0, "dpkg -r: " + r.stdout.decode() + r.stderr.decode())
        check(not os.path.exists(os.path.join(root, "usr/bin/quortun")), "removed again")


if __name__ == "__main__":
    {"install": install, "manpages": manpages, "package": package}[sys.argv[1]](os.path.abspath(sys.argv[2]))
    print("%s: %s" % (sys.argv[1], "%d failures" % len(failures) if failures else "all good"))
    sys.exit(1 if failures else 0)
