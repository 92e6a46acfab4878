"""The plan of the house, checked: which folder's code may include and link
which folder's. The plan is the two tables of docs/design.md, read from
there, so that the page and this check cannot drift apart: the folders of
the house with their CMake targets and the folders each may use, and the
folders outside the house, of which only tests/ holds code.

It fails on
- a folder with source files that no row places: C and C++ files, and
  whatever else a CMake target compiles;
- an include between folders that the rows do not allow, in every form the
  compiler takes: "folder/x.h", <x.h> found in an include directory of
  ours, and names relative to the including file ("../song/song.h",
  "x.h"), each resolved to the folder the file lies in;
- a link between targets of folders that the rows do not allow, read from
  CMake's own graph of the targets (cmake --graphviz on a scratch
  configuration), and a target that no row names and that is not wholly
  the tests';
- a circle inside one folder: headers that include each other, or units
  (a header and the source file of its name) that use each other, a unit
  using another when its source file includes the other's header. A
  header may still include the header of a unit whose source includes it
  back: synth/instance.h holds the records of the mixer and the
  sequencer, whose code takes the instance.

Usage: layering.py SOURCE CMAKE [GENERATOR]"""

import json
import os
import re
import subprocess
import sys
import tempfile

HEADERS = (".h", ".hh", ".hpp", ".hxx", ".inc", ".ipp")
SOURCES = HEADERS + (".c", ".cc", ".cpp", ".cxx")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
FOLDER = re.compile(r"`([A-Za-z0-9_.-]+)/`")
NAME = re.compile(r"`([A-Za-z0-9_.+-]+)`")


class plan:
    """The tables of docs/design.md."""

    def __init__(self):
        self.allowed = {}  # folder of the house -> folders it may use
        self.targets = {}  # CMake target -> folders it belongs to
        self.outside = {}  # folder outside the house -> whether it holds code


def tablerows(text, header):
    """The cells of each row of the Markdown table whose header row begins
    with header."""
    lines = text.splitlines()
    for i, line in enumerate(lines):
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if cells[: len(header)] == header:
            rows = []
            for row in lines[i + 2 :]:
                if not row.startswith("|"):
                    break
                rows.append([c.strip() for c in row.strip().strip("|").split("|")])
            return rows
    raise SystemExit("docs/design.md has no table headed " + " | ".join(header))


def readplan(root):
    with open(os.path.join(root, "docs", "design.md"), encoding="utf-8") as f:
        text = f.read()
    p = plan()
    for folder, targets, uses in tablerows(text, ["folder", "CMake targets", "may include and link"]):
        name = FOLDER.fullmatch(folder).group(1)
        p.allowed[name] = set(FOLDER.findall(uses))
        for t in NAME.findall(targets):
            p.targets.setdefault(t, set()).add(name)
    for folder, _, code in tablerows(text, ["folder", "outside the house", "holds code"]):
        p.outside[FOLDER.fullmatch(folder).group(1)] = code.startswith("yes")
    return p


def folderof(relpath):
    """The folder of the house a file belongs to: the first part of its
    path inside the tree ("." for a file at the top)."""
    parts = relpath.split(os.sep)
    return parts[0] if len(parts) > 1 else "."


def isheader(relpath):
    return relpath.endswith(HEADERS)


def unitof(relpath):
    return os.path.splitext(relpath)[0]


