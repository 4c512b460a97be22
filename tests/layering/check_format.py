#!/usr/bin/env python3
"""Checks that clang-format, with the style of the repository's .clang-format, would change no
C++ file (.cpp, .h, .hpp and the other C++ suffixes) of the given folders, that none of them turns
the formatter off for a stretch ("clang-format off"), and that every text source of them (C++, Python, CMake,
shell and the scripts that start with "#!") ends its lines with a line feed alone, starts with no
byte-order mark and ends with a line feed. The formatter keeps the line ends a file has and takes
no notice of a mark or a missing last line end: a file with one would pass it.

    check_format.py <style file> <folder or file>...   fails on a file it would change, and when
                                                       it found no file to check
    check_format.py --apply <style file> <folder or file>...   formats those files in place
    check_format.py --self-test <style file>   proves the check fails where it must
"""
import contextlib
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cpp_text import CPP_SUFFIXES  # noqa: E402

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


_TEXT_SUFFIXES = CPP_SUFFIXES + (".py", ".cmake", ".sh")


def _is_text_source(path):
    name = os.path.basename(path)
    if name.endswith(_TEXT_SUFFIXES) or name == "CMakeLists.txt":
        return True
    # A script of its own, named without a suffix.
    if "." in name or not os.path.isfile(path):
        return False
    with open(path, "rb") as file:
        return file.read(2) == b"#!"


def _text_sources(places):
    files = []
    for place in places:
        if os.path.isfile(place):
            files.append(place)
            continue
        for root, dirs, names in os.walk(place):
            dirs.sort()
            files += [os.path.join(root, n) for n in sorted(names) if _is_text_source(os.path.join(root, n))]
    return files


def _sources(files):
    return [f for f in files if f.endswith(CPP_SUFFIXES)]


_BOM = b"\xef\xbb\xbf"
# The marker that makes clang-format leave a stretch as it stands, in a line or a block comment.
_FORMATTER_OFF = re.compile(rb"(?://|/\*)\s*clang-format\s+off\b")


def _plain_text_faults(path):
    """What is wrong with the bytes of a text source: its line ends, a leading mark, its last line."""
    with open(path, "rb") as file:
        data = file.read()
    faults = []
    if data.startswith(_BOM):
        faults.append("starts with a byte-order mark")
    if b"\r" in data:
        faults.append("has a carriage return (lines end in a line feed alone)")
    if data and not data.endswith(b"\n"):
        faults.append("doesn't end with a line feed")
    if path.endswith(CPP_SUFFIXES) and _FORMATTER_OFF.search(data):
        faults.append("turns the formatter off (clang-format off), so what follows is never checked")
    return faults


def _mend_plain_text(path):
    with open(path, "rb") as file:
        data = file.read()
    mended = data[len(_BOM):] if data.startswith(_BOM) else data
    mended = mended.replace(b"\r\n", b"\n").replace(b"\r", b"\n")
    if mended and not mended.endswith(b"\n"):
        mended += b"\n"
    if mended != data:
        with open(path, "wb") as file:
            file.write(mended)


def run(style, folders, apply=False):
    formatter = _formatter()
    if not formatter:
        print("clang-format 14 is not installed (scripts/install-deps installs it)")
        return 1
    missing = [f for f in [style] + folders if not os.path.exists(f)]
    if missing:
        print(f"not found: {' '.join(missing)}")
        return 1
    texts = _text_sources(folders)
    if not texts:
        print(f"{' '.join(folders)}: no source file to check")
        return 1
    places, failed = {}, False
    for path in texts:
        if apply:
            _mend_plain_text(path)
            continue
        for fault in _plain_text_faults(path):
            print(f"{path}: {fault}")
            places[path] = places.get(path, 0)
            failed = True
    files = _sources(texts)
    mode = ["-i"] if apply else ["--dry-run", "--Werror"]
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
        print(f"{len(places)} of {len(texts)} files not formatted; scripts/format formats them")
        return 1
    print(f"{len(texts)} files {'formatted' if apply else 'as clang-format leaves them'}")
    return 0


