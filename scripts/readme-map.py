#!/usr/bin/env python3
"""Checks that the README's layout map names every folder a newcomer meets.

Every top-level folder of the checkout, every folder directly under
engine/ and every floor that scripts/layers.py orders inside engine/ and
control/ (engine/links/views/, control/shell/, ...) must have a row in the
table under the README's "Layout" heading, written as `folder/` (engine's
folders as `engine/name/`) in its first column. A folder added without its line in the map fails CI, so the map
cannot drift from the tree the way prose does.

Usage: scripts/readme-map.py [ROOT]   (exit status 1 names what is missing)
"""
import importlib.util
import os
import re
import subprocess
import sys


def floor_folders(root):
    """`layer/sub/` of every floor the include check orders inside a layer."""
    spec = importlib.util.spec_from_file_location(
        "layers", os.path.join(root, "scripts", "layers.py"))
    layers = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(layers)
    return {f"{top}/{sub}/" for top, subs in layers.FLOORS.items() for sub in subs if sub}


def tracked_folders(root):
    """Folders holding tracked files: top level, and one level under engine/."""
    try:
        out = subprocess.run(["git", "-C", root, "ls-files"], check=True,
                             capture_output=True, text=True).stdout.splitlines()
    except (OSError, subprocess.CalledProcessError):
        # Not a git checkout (an exported tree): every folder on disk counts.
        out = []
        for dirpath, _dirs, files in os.walk(root):
            for f in files:
                out.append(os.path.relpath(os.path.join(dirpath, f), root))
    top, engine = set(), set()
    for path in out:
        parts = path.split("/")
        if len(parts) < 2 or parts[0].startswith("."):
            continue
        top.add(parts[0] + "/")
        if parts[0] == "engine" and len(parts) >= 3:
            engine.add("engine/" + parts[1] + "/")
    # The floors are what a reader looks for when a path says where a file
    # may include from, so each gets its row too.
    engine |= floor_folders(root)
    return top, engine


def layout_rows(readme_text):
    """First-column folder names of the table under the Layout heading."""
    rows = set()
    in_layout = False
    for line in readme_text.splitlines():
        if line.startswith("#"):
            in_layout = line.lstrip("#").strip().lower() == "layout"
            continue
        if in_layout and line.startswith("|"):
            first = line.split("|")[1]
            rows.update(re.findall(r"`([^`]+/)`", first))
    return rows


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    with open(os.path.join(root, "README.md"), encoding="utf-8") as f:
        rows = layout_rows(f.read())
    if not rows:
        print("README.md: no table under a 'Layout' heading", file=sys.stderr)
        return 1
    top, engine = tracked_folders(root)
    missing = sorted((top | engine) - rows)
    stale = sorted(r for r in rows if not os.path.isdir(os.path.join(root, r)))
    for m in missing:
        print(f"README.md layout map: no row for `{m}`", file=sys.stderr)
    for s in stale:
        print(f"README.md layout map: `{s}` is not a folder of the checkout",
              file=sys.stderr)
    if missing or stale:
        return 1
    print(f"README layout map: {len(top)} top-level and {len(engine)} engine folders named")
    return 0


if __name__ == "__main__":
    sys.exit(main())
