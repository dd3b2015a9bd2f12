"""The check that ties the library's message table to the places that raise its messages, and the
words of others (the system, Python's JSON reader) that the window translates beside them."""
import errno
import importlib.util
import json
import os
import re

import pytest

_TOOLS = os.path.join(os.path.dirname(__file__), "..", "..", "tools")
_ROOT = os.path.join(_TOOLS, "..")


def _load(name):
    found = importlib.util.spec_from_file_location(name, os.path.join(_TOOLS, name + ".py"))
    mod = importlib.util.module_from_spec(found)
    found.loader.exec_module(mod)
    return mod


tool = _load("library_messages")


def test_every_message_of_the_table_is_raised_and_none_is_spelt_out_beside_it():
    assert tool.problems() == []


TABLE = '''namespace kx::msg {
inline constexpr Message kHeld{"the structure is not held"};
inline constexpr Message kFaceGone{"contact face '{name}' is not a boundary of the mesh"};
inline constexpr Message kFolded{"non-positive Jacobian in cell {n}", "A cell is folded."};
inline constexpr const Message* kLibraryMessages[] = {&kHeld, &kFaceGone, &kFolded};
}
'''
RAISING = '''#include "kx_messages.hpp"
void a() { throw InputError(msg::kHeld()); }
void b(const std::string& n) { throw InputError(msg::kFaceGone(n)); }
void c(int n) { throw JacobianError(msg::kFolded(std::to_string(n))); }
'''


@pytest.mark.parametrize("table, library, window, expected", [
    (TABLE, RAISING, "", []),
    # docstrings cite what a call raises; the window's own texts are its own
    (TABLE, RAISING + 'auto doc = "Raises ValueError \\"the structure is not held\\" when ...";\n',
     'auto t = tr("Contact: the structure is not held");\n', []),
    (TABLE, RAISING.replace("msg::kHeld()", '"the structure is not held"'), "",
     ["src/common/messages/kx_messages.hpp: kHeld is raised nowhere: 'the structure is not held'",
      "src/lib/raise.cpp:2: spells out kHeld ('the structure is not held') instead of raising it from the table"]),
    # a copy put together at run time is found by its pieces
    (TABLE, RAISING + 'std::string d(std::string n) { return "contact face \'" + n\n  + "\' is not a boundary of the '
                      'mesh"; }\n', "",
     ["src/lib/raise.cpp:6: spells out kFaceGone (\"' is not a boundary of the mesh\") instead of raising it from "
      "the table"]),
    (TABLE, RAISING.replace("msg::kFaceGone(n)", "msg::kFaceGone()").replace("std::to_string(n)",
                                                                             "std::to_string(n), \"x\""), "",
     ["src/lib/raise.cpp:3: kFaceGone takes 1 values, given 0", "src/lib/raise.cpp:4: kFolded takes 1 values, given 2"]),
    (TABLE.replace("&kHeld, ", "&kHeld, &kHeld, &kGone, "), RAISING, "",
     ["src/common/messages/kx_messages.hpp: kHeld is listed 2 times in kLibraryMessages",
      "src/common/messages/kx_messages.hpp: kLibraryMessages lists kGone, which is no entry"]),
], ids=["tied", "citations", "spelt-out", "assembled-copy", "values", "list"])
def test_the_check_finds_what_breaks_the_tie(tmp_path, table, library, window, expected):
    for rel, text in [("src/common/messages/kx_messages.hpp", table), ("src/lib/raise.cpp", library),
                      ("src/kelmora/gui/panel.cpp", window)]:
        (tmp_path / rel).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / rel).write_text(text, encoding="utf-8")
    assert tool.problems(str(tmp_path)) == expected


def _other_texts():
    with open(os.path.join(_ROOT, "src", "common", "gui", "kx_library_texts.cpp"), encoding="utf-8") as f:
        text = f.read()
    block = text[text.index("kOtherTexts[] = {"):]
    return re.findall(r'N_\("((?:[^"\\]|\\.)*)"\)', block[:block.index("};")])


def test_the_words_of_others_are_what_the_system_and_the_json_reader_say():
    reasons = {os.strerror(getattr(errno, n)) for n in ("ENOENT", "EACCES", "EPERM", "EISDIR", "ENOTDIR", "ENOSPC",
                                                       "EDQUOT", "EROFS", "ENAMETOOLONG", "ELOOP", "EIO")}
    said = set()
    for bad in ["", "{1: 2}", "[1 2]", '{"a" 1}', '"abc', '"a\x01"', "1 2"]:
        with pytest.raises(json.JSONDecodeError) as e:
            json.loads(bad)
        said.add(e.value.msg)
    others = _other_texts()
    assert others and all(t in reasons or any(s.startswith(t) for s in said) for t in others)
    assert reasons <= set(others)
