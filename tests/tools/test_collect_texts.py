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
        'auto e = tr(name); auto f = str("not marked"); auto g = gui::tr("Custom colour");\n'
        'auto h = gui::tr("ribbon", "Sketch"); auto i = gui::tr("Saved {name}.", "name"_a = f(x, "y"));\n'
        'auto j = gui::tr("1 node", "{n} nodes", n); auto k = tr(name, "n"_a = 2); auto l = gui::tr("cad", str("Dimension"));\n', encoding="utf-8")
    (tmp_path / "python" / "b.py").write_text(
        "x = translations.tr('Open…')\ny = trc(\"view\", 'Top')\nz = tr(f'{n} no')\nw = N_(\"Mesh\")\n",
        encoding="utf-8")
    assert tool.marked_texts() == ["Mesh", "Solved in {t:.1f} s.", "cad|Dimension", "Two parts\n",
                                   "Custom colour", "ribbon|Sketch", "Saved {name}.", "1 node", "{n} nodes",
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


def test_check_finds_texts_shown_unmarked(tool, tmp_path, monkeypatch, capsys):
    gui_cpp = tmp_path / "src" / "kelmora" / "gui" / "panel"
    gui_cpp.mkdir(parents=True)
    (gui_cpp / "panel.cpp").write_text(
        'Label(f, "text"_a = "Sheet");\n'                         # shown as it stands
        'Label(f, "text"_a = tr("Views"));\n'                     # marked
        'Button(f, "text"_a = "»", "label"_a = "x");\n'           # symbols, one letter
        'root.attr("title")("Kelmora");\n'                        # a name
        'win.attr("title")("Mass properties");\n'
        'ax.attr("plot")(x, y, "label"_a = "<outline>");\n'       # never shown
        'Label(f, "text"_a = "OK");  // untranslated: the key cap\n', encoding="utf-8")
    gui_py = tmp_path / "python" / "kelmora" / "gui"
    gui_py.mkdir(parents=True)
    (gui_py / "tool.py").write_text("ttk.Label(f, text='Title block')\nax.set_xlabel(tr('Time'))\n",
                                    encoding="utf-8")
    (tmp_path / "src" / "kelmora" / "other.cpp").write_text('Label(f, "text"_a = "Not a window");\n')
    assert [(os.path.basename(p), n, t) for p, n, t in tool.unmarked_texts()] == [
        ("panel.cpp", 1, "Sheet"), ("panel.cpp", 5, "Mass properties"), ("tool.py", 1, "Title block")]
    os.makedirs(tool.LOCALE)
    monkeypatch.setattr("sys.argv", ["collect_texts.py", "--check"])
    assert tool.main() == 1
    assert "panel.cpp:1: shown without translation: 'Sheet'" in capsys.readouterr().out
