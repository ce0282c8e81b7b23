#!/usr/bin/env python3
"""Counts the hand-written native bodies behind the binding tables, per module.

A hand-written body is a function defined at the start of a line in Runtime/Export/*.cpp, with its
braces on lines of their own, whose name is the native function of a table entry (not a shared
stub, not generated). Its size is the number of code lines between its braces; "short" bodies are
three lines or fewer. The native functions of the tables that are neither generated nor found so
(bodies on one line, or made by a macro) are counted apart, as "other".

    python3 Tools/BindingGenerator/CountBindingBodies.py [--list-short]
"""

import argparse
import glob
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import GenerateBindings  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(HERE))
DEFINITION = re.compile(r"^[A-Za-z][\w:<>,\s\*&]*?[\s\*&](?P<name>\w+)\(")


def bodies(paths):
    """(function name, file, body lines) of every top-level function definition in the files."""
    for path in paths:
        with open(path, encoding="utf-8") as stream:
            lines = stream.read().split("\n")
        index = 0
        while index < len(lines):
            match = DEFINITION.match(lines[index])
            if not match or lines[index].rstrip().endswith(";"):
                index += 1
                continue
            # The parameter list may continue on later lines; the body opens at a line "{".
            start = index
            while index < len(lines) and lines[index] != "{":
                if lines[index].rstrip().endswith(";") or (index > start and lines[index][:1] not in (" ", "{")):
                    break
                index += 1
            if index >= len(lines) or lines[index] != "{":
                index = start + 1
                continue
            end = index + 1
            while end < len(lines) and lines[end] != "}":
                end += 1
            yield match.group("name"), path, lines[index + 1:end]
            index = end + 1


def main(arguments):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--list-short", action="store_true", help="print every short body")
    options = parser.parse_args(arguments)
    _, ordered, _ = GenerateBindings.load(os.path.join(ROOT, "Runtime/Export/Bindings"))
    module_of = {}
    generated = set()
    for module_name, classes in ordered:
        for class_info in classes:
            for entry in class_info.entries:
                if entry.is_stub:
                    continue
                if getattr(entry, "forward", None) is not None:
                    generated.add(entry.target)
                else:
                    module_of.setdefault(entry.target, module_name)
    counts = {name: [0, 0] for name, _ in ordered}
    generated_counts = {name: 0 for name, _ in ordered}
    for module_name, classes in ordered:
        for class_info in classes:
            for entry in class_info.entries:
                if getattr(entry, "forward", None) is not None:
                    generated_counts[module_name] += 1
    seen = set()
    for name, path, body in bodies(sorted(glob.glob(os.path.join(ROOT, "Runtime/Export/*.cpp")))):
        module_name = module_of.get(name)
        if module_name is None or name in seen:
            continue
        seen.add(name)
        code = [line for line in body if line.strip() and not line.strip().startswith("//")]
        counts[module_name][0] += 1
        if len(code) <= 3:
            counts[module_name][1] += 1
            if options.list_short:
                print("%s %s: %s" % (os.path.basename(path), name, " | ".join(l.strip() for l in code)))
    other = {name: 0 for name, _ in ordered}
    for target in set(module_of) - seen:
        other[module_of[target]] += 1
    print("%-12s %8s %8s %8s %10s" % ("module", "hand", "short", "other", "generated"))
    for name, _ in ordered:
        print("%-12s %8d %8d %8d %10d" % (name, counts[name][0], counts[name][1], other[name], generated_counts[name]))
    print("%-12s %8d %8d %8d %10d" % ("total", sum(c[0] for c in counts.values()), sum(c[1] for c in counts.values()),
                                       sum(other.values()), sum(generated_counts.values())))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
