#!/usr/bin/env python3
"""Checks that clang-format, with the style of the repository's .clang-format, would change no
C++ file (.cpp, .h) of the given folders.

    check_format.py <style file> <folder>...   fails on a file it would change, and when it
                                               found no file to check
    check_format.py --apply <style file> <folder>...   formats those files in place
    check_format.py --self-test <style file>   proves the check fails where it must
"""
import contextlib
import io
import os
import shutil
import subprocess
import sys
import tempfile

_BATCH = 100


def _formatter():
    """clang-format 14, whose output the style was written for; nothing when it is missing."""
    for name in ("clang-format-14", "clang-format"):
        path = shutil.which(name)
        if path:
            version = subprocess.run([path, "--version"], capture_output=True, text=True).stdout
            if "version 14." in version:
                return path
    return None


def _sources(folders):
    files = []
    for folder in folders:
        for root, dirs, names in os.walk(folder):
            dirs.sort()
            files += [os.path.join(root, n) for n in sorted(names) if n.endswith((".cpp", ".h"))]
    return files


def run(style, folders, apply=False):
    formatter = _formatter()
    if not formatter:
        print("clang-format 14 is not installed (scripts/install-deps installs it)")
        return 1
    missing = [f for f in [style] + folders if not os.path.exists(f)]
    if missing:
        print(f"not found: {' '.join(missing)}")
        return 1
    files = _sources(folders)
    if not files:
        print(f"{' '.join(folders)}: no C++ file to check")
        return 1
    mode = ["-i"] if apply else ["--dry-run", "--Werror"]
    places, failed = {}, False
    for start in range(0, len(files), _BATCH):
        done = subprocess.run([formatter, f"--style=file:{style}", *mode, *files[start:start + _BATCH]],
                              capture_output=True, text=True)
        for line in done.stderr.splitlines():
            if "error:" in line:
                path = line.split(":", 1)[0]
                places[path] = places.get(path, 0) + 1
        if done.returncode != 0:
            failed = True
            if not places:
                print(f"clang-format failed ({done.returncode}): {done.stderr.strip()}")
    for path, count in places.items():
        print(f"{path}: {count} {'place' if count == 1 else 'places'} the formatter would change")
    if failed:
        print(f"{len(places)} of {len(files)} files not formatted; scripts/format formats them")
        return 1
    print(f"{len(files)} files {'formatted' if apply else 'as clang-format leaves them'}")
    return 0


FORMATTED = "namespace ripwell {\n\nint twice(int value)\n{\n    return 2 * value;\n}\n\n} // namespace ripwell\n"
UNFORMATTED = "namespace ripwell {\n\nint twice(int value) {\n  return 2*value;\n}\n\n} // namespace ripwell\n"

# Trees: (files, passes). A tree with nothing to check passes nothing.
SELF_TEST = [
    ({"a.cpp": FORMATTED, "sub/b.h": "#pragma once\n\nint twice(int value);\n"}, True),
    ({"a.cpp": FORMATTED, "sub/b.h": UNFORMATTED}, False),
    ({"a.cpp": FORMATTED.replace("    return", "  return")}, False),
    ({"a.cpp": FORMATTED + "int x =  1;\n"}, False),
    ({}, False),
    ({"notes.txt": UNFORMATTED}, False),
]


def self_test(style):
    wrong = []
    for files, passes in SELF_TEST:
        with tempfile.TemporaryDirectory() as folder:
            for name, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
                with open(os.path.join(folder, name), "w", encoding="utf-8") as out:
                    out.write(text)
            with contextlib.redirect_stdout(io.StringIO()) as said:
                passed = run(style, [folder]) == 0
        if passed != passes:
            wrong.append(f"{'refused' if passes else 'let through'}: {sorted(files)}\n{said.getvalue()}")
    with contextlib.redirect_stdout(io.StringIO()):
        if run(style, ["/nonexistent-folder"]) == 0:
            wrong.append("let through: a missing folder")
    for line in wrong:
        print(line)
    print(f"{len(SELF_TEST) + 1} cases, {len(wrong)} wrong")
    return 1 if wrong else 0


if __name__ == "__main__":
    args = sys.argv[1:]
    if args[:1] == ["--self-test"] and len(args) == 2:
        sys.exit(self_test(args[1]))
    if args[:1] == ["--apply"] and len(args) >= 3:
        sys.exit(run(args[1], args[2:], apply=True))
    if len(args) >= 2 and not args[0].startswith("-"):
        sys.exit(run(args[0], args[1:]))
    print(__doc__)
    sys.exit(2)
