#!/usr/bin/env python3
"""Prints the include graph between the folders of src/ and checks it against
the layer order below: a folder may include only folders of a lower layer (or
itself), and a folder named in ONLY only the folders listed there. Exits 1 on an include that runs back up or across the layers and is
not one of the arrows still to be taken down (KNOWN), on a cycle, on a folder
the order does not name, and on a library (a folder with a CMakeLists.txt)
whose USES list is not the set of libraries whose headers it includes. Run by the build (target include_layers) and
by the tests.

usage: include_layers.py [--quiet] [SRC_DIR]   (default: the src/ beside this script)
"""
import os
import re
import sys

# Lowest first. Folders of one layer do not include each other.
LAYERS = [
    ["core"],
    ["expression", "solvers", "json"],
    ["input"],
    ["temperature", "hysteresis"],
    ["materials"],
    ["elements"],
    ["mesh"],
    ["motion", "formats"],
    ["mesh_io"],
    ["dofs"],
    ["sources"],
    ["boundary"],
    ["coils"],
    ["circuits"],
    ["assembly"],
    ["quantities"],
    ["interfaces"],
    ["analysis"],
    ["post"],
    ["meshgen"],
    ["run"],
]

# Folders that may include only the folders named here, whatever their layer:
# the linear algebra knows nothing above the services of core/.
ONLY = {
    "solvers": {"core"},
    "json": {"core"},
}

# Includes that still run back up or across; each is to be taken down, and
# none may be added.
KNOWN = {
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(path):
    return path.split("/", 1)[0] if "/" in path else ""


def include_graph(src):
    graph = {}
    for root, _dirs, files in os.walk(src):
        for name in files:
            if not name.endswith((".cpp", ".h")):
                continue
            full = os.path.join(root, name)
            here = folder_of(os.path.relpath(full, src))
            if not here:
                continue
            targets = graph.setdefault(here, set())
            with open(full, encoding="utf-8", errors="replace") as f:
                for inc in INCLUDE.findall(f.read()):
                    there = folder_of(inc)
                    if there and there != here and os.path.isdir(os.path.join(src, there)):
                        targets.add(there)
    return graph


def library_faults(src):
    libs = {}
    parts = {}
    for root, _dirs, files in os.walk(src):
        if "CMakeLists.txt" in files:
            lib = os.path.relpath(root, src)
            with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
                text = " ".join(f.read().split())
            m = re.search(r"USES (.*?)(?: LIBS | PARTS |\))", text)
            libs[lib] = set(m.group(1).split()) if m else set()
            p = re.search(r"PARTS (.*?)(?: LIBS | USES |\))", text)
            parts[lib] = [os.path.join(lib, d) for d in p.group(1).split()] if p else []
    faults = []
    for lib, uses in sorted(libs.items()):
        included = set()
        for here in [lib] + parts[lib]:
            folder = os.path.join(src, here)
            for name in os.listdir(folder):
                if name.endswith((".cpp", ".h")):
                    with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                        for inc in INCLUDE.findall(f.read()):
                            there = os.path.dirname(inc)
                            if there in parts[lib]:
                                there = lib
                            if there in libs and there != lib:
                                included.add(there)
        for missing in sorted(included - uses):
            faults.append(f"{lib}: includes {missing}/ but its CMakeLists.txt does not name it in USES")
        for stale in sorted(uses - included):
            faults.append(f"{lib}: names {stale} in USES but includes none of its headers")
    return faults


def find_cycle(graph):
    state = {}

    def visit(node, stack):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == 1:
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt, stack)
                if found:
                    return found
        stack.pop()
        state[node] = 2
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node, [])
            if found:
                return found
    return None


def main():
    args = [a for a in sys.argv[1:] if a != "--quiet"]
    quiet = len(args) != len(sys.argv) - 1
    here = os.path.dirname(os.path.abspath(__file__))
    src = args[0] if args else os.path.join(here, "..", "src")
    graph = include_graph(src)
    layer = {f: i for i, names in enumerate(LAYERS) for f in names}
    faults = []
    known = 0
    for folder in sorted(graph, key=lambda f: (-layer.get(f, -1), f)):
        targets = sorted(graph[folder], key=lambda f: (-layer.get(f, -1), f))
        if not quiet:
            print(f"{folder} -> {' '.join(targets) if targets else '(nothing)'}")
        if folder not in layer:
            faults.append(f"{folder}: not in the layer order")
            continue
        for t in targets:
            if folder in ONLY and t not in ONLY[folder]:
                faults.append(f"{folder} -> {t}: {folder}/ may include only {', '.join(sorted(ONLY[folder]))}/")
                continue
            if t in layer and layer[t] >= layer[folder]:
                if (folder, t) in KNOWN:
                    known += 1
                else:
                    faults.append(f"{folder} -> {t}: runs back up or across the layers")
    # Any new cycle needs a new upward arrow; the known ones are left out here.
    down = {f: {t for t in ts if (f, t) not in KNOWN} for f, ts in graph.items()}
    cycle = find_cycle(down)
    if cycle:
        faults.append("cycle: " + " -> ".join(cycle))
    faults += library_faults(src)
    gone = sorted(a for a in KNOWN if a[1] not in graph.get(a[0], ()))
    for a in gone:
        faults.append(f"{a[0]} -> {a[1]}: taken down; strike it from KNOWN")
    if not quiet:
        print(f"{known} known arrows still run back up")
    for fault in faults:
        print("include_layers:", fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
