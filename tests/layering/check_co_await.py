#!/usr/bin/env python3
"""Checks that every co_await in a source tree awaits a named local (`co_await name`,
`co_await std::move(name)`) or `nextTurn()`, never a call or an object built in place, whose
temporaries GCC 12 may destroy twice (see src/README.md, co_await).

    check_co_await.py <source folder>     checks the tree; fails when it found no co_await at all
    check_co_await.py --self-test         proves the check tells the allowed forms from the others
"""
import os
import re
import sys

_AWAIT = re.compile(r"\bco_await\b\s*")
_NAMED = re.compile(r"(?:std::move\(\s*[A-Za-z_]\w*\s*\)|[A-Za-z_]\w*)(?![\w(.<:\[]|->)")
_NEXT_TURN = re.compile(r"nextTurn\(\)")


def _code_of(text):
    """The text with comments and string literals blanked, line breaks kept."""
    out, i, n = [], 0, len(text)
    while i < n:
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif text[i] == '"':
            j = i + 1
            while j < n and text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            out.append('""')
            i = j + 1
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def faults_in(text):
    """(line, what is awaited) for each co_await that does not await a named local."""
    code = _code_of(text)
    faults, count = [], 0
    for match in _AWAIT.finditer(code):
        count += 1
        rest = code[match.end():]
        if _NAMED.match(rest) or _NEXT_TURN.match(rest):
            continue
        line = code.count("\n", 0, match.start()) + 1
        faults.append((line, rest.split("\n", 1)[0].strip()))
    return count, faults


def check_tree(folder):
    if not os.path.isdir(folder):
        print(f"{folder}: no such folder")
        return 1
    total, faults = 0, []
    for root, _, files in os.walk(folder):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(root, name)
            with open(path, encoding="utf-8") as source:
                count, found = faults_in(source.read())
            total += count
            faults += [(path, line, what) for line, what in found]
    for path, line, what in faults:
        print(f"{path}:{line}: co_await of something made in place: {what}")
    if total == 0:
        print(f"{folder}: checked no co_await")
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
]


def self_test():
    wrong = []
    for text, allowed in SELF_TEST:
        count, faults = faults_in(text)
        awaits = "co_await" in _code_of(text)
        if awaits and count == 0:
            wrong.append(f"not seen: {text!r}")
        elif (not faults) != allowed:
            wrong.append(f"{'refused' if allowed else 'let through'}: {text!r}")
    for line in wrong:
        print(line)
    print(f"{len(SELF_TEST)} cases, {len(wrong)} wrong")
    return 1 if wrong else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(self_test())
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(check_tree(sys.argv[1]))
