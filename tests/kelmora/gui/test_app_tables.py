"""The main window module's tables and key helpers: workflow steps, the shortcut card, shortcut
texts in the interface language, and the comparison text of projects."""
import math

import pytest

from kelmora.gui import app, panels, translations


def test_tables():
    assert [s[0] for s in app.STEPS] == ["analysis", "geometry", "mesh", "material", "loads", "solve", "results"]
    assert all(s[0] == s[2] for s in app.STEPS) and app.STEPS[6][0] == "results"  # Ctrl+7
    assert app.STEPS[0][3] is panels.AnalysisPanel
    assert app.UNDO_DEPTH == 60 and app.KEY_WORDS == ("Ctrl", "Shift")
    assert [len(rows) for _, rows in app.SHORTCUTS] == [9, 10, 10, 8, 14]
    assert app.SHORTCUTS[0][1][3] == ("Ctrl+Shift+S", "Save as")
    assert app.SHORTCUTS[2][0].startswith("Mouse over the view")


@pytest.fixture
def german():
    translations.set_language("de")
    yield
    translations.set_language("en")


def test_keys_in_english_and_another_language(german):
    ctrl, shift = translations.tr("Ctrl"), translations.tr("Shift")
    assert ctrl != "Ctrl"
    assert app.keys("Ctrl+Shift+S") == ctrl + "+" + shift + "+S"
    assert app.keys("Shift+F5") == shift + "+F5" and app.keys("F5") == "F5"
    translations.set_language("en")
    assert app.keys("Ctrl+Shift+S") == "Ctrl+Shift+S"


def test_filetypes_follow_the_language(german):
    assert app._filetypes() == [(translations.tr("Kelmora project"), "*.kelmora"), (translations.tr("All files"), "*.*")]
    translations.set_language("en")
    assert app._filetypes() == [("Kelmora project", "*.kelmora"), ("All files", "*.*")]


@pytest.mark.parametrize("a, b, same", [
    ({"x": 50}, {"x": 50.0}, True),
    ({"x": 50}, {"x": "50"}, True),
    ({"x": 50}, {"x": " 50 "}, True),
    ({"x": True}, {"x": 1}, False),           # a flag is no number
    ({"x": (1, 2)}, {"x": [1.0, 2.0]}, True),
    ({"a": 1, "b": 2}, {"b": 2, "a": 1}, True),
    ({"n": "name "}, {"n": "name"}, True),
    ({"n": "a  b"}, {"n": "a b"}, False),     # inner blanks stay
    ({"x": "inf"}, {"x": math.inf}, True),
    ({"x": " 1e3"}, {"x": 1000}, True),
    ({"x": None}, {"x": ""}, False),
])
def test_key_compares_by_value(a, b, same):
    assert (app._key(a) == app._key(b)) is same


def test_norm_and_key_never_fail():
    assert app._norm({"a": [1, (2, "3"), True, None, " t "]}) == {"a": [1.0, [2.0, 3.0], True, None, "t"]}
    assert math.isnan(app._norm("nan"))
    odd = {"x": object(), "big": 10 ** 400, "s": {1, 2}}
    assert isinstance(app._key(odd), str) and app._key({"big": 10 ** 400}) == app._key({"big": 10 ** 400})
    loop = []
    loop.append(loop)
    assert isinstance(app._key({"loop": loop}), str)
    assert isinstance(app._key({1: "a", "b": 2}), str)   # keys that cannot be sorted together
