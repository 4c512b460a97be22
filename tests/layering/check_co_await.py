#!/usr/bin/env python3
"""Checks that every co_await in a source tree awaits a named local (`co_await name`,
`co_await std::move(name)`) or `nextTurn()`, never a call or an object built in place, whose
temporaries GCC 12 may destroy twice (see src/README.md, co_await).

    check_co_await.py <folder>...   checks the trees; fails when it found no co_await in any
    check_co_await.py --self-test   proves the check tells the allowed forms from the others
"""
import contextlib
import io
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cpp_text import code_of, sources  # noqa: E402

_AWAIT = re.compile(r"\bco_await\b\s*")
# A name, not followed (on this line or the next) by what would make something of it: a call,
# a member, a template, a qualified name, an index or braces.
_NAMED = re.compile(r"(?:std::move\(\s*[A-Za-z_]\w*\s*\)|[A-Za-z_]\w*)(?!\w|\s*(?:[(.<:\[{]|->))")
_NEXT_TURN = re.compile(r"nextTurn\(\)")
# A preprocessor directive with the lines it continues with a backslash.
_DIRECTIVE = re.compile(r"^[ \t]*#(?:[^\n]*\\\n)*[^\n]*", re.MULTILINE)


def _in_directive(code, at):
    """Whether `at` lies in a preprocessor directive: a co_await in a macro awaits whatever the
    macro is handed where it is used, which no look at the definition can tell."""
    return any(m.start() <= at < m.end() for m in _DIRECTIVE.finditer(code))


def faults_in(text):
    """(line, what is awaited) for each co_await that does not await a named local."""
    code = code_of(text)
    faults, count = [], 0
    for match in _AWAIT.finditer(code):
        count += 1
        rest = code[match.end():]
        line = code.count("\n", 0, match.start()) + 1
        if _in_directive(code, match.start()):
            faults.append((line, "in a macro: " + rest.split("\n", 1)[0].strip()))
            continue
        if _NAMED.match(rest) or _NEXT_TURN.match(rest):
            continue
        faults.append((line, rest.split("\n", 1)[0].strip()))
    return count, faults


def check_trees(folders):
    total, faults = 0, []
    for folder in folders:
        if not os.path.isdir(folder):
            print(f"{folder}: no such folder")
            return 1
        for path, _, text in sources(folder):
            count, found = faults_in(text)
            total += count
            faults += [(path, line, what) for line, what in found]
    for path, line, what in faults:
        print(f"{path}:{line}: co_await of something made in place: {what}")
    if total == 0:
        print(f"{' '.join(folders)}: checked no co_await")
        return 1
    print(f"{total} co_await checked, {len(faults)} not of a named local")
    return 1 if faults else 0


SELF_TEST = [
    ("const Answer a = co_await std::move(asked);", True),
    ("co_await std::move( asked );", True),
    ("co_await pending;", True),
    ("if (!co_await std::move(handing))", True),
    ("co_return co_await deadline;", True),
    ("co_await nextTurn();", True),
    ("// co_await client.ask(question) is what not to write", True),
    ('const char *text = "co_await f()";', True),
    ("co_await client.ask(question);", False),
    ("co_await session->get(url, {}, 10, stop);", False),
    ("co_await ask(question);", False),
    ("co_await get<Document>(path, stop);", False),
    ("co_await detail::DeadlineAwaiter<T>(seconds, std::move(work));", False),
    ("co_await std::move(makeTask());", False),
    ("co_await tasks[0];", False),
    ("co_await\n    server->notify(desktopNotification(request));", False),
    ("co_await [&] { return 1; }();", False),
    ("co_await server\n    ->notify(desktopNotification(request));", False),
    ("co_await client\n    .ask(question);", False),
    ("co_await ask (question);", False),
    ("co_await client .ask(question);", False),
    ("co_await session -> get(url);", False),
    ("co_await Awaiter{seconds};", False),
    ("co_await Awaiter {seconds};", False),
    ("const char quote = '\"'; co_await client.ask(question);", False),
    ("const char quote = '\"'; co_await pending;", True),
    ("const char quote = '\\''; co_await ask(question);", False),
    ("const int n = 1'000'000; co_await ask(question);", False),
    ('const char *text = R"(a "quoted" co_await f())"; co_await pending;', True),
    ('const char *text = R"x(")x"; co_await ask(question);', False),
    # A macro hides what it awaits until it is used: none may await at all.
    ("#define AWAIT(x) co_await x", False),
    ("#define AWAIT(x) co_await std::move(x)", False),
    ("#define ASK(q) \\\n    do { \\\n        co_await pending; \\\n    } while (0)", False),
    ("#include <QCoroTask>\nco_await pending;", True),
    ("#define READY 1\nco_await std::move(asked);", True),
]

# Trees: (files, passes). A tree with no co_await at all passes nothing.
TREE_TEST = [
    ({"a.cpp": "co_await std::move(asked);", "b.h": "co_await pending;"}, True),
    ({"a.cpp": "co_await std::move(asked);", "b.h": "co_await ask(question);"}, False),
    ({"a.cpp": "int main() { return 0; }"}, False),
    ({}, False),
    ({"notes.txt": "co_await pending;"}, False),
    ({"a.cpp": "co_await std::move(asked);", "b.hpp": "co_await ask(question);"}, False),
    ({"a.cpp": "co_await std::move(asked);", "b.cc": "co_await ask(question);"}, False),
]


def self_test():
    wrong = []
    for text, allowed in SELF_TEST:
        count, faults = faults_in(text)
        awaits = "co_await" in code_of(text)
        if awaits and count == 0:
            wrong.append(f"not seen: {text!r}")
        elif (not faults) != allowed:
            wrong.append(f"{'refused' if allowed else 'let through'}: {text!r}")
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
    if len(sys.argv) < 2 or sys.argv[1].startswith("-"):
        print(__doc__)
        sys.exit(2)
    sys.exit(check_trees(sys.argv[1:]))
