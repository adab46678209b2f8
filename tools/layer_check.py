#!/usr/bin/env python3
"""Checks the build's libraries against the layers of ARCHITECTURE.md.

usage: tools/layer_check.py BUILD_DIR

Reads BUILD_DIR/lumbra_layers.txt (each library and program of ours, the folders whose files are its own and its
links, written by the configure) and the numbered list under "## Dependency direction" in ARCHITECTURE.md (each
line names targets in backticks; a target may link only targets of lines above its own). Fails when
- a target of ours has no line, or stands on two;
- a target links one of ours (or an SDK) on its own line or below;
- a file of a target includes ("...") a header of ours that belongs to no target in its link closure;
- ARCHITECTURE.md's "Folders and libraries" misses a target or one of its folders, or README.md's "Layout" one
  of those folders.
"""

import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SDK_PREFIXES = {"pluginterfaces": "lumbra_vst3sdk", "public.sdk": "lumbra_vst3sdk", "base": "lumbra_vst3sdk"}
SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def read_manifest(path):
    targets = {}
    current = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition(" ")
            if key == "target":
                current = value
                targets[current] = {"dirs": [], "links": []}
            elif key in ("dirs", "links") and current:
                targets[current][key] = [v for v in value.split(";") if v]
    return targets


def read_layers(path):
    """Target name -> line number, from the numbered list of the "Dependency direction" section."""
    layers = {}
    problems = []
    in_section = False
    number = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("## "):
                in_section = line.strip() == "## Dependency direction"
                continue
            if not in_section:
                continue
            m = re.match(r"^(\d+)\.\s", line)
            if m:
                number = int(m.group(1))
            elif not (number and line.startswith("   ")):
                number = None  # only an item's indented continuation lines belong to it
                continue
            for name in re.findall(r"`([A-Za-z0-9_]+)`", line):
                if name in layers and layers[name] != number:
                    problems.append(f"ARCHITECTURE.md puts `{name}` on lines {layers[name]} and {number}")
                layers[name] = number
    return layers, problems


def linked_names(entry, known):
    # Links may be generator expressions ($<LINK_ONLY:x>, $<LINK_LIBRARY:WHOLE_ARCHIVE,x>): take the names in them.
    return [n for n in re.findall(r"[A-Za-z0-9_]+", entry) if n in known]


def section(path, title):
    text, inside = [], False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("## "):
                inside = line.strip() == title
            elif inside:
                text.append(line)
    return "".join(text)


def check_map(targets):
    """Every target and its folders in ARCHITECTURE.md's table, every folder in README's layout."""
    problems = []
    table = set(re.findall(r"`([^`]+)`", section(os.path.join(ROOT, "ARCHITECTURE.md"), "## Folders and libraries")))
    layout = set(re.findall(r"`([^`]+)`", section(os.path.join(ROOT, "README.md"), "## Layout")))
    for t in sorted(targets):
        if t not in table:
            problems.append(f"ARCHITECTURE.md's folders and libraries name no `{t}`")
        for d in targets[t]["dirs"]:
            folder = os.path.relpath(os.path.realpath(d), ROOT) + "/"
            if folder not in table:
                problems.append(f"ARCHITECTURE.md's folders and libraries name no `{folder}` (of `{t}`)")
            if folder not in layout:
                problems.append(f"README.md's layout names no `{folder}` (of `{t}`)")
    return problems


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    manifest = os.path.join(sys.argv[1], "lumbra_layers.txt")
    if not os.path.isfile(manifest):
        print(f"layer check: {manifest} is missing (configure the build first)", file=sys.stderr)
        return 2
    targets = read_manifest(manifest)
    layers, problems = read_layers(os.path.join(ROOT, "ARCHITECTURE.md"))
    known = set(targets) | set(layers) | set(SDK_PREFIXES.values()) | {"lumbra_juce"}

    links = {t: sorted({n for e in info["links"] for n in linked_names(e, known) if n != t})
             for t, info in targets.items()}
    for t in sorted(targets):
        if t not in layers:
            problems.append(f"`{t}` has no line in ARCHITECTURE.md's dependency direction")
            continue
        for dep in links[t]:
            if dep in layers and layers[dep] >= layers[t]:
                problems.append(f"`{t}` (line {layers[t]}) links `{dep}` (line {layers[dep]}), which is not below it")

    owner_of_dir = {}
    for t, info in targets.items():
        for d in info["dirs"]:
            owner_of_dir[os.path.realpath(d)] = t

    def closure(t):
        seen, todo = set(), [t]
        while todo:
            for dep in links.get(todo.pop(), []):
                if dep not in seen:
                    seen.add(dep)
                    todo.append(dep)
        return seen

    for t in sorted(targets):
        reach = closure(t) | {t}
        for d in targets[t]["dirs"]:
            if not os.path.isdir(d):
                continue
            for name in sorted(os.listdir(d)):
                path = os.path.join(d, name)
                if not name.endswith(SOURCE_ENDINGS) or not os.path.isfile(path):
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        header = m.group(1)
                        first = header.split("/", 1)[0]
                        if first in SDK_PREFIXES and "/" in header:
                            owner = SDK_PREFIXES[first]
                        else:
                            resolved = os.path.join(ROOT, header)
                            if not os.path.isfile(resolved):
                                resolved = os.path.join(d, header)
                            if not os.path.isfile(resolved):
                                continue  # generated, or a system header written with quotes
                            owner = owner_of_dir.get(os.path.dirname(os.path.realpath(resolved)))
                        where = f"{os.path.relpath(path, ROOT)}:{number}"
                        if owner is None:
                            problems.append(f"{where}: `{t}` includes {header}, which belongs to no library of ours")
                        elif owner not in reach:
                            problems.append(f"{where}: `{t}` includes {header} of `{owner}`, which it does not link")

    problems += check_map(targets)
    for p in problems:
        print(f"layer check: {p}")
    print(f"layer check: {len(targets)} targets, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
