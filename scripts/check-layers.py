#!/usr/bin/env python3
"""Checks that includes follow the layer order of docs/ARCHITECTURE.md.

Fails on a quoted include that reaches a layer above the including file, on a
relative include across folders ("../x.h"), on a header name found in two
folders (which of them a quoted include gets would depend on the include
path order), and on a Qt include in product code outside forms/ and manager/.
"""
import os
import re
import sys

# Folder -> the folders its code may include from (itself always).
LAYERS = {
    "platform": [],
    "Components/ZT/core": ["platform"],
    "Components/ZT/services": ["platform", "Components/ZT/core"],
    "Components/ZT/net": ["platform", "Components/ZT/core", "Components/ZT/services"],
    "Components/ZT/templates": ["platform", "Components/ZT/core", "Components/ZT/services"],
    "Components/ZT/forms": ["platform", "Components/ZT/core", "Components/ZT/services",
                            "Components/ZT/templates"],
    "board": ["platform", "Components/ZT/core", "Components/ZT/services",
              "Components/ZT/net", "Components/ZT/templates"],
    "manager": ["platform", "Components/ZT/core", "Components/ZT/services",
                "Components/ZT/net", "Components/ZT/templates", "Components/ZT/forms",
                "board"],
}
QT_FOLDERS = ("Components/ZT/forms", "manager")
SOURCE_EXT = (".h", ".hpp", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def layer_of(rel):
    """The layer a file belongs to: its own folder, or the folder its test,
    program or tool folder stands for."""
    path = rel
    if path.startswith("tests/"):
        path = path[len("tests/"):]
    for folder in sorted(LAYERS, key=len, reverse=True):
        if path == folder or path.startswith(folder + "/"):
            return folder
    if rel.startswith(("tools/", "bench/")):
        return "board"
    return None


def sources(root):
    for top in list(LAYERS) + ["tests", "tools", "bench"]:
        base = os.path.join(root, top)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames[:] = [d for d in dirnames if not d.startswith("build")]
            for name in filenames:
                if name.endswith(SOURCE_EXT):
                    yield os.path.relpath(os.path.join(dirpath, name), root)


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    files = sorted(set(sources(root)))
    owners = {}
    for rel in files:
        if rel.endswith((".h", ".hpp")) and not rel.startswith("tests/"):
            owners.setdefault(os.path.basename(rel), []).append(os.path.dirname(rel))

    errors = []
    for name, dirs in sorted(owners.items()):
        if len(dirs) > 1:
            errors.append(f"header name {name} is used in {', '.join(dirs)}")

    for rel in files:
        layer = layer_of(rel)
        folder = os.path.dirname(rel)
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            for lineno, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                kind, target = m.groups()
                where = f"{rel}:{lineno}"
                if kind == "<":
                    # Tests may drive the desktop programs; product code may not.
                    if target.startswith("Q") and layer not in QT_FOLDERS \
                            and not rel.startswith("tests/"):
                        errors.append(f"{where}: Qt include <{target}> outside forms/ and manager/")
                    continue
                if ".." in target.split("/"):
                    errors.append(f'{where}: relative include "{target}"; '
                                  "use the layer's include path")
                    continue
                dirs = owners.get(os.path.basename(target))
                if not dirs or layer is None:
                    continue  # generated, a test helper, or outside the layers
                to = dirs[0]
                to_layer = layer_of(to)
                if to_layer is None or to_layer == layer or to == folder:
                    continue
                if to_layer not in LAYERS[layer]:
                    errors.append(f'{where}: "{target}" is in {to}, which {layer} '
                                  "may not include")

    for e in errors:
        print(f"check-layers: {e}", file=sys.stderr)
    if errors:
        print(f"check-layers: {len(errors)} problem(s)", file=sys.stderr)
        return 1
    print(f"check-layers: {len(files)} files follow the layer order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