def configure(root, cmake, generator, scratch):
    """CMake's view of the tree: the graph of its targets' links, and from
    the file API each target's type, sources and include directories."""
    query = os.path.join(scratch, ".cmake", "api", "v1", "query")
    os.makedirs(query)
    open(os.path.join(query, "codemodel-v2"), "w").close()
    command = [cmake, "-S", root, "-B", scratch, "--graphviz=" + os.path.join(scratch, "links.dot")]
    if generator:
        command += ["-G", generator]
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        raise SystemExit("cmake could not configure the tree:\n" + done.stdout)

    reply = os.path.join(scratch, ".cmake", "api", "v1", "reply")
    index = max(n for n in os.listdir(reply) if n.startswith("index-"))
    with open(os.path.join(reply, index)) as f:
        codemodel = json.load(f)["reply"]["codemodel-v2"]["jsonFile"]
    with open(os.path.join(reply, codemodel)) as f:
        configuration = json.load(f)["configurations"][0]
    targets = {}
    for entry in configuration["targets"]:
        with open(os.path.join(reply, entry["jsonFile"])) as f:
            t = json.load(f)
        if t["type"] == "UTILITY":
            continue
        sources = []
        for s in t.get("sources", []):
            path = os.path.normpath(os.path.join(root, s["path"]))
            if not s.get("isGenerated") and path.startswith(root + os.sep):
                sources.append(os.path.relpath(path, root))
        includes = {i["path"] for g in t.get("compileGroups", []) for i in g.get("includes", [])}
        targets[t["name"]] = {"sources": sources, "includes": includes}

    nodes, links = {}, set()
    with open(os.path.join(scratch, "links.dot")) as f:
        for line in f:
            node = re.match(r'\s*"(node\d+)" \[ label = "([^"]+)"', line)
            if node:
                nodes[node.group(1)] = node.group(2)
            edge = re.match(r'\s*"(node\d+)" -> "(node\d+)"', line)
            if edge:
                links.add((nodes[edge.group(1)], nodes[edge.group(2)]))
    return targets, links


def sourcefiles(root, compiled):
    """Every source file of the tree, by its path inside it; build trees
    (a CMakeCache.txt at their top) and hidden folders are not the tree's."""
    found = set(compiled)
    for dirpath, dirnames, names in os.walk(root):
        dirnames[:] = sorted(
            d for d in dirnames if not d.startswith(".") and not os.path.exists(os.path.join(dirpath, d, "CMakeCache.txt"))
        )
        for name in names:
            if name.endswith(SOURCES):
                found.add(os.path.relpath(os.path.join(dirpath, name), root))
    return sorted(found)


def resolve(root, includer, quoted, name, searchpath):
    """The file of the tree an include names, as the compiler finds it:
    a quoted name beside the including file first, then in the include
    directories; None for a header from outside the tree."""
    places = ([os.path.dirname(os.path.join(root, includer))] if quoted else []) + searchpath
    for place in places:
        path = os.path.normpath(os.path.join(place, name))
        if os.path.isfile(path):
            if path.startswith(root + os.sep):
                return os.path.relpath(path, root)
            return None
    return None


def includes(root, files, searchpath):
    """(including file, included file) for every include of a file of the
    tree by a source file of the tree."""
    for path in files:
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for bracket, name in INCLUDE.findall(text):
            target = resolve(root, path, bracket == '"', name.strip(), searchpath)
            if target:
                yield path, target


def circle(graph):
    """One circle of the directed graph (a list of nodes), or None."""
    state = {}
    for start in sorted(graph):
        if start in state:
            continue
        stack = [(start, iter(sorted(graph[start])))]
        state[start] = "open"
        while stack:
            node, rest = stack[-1]
            following = next(rest, None)
            if following is None:
                state[node] = "done"
                stack.pop()
            elif state.get(following) == "open":
                path = [n for n, _ in stack]
                return path[path.index(following) :] + [following]
            elif following not in state:
                state[following] = "open"
                stack.append((following, iter(sorted(graph.get(following, ())))))
    return None


