"""The engine keeps no writable state of its own outside instances: every
symbol of the engine library (and of the library for other players) that
lies in a writable section must be one of the tables computed once and only
read afterwards. A new process-wide variable fails here; it belongs in the
instance (synth/instance.h).

    writablestate.py NM LIBRARY...
"""

import subprocess
import sys

# Built once by buildtables and only read afterwards, and the flag that
# makes it once.
TABLES = {"noisetable", "shapetable", "sinetable", "noiseafter", "buildtables()::built"}

# The compiler's own pointer to the exception personality routine.
COMPILERS = {"DW.ref.__gxx_personality_v0"}


def writable(section):
    if section.startswith(".data.rel.ro"):
        return False  # made read-only once relocated
    return section.startswith((".bss", ".data", ".tbss", ".tdata"))


def symbols(nm, library):
    out = subprocess.run([nm, "-C", "-f", "sysv", "--defined-only", library], check=True,
                         capture_output=True, text=True).stdout
    for line in out.splitlines():
        fields = [f.strip() for f in line.split("|")]
        if len(fields) == 7 and fields[3] == "OBJECT" and writable(fields[6]):
            yield fields[0], fields[6]


def main(argv):
    nm, libraries = argv[1], argv[2:]
    wrong = 0
    for library in libraries:
        found = sorted({name for name, _ in symbols(nm, library)} - COMPILERS)
        print("%s: writable symbols: %s" % (library, ", ".join(found)))
        for name in found:
            if name not in TABLES:
                print("  %s is writable process-wide state, not a table built once" % name)
                wrong += 1
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
