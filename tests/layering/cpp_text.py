"""The code of a C++ source text, for checks that look for words in it."""
import re


def code_of(text):
    """The text with comments, string and character literals blanked, line breaks kept: a word
    in a comment or a literal is never taken for code, and line numbers stay those of the file."""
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
        elif text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            # A raw string: R"delimiter( ... )delimiter".
            open_paren = text.find("(", i + 2)
            delimiter = ")" + text[i + 2:open_paren] + '"' if open_paren >= 0 else '"'
            j = text.find(delimiter, max(open_paren, i + 2))
            j = n if j < 0 else j + len(delimiter)
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif text[i] in "\"'":
            quote, j = text[i], i + 1
            while j < n and text[j] != quote and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(quote * 2)
            i = j + 1
        else:
            out.append(text[i])
            i += 1
    return "".join(out)
