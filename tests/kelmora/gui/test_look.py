"""Applying the look: language, palette, units, option colours, scale and styles."""
import os
import subprocess
import sys
import tkinter as tk

import pytest

from kelmora import units
from kelmora.gui import look, translations, widgets as w
from tk_support import BUILD


def subset(pal, expected):
    return {k: pal.get(k) for k in expected} == expected


@pytest.fixture
def restore():
    saved, f = dict(w.PAL), w.PX["f"]
    yield
    w.PX["f"] = f
    translations.set_language("en")
    w.set_units(units.SI)
    w.PAL.clear()
    w.PAL.update(saved)


def test_empty_settings_give_english_light_blue_si_scale_one(root, restore, monkeypatch):
    pal = w.PAL
    calls = []
    real = w.setup_style
    monkeypatch.setattr(w, "setup_style", lambda *a: calls.append(a) or real(*a))
    style = look.apply_look(root, {})
    # The style installer may add roles of its own (the platter colour).
    assert w.PAL is pal and subset(pal, w.make_palette("light", "blue"))
    assert translations.language() == "en"
    assert w.units().units == units.SI.units
    assert w.PX["f"] == 1.0
    assert calls[0][1] == 1.0 and isinstance(calls[0][1], float)
    assert style is not None and style.theme_use() == "clam"


def test_dark_after_light_keeps_only_dark_roles(root, restore):
    look.apply_look(root, {"theme": "light"})
    w.PAL["stale_role"] = "#000000"
    look.apply_look(root, {"theme": "dark", "accent": "green"})
    assert subset(w.PAL, w.make_palette("dark", "green")) and w.PAL["theme"] == "dark"
    assert "stale_role" not in w.PAL


def test_option_colours_reach_new_widgets(root, restore):
    look.apply_look(root, {"theme": "dark"})
    p = w.PAL
    menu, lst, text = tk.Menu(root), tk.Listbox(root), tk.Text(root)
    got = {k: str(menu.cget(k)) for k in ("background", "foreground", "activebackground", "relief",
                                          "activeborderwidth", "borderwidth")}
    assert got == {"background": p["panel"], "foreground": p["ink"], "activebackground": p["accent_soft"],
                   "relief": "flat", "activeborderwidth": "0", "borderwidth": "1"}
    assert (lst.cget("selectbackground"), lst.cget("selectforeground")) == (p["accent"], p["on_accent"])
    assert text.cget("insertbackground") == p["ink"]


def test_integer_scale_and_unknown_language(root, restore, monkeypatch):
    seen = {}
    real_scale, real_style = w.set_pixel_scale, w.setup_style
    monkeypatch.setattr(w, "set_pixel_scale", lambda r, s: seen.setdefault("px", s) and real_scale(r, s))
    monkeypatch.setattr(w, "setup_style", lambda r, s, f: seen.setdefault("style", s) and real_style(r, s, f))
    look.apply_look(root, {"ui_scale": 2, "language": "xx"})
    assert seen == {"px": 2.0, "style": 2.0} and all(type(v) is float for v in seen.values())
    assert translations.language() == "en"


def test_a_failure_leaves_the_previous_look_whole(root, restore):
    look.apply_look(root, {"theme": "dark", "language": "fr", "units": {"preset": "mm"}})
    before = dict(w.PAL)
    system = w.units()
    for bad in ({"ui_scale": "big"}, {"ui_scale": None}, {"units": {"preset": "custom", "custom": 5}}):
        with pytest.raises((ValueError, TypeError, AttributeError)):
            look.apply_look(root, {"theme": "light", "language": "de", **bad})
        assert w.PAL == before
        assert w.units() is system
        assert translations.language() == "fr"
        assert str(tk.Menu(root).cget("background")) == before["panel"]


@pytest.mark.parametrize("s, lengths, stresses", [
    ({}, "m", "Pa"),
    ({"units": {}}, "m", "Pa"),
    ({"units": {"preset": "mm"}}, "mm", "MPa"),
    ({"units": {"preset": "nonesuch"}}, "m", "Pa"),
    ({"units": {"preset": "custom", "custom": {"length": "mm", "bogus": "x", "stress": "furlong"}}}, "mm", "Pa"),
    ({"units": {"preset": "si", "custom": {"length": "mm"}}}, "m", "Pa"),
])
def test_unit_system(s, lengths, stresses):
    u = look.unit_system(s)
    assert (u.unit("length"), u.unit("stress")) == (lengths, stresses)
    assert u.unit("temperature") == "°C"


