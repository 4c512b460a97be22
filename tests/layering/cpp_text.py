"""The code of a C++ source text, for checks that look for words in it, and the sources of a tree."""
import os
import re

# Every name a C++ source or header of the tree may end in: a check that reads only .cpp and .h
# would let a file named otherwise through unread.
CPP_SUFFIXES = (".cpp", ".h", ".hpp", ".hh", ".hxx", ".cc", ".cxx", ".ipp", ".inl", ".tpp")

_RAW_PREFIX = re.compile(r"(?<!\w)(?:u8|u|U|L)?R$")
_RAW_DELIMITER = re.compile(r'"([^()\\\s]{0,16})\(')
_NUMBER_BEFORE = re.compile(r"(?<![\w.])\d[\w.']*$")


def code_of(text):
    """The text with comments, string and character literals blanked, line breaks kept: a word
    in a comment or a literal is never taken for code, and line numbers stay those of the file.
    Raw strings and the quote that separates a number's digits are told apart."""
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
            raw = _RAW_DELIMITER.match(text, i) if _RAW_PREFIX.search(text[max(0, i - 3):i]) else None
            if raw:
                end = text.find(")" + raw.group(1) + '"', raw.end())
                j = n if end < 0 else end + len(raw.group(1)) + 2
                out.append(re.sub(r"[^\n]", " ", text[i:j]))
                i = j
                continue
            j = i + 1
            while j < n and text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            out.append('""')
            i = j + 1
        elif text[i] == "'" and not _NUMBER_BEFORE.search(text[max(0, i - 64):i]):
            # A character literal ('"' among them); a quote inside a number separates digits.
            j = i + 1
            while j < n and text[j] not in "'\n":
                j += 2 if text[j] == "\\" else 1
            out.append("' '")
            i = j + 1
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def sources(folder):
    """(path, path relative to `folder`, text) of every C++ source and header below `folder` (by
    any of the suffixes C++ files are given), in a fixed order."""
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(CPP_SUFFIXES):
                path = os.path.join(root, name)
                with open(path, encoding="utf-8") as source:
                    yield path, os.path.relpath(path, folder), source.read()
