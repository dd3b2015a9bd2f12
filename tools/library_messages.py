#!/usr/bin/env python3
"""Checks the library's message table (src/common/messages/kx_messages.hpp) against the sources.

The library raises its messages from that one table and the window translates them from it;
this check keeps the two ends tied:

  - every entry is raised somewhere: its name is used by a source other than the table;
  - every entry is in the list the window looks through (kLibraryMessages), once;
  - a call kName(a, b) gives as many values as the text has placeholders;
  - no library source spells a message of the table out in a string literal of its own
    (a copy that a rewording of the table would leave behind in English). The window
    modules (src/kelmora/gui) are not looked at for this: their texts are their own and
    translated where they are written; texts quoted within a literal (\\"...\\", the
    docstrings' citations of what a call raises) are not copies either.

    tools/library_messages.py     report the problems (exit 1 when there are any)
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import collect_texts  # noqa: E402  (the C++ literal reader and the table's entries)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TABLE = os.path.join("src", "common", "messages", "kx_messages.hpp")
WINDOW = os.path.join("src", "kelmora", "gui") + os.sep
PLACEHOLDER = re.compile(r"\{[^{}]*\}")
# The shortest piece of a message between placeholders that is taken for a copy of it.
TELLING = 16
COMMENT = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:[^"\\\n]|\\.)*"|\'(?:[^\'\\\n]|\\.)*\'', re.S)
LITERALS = re.compile(r'(?:(?:u8)?"(?:[^"\\\n]|\\.)*"\s*)+')


def sources(root):
    for folder, _dirs, files in sorted(os.walk(os.path.join(root, "src"))):
        for name in sorted(files):
            if name.endswith((".cpp", ".hpp")):
                path = os.path.join(folder, name)
                yield os.path.relpath(path, root), path


def without_comments(text):
    return COMMENT.sub(lambda m: m.group(0) if m.group(0)[0] in "\"'" else " ", text)


def call_values(text, pos):
    """The count of arguments of the call whose "(" is at pos, or None when it does not close."""
    depth, count, empty = 0, 0, True
    i = pos
    while i < len(text):
        c = text[i]
        if c in "\"'":
            m = re.compile(r'"(?:[^"\\\n]|\\.)*"' if c == '"' else r"'(?:[^'\\\n]|\\.)*'").match(text, i)
            i = m.end() if m else i + 1
            empty = False
            continue
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                return 0 if empty else count + 1
        elif c == "," and depth == 1:
            count += 1
        elif not c.isspace() and depth >= 1:
            empty = False
        i += 1
    return None


def problems(root=ROOT):
    """The problems found, one text each."""
    with open(os.path.join(root, TABLE), encoding="utf-8") as f:
        table = f.read()
    entries = collect_texts.message_entries(table)
    found = []
    listed = re.search(r"kLibraryMessages\[\]\s*=\s*\{(.*?)\};", table, re.S)
    listed = re.findall(r"&(k\w+)", listed.group(1)) if listed else []
    names = [name for name, _text, _explained in entries]
    for name in names:
        if listed.count(name) != 1:
            found.append(f"{TABLE}: {name} is listed {listed.count(name)} times in kLibraryMessages")
    for name in listed:
        if name not in names:
            found.append(f"{TABLE}: kLibraryMessages lists {name}, which is no entry")

    texts = {}
    for rel, path in sources(root):
        if rel == TABLE:
            continue
        with open(path, encoding="utf-8") as f:
            texts[rel] = without_comments(f.read())

    wanted = {name: len(PLACEHOLDER.findall(said)) for name, said, _explained in entries}
    used = set()
    for rel, text in texts.items():
        for m in re.finditer(r"\b(k[A-Z]\w*)\b(\s*\()?", text):
            name = m.group(1)
            if name not in wanted:
                continue
            used.add(name)
            if m.group(2):
                given = call_values(text, m.end() - 1)
                if given is not None and given != wanted[name]:
                    line = text.count("\n", 0, m.start()) + 1
                    found.append(f"{rel}:{line}: {name} takes {wanted[name]} values, given {given}")
    for name, said, _explained in entries:
        if name not in used:
            found.append(f"{TABLE}: {name} is raised nowhere: {said!r}")

    pieces = []
    for name, said, _explained in entries:
        parts = [p for p in PLACEHOLDER.split(said) if p.strip()]
        if len(parts) == 1 and parts[0] == said:
            pieces.append((name, said))
        else:
            pieces.extend((name, p) for p in parts if len(p) >= TELLING)
    for rel, text in texts.items():
        if rel.startswith(WINDOW):
            continue
        for m in LITERALS.finditer(text):
            joined = "".join(collect_texts.cpp_unescape(b) for b in collect_texts.CPP_STRING.findall(m.group(0)))
            joined = re.sub(r'"[^"]*"', " ", joined)  # a message quoted by a docstring
            for name, piece in pieces:
                if piece in joined:
                    line = text.count("\n", 0, m.start()) + 1
                    found.append(f"{rel}:{line}: spells out {name} ({piece!r}) instead of raising it from the table")
    return found


def main():
    found = problems()
    for p in found:
        print(p)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
