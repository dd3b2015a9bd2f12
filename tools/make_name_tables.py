#!/usr/bin/python3
"""Writes src/kelmora/geometry/kernel/name_tables.cpp: the characters a boundary name keeps
(the Unicode classes L, M and N) and their simple lower-case forms, from the interpreter's
Unicode tables. Run by hand when the interpreter's Unicode version changes:

    /usr/bin/python3 tools/make_name_tables.py > src/kelmora/geometry/kernel/name_tables.cpp
"""
import sys
import unicodedata


def ranges():
    out, start = [], None
    for cp in range(0x110000):
        keep = unicodedata.category(chr(cp))[0] in "LMN"
        if keep and start is None:
            start = cp
        elif not keep and start is not None:
            out.append((start, cp - 1))
            start = None
    if start is not None:
        out.append((start, 0x10FFFF))
    return out


def lower_runs():
    """(first, last, delta, stride): every stride-th code point from first to last lowers to
    itself plus delta."""
    runs = []
    for cp in range(0x110000):
        low = chr(cp).lower()
        if len(low) != 1 or low == chr(cp):
            continue
        delta = ord(low) - cp
        if runs:
            first, last, d, stride = runs[-1]
            if d == delta and ((stride == 0 and cp - last in (1, 2)) or (stride and cp - last == stride)):
                runs[-1] = (first, cp, d, cp - last)
                continue
        runs.append((cp, cp, delta, 0))
    return runs


def main():
    w = sys.stdout.write
    w("// Made by tools/make_name_tables.py from Unicode %s (do not edit): the characters a boundary\n"
      "// name keeps and their simple lower-case forms.\n" % unicodedata.unidata_version)
    w('#include "name_tables.hpp"\n\nnamespace kx::geometry {\n\n')
    rs = ranges()
    w("const CodeRange kNameCharacters[] = {\n")
    for a, b in rs:
        w("    {0x%X, 0x%X},\n" % (a, b))
    w("};\nconst size_t kNameCharacterCount = %d;\n\n" % len(rs))
    runs = lower_runs()
    w("const LowerRun kLowerRuns[] = {\n")
    for a, b, d, s in runs:
        w("    {0x%X, 0x%X, %d, %d},\n" % (a, b, d, max(s, 1)))
    w("};\nconst size_t kLowerRunCount = %d;\n\n}  // namespace kx::geometry\n" % len(runs))


main()
