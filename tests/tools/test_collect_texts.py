"""The developer tool that collects texts marked for translation into the catalogues."""
import importlib.util
import json
import os

import pytest

_TOOL = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "collect_texts.py")


@pytest.fixture
def tool(tmp_path, monkeypatch):
    found = importlib.util.spec_from_file_location("collect_texts", _TOOL)
    mod = importlib.util.module_from_spec(found)
    found.loader.exec_module(mod)
    monkeypatch.setattr(mod, "ROOT", str(tmp_path))
    monkeypatch.setattr(mod, "LOCALE", str(tmp_path / "locale"))
    (tmp_path / "src").mkdir()
    (tmp_path / "python").mkdir()
    return mod


def test_collects_markers_from_cpp_and_python(tool, tmp_path, monkeypatch):
    (tmp_path / "src" / "a.cpp").write_text(
        '#define N_(text) text\n'
        'auto a = N_("Mesh");  auto b = tr("Solved in {t:.1f} s.");\n'
        'auto c = NC_("cad", "Dimension"); auto d = tr("Two " "parts\\n");\n'
        'auto e = tr(name); auto f = str("not marked");\n', encoding="utf-8")
    (tmp_path / "python" / "b.py").write_text(
        "x = translations.tr('Open…')\ny = trc(\"view\", 'Top')\nz = tr(f'{n} no')\nw = N_(\"Mesh\")\n",
        encoding="utf-8")
    assert tool.marked_texts() == ["Mesh", "Solved in {t:.1f} s.", "cad|Dimension", "Two parts\n",
                                   "Open…", "view|Top"]
    os.makedirs(tool.LOCALE)
    with open(os.path.join(tool.LOCALE, "fr.json"), "w", encoding="utf-8") as f:
        json.dump({"Mesh": "Maillage", "Old": "Vieux"}, f)
    monkeypatch.setattr("sys.argv", ["collect_texts.py", "--check"])
    assert tool.main() == 1
    monkeypatch.setattr("sys.argv", ["collect_texts.py"])
    tool.main()
    with open(os.path.join(tool.LOCALE, "fr.json"), encoding="utf-8") as f:
        fr = json.load(f)
    assert fr["Mesh"] == "Maillage" and fr["Old"] == "Vieux" and fr["cad|Dimension"] == ""
    monkeypatch.setattr("sys.argv", ["collect_texts.py", "--prune"])
    tool.main()
    with open(os.path.join(tool.LOCALE, "ja.json"), encoding="utf-8") as f:
        assert list(json.load(f)) == tool.marked_texts()
