"""The desktop's file type of songs (data/quortun.xml) tells a song by its
content as the library does, which the players' type finders ask: its magic
rule, read from the file and evaluated as the desktop's database does,
against quortun_probe_content (through tests/contentprobe.cpp) on a table of
headers and on every flags byte under each signature, with and without a
zero byte among the numbers.

Usage: filetype.py CONTENTPROBE SOURCE"""

import os
import subprocess
import sys
import xml.etree.ElementTree as ET

NS = "{http://www.freedesktop.org/standards/shared-mime-info}"
NONE, MAYBE, SONG = 0, 1, 2
FORMATS = {"byte": (1, "big"), "big16": (2, "big"), "big32": (4, "big"),
           "little16": (2, "little"), "little32": (4, "little")}


def matches(match, data):
    """Whether one <match> and, nested in it, one of its own holds on data,
    as the desktop's database reads a rule: the value at any offset of the
    range, the data masked before it is compared, nothing past the data's
    end."""
    kind = match.get("type")
    if kind not in FORMATS:
        raise ValueError("a match of type %s, which this test does not read" % kind)
    size, order = FORMATS[kind]
    value = int(match.get("value"), 0)
    mask = int(match.get("mask", "0x" + "FF" * size), 0)
    first, _, last = match.get("offset").partition(":")
    for at in range(int(first), int(last or first) + 1):
        if at + size > len(data):
            break
        if int.from_bytes(data[at:at + size], order) & mask == value:
            inner = match.findall(NS + "match")
            if not inner or any(matches(m, data) for m in inner):
                return True
    return False


def desktopsays(rules, data):
    return any(matches(m, data) for magic in rules for m in magic.findall(NS + "match"))


def librarysays(probe, headers):
    lines = "".join(h.hex() + "\n" for h in headers)
    r = subprocess.run([probe], input=lines.encode(), stdout=subprocess.PIPE, check=True)
    return [int(v) for v in r.stdout.split()]


def main():
    probe, source = sys.argv[1], sys.argv[2]
    kind = ET.parse(os.path.join(source, "data", "quortun.xml")).getroot().find(NS + "mime-type")
    rules = kind.findall(NS + "magic")
    failures = []

    def read(*path):
        with open(os.path.join(source, *path), "rb") as f:
            return f.read(64)

    harbour = read("examples", "harbour.sng")
    numbers = b"\x32\x00\x00\x00\x00\x00\x05\x00\x00\x00\x00\x00"  # 50 a second, title of 5
    table = [
        ("a demo song", harbour, SONG),
        ("a packed demo song", read("examples", "parade.sng"), SONG),
        ("its header alone", harbour[:16], SONG),
        ("8 voices, contiguous, packed", b"CYN\x58" + numbers, SONG),
        ("a zero in byte 4 alone", b"SYN\x01\x00" + b"\x01" * 11, SONG),
        ("a zero in byte 15 alone", b"SYN\x01" + b"\x01" * 11 + b"\x00", SONG),
        ("no zero among the numbers", b"SYN\x01" + b"\x01" * 12, MAYBE),
        ("voices 0", b"SYN\x00" + numbers, MAYBE),
        ("voices 9", b"SYN\x09" + numbers, MAYBE),
        ("flag 0x20", b"SYN\x21" + numbers, MAYBE),
        ("flag 0x80", b"CYN\x81" + numbers, MAYBE),
        ("cut short in its header", harbour[:10], MAYBE),
        ("the signature and a control byte", b"SYN\x01", MAYBE),
        ("another signature", b"SYM\x01" + numbers, NONE),
        ("the signature in lower case", b"syn\x01" + numbers, NONE),
        ("the signature alone", b"SYN", NONE),
        ("text: the manual page", read("tests", "faults", "mime-text-taken-for-song.txt"), NONE),
        ("text that passes the flags byte", b"CYNTHIA was here.\n" * 4, NONE),
        ("text with tabs and line ends", b"SYN\t\n\v\f\rfine text", NONE),
    ]
    said = librarysays(probe, [h for _, h, _ in table])
    for (name, header, expected), verdict in zip(table, said):
        if verdict != expected:
            failures.append("%s (%s): the library says %d, not %d" % (name, header[:16].hex(), verdict, expected))
        # The desktop looks at what a file holds, the type finders at whole
        # headers: a shorter file is no song by its content.
        if len(header) >= 16 and desktopsays(rules, header) != (expected == SONG):
            failures.append("%s (%s): the desktop's file type says otherwise" % (name, header[:16].hex()))

    # Every flags byte, under the two signatures and two that are not, with
    # a zero byte first, last or nowhere among the numbers.
    sweep = []
    for signature in (b"SYN", b"CYN", b"SYM", b"DYN"):
        for flags in range(256):
            for numbers in (b"\x00" + b"\x01" * 11, b"\x01" * 11 + b"\x00", b"\x01" * 12, b"text, no zero"[:12]):
                sweep.append(signature + bytes([flags]) + numbers)
    said = librarysays(probe, sweep)
    songs = 0
    for header, verdict in zip(sweep, said):
        songs += verdict == SONG
        if desktopsays(rules, header) != (verdict == SONG):
            failures.append("%s: the library says %d, the desktop's file type otherwise" % (header.hex(), verdict))
    # 1 to 8 voices, the free bits 0x10 and 0x40 either way, two signatures,
    # two places of the zero byte.
    if songs != 8 * 4 * 2 * 2:
        failures.append("%d songs in the sweep, not %d" % (songs, 8 * 4 * 2 * 2))

    for f in failures[:40]:
        print(f)
    print("%d headers of the table, %d of the sweep: %s" % (len(table), len(sweep),
                                                           "%d failures" % len(failures) if failures else "agree"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
