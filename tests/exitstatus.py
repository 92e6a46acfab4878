"""The exit statuses the manual page lists are the statuses the program ends
with: the list under EXIT STATUS in docs/quortun.1 against the sources of
shell/. They are

- the program's own statuses, the named constants of shell/ that it exits
  or returns from main with (wavisthesong and wavover4gib of
  shell/recorder.h, the start-up failure of shell/main.cpp), and 0;
- the codes of the run-time failures (shell/failure.h) and the statuses
  errorcode in shell/failure.cpp turns the system's error numbers into;
- every other error number of the system, which is the status itself.

Every status of the first two kinds is listed, and so is every other error
number that errortext gives a text of its own, since the page says that the
rest show "Unknown error."; a listed failure shows its text; nothing is
listed that the program never ends with.

Usage: exitstatus.py SOURCE"""

import errno
import glob
import os
import re
import sys


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def manlist(path):
    """{status: its paragraph} and the untagged paragraphs, from the
    tagged paragraphs of the EXIT STATUS section."""
    lines = read(path).splitlines()
    at = lines.index('.SH "EXIT STATUS"')
    listed, prose, tag, text = {}, [], None, []

    def close():
        if tag is not None:
            for status in tag.split():
                if not status.isdigit():
                    raise SystemExit("docs/quortun.1 lists %r under EXIT STATUS, which is no status" % status)
                if int(status) in listed:
                    raise SystemExit("docs/quortun.1 lists status %s twice" % status)
                listed[int(status)] = " ".join(text)
        elif text:
            prose.append(" ".join(text))

    for line in lines[at + 1 :] + [".SH"]:
        if line.startswith((".TP", ".PP", ".SH")):
            close()
            tag, text = None, []
            if line.startswith(".SH"):
                break
            if line.startswith(".TP"):
                tag = ""
        elif tag == "":
            tag = re.sub(r"^\.[A-Z]+ ?", "", line).replace('"', "")
        else:
            text.append(re.sub(r"^\.[A-Z]+ ?", "", line).replace('"', ""))
    if not listed:
        raise SystemExit("docs/quortun.1 lists no status under EXIT STATUS")
    return listed, prose


def failures(shell):
    """The failure texts, the text of a code without one, errorcode's
    statuses by error number, and the codes of shell/failure.h."""
    source = read(os.path.join(shell, "failure.cpp"))
    texts = {int(code): text for code, text in re.findall(r'\{\s*(\d+)\s*,\s*"([^"]*)"\s*\}', source)}
    fallback = re.search(r'const char \*errortext\(int \w+\)\s*\{[^}]*?return\s+"([^"]+)"\s*;', source)
    body = re.search(r"int errorcode\(int (\w+)\)\s*\{(.*?)\n\}", source, re.S)
    if not texts or not fallback or not body:
        raise SystemExit("shell/failure.cpp has no failure texts, errortext or errorcode as this test reads them")
    codes = constants(os.path.join(shell, "failure.h"))
    mapped = {}
    for cases, status in re.findall(r"((?:case\s+\w+\s*:\s*)+)return\s+(\w+)\s*;", body.group(2)):
        value = int(status) if status.isdigit() else codes.get(status)
        if value is None:
            raise SystemExit("errorcode returns %s, which this test cannot read" % status)
        for name in re.findall(r"case\s+(\w+)", cases):
            if not hasattr(errno, name):
                raise SystemExit("errorcode names %s, which is no error number here" % name)
            mapped[getattr(errno, name)] = value
    if not re.search(r"default:\s*return\s+%s\s*;" % body.group(1), body.group(2)):
        raise SystemExit("errorcode no longer gives other error numbers back as they are; this test must follow")
    return texts, fallback.group(1), mapped, codes


def constants(path):
    return {name: int(value) for name, value in re.findall(r"constexpr\s+int\s+(\w+)\s*=\s*(\d+)\s*;", read(path))}


def ownstatuses(shell):
    """status -> name, of the named constants of shell/ that the program
    exits with or returns from main with, and of literal exits."""
    own = {}
    for path in sorted(glob.glob(os.path.join(shell, "*.cpp")) + glob.glob(os.path.join(shell, "*.h"))):
        source = read(path)
        named = {}
        for other in sorted(glob.glob(os.path.join(shell, "*.h"))) + [path]:
            named.update(constants(other))
        for used in re.findall(r"\b(?:_?exit|return)\s*\(?\s*(\w+)\s*\)?\s*;", source):
            if used.isdigit() and re.search(r"\b_?exit\s*\(\s*%s\s*\)" % used, source):
                own.setdefault(int(used), "exit(%s) in shell/%s" % (used, os.path.basename(path)))
            elif used in named and not path.endswith("failure.cpp"):
                own.setdefault(named[used], used)
    return own


def main(argv):
    root = argv[1]
    shell = os.path.join(root, "shell")
    listed, prose = manlist(os.path.join(root, "docs", "quortun.1"))
    texts, fallback, mapped, codes = failures(shell)
    own = ownstatuses(shell)

    def text(status):
        return texts.get(status, fallback)

    # What each status the program ends with is, and what it shows.
    ending = {status: (name, None) for status, name in own.items()}
    for name, status in codes.items():
        ending[status] = (name, text(status))
    for number, status in mapped.items():
        ending.setdefault(status, (errno.errorcode[number], text(status)))
    others = {number: text(number) for number in errno.errorcode if number not in mapped and number <= 255}

    wrong = []
    for status, (name, shows) in sorted(ending.items()):
        if status not in listed:
            wrong.append("docs/quortun.1 does not list status %d (%s)" % (status, name))
        elif shows is not None and not listed[status].startswith(shows):
            wrong.append("docs/quortun.1 says %r for status %d, which shows %r" % (listed[status], status, shows))
    for number, shows in sorted(others.items()):
        if number in ending or (shows == fallback and number not in listed):
            continue
        if number not in listed:
            wrong.append("docs/quortun.1 does not list status %d (%s), which shows %r" %
                         (number, errno.errorcode[number], shows))
        elif not listed[number].startswith(shows):
            wrong.append("docs/quortun.1 says %r for status %d, which shows %r" % (listed[number], number, shows))
    for status in sorted(listed):
        if status not in ending and status not in others:
            wrong.append("docs/quortun.1 lists status %d, which the program never ends with" % status)
    if not any(fallback in paragraph for paragraph in prose):
        wrong.append("docs/quortun.1 does not say that other error numbers show %r" % fallback)

    for status in sorted(listed):
        print("%3d %s" % (status, listed[status]))
    for line in wrong:
        print(line)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
