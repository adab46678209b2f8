#!/usr/bin/env python3
"""Groups the sources tidy reads into batches: one file per batch that includes several sources compiled with
the same command, so that the UI framework's headers are parsed and walked once per batch instead of once per
source. Writes the batch files and their compile commands into an output folder, the sources read into
<output folder>/sources, and prints the batch files.

    tidy_batches.py <compile_commands.json> <output folder> <batch size> <source root> <skip regex> <filter regex>

The sources are those of the compile commands under the source root that match the filter and not the skip
regex; a batch the build itself compiles (<name>_batch<k>.cpp in the build tree) stands for the sources it
includes.
"""
import json
import os
import re
import shlex
import sys

# Names a source defines at file scope (lines that start in column 0, as the house style writes them): sources of
# one batch share one scope, so two that define the same name go to different batches. What this misses shows as
# a compile error of the batch, and tidy.sh then reads that batch's sources one by one.
_FILE_SCOPE_NAMES = [
    re.compile(r"^(?:static\s+)?(?:inline\s+)?(?:constexpr|const)\b[^=;({]*?(?<![:\w])(\w+)\s*(?:=|\{|\[|\()"),
    re.compile(r"^(?:class|struct|union|enum(?:\s+class)?)\s+(\w+)\b(?!\s*;)"),
    re.compile(r"^using\s+(\w+)\s*="),
    re.compile(r"^using\s+[\w:]*::(\w+)\s*;"),
    re.compile(r"^(?!return\b)(?:static\s+)?(?:inline\s+)?[\w:<>,*&\s]+?(?<![:\w])(\w+)\s*\((?!.*;\s*$)"),
]


def file_scope_names(source):
    names = set()
    try:
        with open(source, encoding="utf-8", errors="replace") as f:
            for line in f:
                if not line[:1].isalpha():
                    continue
                for pattern in _FILE_SCOPE_NAMES:
                    match = pattern.match(line)
                    if match:
                        names.add(match.group(1))
                        break
    except OSError:
        pass
    return names


BUILD_BATCH = re.compile(r"_batch[0-9]+\.cpp$")
INCLUDE = re.compile(r'^#include "([^"]+)"')


def included_sources(batch):
    """The sources a batch file of the build includes, as absolute paths."""
    folder = os.path.dirname(batch)
    sources = []
    with open(batch, encoding="utf-8") as f:
        for line in f:
            match = INCLUDE.match(line)
            if match:
                sources.append(os.path.normpath(os.path.join(folder, match.group(1))))
    return sources


def defines_before_includes(source):
    """True when a source defines a macro before its first include: the definition must reach every header, so the
    source cannot follow another one in a batch."""
    try:
        with open(source, encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith("#include"):
                    return False
                if line.startswith("#define"):
                    return True
    except OSError:
        pass
    return False


def clash_free_batches(files, size):
    """Greedy packing: each source goes to the first open batch that has room and none of its names."""
    batches = []
    for source in files:
        if defines_before_includes(source):
            batches.append(([source], None))
            continue
        names = file_scope_names(source)
        for batch in batches:
            if batch[1] is not None and len(batch[0]) < size and not (batch[1] & names):
                batch[0].append(source)
                batch[1].update(names)
                break
        else:
            batches.append(([source], set(names)))
    return [batch[0] for batch in batches]


def main():
    database, out, size, root = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    skipped, wanted = re.compile(sys.argv[5]), re.compile(sys.argv[6])
    groups, seen = {}, set()
    with open(database, encoding="utf-8") as f:
        entries = json.load(f)
    for entry in entries:
        compiled = entry["file"]
        args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
        # The command without its output, dependency file and source: what sources of one target share.
        kept, skip_next = [], False
        for arg in args:
            if skip_next:
                skip_next = False
            elif arg in ("-o", "-MF", "-MT", "-MQ"):
                skip_next = True
            elif arg not in ("-c", "-MD", "-MMD") and arg != compiled:
                kept.append(arg)
        members = included_sources(compiled) if BUILD_BATCH.search(compiled) else [compiled]
        for source in members:
            if not source.startswith(root + "/") or skipped.search(source) or not wanted.search(source):
                continue
            if source in seen:
                continue
            seen.add(source)
            extension = os.path.splitext(source)[1]
            key = (entry["directory"], extension, tuple(kept))
            groups.setdefault(key, []).append(source)
    commands, batches = [], []
    for (directory, extension, kept), files in sorted(groups.items()):
        files.sort()
        for members in clash_free_batches(files, size):
            batch = os.path.join(out, "batch%d%s" % (len(batches), extension))
            # Beside each batch, one file per source (batch<n>.<k>), read instead when the batch fails to compile.
            units = [(batch, members)] + [("%s.%d%s" % (batch[:-len(extension)], k, extension), [source])
                                          for k, source in enumerate(members)]
            for unit, included in units:
                with open(unit, "w", encoding="utf-8") as f:
                    f.writelines('#include "%s" // NOLINT(bugprone-suspicious-include)\n' % source
                                  for source in included)
                commands.append({"directory": directory, "file": unit,
                                 "arguments": list(kept) + ["-c", unit, "-o", unit + ".o"]})
            batches.append(batch)
    with open(os.path.join(out, "compile_commands.json"), "w", encoding="utf-8") as f:
        json.dump(commands, f, indent=1)
    with open(os.path.join(out, "sources"), "w", encoding="utf-8") as f:
        f.writelines(source + "\n" for source in sorted(seen))
    print("\n".join(batches))
    return 0


if __name__ == "__main__":
    sys.exit(main())