def main(argv):
    root = os.path.realpath(argv[1])
    cmake = argv[2]
    generator = argv[3] if len(argv) > 3 else ""
    p = readplan(root)
    wrong = []

    for folder in list(p.allowed) + list(p.outside):
        if not os.path.isdir(os.path.join(root, folder)):
            wrong.append("docs/design.md places %s/, which the tree does not have" % folder)
    for folder, uses in p.allowed.items():
        for used in uses:
            if used not in p.allowed:
                wrong.append("%s/ may use %s/, which is no folder of the house" % (folder, used))

    with tempfile.TemporaryDirectory(prefix="layering-") as scratch:
        targets, links = configure(root, cmake, generator, scratch)

    # Where a file belongs, and whether its folder holds code of the house
    # (layered), of the tests (may use everything), or none at all.
    def house(folder):
        return folder in p.allowed

    def testcode(folder):
        return p.outside.get(folder, False)

    compiled = {s for t in targets.values() for s in t["sources"]}
    files = sourcefiles(root, compiled)
    for folder in sorted({folderof(f) for f in files}):
        if not house(folder) and not testcode(folder):
            where = "the top of the tree" if folder == "." else folder + "/"
            example = next(f for f in files if folderof(f) == folder)
            wrong.append("%s holds source (%s) but no row of docs/design.md places it" % (where, example))

    # Includes, as the compiler resolves them: the include directories of
    # the targets that lie in the tree.
    searchpath = sorted(
        {os.path.realpath(i) for t in targets.values() for i in t["includes"]
         if os.path.realpath(i) == root or os.path.realpath(i).startswith(root + os.sep)},
        key=lambda i: (i != root, i),
    )
    arrows = set()
    headers, units = {}, {}
    for includer, included in includes(root, files, searchpath):
        a, b = folderof(includer), folderof(included)
        if a == b:
            if isheader(includer):
                headers.setdefault(a, {}).setdefault(includer, set()).add(included)
            elif unitof(includer) != unitof(included):
                units.setdefault(a, {}).setdefault(unitof(includer), set()).add(unitof(included))
            continue
        arrows.add((a, b))
        if testcode(a):
            continue
        if not house(b):
            wrong.append("%s includes %s, outside the house" % (includer, included))
        elif house(a) and b not in p.allowed[a]:
            wrong.append("%s includes %s, and %s/ may not use %s/" % (includer, included, a, b))

    for folder, graph in sorted(headers.items()):
        found = circle(graph)
        if found:
            wrong.append("the headers of %s/ include each other in a circle: %s" % (folder, " -> ".join(found)))
    for folder, graph in sorted(units.items()):
        found = circle(graph)
        if found:
            wrong.append("the units of %s/ use each other in a circle: %s" % (folder, " -> ".join(found)))

    # Links. A target belongs to the folders whose rows name it; one that
    # no row names must be the tests' alone.
    def folders(target):
        if target in p.targets:
            return p.targets[target]
        return {folderof(s) for s in targets[target]["sources"]}

    for name, t in sorted(targets.items()):
        mine = folders(name)
        if name not in p.targets and not (mine and all(testcode(f) for f in mine)):
            wrong.append("CMake target %s (sources in %s) is named by no row of docs/design.md"
                         % (name, ", ".join(sorted(f + "/" for f in mine)) or "no folder"))
            continue
        for s in t["sources"]:
            f = folderof(s)
            if name in p.targets and f not in mine and not any(f in p.allowed.get(m, ()) for m in mine):
                wrong.append("CMake target %s compiles %s, of a folder its rows may not use" % (name, s))

    links = {(a, b) for a, b in links if a in targets and b in targets and a != b}
    for a, b in sorted(links):
        froms, tos = folders(a), folders(b)
        if all(testcode(f) for f in froms):
            continue
        for f in sorted(froms):
            for g in sorted(tos - froms):
                if not house(g):
                    wrong.append("CMake target %s links %s, outside the house" % (a, b))
                elif house(f) and g not in p.allowed[f]:
                    wrong.append("CMake target %s links %s, and %s/ may not use %s/" % (a, b, f, g))

    for line in dict.fromkeys(wrong):
        print(line)
    print("arrows between folders: " + ", ".join("%s -> %s" % p for p in sorted(arrows)))
    print("links between targets: " + ", ".join("%s -> %s" % p for p in sorted(links)))
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
