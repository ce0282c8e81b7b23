"""The layer rule of the README's Layout table: each library folder may use only the folders in the
rows above its own (and its own row). A source's quoted include of a file in a folder further down,
a library that links one further down, and a library folder the table does not list are breaks of
the rule. The table's order is the architecture; this keeps the code to it.

    python3 LayerRule.py <checkout>    prints every break and exits 1 if there is one
"""

import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c", ".inl")
# Folders whose sources are library code held to the table (tests, benchmarks and fuzz targets
# may use any layer).
LIBRARY_TOPS = ("Runtime", "PlatformDependent", "External", "Player", "Tools")
ROW = re.compile(r"^\| (`[^|]*`) \| ([^|]*) \|")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
LIBRARY_CALL = re.compile(r"quarn_library\(\s*(\w+)(.*?)\)", re.S)


def read_layout(root):
    """The table's rows, top row first: each the folders it names and the library targets it
    names. A row may name several folders; a later name without a slash is a sibling of the first
    ("d3d", "d3d11")."""
    rows = []
    in_layout = False
    with open(os.path.join(root, "README.md"), encoding="utf-8") as readme:
        for line in readme:
            if line.startswith("## "):
                in_layout = line.strip() == "## Layout"
                continue
            match = ROW.match(line) if in_layout else None
            if not match:
                continue
            names = re.findall(r"`([^`]*)`", match.group(1))
            first = names[0]
            folders = [first] + [n if "/" in n else os.path.join(os.path.dirname(first), n) for n in names[1:]]
            rows.append((folders, re.findall(r"`([^`]*)`", match.group(2))))
    return rows


class Layout:
    def __init__(self, rows):
        self.row_of = {}
        self.row_of_library = {}
        for index, (folders, libraries) in enumerate(rows):
            for folder in folders:
                self.row_of[folder] = index
            for library in libraries:
                self.row_of_library[library] = index

    def folder_of(self, path):
        """The table's folder that holds the path: the longest listed prefix, or None."""
        best = None
        for folder in self.row_of:
            if path == folder or path.startswith(folder + "/"):
                if best is None or len(folder) > len(best):
                    best = folder
        return best


def library_folders(root):
    """Folder (relative to the checkout) -> the library targets its CMakeLists declares, for every
    library folder below the tops the rule covers."""
    found = {}
    for top in LIBRARY_TOPS:
        for directory, _, files in os.walk(os.path.join(root, top)):
            if "CMakeLists.txt" not in files:
                continue
            with open(os.path.join(directory, "CMakeLists.txt"), encoding="utf-8") as cmake:
                text = cmake.read()
            for match in LIBRARY_CALL.finditer(text):
                found.setdefault(os.path.relpath(directory, root), []).append((match.group(1), match.group(2)))
    return found


def find_breaks(root):
    layout = Layout(read_layout(root))
    breaks = []

    # Every library stands in the row that names it; one that no row names has no place yet.
    libraries = library_folders(root)
    for folder, declared in sorted(libraries.items()):
        for target, arguments in declared:
            row = layout.row_of_library.get(target)
            if row is None:
                breaks.append("%s/CMakeLists.txt: %s, a library the Layout table does not list" % (folder, target))
                continue
            deps = re.search(r"\bDEPS\b(.*?)(\bSYSTEM_DEPS\b|$)", arguments, re.S)
            for dependency in (deps.group(1).split() if deps else []):
                used = layout.row_of_library.get(dependency)
                if used is not None and used > row:
                    breaks.append("%s/CMakeLists.txt: %s links %s, which stands below it in the Layout table"
                                  % (folder, target, dependency))

    for top in LIBRARY_TOPS:
        for directory, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(directory, name), root)
                own = layout.folder_of(path)
                if own is None:
                    continue
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match or not os.path.isfile(os.path.join(root, match.group(1))):
                            continue
                        used = layout.folder_of(match.group(1))
                        if used is not None and layout.row_of[used] > layout.row_of[own]:
                            breaks.append("%s:%d: includes %s, which stands below %s in the Layout table"
                                          % (path, number, match.group(1), own))
    return breaks


def main(arguments):
    if len(arguments) != 2:
        sys.stderr.write("usage: LayerRule.py <checkout>\n")
        return 2
    breaks = find_breaks(arguments[1])
    for line in breaks:
        print(line)
    return 1 if breaks else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
