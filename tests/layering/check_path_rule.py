#!/usr/bin/env python3
"""Checks the path rule of src/README.md: a file's path goes in and out of a URL only through
encodedPath / decodedPath / fileUrl / localPath (platform/LocalPaths), which carry names that are
not UTF-8 by their bytes. QUrl's own toLocalFile and fromLocalFile turn such bytes into U+FFFD,
so they appear nowhere else in the tree, not even as a function pointer.

    check_path_rule.py <source folder>     checks the tree; fails when it read no file at all
    check_path_rule.py --self-test         proves the check tells a raw call from the rest
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cpp_text import code_of  # noqa: E402

_RAW = re.compile(r"\b(toLocalFile|fromLocalFile)\b")
# The one file that may convert by Qt's own functions: the one that wraps them.
ALLOWED = {os.path.join("platform", "LocalPaths.cpp")}


def faults_in(text):
    """(line, word) for each raw conversion in the code of `text`."""
    code = code_of(text)
    return [(code.count("\n", 0, m.start()) + 1, m.group(1)) for m in _RAW.finditer(code)]


def check_tree(folder):
    if not os.path.isdir(folder):
        print(f"{folder}: no such folder")
        return 1
    read, faults = 0, []
    for root, _, files in os.walk(folder):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(root, name)
            if os.path.relpath(path, folder) in ALLOWED:
                continue
            with open(path, encoding="utf-8") as source:
                faults += [(path, line, word) for line, word in faults_in(source.read())]
            read += 1
    for path, line, word in faults:
        print(f"{path}:{line}: {word}: use localPath or fileUrl (platform/LocalPaths.h)")
    if read == 0:
        print(f"{folder}: read no source file")
        return 1
    print(f"{read} files read, {len(faults)} raw path conversions")
    return 1 if faults else 0


SELF_TEST = [
    ("const QString path = localPath(url);", True),
    ("const QUrl url = fileUrl(path);", True),
    ("// not url.toLocalFile(): it loses bytes", True),
    ("/* QUrl::fromLocalFile(path) */ const QUrl u = fileUrl(path);", True),
    ('const char *help = "toLocalFile()";', True),
    ("const QChar quote = u'\"'; const QUrl url = fileUrl(path);", True),
    ('const auto text = R"(QUrl::fromLocalFile(path))";', True),
    ("const QString path = url.toLocalFile();", False),
    ("const QUrl url = QUrl::fromLocalFile(path);", False),
    ("const QString path = url\n    .toLocalFile ();", False),
    ("std::transform(b, e, out, &QUrl::fromLocalFile);", False),
    ("const QChar quote = u'\"'; const QString p = url.toLocalFile();", False),
    ('const QString s = QStringLiteral("a\\"b") + url.toLocalFile();', False),
]


def self_test():
    wrong = []
    for text, allowed in SELF_TEST:
        if (not faults_in(text)) != allowed:
            wrong.append(f"{'refused' if allowed else 'let through'}: {text!r}")
    # The tree walk: a planted raw call in a tree fails it, LocalPaths.cpp itself passes, and a
    # tree with no source fails rather than passing having read nothing.
    import tempfile
    with tempfile.TemporaryDirectory() as tree:
        os.makedirs(os.path.join(tree, "platform"))
        with open(os.path.join(tree, "platform", "LocalPaths.cpp"), "w", encoding="utf-8") as f:
            f.write("QString localPath(const QUrl &url) { return url.toLocalFile(); }\n")
        with open(os.path.join(tree, "platform", "Other.cpp"), "w", encoding="utf-8") as f:
            f.write("QString f(const QUrl &url) { return localPath(url); }\n")
        if check_tree(tree) != 0:
            wrong.append("refused: a tree whose only raw call is in LocalPaths.cpp")
        with open(os.path.join(tree, "platform", "Planted.h"), "w", encoding="utf-8") as f:
            f.write("inline QUrl g(const QString &p) { return QUrl::fromLocalFile(p); }\n")
        if check_tree(tree) == 0:
            wrong.append("let through: a tree with a planted raw call")
    with tempfile.TemporaryDirectory() as empty:
        if check_tree(empty) == 0:
            wrong.append("let through: a tree with no source file")
    for line in wrong:
        print(line)
    print(f"{len(SELF_TEST)} cases and 3 trees, {len(wrong)} wrong")
    return 1 if wrong else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(self_test())
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(check_tree(sys.argv[1]))