def test_loading_and_applying_without_the_flag_imports_no_matplotlib():
    code = ("import sys, tkinter\n"
            "from kelmora.gui import look\n"
            "assert 'matplotlib' not in sys.modules\n"
            "r = tkinter.Tk()\n"
            "look.apply_look(r, {'language': 'ja'})\n"
            "assert 'matplotlib' not in sys.modules, 'imported'\n"
            "import matplotlib\n"
            "before = list(matplotlib.rcParams['font.family'])\n"
            "look.apply_look(r, {'language': 'en'})\n"
            "assert list(matplotlib.rcParams['font.family']) == before\n"
            "look.apply_look(r, {'language': 'ja'}, matplotlib=True)\n"
            "from kelmora.gui import fonts as t\n"
            "fam = list(matplotlib.rcParams['font.family'])\n"
            "t.configure_matplotlib('ja')\n"
            "assert fam == list(matplotlib.rcParams['font.family']), fam\n")
    env = dict(os.environ, PYTHONPATH=os.path.join(BUILD, "python"))
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env)
    assert out.returncode == 0, out.stderr


def dialog_texts(root, opener, window):
    """The texts of Tk's own dialog `window` that opener() shows, read once it is up and then
    closed by its frame's close button."""
    seen = []

    def read():
        if not root.tk.getboolean(root.tk.call("winfo", "exists", window)):
            root.after(20, read)
            return
        todo = [window]
        while todo:
            w = todo.pop()
            todo.extend(str(c) for c in root.tk.splitlist(root.tk.call("winfo", "children", w)))
            try:
                seen.append(str(root.tk.call(w, "cget", "-text")))
            except tk.TclError:
                pass
        root.tk.eval(str(root.tk.call("wm", "protocol", window, "WM_DELETE_WINDOW")))
    root.after(20, read)
    opener()
    return [t for t in seen if t]


# Tk's own question boxes and file dialogs spoke the language of the environment (English
# here) whatever the interface language; Tk's catalogues have no Hindi, Kannada or Japanese.
@pytest.mark.parametrize("language, answers, labels", [
    ("fr", ["Oui", "Non", "Annuler"], ["Dossier :", "Nom du fichier :", "Type de fichiers :", "Enregistrer", "Annuler"]),
    ("ja", ["はい(Y)", "いいえ(N)", "キャンセル(C)"], ["フォルダー(D):", "ファイル名(N):", "ファイルの種類(T):", "保存(S)"]),
    ("hi", ["हाँ", "नहीं", "रद्द करें"], ["फ़ोल्डर:", "फ़ाइल का नाम:", "फ़ाइल का प्रकार:", "सहेजें"]),
    ("en", ["Yes", "No", "Cancel"], ["Directory:", "File name:", "Files of type:", "Save", "Cancel"]),
])
def test_tk_dialogs_speak_the_interface_language(root, restore, language, answers, labels):
    from tkinter import filedialog, messagebox
    look.apply_look(root, {"language": "ja"})   # the English row comes back from another language
    look.apply_look(root, {"language": language})
    asked = dialog_texts(root, lambda: messagebox.askyesnocancel("?", "?", parent=root), ".__tk__messagebox")
    assert all(a in asked for a in answers), asked
    chooser = dialog_texts(root, lambda: filedialog.asksaveasfilename(parent=root), ".__tk_filedialog")
    assert all(a in chooser for a in labels), chooser


def test_ctrl_a_selects_all_in_every_kind_of_field(root, restore):
    # Tk's own Ctrl+A moves to the line's start: "5000" typed over "50" gave "500050".
    from tkinter import ttk
    from app_window_support import press
    from tk_support import pump
    look.apply_look(root, {})
    look.apply_look(root, {})  # applied again: still one binding
    for make in (ttk.Entry, ttk.Combobox, ttk.Spinbox, tk.Entry, tk.Spinbox):
        field = make(root)
        field.pack()
        field.delete(0, "end")
        field.insert(0, "50")
        field.icursor(1)
        pump(root, 20)
        press(field, "a", state=4)
        assert field.selection_present() and field.index("sel.first") == 0 and field.index("sel.last") == 2, make
        for ch in "5000":
            field.event_generate("<KeyPress>", keysym=ch)
        assert field.get() == "5000", make
        field.destroy()
