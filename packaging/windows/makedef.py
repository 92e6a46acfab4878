"""Writes quortun.def, the module definition of quortun.dll: the
functions library/quortun.h declares, the quortun_ names that alone leave
the library (as library/quortun.map has it on Linux).

    makedef.py HEADER DEF"""

import re
import sys


def main():
    header, target = sys.argv[1:3]
    text = open(header, encoding="utf-8").read()
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    text = re.sub(r"//[^\n]*", "", text)
    names = sorted(set(re.findall(r"\b(quortun_[a-z_]+)\s*\(", text)))
    if not names:
        sys.exit("makedef.py: %s declares no quortun_ function" % header)
    with open(target, "w", newline="\r\n") as f:
        f.write("LIBRARY quortun.dll\nEXPORTS\n")
        for name in names:
            f.write("    %s\n" % name)


main()
