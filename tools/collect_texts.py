#!/usr/bin/env python3
"""Collects the texts marked for translation into the catalogues.

Scans the C++ sources (src/) and the package's Python files (python/) for the markers
tr("..."), N_("..."), trc("context", "...") and NC_("context", "..."), the window layer's
tr("context", "..."), tr("...", "name"_a = value) and tr("one", "other", n), and for the entries of the
library's message table (src/common/messages/kx_messages.hpp: `Message kName{"text"}`, or
`{"text", "explanation"}` whose explanation is what the window shows, and the words its
messages carry, `Word kName{"text"}`), and makes every
catalogue python/kelmora/gui/locale/<code>.json hold one key per text ("context|text" for
the ones with a context). Existing translations are kept; a new text gets the empty
translation (shown in English until it is translated).

    tools/collect_texts.py            update the catalogues
    tools/collect_texts.py --check    only report missing or untranslated texts, and texts
                                      the window modules show without marking them (exit 1)
    tools/collect_texts.py --prune    also drop keys that no source marks any more
"""
import argparse
import ast
import json
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LOCALE = os.path.join(ROOT, "python", "kelmora", "gui", "locale")
CODES = ["fr", "de", "es", "it", "pt", "hi", "kn", "zh", "ja"]
MARKER = re.compile(r"(?<![\w.])(?:\w+\.)?(tr|N_|trc|NC_)\s*\(")
CLOSERS = {"(": ")", "[": "]", "{": "}"}
CPP_STRING = re.compile(r'(?:u8)?"((?:[^"\\\n]|\\.)*)"')
PY_STRING = re.compile(r"""(?:"((?:[^"\\\n]|\\.)*)"|'((?:[^'\\\n]|\\.)*)')""")
CPP_ESCAPES = {"n": "\n", "t": "\t", '"': '"', "\\": "\\", "'": "'", "?": "?"}


def cpp_unescape(body):
    return re.sub(r"\\(.)", lambda m: CPP_ESCAPES.get(m.group(1), "\\" + m.group(1)), body)


KEYWORD = object()  # an argument given by name ("name"_a = value)


def string_args(text, pos, python):
    """The arguments of the call opened at pos: each one's text when it is a plain literal
    (adjacent literals joined), KEYWORD for a C++ keyword argument, else None; None for all
    when the call cannot be read."""
    args, current, plain, keyword, fresh, depth = [], None, True, False, True, 0
    string = PY_STRING if python else CPP_STRING
    while pos < len(text):
        ch = text[pos]
        if ch in " \t\r\n":
            pos += 1
            continue
        m = string.match(text, pos)
        if m:
            if depth == 0:
                piece = ast.literal_eval(m.group(0)) if python else cpp_unescape(m.group(1))
                current = (current or "") + piece
                keyword = keyword or (fresh and not python and text.startswith("_a", m.end()))
            pos, fresh = m.end(), False
            continue
        fresh = False
        if ch in CLOSERS:
            depth += 1
        elif ch in ")]}":
            if depth == 0:
                args.append(KEYWORD if keyword else current if plain else None)
                return args
            depth -= 1
        elif ch == "," and depth == 0:
            args.append(KEYWORD if keyword else current if plain else None)
            current, plain, keyword, fresh = None, True, False, True
            pos += 1
            continue
        if depth or ch not in ")]}":
            plain = False
        pos += 1
    return None


def marked_keys(marker, args):
    """The catalogue keys a call of the marker with these arguments (string_args) marks."""
    if not args or not isinstance(args[0], str):
        return []
    texts = [a for a in args if isinstance(a, str)]
    if marker in ("trc", "NC_"):
        return ["|".join(args)] if len(args) == 2 and len(texts) == 2 else []
    if marker != "tr" or len(args) == 1:
        return args[:1] if len(args) == 1 else []
    if len(args) == 2 and len(texts) == 2:
        return ["|".join(args)]  # tr(context, text)
    if len(args) == 3 and len(texts) == 2 and args[2] is None:
        return texts  # tr(one, other, n)
    if all(a is KEYWORD for a in args[1:]):
        return args[:1]  # tr(text, "name"_a = value, ...)
    return []


MESSAGE = re.compile(r"\bconstexpr\s+Message\s+(k\w+)\s*\{")
# The table's own words, which its messages carry as values: `Word kName{"text"}`.
TABLE_WORD = re.compile(r'\bconstexpr\s+Word\s+k\w+\s*\{\s*"((?:[^"\\\n]|\\.)*)"\s*\}')


