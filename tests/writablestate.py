"""The engine keeps no writable state of its own outside instances: every
symbol of the engine library, of the song files' library below it (and of
the library for other players) that lies in a writable section must be one
of the tables computed once and only read afterwards. A new process-wide
variable fails here; it belongs in the instance (synth/instance.h). A
shared library also shows no name but its own quortun_ ones to the process
that loads it.

    writablestate.py NM LIBRARY...
"""

import subprocess
import sys

# Built once by buildtables and only read afterwards, and the flag that
# makes it once.
TABLES = {"noisetable", "shapetable", "sinetable", "noiseafter", "buildtables()::built"}

# The compiler's and the linker's own: pointers to exception type data
# (DW.ref.*), the address sanitizer's markers of each global (__odr_asan.*)
# and the start-up files' bookkeeping of a shared object.
def compilers(name):
    return name.startswith(("DW.ref.", "__odr_asan.")) or name in {"__TMC_END__", "__dso_handle", "completed.0"}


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


def exported(nm, library):
    out = subprocess.run([nm, "-D", "--defined-only", library], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] != "A":
            yield fields[2].split("@")[0]


def main(argv):
    nm, libraries = argv[1], argv[2:]
    wrong = 0
    for library in libraries:
        found = sorted({name for name, _ in symbols(nm, library) if not compilers(name)})
        print("%s: writable symbols: %s" % (library, ", ".join(found)))
        for name in found:
            if name not in TABLES:
                print("  %s is writable process-wide state, not a table built once" % name)
                wrong += 1
        if ".so" in library:
            names = sorted(exported(nm, library))
            print("%s: exported: %s" % (library, ", ".join(names)))
            for name in names:
                if not name.startswith("quortun_"):
                    print("  %s is exported, and not the library's own" % name)
                    wrong += 1
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
