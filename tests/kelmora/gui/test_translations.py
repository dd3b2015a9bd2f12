"""Translations: the language in use, catalogues, tr/trc, and typefaces per language."""
import json
import re
import sys
import types

import pytest

import kelmora.gui.fonts as F
import kelmora.gui.translations as T


@pytest.fixture
def locale(tmp_path, monkeypatch):
    monkeypatch.setattr(T, "LOCALE_DIR", str(tmp_path))
    yield tmp_path
    T.set_language("en")


def catalogue(folder, code, data):
    raw = data if isinstance(data, bytes) else json.dumps(data, ensure_ascii=False).encode("utf-8")
    (folder / f"{code}.json").write_bytes(raw)


def test_languages_and_locale_dir():
    assert T.LANGUAGES[0] == ("en", "English (UK)") and len(T.LANGUAGES) == 10
    assert [c for c, _ in T.LANGUAGES] == ["en", "fr", "de", "es", "it", "pt", "hi", "kn", "zh", "ja"]
    assert T.LOCALE_DIR.endswith("locale") and T.LOCALE_DIR.startswith("/")


def test_delivered_catalogues_are_complete_and_well_formed():
    import os
    codes = [c for c, _ in T.LANGUAGES[1:]]
    assert [c for c, _ in T.available()] == ["en"] + codes
    keys = None
    for code in codes:
        with open(os.path.join(T.LOCALE_DIR, code + ".json"), encoding="utf-8") as f:
            data = json.load(f)
        keys = keys or set(data)
        assert set(data) == keys and all(isinstance(v, str) and v for v in data.values()), code
        for key, value in data.items():  # placeholders survive translation
            assert sorted(re.findall(r"\{[^{}]*\}", key)) == sorted(re.findall(r"\{[^{}]*\}", value)), (code, key)
    assert T.set_language("fr") == "fr" and T.tr("Steels") == "Aciers"
    T.set_language("en")


@pytest.mark.parametrize("code", [c for c, _ in T.LANGUAGES[1:]])
def test_steps_have_names_of_their_own_and_the_tutorials_use_them(code):
    # Japanese once called both the Analysis and the Solve step "解析", while the tutorials said
    # to press "求解", a button the window did not have.
    import os
    from kelmora.gui import app
    with open(os.path.join(T.LOCALE_DIR, code + ".json"), encoding="utf-8") as f:
        data = json.load(f)
    steps = [data[label] for _, label, *_ in app.STEPS]
    assert len(set(steps)) == len(steps), steps
    for text in ("Press Solve.", "Press Solve (F5); a 2D static run takes a second or two."):
        assert data["Solve"] in data[text], (text, data[text])


