#!/usr/bin/python3
"""Finds Python calls that may run while a Python error is pending.

In the bindings, a handler `catch (...)` or `catch (const error_already_set&)` may be entered
with a Python exception set; no Python call may run until it is cleared or taken (a call then
fails at random with "SystemError: error reported without an exception", or loses the error).
Clean-up there goes through `quietly(...)`, which keeps the error aside while it runs.

A handler is read from its start up to the first statement that takes or clears the pending
error (take_error, clear_error_if, caught_text, PyErr_Clear, ...): every call in that stretch,
outside `quietly(...)`, must be one of the known plain C++ calls below.

    tools/catch_handlers.py [file ...]     lists what it finds; exits 1 when anything is found
"""
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

# Calls that take, clear, keep aside or turn the pending error into text: after the statement
# holding one of them, the handler may call Python again (or rethrows what it took).
TAKING = {
    "clear_error_if", "take_error", "take_error_if", "take_data_error", "caught_text",
    "error_text", "failure_text", "PyErr_Clear", "PyErr_Fetch", "PyErr_GetRaisedException",
    "keep_pending", "keep_current", "as_python", "raise_again",
    "unusable",  # the view's clear_error_if of the errors a feature that cannot be drawn raises
}
# Calls that do not enter Python (or only test the pending error).
PLAIN = {
    "quietly", "translate_current_exception", "error_already_set", "PyErr_Occurred",
    "PyErr_ExceptionMatches", "remove_tree_quietly", "PythonFailure", "detach", "fail",
    "lock_guard", "unique_lock", "store", "load", "exchange", "fetch_add", "close_display",
    "empty", "PyErr_SetString", "PyErr_SetObject", "set_error",
    # helpers that run all they do through quietly
    "end_process", "remove_folder",
}
KEYWORDS = {"if", "for", "while", "switch", "return", "sizeof", "catch", "throw", "static_cast",
            "const_cast", "reinterpret_cast", "dynamic_cast", "decltype", "noexcept", "alignof"}
PENDING = re.compile(r"catch\s*\(\s*(\.\.\.|const\s+(?:[\w:]*::)?error_already_set\s*&\s*\w*)\s*\)\s*\{")
CALL = re.compile(r"([A-Za-z_][\w:]*)\s*(?:<[^<>;(){}]*>)?\s*\(")


_LEXEMES = re.compile(r'//[^\n]*|/\*.*?(?:\*/|\Z)|(?<![\w])R"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'',
                      re.S)


def strip(text):
    """The source with comments, strings and character literals blanked (lengths and lines kept)."""
    def blank(m):
        t = m.group(0)
        inner = re.sub(r"[^\n]", " ", t)
        return inner if t.startswith("/") else t[0] + inner[1:-1] + t[-1]
    return _LEXEMES.sub(blank, text)


def matching(text, i, opening, closing):
    """The index just past the bracket that closes the one at text[i]."""
    depth = 0
    for j in range(i, len(text)):
        if text[j] == opening:
            depth += 1
        elif text[j] == closing:
            depth -= 1
            if depth == 0:
                return j + 1
    return len(text)


def without_quietly(body):
    """The body with every quietly(...) call blanked."""
    while True:
        m = re.search(r"\bquietly\s*\(", body)
        if not m:
            return body
        end = matching(body, m.end() - 1, "(", ")")
        body = body[:m.start()] + re.sub(r"[^\n]", " ", body[m.start():end]) + body[end:]


def pending_stretch(body):
    """The part of a handler's body that runs before the pending error is taken."""
    for m in CALL.finditer(body):
        if m.group(1).split("::")[-1] in TAKING:
            end = body.find(";", m.end())
            # The statement that takes it is read up to its start: its own arguments come first.
            return body[:body.rfind(";", 0, m.start()) + 1] if end >= 0 else body[:m.start()]
    return body


def after_python_handler(code, at):
    """Whether the handler starting at `at` follows, in the same try, one that takes every
    pending Python error (so none is pending when this one is entered)."""
    i = at
    while True:
        j = i - 1
        while j >= 0 and code[j].isspace():
            j -= 1
        if j < 0 or code[j] != "}":
            return False
        depth = 0
        for k in range(j, -1, -1):
            if code[k] == "}":
                depth += 1
            elif code[k] == "{":
                depth -= 1
                if depth == 0:
                    break
        head = re.search(r"catch\s*\(([^()]*)\)\s*$", code[max(0, k - 200):k])
        if not head:
            return False
        if re.fullmatch(r"\s*const\s+(?:[\w:]*::)?error_already_set\s*&\s*\w*\s*", head.group(1)):
            return True
        i = k - len(head.group(0))


def problems_in(path, text=None):
    if text is None:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    code = strip(text)
    found = []
    for m in PENDING.finditer(code):
        if m.group(1) == "..." and after_python_handler(code, m.start()):
            continue
        start = m.end() - 1
        body = without_quietly(code[start + 1:matching(code, start, "{", "}") - 1])
        stretch = pending_stretch(body)
        calls = []
        for c in CALL.finditer(stretch):
            name = c.group(1)
            last = name.split("::")[-1]
            if last in KEYWORDS or last in PLAIN or name.startswith("std::"):
                continue
            calls.append(last)
        # A call made on the result of another ("f(x)(y)") or on a member (".attr(...)") is a
        # Python call whatever its name.
        if re.search(r"\)\s*\(", stretch) and not calls:
            calls.append("(...)")
        if calls:
            line = code.count("\n", 0, m.start()) + 1
            found.append(f"{os.path.relpath(path, ROOT)}:{line}: {', '.join(dict.fromkeys(calls))} "
                         "called while a Python error may be pending (use quietly)")
    return found


def sources():
    """The binding sources: every C++ file under src/ but the pure kernels."""
    for folder, dirs, files in os.walk(os.path.join(ROOT, "src")):
        rel = os.path.relpath(folder, ROOT).split(os.sep)
        if "kernel" in rel or rel[:2] == ["src", "solvers"] or rel[:3] == ["src", "common", "parity"]:
            continue
        for name in sorted(files):
            if name.endswith((".cpp", ".hpp")):
                yield os.path.join(folder, name)


def problems(paths=None):
    out = []
    for path in paths or sorted(sources()):
        out += problems_in(path)
    return out


if __name__ == "__main__":
    found = problems(sys.argv[1:] or None)
    for line in found:
        print(line)
    sys.exit(1 if found else 0)