FORMATTED = "namespace ripwell {\n\nint twice(int value)\n{\n    return 2 * value;\n}\n\n} // namespace ripwell\n"
UNFORMATTED = "namespace ripwell {\n\nint twice(int value) {\n  return 2*value;\n}\n\n} // namespace ripwell\n"

SCRIPT = "#!/bin/sh\necho ready\n"
PYTHON = "import sys\n\nsys.exit(0)\n"
CMAKE = "add_test(NAME probe COMMAND probe)\n"

# Trees: (files, passes). A tree with nothing to check passes nothing.
SELF_TEST = [
    ({"a.cpp": FORMATTED, "sub/b.h": "#pragma once\n\nint twice(int value);\n"}, True),
    ({"a.cpp": FORMATTED, "sub/b.h": UNFORMATTED}, False),
    ({"a.cpp": FORMATTED.replace("    return", "  return")}, False),
    ({"a.cpp": FORMATTED + "int x =  1;\n"}, False),
    ({}, False),
    ({"notes.txt": UNFORMATTED}, False),
    # Text sources of every kind, well formed, and notes that aren't sources, as they come.
    ({"a.cpp": FORMATTED, "t.py": PYTHON, "CMakeLists.txt": CMAKE, "m.cmake": CMAKE, "run": SCRIPT,
      "s.sh": SCRIPT, "notes.txt": "no last line end"}, True),
    ({"t.py": PYTHON}, True),
    # What the formatter lets through: line ends, a byte-order mark, a missing last line end.
    ({"a.cpp": FORMATTED.replace("\n", "\r\n")}, False),
    ({"a.cpp": "\ufeff" + FORMATTED}, False),
    ({"a.cpp": FORMATTED.rstrip("\n")}, False),
    ({"sub/b.h": "#pragma once\r\n"}, False),
    ({"t.py": PYTHON.replace("\n", "\r\n")}, False),
    ({"t.py": "\ufeff" + PYTHON}, False),
    ({"CMakeLists.txt": CMAKE.rstrip("\n")}, False),
    ({"m.cmake": CMAKE.replace("\n", "\r\n")}, False),
    ({"s.sh": "\ufeff" + SCRIPT}, False),
    ({"run": SCRIPT.rstrip("\n")}, False),
    # Every C++ suffix is read, and a stretch the formatter is told to skip is refused.
    ({"a.cpp": FORMATTED, "b.hpp": UNFORMATTED}, False),
    ({"a.cpp": FORMATTED, "b.cc": UNFORMATTED}, False),
    ({"a.cpp": FORMATTED, "b.inl": FORMATTED.replace("\n", "\r\n")}, False),
    ({"b.hpp": "#pragma once\n\nint twice(int value);\n"}, True),
    ({"a.cpp": "// clang-format off\n" + UNFORMATTED + "// clang-format on\n"}, False),
    ({"a.h": "#pragma once\n\n/* clang-format off */\n#define TWICE(x)   (2*(x))\n/* clang-format on */\n"}, False),
    ({"t.py": "# clang-format off is only a word here\n"}, True),
]


def self_test(style):
    wrong = []
    for files, passes in SELF_TEST:
        with tempfile.TemporaryDirectory() as folder:
            for name, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
                with open(os.path.join(folder, name), "wb") as out:
                    out.write(text.encode("utf-8"))
            with contextlib.redirect_stdout(io.StringIO()) as said:
                passed = run(style, [folder]) == 0
        if passed != passes:
            wrong.append(f"{'refused' if passes else 'let through'}: {sorted(files)}\n{said.getvalue()}")
    with contextlib.redirect_stdout(io.StringIO()):
        if run(style, ["/nonexistent-folder"]) == 0:
            wrong.append("let through: a missing folder")
    # Applying mends what it would refuse.
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "a.cpp")
        with open(path, "wb") as out:
            out.write(("\ufeff" + UNFORMATTED.replace("\n", "\r\n").rstrip("\r\n")).encode("utf-8"))
        with contextlib.redirect_stdout(io.StringIO()) as said:
            run(style, [folder], apply=True)
            mended = run(style, [folder]) == 0
        if not mended:
            wrong.append(f"not mended by --apply:\n{said.getvalue()}")
    for line in wrong:
        print(line)
    print(f"{len(SELF_TEST) + 2} cases, {len(wrong)} wrong")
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