def test_catalogues_hold_every_marked_text():
    import os
    import subprocess
    tool = os.path.join(os.path.dirname(__file__), "..", "..", "..", "tools", "collect_texts.py")
    out = subprocess.run([sys.executable, tool, "--check"], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stdout + out.stderr


def test_switching_and_lookup(locale):
    catalogue(locale, "fr", {"Mesh": "Maillage", "Dimension": "Dimension (fr)", "cad|Cote": "x",
                             "{n} cells": "{n} cellules", "Empty": "", "3|4": "sept", "Number": 3, "": "vide"})
    assert T.set_language("fr") == "fr" and T.language() == "fr"
    assert T.tr("Mesh") == "Maillage" and T.tr("Empty") == "Empty" and T.tr("Number") == "Number"
    assert T.tr("{n} cells").format(n=4) == "4 cellules"
    assert T.tr("") == "vide"
    assert T.trc("cad", "Dimension") == "Dimension" and T.tr("Dimension") == "Dimension (fr)"
    assert T.trc(context="cad", text="Cote") == "x" and T.trc(3, 4) == "sept"
    assert T.N_("Mesh") == "Mesh" and T.NC_("cad", "Dimension") == "Dimension"
    text = "unknown"
    assert T.tr(text) is text
    assert T.set_language("de") == "en" and T.language() == "en" and T.tr("Mesh") == "Mesh"
    with pytest.raises(TypeError):
        T.tr()
    with pytest.raises(TypeError):
        T.tr("a", "b")


@pytest.mark.parametrize("code", ["en", "", None, 0])
def test_english_reads_nothing(locale, code):
    catalogue(locale, "en", {"Mesh": "Wrong"})
    catalogue(locale, "fr", {"Mesh": "Maillage"})
    T.set_language("fr")
    assert T.set_language(code) == "en" and T.tr("Mesh") == "Mesh" and T._catalogue == {}


@pytest.mark.parametrize("raw", [b"\xef\xbb\xbf{}", b"{nope", b"\xff\xfe", b"[1]", b'"x"'])
def test_unreadable_catalogue_gives_english(locale, raw):
    catalogue(locale, "it", raw)
    assert T.set_language("it") == "en" and T.language() == "en"
    assert ("it", "Italiano") in T.available()


def test_catalogue_without_translations_still_switches(locale):
    catalogue(locale, "es", {"Mesh": "", "Solve": ""})
    assert T.set_language("es") == "es" and T.tr("Mesh") == "Mesh"


def test_only_known_codes_reach_the_file_system(locale):
    catalogue(locale, "xx", {"Mesh": "M"})
    (locale / "sub").mkdir()
    catalogue(locale / "sub", "fr", {"Mesh": "M"})
    outside = locale.parent / "evil.json"
    outside.write_text('{"Mesh": "pwned"}', encoding="utf-8")
    for code in ["xx", "sub/fr", "../evil", str(outside)[:-5], "FR", " fr"]:
        assert T.set_language(code) == "en" and T.tr("Mesh") == "Mesh", code
    assert [c for c, _ in T.available()] == ["en"]


# ---- typefaces per language ----------------------------------------------------------

class FakeRoot:
    pass


@pytest.fixture
def tk_has(monkeypatch):
    installed = set()
    fake = types.SimpleNamespace(families=lambda root=None: tuple(installed))
    monkeypatch.setitem(sys.modules, "tkinter.font", fake)
    import tkinter
    monkeypatch.setattr(tkinter, "font", fake, raising=False)
    return installed


def test_candidates_and_text_font(locale):
    catalogue(locale, "fr", {})
    catalogue(locale, "kn", {})
    T.set_language("fr")
    assert T.font_candidates() == () and T.font_candidates("ja")[0] == "Yu Gothic UI"
    assert T.font_candidates(code="de") == () and T.font_candidates("xx") == ()
    assert T.text_font() == "TkFixedFont"
    assert list(T._FONTS) == ["zh", "ja", "hi", "kn"]
    for code, font in [("zh", "TkDefaultFont"), ("kn", "TkFixedFont")]:
        T._language = code
        assert T.text_font() == font
        assert T.font_candidates("") == T._FONTS[code]


def test_tk_family_per_language(tk_has, monkeypatch):
    monkeypatch.setattr(sys, "platform", "linux")
    tk_has.update({"Inter", "SF Pro Text", "Microsoft YaHei UI", "Noto Sans CJK SC"})
    root = FakeRoot()
    assert F.tk_font_family(root, "zh") == "Microsoft YaHei UI"
    for code in ["en", "fr", "de", "es", "it", "pt"]:
        assert F.tk_font_family(root, code) == F.ui_family(root) == "SF Pro Text"
    assert F.tk_font_family(root, "kn") == "SF Pro Text"
    tk_has.clear()
    assert F.tk_font_family(root, "kn") == ""


def test_tk_family_when_tk_fails(monkeypatch):
    def broken(root=None):
        raise RuntimeError("no display")
    fake = types.SimpleNamespace(families=broken)
    monkeypatch.setitem(sys.modules, "tkinter.font", fake)
    import tkinter
    monkeypatch.setattr(tkinter, "font", fake, raising=False)
    assert F.tk_font_family(FakeRoot(), "ja") == ""


@pytest.fixture
def plotting(monkeypatch):
    import matplotlib
    import matplotlib.font_manager as fm
    known = []
    manager = types.SimpleNamespace(
        ttflist=[], addfont=lambda path: None)
    monkeypatch.setattr(fm, "fontManager", manager)
    monkeypatch.setitem(matplotlib.rcParams, "font.family", ["sans-serif"])
    monkeypatch.setattr(F, "_registered", [])

    def set_known(*names):
        manager.ttflist[:] = [types.SimpleNamespace(name=n) for n in names]
    return set_known


def test_configure_matplotlib(plotting, monkeypatch):
    import matplotlib
    monkeypatch.setattr(sys, "platform", "linux")
    plotting("Inter", "DejaVu Sans", "Noto Sans CJK JP", "IPAexGothic", "Noto Sans Devanagari")
    F.configure_matplotlib("ja")
    # Behind the language's faces, one of each other script: names typed in any script draw.
    assert matplotlib.rcParams["font.family"] == ["DejaVu Sans", "Noto Sans CJK JP", "IPAexGothic",
                                                  "Noto Sans Devanagari"]
    F.configure_matplotlib("fr")
    assert matplotlib.rcParams["font.family"] == ["Inter", "DejaVu Sans", "DejaVu Sans", "Noto Sans CJK JP",
                                                  "Noto Sans Devanagari"]
    plotting("Cantarell")
    F.configure_matplotlib("zh")
    assert matplotlib.rcParams["font.family"] == ["Cantarell", "DejaVu Sans"]


def test_configure_matplotlib_without_plotting_library(monkeypatch):
    import matplotlib
    before = list(matplotlib.rcParams["font.family"])
    monkeypatch.setitem(sys.modules, "matplotlib.font_manager", None)
    assert F.configure_matplotlib("ja") is None
    assert matplotlib.rcParams["font.family"] == before


# Texts that give values to type: the number fields read a point as the decimal mark and
# nothing else, so a value written "0,8" in a tutorial is one the field refuses.
TYPED_HINTS = ["0.5 to 0.9; lower is more robust, slower.", "Poisson's ratio must lie between -1 and 0.5",
               "Poisson's ratio: must be greater than -1 and less than 0.5 (both excluded)"]
DECIMAL = re.compile(r"\d+[.,]\d+")


@pytest.mark.parametrize("code", [c for c, _ in T.LANGUAGES[1:]])
def test_values_to_type_are_written_as_the_fields_take_them(code):
    import os
    from kelmora.gui.tutorials import TUTORIALS
    with open(os.path.join(T.LOCALE_DIR, code + ".json"), encoding="utf-8") as f:
        data = json.load(f)
    texts = [s["text"] for t in TUTORIALS for s in t["steps"] if s["step"] != "results"] + TYPED_HINTS
    for text in texts:
        assert set(DECIMAL.findall(data[text])) == set(DECIMAL.findall(text)), (code, data[text])


@pytest.mark.parametrize("code", [c for c, _ in T.LANGUAGES[1:]])
def test_each_catalogue_uses_the_terms_of_its_glossary(code):
    # One engineering term per concept, the one the language's engineers write: Kannada once
    # wrote a crop's yield (ಇಳುವರಿ) for a steel's, Hindi a chemical element (तत्व) for a mesh's.
    # A glossary maps each concept to the source texts that name it, the term (any of its
    # forms) every translation of them holds, and terms no translation may use.
    import os
    with open(os.path.join(T.LOCALE_DIR, code + ".json"), encoding="utf-8") as f:
        data = json.load(f)
    with open(os.path.join(T.LOCALE_DIR, "glossary", code + ".json"), encoding="utf-8") as f:
        glossary = json.load(f)
    assert glossary
    for concept, entry in glossary.items():
        for key, value in data.items():
            text = key.split("|")[-1]
            if entry["source"] and re.search(entry["source"], text, re.I):
                assert any(t.lower() in value.lower() for t in entry["term"]), (concept, key, value)
            for wrong in entry["wrong"]:
                assert wrong.lower() not in value.lower(), (concept, wrong, key, value)
