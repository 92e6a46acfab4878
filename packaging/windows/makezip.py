"""Writes the zip of the Windows build: everything in one folder of the
zip's name, to be unpacked anywhere and run from there. The texts get
Windows' line ends; every entry has the same fixed time and the same
order, so that the same files always give the same bytes.

    makezip.py ZIP FOLDER FILE... [--text FILE...]

Each FILE is SOURCE or SOURCE=NAME (NAME inside the folder)."""

import os
import sys
import zipfile

STAMP = (2026, 1, 1, 0, 0, 0)


def entries(args):
    text = False
    for arg in args:
        if arg == "--text":
            text = True
            continue
        source, _, name = arg.partition("=")
        yield source, name or os.path.basename(source), text


def main():
    target, folder = sys.argv[1:3]
    temporary = target + ".part"
    with zipfile.ZipFile(temporary, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for source, name, text in entries(sys.argv[3:]):
            data = open(source, "rb").read()
            if text:
                data = data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
            info = zipfile.ZipInfo(folder + "/" + name, STAMP)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, data)
    os.replace(temporary, target)


main()
