#!/usr/bin/env python3
"""The layer checker on a small tree: it names the file and line of the one include that
crosses a forbidden edge, and passes the tree once that include is gone."""
import os
import shutil
import subprocess
import sys
import tempfile

checker, fixture = sys.argv[1], sys.argv[2]


def run(root):
    return subprocess.run([checker, "--root", root], capture_output=True, text=True)


with tempfile.TemporaryDirectory() as work:
    root = os.path.join(work, "tree")
    shutil.copytree(fixture, root)
    crossing = run(root)
    expected = "src/records/record.cpp:4: src/records may not include doc/model.h (src/doc)\n"
    if crossing.returncode != 1 or crossing.stdout != expected:
        sys.exit(f"expected exit 1 and {expected!r}; got {crossing.returncode} and {crossing.stdout!r}")

    source = os.path.join(root, "src/records/record.cpp")
    with open(source) as f:
        lines = [line for line in f if "doc/model.h" not in line]
    with open(source, "w") as f:
        f.writelines(lines)
    clean = run(root)
    if clean.returncode != 0 or clean.stdout:
        sys.exit(f"expected a pass; got {clean.returncode} and {clean.stdout!r}")
print("ok")
