"""The keys the manual page lists are the keys the program takes: each
screen's key table (player/keys.cpp, selector/selectscreen.cpp), as the
program built from it writes it out (tests/keytable.cpp), against the
manual page's lists under KEYS, which the README sends the reader to.
Every key of a table is listed, every listed key is in the table, and a key
whose action tells modifiers apart (Shift and Ctrl on the digits) names
them where it is listed.

Usage: documentedkeys.py KEYTABLE SOURCE"""

import os
import re
import shlex
import subprocess
import sys

SCREENS = {"file selector": "File selector", "play screen": "Play screen"}
MODIFIERS = ("Shift", "Ctrl", "Alt")


def keys(cell):
    """The keys a list names: "Up, Down", "1 .. 8", "Alt+Return"."""
    found = []
    for item in (i.strip() for i in cell.split(",")):
        span = re.fullmatch(r"(\d) \.\. (\d)", item)
        if span:
            found += [str(d) for d in range(int(span.group(1)), int(span.group(2)) + 1)]
        elif item:
            found.append(item)
    return found


def manlists(path):
    """screen -> {key: its paragraph}, from the tagged paragraphs of each
    screen's subsection of KEYS."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    lists = {}
    for screen, subsection in SCREENS.items():
        at = lines.index('.SS "%s"' % subsection)
        rows, tag, text = {}, None, []
        for line in lines[at + 1 :] + [".SH"]:
            if line.startswith((".TP", ".PP", ".SS", ".SH")):
                if tag is not None:
                    for key in keys(tag):
                        if key in rows:
                            raise SystemExit("the manual page lists %s twice for the %s" % (key, screen))
                        rows[key] = " ".join(text)
                tag, text = None, []
                if line.startswith((".SS", ".SH")):
                    break
                if line.startswith(".TP"):
                    tag = ""
            elif tag == "":
                # .B and .BR take words and quoted strings; joined, they are
                # the tag as printed.
                tag = "".join(shlex.split(line.split(" ", 1)[1]))
            elif tag is not None:
                text.append(re.sub(r"^\.[A-Z]+ ?", "", line).replace('"', ""))
        if not rows:
            raise SystemExit("the manual page has no key list under " + subsection)
        lists[screen] = rows
    return lists


def codetables(program):
    """screen -> [(key, modifiers its action tells apart)], in table order."""
    out = subprocess.run([program], stdout=subprocess.PIPE, text=True, check=True).stdout
    tables = {}
    for line in out.splitlines():
        screen, key, reads = line.split("\t")
        tables.setdefault(screen, []).append((key, reads.split()))
    return tables


def main(argv):
    program, root = argv[1], argv[2]
    tables = codetables(program)
    documents = {
        "docs/quortun.1": manlists(os.path.join(root, "docs", "quortun.1")),
    }
    wrong = []
    for screen in SCREENS:
        table = tables.get(screen, [])
        coded = [key for key, _ in table]
        for key in sorted({k for k in coded if coded.count(k) > 1}):
            wrong.append("the %s's table has %s twice; the second row never acts" % (screen, key))
        for name, lists in documents.items():
            listed = lists[screen]
            for key, reads in table:
                if key not in listed:
                    wrong.append("%s does not list %s of the %s" % (name, key, screen))
                    continue
                for modifier in reads:
                    if modifier not in listed[key]:
                        wrong.append("%s does not say what %s does to %s on the %s" % (name, modifier, key, screen))
            for key in listed:
                if key not in coded:
                    wrong.append("%s lists %s for the %s, which the program does not take" % (name, key, screen))
        print("%s: %s" % (screen, ", ".join(coded)))
    for line in wrong:
        print(line)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
