#!/usr/bin/env python3
"""Checks the order of includes STYLE.md gives: in groups, a blank line between them, the groups in
this order:

  1. in Foo.cpp, its own header ("folder/Foo.h");
  2. Ripwell's headers by their path from src/, a test's support headers with them (every quoted
     include);
  3. Qt's headers, then QCoro's;
  4. other libraries' headers (<taglib/…>, <nlohmann/json.hpp>);
  5. the C++ library's, then the system's (<unistd.h>, <sys/…>).

Only the includes at the top of a file are read, up to the first line of code; an include further
down (a moc file at the end) is left alone.

    check_include_order.py <folder>...   checks the trees; fails when it read no include at all
    check_include_order.py --apply <folder>...   puts the includes at the top of each file in
                                                 order (each group keeps the order it had)
    check_include_order.py --self-test   proves the check fails where it must
"""
import contextlib
import io
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cpp_text import sources  # noqa: E402

_INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
_DIRECTIVE = re.compile(r"^\s*#")

# The C++ library's headers: bare names, and the C library's as C++ names them (<cstdio>).
_CPP_LIBRARY = {
    "algorithm", "any", "array", "atomic", "barrier", "bit", "bitset", "cassert", "cctype", "cerrno", "cfloat",
    "charconv", "chrono", "cinttypes", "climits", "clocale", "cmath", "compare", "complex", "concepts",
    "condition_variable", "coroutine", "csetjmp", "csignal", "cstdarg", "cstddef", "cstdint", "cstdio", "cstdlib",
    "cstring", "ctime", "cwchar", "cwctype", "deque", "exception", "execution", "expected", "filesystem", "format",
    "forward_list", "fstream", "functional", "future", "initializer_list", "iomanip", "ios", "iosfwd", "iostream",
    "istream", "iterator", "latch", "limits", "list", "locale", "map", "memory", "memory_resource", "mutex", "new",
    "numbers", "numeric", "optional", "ostream", "queue", "random", "ranges", "ratio", "regex", "scoped_allocator",
    "semaphore", "set", "shared_mutex", "source_location", "span", "sstream", "stack", "stdexcept", "stop_token",
    "streambuf", "string", "string_view", "syncstream", "system_error", "thread", "tuple", "type_traits",
    "typeindex", "typeinfo", "unordered_map", "unordered_set", "utility", "valarray", "variant", "vector",
    "version",
}
# The system's: the C library's and POSIX's headers and the kernel's.
_SYSTEM_FOLDERS = ("sys/", "linux/", "asm/", "bits/", "netinet/", "arpa/", "net/", "scsi/")
_SYSTEM_HEADERS = {
    "aio.h", "assert.h", "ctype.h", "dirent.h", "elf.h", "err.h", "fts.h", "iconv.h", "ifaddrs.h", "link.h",
    "mqueue.h", "pty.h", "regex.h", "search.h", "sysexits.h", "dlfcn.h", "errno.h", "execinfo.h", "fcntl.h", "fnmatch.h", "ftw.h",
    "getopt.h", "glob.h", "grp.h", "inttypes.h", "langinfo.h", "libgen.h", "limits.h", "locale.h", "malloc.h",
    "math.h", "mntent.h", "netdb.h", "poll.h", "pthread.h", "pwd.h", "sched.h", "semaphore.h", "setjmp.h",
    "signal.h", "spawn.h", "stdarg.h", "stddef.h", "stdint.h", "stdio.h", "stdlib.h", "string.h", "strings.h",
    "syslog.h", "termios.h", "time.h", "ucontext.h", "unistd.h", "utime.h", "wchar.h", "wctype.h",
}

_GROUP_NAMES = {
    1: "its own header",
    2: "Ripwell's headers",
    3: "Qt's headers",
    3.5: "QCoro's headers",
    4: "other libraries' headers",
    5: "the C++ library's headers",
    5.5: "the system's headers",
}


def _is_qt(name):
    return bool(re.match(r"Q\w*$|Qt\w*/", name)) and not _is_qcoro(name)


def _is_qcoro(name):
    return name.startswith(("QCoro", "qcoro/"))


