#!/usr/bin/python3
"""Draws the program's library graph from the build: CMake's --graphviz output of a configured
build folder, cut down to the program and its bmc_* libraries (test support left out), with the
links one library has through another left out (tred), rendered by Graphviz dot to
docs/library-graph.svg.

    /usr/bin/python3 scripts/library-graph.py [BUILD]          writes docs/library-graph.svg
    /usr/bin/python3 scripts/library-graph.py --check [BUILD]  fails when that file is not current

BUILD is a configured build folder (default build-tests)."""
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PICTURE = os.path.join(ROOT, "docs", "library-graph.svg")
PROGRAM = "BrevantMailClient"
NODE = re.compile(r'^\s*"(node\d+)" \[ label = "([^"]+)"')
EDGE = re.compile(r'^\s*"(node\d+)" -> "(node\d+)"')


def wanted(name):
    return name == PROGRAM or (name.startswith("bmc_") and "test" not in name and "fakes" not in name)


def library_dot(build):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "targets.dot")
        subprocess.run(["cmake", "--graphviz=" + out, build], check=True, stdout=subprocess.DEVNULL)
        with open(out) as f:
            lines = f.read().splitlines()
    names = {}
    edges = set()
    for line in lines:
        m = NODE.match(line)
        if m:
            names[m.group(1)] = m.group(2)
            continue
        m = EDGE.match(line)
        if m:
            edges.add((m.group(1), m.group(2)))
    kept = sorted(n for n in names.values() if wanted(n))
    links = sorted({(names[a], names[b]) for a, b in edges if wanted(names[a]) and wanted(names[b])})
    dot = ['digraph libraries {', '  rankdir=TB;', '  node [shape=box, fontname="Helvetica", fontsize=11];',
           '  edge [color="#555555", arrowsize=0.6];']
    dot += ['  "%s";' % n for n in kept]
    dot += ['  "%s" -> "%s";' % link for link in links]
    dot.append('}')
    return "\n".join(dot) + "\n"


def render(dot):
    reduced = subprocess.run(["tred"], input=dot, capture_output=True, text=True, check=True).stdout
    return subprocess.run(["dot", "-Tsvg"], input=reduced, capture_output=True, text=True, check=True).stdout


def main(argv):
    check = "--check" in argv
    rest = [a for a in argv if a != "--check"]
    build = os.path.abspath(rest[0] if rest else os.path.join(ROOT, "build-tests"))
    svg = render(library_dot(build))
    if check:
        try:
            with open(PICTURE) as f:
                current = f.read()
        except OSError:
            current = None
        if current != svg:
            print("library-graph: docs/library-graph.svg is not the build's library graph: "
                  "run /usr/bin/python3 scripts/library-graph.py and commit it", file=sys.stderr)
            return 1
        print("library-graph: docs/library-graph.svg is current")
        return 0
    os.makedirs(os.path.dirname(PICTURE), exist_ok=True)
    with open(PICTURE, "w") as f:
        f.write(svg)
    print("library-graph: wrote docs/library-graph.svg")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