def message_entries(text):
    """(name, text, explanation or None) of each entry of a message table in C++ source text."""
    out = []
    for m in MESSAGE.finditer(text):
        groups, pos = [None], m.end()
        while True:
            while pos < len(text) and text[pos] in " \t\r\n":
                pos += 1
            lit = CPP_STRING.match(text, pos)
            if lit:
                groups[-1] = (groups[-1] or "") + cpp_unescape(lit.group(1))
                pos = lit.end()
            elif text.startswith(",", pos):
                groups.append(None)
                pos += 1
            else:
                break
        if text.startswith("}", pos) and len(groups) in (1, 2) and groups[0] is not None:
            out.append((m.group(1), groups[0], groups[1] if len(groups) == 2 else None))
    return out


def marked_texts():
    keys = []
    for top in ("src", "python"):
        for folder, _dirs, files in sorted(os.walk(os.path.join(ROOT, top))):
            for name in sorted(files):
                python = name.endswith(".py")
                if not (python or name.endswith((".cpp", ".hpp"))):
                    continue
                with open(os.path.join(folder, name), encoding="utf-8") as f:
                    text = f.read()
                if not python:
                    for _name, said, explained in message_entries(text):
                        key = explained if explained is not None else said
                        if key not in keys:
                            keys.append(key)
                    for m in TABLE_WORD.finditer(text):
                        key = cpp_unescape(m.group(1))
                        if key not in keys:
                            keys.append(key)
                for m in MARKER.finditer(text):
                    for key in marked_keys(m.group(1), string_args(text, m.end(), python)):
                        if key not in keys:
                            keys.append(key)
    return keys


# Texts the window modules give a widget directly (the text, label or title option, a window or
# axis title) as a plain literal: shown to users as they stand, so they must be marked. Texts
# that reach a widget through a variable are not seen here; they are marked where they are
# written. A literal with fewer than two letters in a row (symbols, "x"), a name that is the
# same in every language (NAMES), a plotting label that never shows ("<...>", "_...") and a
# line that says "untranslated:" in a comment are left alone.
WINDOW_CODE = [os.path.join("src", "kelmora", "gui"), os.path.join("python", "kelmora", "gui")]
SHOWN_CPP = re.compile(r'"(?:text|label|title)"_a\s*=\s*(?:u8)?"((?:[^"\\\n]|\\.)*)"'
                       r'|attr\("(?:title|set_title|set_xlabel|set_ylabel)"\)\(\s*(?:u8)?"((?:[^"\\\n]|\\.)*)"')
SHOWN_PY = re.compile(r"""\b(?:text|label|title)\s*=\s*(?:"((?:[^"\\\n]|\\.)*)"|'((?:[^'\\\n]|\\.)*)')"""
                      r"""|\.(?:title|set_title|set_xlabel|set_ylabel)\(\s*(?:"((?:[^"\\\n]|\\.)*)"|'((?:[^'\\\n]|\\.)*)')""")
NAMES = {"Kelmora", "KELMORA", "KelTunnel", "Gmsh", "Python", "OpenGL", "Matplotlib"}
WORD = re.compile(r"[^\W\d_]{2}")


def unmarked_texts():
    """(file, line, text) of every text a window module shows without marking it."""
    found = []
    for top in WINDOW_CODE:
        for folder, _dirs, files in sorted(os.walk(os.path.join(ROOT, top))):
            for name in sorted(files):
                python = name.endswith(".py")
                if not (python or name.endswith(".cpp")):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8") as f:
                    lines = f.read().splitlines()
                for number, line in enumerate(lines, 1):
                    if "untranslated:" in line:
                        continue
                    for m in (SHOWN_PY if python else SHOWN_CPP).finditer(line):
                        text = next(g for g in m.groups() if g is not None)
                        if not WORD.search(text) or text in NAMES or text[:1] in "<_":
                            continue
                        found.append((os.path.relpath(path, ROOT), number, text))
    return found


def load(code):
    try:
        with open(os.path.join(LOCALE, code + ".json"), encoding="utf-8") as f:
            data = json.load(f)
        return data if isinstance(data, dict) else {}
    except (OSError, ValueError):
        return {}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--prune", action="store_true")
    opts = parser.parse_args()
    keys = marked_texts()
    problems = 0
    if opts.check:
        for path, number, text in unmarked_texts():
            print(f"{path}:{number}: shown without translation: {text!r}")
            problems += 1
    for code in CODES:
        old = load(code)
        missing = [k for k in keys if not old.get(k)]
        if opts.check:
            for k in missing:
                print(f"{code}: not translated: {k!r}")
            problems += len(missing)
            continue
        new = {k: v for k, v in old.items() if k in keys or not opts.prune}
        for k in keys:
            new.setdefault(k, "")
        os.makedirs(LOCALE, exist_ok=True)
        with open(os.path.join(LOCALE, code + ".json"), "w", encoding="utf-8") as f:
            f.write(json.dumps(new, indent=2, ensure_ascii=False) + "\n")
        print(f"{code}: {len(keys)} texts, {len(missing)} to translate")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