def group_of(quote, name, own_header):
    """The group of an include, by STYLE.md's order (half steps order the parts of one group)."""
    if quote == '"':
        return 1 if own_header and name == own_header else 2
    if _is_qcoro(name):
        return 3.5
    if _is_qt(name):
        return 3
    if name in _CPP_LIBRARY:
        return 5
    if name in _SYSTEM_HEADERS or name.startswith(_SYSTEM_FOLDERS):
        return 5.5
    return 4


def _own_header(relative):
    """The header a source's own first include names, by its file name: "Foo.h" for Foo.cpp."""
    stem, suffix = os.path.splitext(os.path.basename(relative))
    return None if suffix in (".h", ".hpp") else stem + ".h"


def faults_in(relative, text):
    """(line, what is wrong) for the includes at the top of a file; and how many includes it read."""
    own = _own_header(relative)
    faults, read = [], 0
    last_group, last_line, blank_since = None, 0, False
    in_comment = False
    for number, line in enumerate(text.split("\n"), 1):
        stripped = line.strip()
        if in_comment:
            in_comment = "*/" not in stripped
            continue
        if stripped.startswith("/*"):
            in_comment = "*/" not in stripped
            continue
        if not stripped or stripped.startswith("//"):
            blank_since = blank_since or not stripped
            continue
        match = _INCLUDE.match(line)
        if not match:
            if _DIRECTIVE.match(line):
                continue  # #pragma once, a condition around includes
            break  # the first line of code: the includes at the top end here
        read += 1
        quote, name = match.group(1), match.group(2)
        # A source's own header is named by its path from src/ ("engine/TOC.h") or, in a folder of
        # its own, by its bare name.
        own_name = name if own and os.path.basename(name) == own else None
        group = group_of(quote, name, own_name)
        if group == 1 and last_group is not None:
            faults.append((number, f"its own header {name} comes after other includes"))
        elif last_group is not None and group < last_group:
            faults.append((number, f"{_GROUP_NAMES[group]} ({name}) after {_GROUP_NAMES[last_group]}"))
        elif last_group is not None and int(group) != int(last_group) and not blank_since:
            faults.append((number, f"no blank line between {_GROUP_NAMES[last_group]} and {_GROUP_NAMES[group]}"))
        last_group = max(group, last_group) if last_group is not None else group
        last_line, blank_since = number, False
    return faults, read


def ordered(relative, text):
    """The text with the includes at its top in STYLE.md's order, each group apart and keeping the
    order its includes had; None when the top holds more than includes and blank lines between its
    first and last include (a condition, a comment), which is left to a person."""
    own = _own_header(relative)
    lines = text.split("\n")
    first = last = None
    in_comment = False
    for number, line in enumerate(lines):
        stripped = line.strip()
        if in_comment:
            in_comment = "*/" not in stripped
            continue
        if stripped.startswith("/*"):
            in_comment = "*/" not in stripped
            continue
        if not stripped or stripped.startswith("//"):
            continue
        if _INCLUDE.match(line):
            first = number if first is None else first
            last = number
        elif not _DIRECTIVE.match(line) or first is not None:
            break
    if first is None:
        return text
    block = lines[first:last + 1]
    if any(line.strip() and not _INCLUDE.match(line) for line in block):
        return None
    groups = {}
    for line in block:
        if not line.strip():
            continue
        quote, name = _INCLUDE.match(line).groups()
        own_name = name if own and os.path.basename(name) == own else None
        groups.setdefault(group_of(quote, name, own_name), []).append(line.strip())
    out = []
    for group in sorted(groups):
        if out and int(group) != int(previous):
            out.append("")
        out += groups[group]
        previous = group
    return "\n".join(lines[:first] + out + lines[last + 1:])


def apply_trees(folders):
    left = []
    for folder in folders:
        for path, relative, text in sources(folder):
            if not faults_in(relative, text)[0]:
                continue  # a file in order keeps its blank lines as its author set them
            mended = ordered(relative, text)
            if mended is None:
                left.append(path)
                continue
            if mended != text:
                with open(path, "w", encoding="utf-8") as out:
                    out.write(mended)
    for path in left:
        print(f"{path}: includes between conditions or comments; put them in order by hand")
    return 1 if left else 0


def check_trees(folders):
    read, faults = 0, []
    for folder in folders:
        if not os.path.isdir(folder):
            print(f"{folder}: no such folder")
            return 1
        for path, relative, text in sources(folder):
            found, count = faults_in(relative, text)
            read += count
            faults += [(path, line, what) for line, what in found]
    for path, line, what in faults:
        print(f"{path}:{line}: {what} (STYLE.md, Includes)")
    if read == 0:
        print(f"{' '.join(folders)}: read no include")
        return 1
    print(f"{read} includes read, {len(faults)} out of order")
    return 1 if faults else 0


GOOD = """#include "engine/Disc.h"

#include "engine/TOC.h"
#include "support/Fixture.h"

#include <QString>
#include <QtCore/QList>
#include <QCoroTask>

#include <taglib/tag.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace ripwell {
#include "Disc.moc"
}
"""

# (file name, text, passes)
SELF_TEST = [
    ("Disc.cpp", GOOD, True),
    ("Disc.h", "#pragma once\n\n#include \"engine/TOC.h\"\n\n#include <QString>\n", True),
    ("Disc.cpp", "// A comment first.\n/* And a block\n   comment. */\n#include \"engine/Disc.h\"\n", True),
    ("Disc.cpp", "#include \"Disc.h\"\n\n#include <QString>\n", True),
    ("Disc.cpp", "#include \"engine/Disc.h\"\n\n#ifdef HAVE_X\n#include <QString>\n#endif\n", True),
    ("Disc.cpp", GOOD.replace('#include "engine/Disc.h"\n\n', "", 1).replace(
        '#include "support/Fixture.h"\n', '#include "support/Fixture.h"\n#include "engine/Disc.h"\n'), False),
    ("Disc.cpp", GOOD.replace("#include <QString>\n", "").replace("#include <vector>\n",
                                                                   "#include <vector>\n#include <QString>\n"), False),
    ("Disc.cpp", GOOD.replace("#include <QCoroTask>\n", "").replace("#include <QString>\n",
                                                                     "#include <QCoroTask>\n#include <QString>\n"),
     False),
    ("Disc.cpp", GOOD.replace("#include <unistd.h>\n", "").replace("#include <optional>\n",
                                                                    "#include <unistd.h>\n#include <optional>\n"),
     False),
    ("Disc.cpp", GOOD.replace("#include <taglib/tag.h>\n#include <nlohmann/json.hpp>\n\n", "").replace(
        "#include <vector>\n", "#include <vector>\n#include <taglib/tag.h>\n"), False),
    ("Disc.cpp", GOOD.replace("#include <QCoroTask>\n\n", "#include <QCoroTask>\n"), False),
    ("Disc.cpp", GOOD.replace('#include "engine/Disc.h"\n\n', '#include "engine/Disc.h"\n'), False),
]

TREE_TEST = [
    ({"a.cpp": GOOD}, True),
    ({"a.cpp": GOOD, "b.hpp": "#include <vector>\n#include <QString>\n"}, False),
    ({"a.cpp": "int main() { return 0; }\n"}, False),
    ({}, False),
]


def self_test():
    wrong = []
    for name, text, passes in SELF_TEST:
        faults, read = faults_in(name, text)
        if read == 0:
            wrong.append(f"read no include: {text!r}")
        elif (not faults) != passes:
            wrong.append(f"{'refused' if passes else 'let through'}: {text!r} {faults}")
    # Putting in order mends every case it is refused for, and changes nothing in a good file.
    for name, text, passes in SELF_TEST:
        mended = ordered(name, text)
        if mended is None or faults_in(name, mended)[0] or (passes and mended != text):
            wrong.append(f"not put in order: {text!r}")
    for files, passes in TREE_TEST:
        with tempfile.TemporaryDirectory() as folder:
            for name, text in files.items():
                with open(os.path.join(folder, name), "w", encoding="utf-8") as out:
                    out.write(text)
            with contextlib.redirect_stdout(io.StringIO()):
                passed = check_trees([folder]) == 0
        if passed != passes:
            wrong.append(f"tree {'refused' if passes else 'let through'}: {sorted(files)}")
    for line in wrong:
        print(line)
    print(f"{len(SELF_TEST) + len(TREE_TEST)} cases, {len(wrong)} wrong")
    return 1 if wrong else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(self_test())
    if sys.argv[1:2] == ["--apply"] and len(sys.argv) > 2:
        sys.exit(apply_trees(sys.argv[2:]))
    if len(sys.argv) < 2 or sys.argv[1].startswith("-"):
        print(__doc__)
        sys.exit(2)
    sys.exit(check_trees(sys.argv[1:]))
