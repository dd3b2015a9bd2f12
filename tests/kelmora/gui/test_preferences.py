"""The Preferences dialog over a stand-in main window: its five pages driven with real
events (<<ComboboxSelected>>, clicks, keys), what Apply, OK and Restore defaults hand to
the main window, and the stored values it has to correct."""
import copy
import os
import shutil
import tkinter as tk
from tkinter import colorchooser, ttk

import matplotlib
import pytest
from PIL import ImageTk

from kelmora import units
from kelmora.gui import preferences, settings, translations, viewer, widgets
from kelmora.gui.preferences import BANDS, SCALES, Preferences
from conftest import StandInApp
from skin_gallery import apply_look
from tk_support import click, grab, pump
from app_window_support import press

tr = translations.tr


class App(StandInApp):
    """The main window as the dialog sees it: root, settings and apply_settings, which
    records what it is given, takes it as its whole settings, resets the colour-scale
    range when the units change, and rebuilds (closing every top-level window of the root)
    when the theme, accent, size or language change."""
    OWN = ("got",)

    def __init__(self, root, s=None):
        self.root = root
        self.settings = copy.deepcopy(settings.DEFAULTS) if s is None else s
        self.got = []

    def apply_settings(self, s):
        self.got.append(s)
        old = self.settings
        rebuild = any(old.get(k) != s.get(k) for k in ("theme", "accent", "ui_scale", "language"))
        if old.get("units") != s.get("units"):
            s["view"].update(range="auto", vmin="", vmax="")
        self.settings = s
        if rebuild:
            for w in self.root.winfo_children():
                if isinstance(w, tk.Toplevel):
                    w.destroy()


@pytest.fixture
def app(root):
    apply_look(root)
    root.geometry("1100x800+0+0")
    pump(root, 30)
    yield App(root)
    translations.set_language("en")
    widgets.PAL.clear()
    widgets.PAL.update(widgets.make_palette())


def opened(app, **changes):
    """A dialog over settings that differ from the defaults by changes (view keys as
    view_<key>)."""
    for k, v in changes.items():
        if k.startswith("view_"):
            app.settings["view"][k[5:]] = v
        elif v is None:
            app.settings.pop(k, None)
        else:
            app.settings[k] = v
    d = Preferences(app)
    pump(app.root, 80)  # past the preview's first drawing
    return d


def combo_of(d, var):
    for w in descendants(d):
        if isinstance(w, ttk.Combobox) and w.cget("textvariable") == str(var):
            return w
    raise LookupError(var)


def descendants(w):
    for c in w.winfo_children():
        yield c
        yield from descendants(c)


def pick(d, var, text):
    """Picks text from the drop-down list of var as the user does."""
    box = combo_of(d, var)
    assert text in box.cget("values")
    box.set(text)
    box.event_generate("<<ComboboxSelected>>")
    d.update()


def key(d, sequence):
    d.focus_force()
    d.update()
    d.event_generate(sequence)
    d.update()


def button(d, text):
    return next(w for w in descendants(d) if isinstance(w, ttk.Button) and w.cget("text") == text)


def exists(w):
    return bool(w.winfo_exists())


# ---- the window ---------------------------------------------------------------------------

@pytest.mark.parametrize("theme", ["light", "dark"])
def test_pages_buttons_and_grabs(root, theme, keep_look):
    apply_look(root, theme)
    root.geometry("1100x800+0+0")
    app = App(root)
    app.settings["theme"] = theme
    d = Preferences(app)
    pump(root, 80)
    assert d.title() == "Preferences" and str(d.transient()) == str(root)
    assert [d.nb.tab(t, "text") for t in d.nb.tabs()] == ["Appearance", "Units", "View", "Mouse and 3D", "Start-up"]
    row = [w for w in d.winfo_children() if isinstance(w, ttk.Frame)][-1]
    order = sorted(row.winfo_children(), key=lambda w: w.winfo_x())
    assert [w.cget("text") for w in order] == ["Restore defaults", "OK", "Apply", "Cancel"]
    assert button(d, "OK").cget("style") == "Primary.TButton"
    for i, name in enumerate(["appearance", "units", "view", "mouse", "startup"]):
        d.nb.select(i)
        pump(root, 60)
        image = grab(d, "preferences_%s_%s" % (name, theme))
        assert image.getpixel((image.width // 2, image.height - 4)) == image.getpixel((2, image.height - 4))
    d.destroy()


@pytest.mark.parametrize("main, x", [("1200x700+100+50", None), ("300x400+0+0", 0)])
def test_sits_centred_60_px_below_the_main_window(app, main, x):
    app.root.geometry(main)
    pump(app.root, 50)
    d = opened(app)
    w = d.winfo_width()
    want = max(0, app.root.winfo_rootx() + (app.root.winfo_width() - w) // 2) if x is None else x
    assert (d.winfo_rootx(), d.winfo_rooty()) == (want, app.root.winfo_rooty() + 60)
    assert not d.grab_current()  # not modal
    d.destroy()


# ---- Appearance ---------------------------------------------------------------------------

@pytest.mark.parametrize("stored, shown, kept", [
    (1.2, "115 %", 1.15), (0.5, "85 %", 0.85), (3.0, "150 %", 1.5), (None, "100 %", 1.0), ("big", "100 %", 1.0),
])
def test_interface_size_nearest_offered(app, stored, shown, kept):
    d = opened(app, ui_scale=stored)
    assert d.scale.get() == shown
    assert combo_of(d, d.scale).cget("values") == tuple("%d %%" % round(f * 100) for f in SCALES)
    d.apply()
    assert app.settings["ui_scale"] == kept
    assert isinstance(app.settings["ui_scale"], float)


def test_theme_accent_and_language(app, tmp_path, monkeypatch):
    for code in ("fr", "ja"):
        shutil.copy(os.path.join(translations.LOCALE_DIR, code + ".json"), tmp_path)
    monkeypatch.setattr(translations, "LOCALE_DIR", str(tmp_path))
    d = opened(app, theme="neon", accent="pink", language="de")
    assert d.theme.get() == "Light"  # a theme this version lacks
    assert d.langs == [("en", "English (UK)"), ("fr", "Français"), ("ja", "日本語")]
    assert d.language.get() == "English (UK)"
    notes = [w.cget("text") for w in descendants(d) if isinstance(w, ttk.Label)]
    assert "Not installed: Deutsch, Español, Italiano, Português, हिन्दी, ಕನ್ನಡ, 简体中文" in notes
    radios = [w for w in descendants(d) if isinstance(w, ttk.Radiobutton)]
    assert [r.cget("value") for r in radios] == list(widgets.ACCENTS)
    assert not any(r.instate(["selected"]) for r in radios)  # "pink" matches no swatch
    swatches = [w for w in descendants(d) if isinstance(w, tk.Canvas) and w.master.master is radios[0].master.master]
    assert [s.cget("background") for s in swatches] == list(widgets.ACCENTS.values())
    assert {s.cget("highlightbackground") for s in swatches} == {widgets.PAL["line"]}
    click(swatches[2], 10, 10)
    assert d.accent.get() == "pink"  # only the radio buttons choose
    d.apply()  # the wrong theme is corrected: a rebuild closes the dialog
    assert not exists(d)
    assert (app.settings["theme"], app.settings["accent"], app.settings["language"]) == ("light", "pink", "en")

    d = opened(app)
    pick(d, d.language, "日本語")
    pick(d, d.theme, "High contrast")
    click(radios_of(d)[3], 8, 8)
    d.ok()
    assert (app.settings["theme"], app.settings["accent"], app.settings["language"]) == ("contrast", "purple", "ja")


def radios_of(d):
    return [w for w in descendants(d) if isinstance(w, ttk.Radiobutton)]


def test_no_note_when_every_catalogue_is_there(app):
    d = opened(app)
    assert len(d.langs) == len(translations.LANGUAGES)
    assert not any(str(w.cget("text")).startswith("Not installed") for w in descendants(d) if isinstance(w, ttk.Label))
    d.destroy()


def test_the_language_list_says_which_scripts_are_drawn_unshaped(app, tmp_path, monkeypatch):
    # Tk and Matplotlib draw Devanagari and Kannada letter by letter; Pillow's text layout
    # (libraqm) shapes them, and shows the two names as they should look.
    from PIL import features
    d = opened(app)
    notes = [str(w.cget("text")) for w in descendants(d) if isinstance(w, ttk.Label)]
    assert any(n.startswith("Hindi and Kannada are drawn unshaped") for n in notes)
    images = [w for w in descendants(d) if isinstance(w, ttk.Label) and str(w.cget("image"))]
    if features.check("raqm"):
        assert len(images) == 1 and images[0].winfo_reqwidth() > 40
        picture = ImageTk.getimage(d._shaped_names)
        assert picture.getbbox() is not None
    d.destroy()
    for code in ("fr", "ja"):  # without Hindi and Kannada there is nothing to say
        shutil.copy(os.path.join(translations.LOCALE_DIR, code + ".json"), tmp_path)
    monkeypatch.setattr(translations, "LOCALE_DIR", str(tmp_path))
    d = opened(app)
    assert not any(str(w.cget("text")).startswith("Hindi and Kannada") for w in descendants(d) if isinstance(w, ttk.Label))
    d.destroy()


# ---- Units --------------------------------------------------------------------------------

def unit_rows(d):
    return {k: v.get() for k, v in d.kind_vars.items()}


LABEL = {k: v for k, v in units.PRESET_LABELS.items()}


def test_every_page_is_in_the_window_language(app):
    # The Mouse and 3D and Start-up pages once kept their rows in English under German tabs.
    def texts(lang):
        translations.set_language(lang)
        d = opened(app)
        out = [str(w.cget("text")) for w in descendants(d) if isinstance(w, (ttk.Label, ttk.Checkbutton))]
        # The choices of the drop-down lists too (the unit systems once stayed in English).
        out += [str(v) for w in descendants(d) if isinstance(w, ttk.Combobox) for v in w.cget("values")]
        d.destroy()
        return out
    english, german = texts("en"), texts("de")
    assert len(english) == len(german)
    alike = {e for e, g in zip(english, german) if e == g and any(c.isalpha() for c in e)}
    # Unit names, the names of colour maps and of the languages (each in its own language)
    # and the words German shares with English read the same.
    own = {name for _, name in translations.LANGUAGES} | {"System", "Spectral", "SI (m, N, Pa)"} | \
        {unit for table in units.KINDS.values() for unit in table}
    alike = {t for t in alike if "/" not in t and len(t) > 3 and not t.islower()} - own
    assert not alike, sorted(alike)


TRANSLATED_ALIKE = {"fr": ("Force",)}  # the same word in both languages


@pytest.mark.parametrize("lang", [code for code, _ in translations.LANGUAGES[1:]])
def test_units_page_names_every_quantity_in_the_window_language(app, lang):
    # "Force", "Stress and traction", "Viscosity" ... once stood in English on the German page.
    translations.set_language(lang)
    d = opened(app)
    shown = {str(w.cget("text")) for w in descendants(d) if isinstance(w, ttk.Label)}
    english = set(units.KIND_LABELS.values())
    assert {translations.tr(label) for label in english} <= shown
    left = {label for label in english if label in shown and label not in TRANSLATED_ALIKE.get(lang, ())}
    assert not left, sorted(left)
    d.destroy()


def test_units_page_follows_presets_and_rows(app):
    d = opened(app, units={"preset": "mm", "custom": {"length": "ft"}})
    assert d.preset_keys == ["si", "mm", "us", "custom"]
    assert combo_of(d, d.preset).cget("values") == tuple(LABEL.values()) + ("Custom",)
    assert d.preset.get() == LABEL["mm"]
    assert unit_rows(d) == units.PRESETS["mm"] and list(d.kind_vars) == list(units.KINDS)
    assert combo_of(d, d.kind_vars["temperature"]).cget("values") == tuple(units.KINDS["temperature"])

    pick(d, d.preset, LABEL["us"])
    assert unit_rows(d) == units.PRESETS["us"] and d.kind_vars["time"].get() == "s"
    pick(d, d.preset, "Custom")
    assert unit_rows(d) == units.PRESETS["us"] and d.preset.get() == "Custom"
    pick(d, d.preset, LABEL["si"])
    pick(d, d.kind_vars["length"], "mm")
    assert d.preset.get() == "Custom"
    for kind, unit in [("displacement", "mm"), ("stress", "MPa"), ("modulus", "GPa")]:
        pick(d, d.kind_vars[kind], unit)
    assert d.preset.get() == LABEL["mm"]
    pick(d, d.kind_vars["force"], "kN")
    assert d.preset.get() == "Custom"
    pick(d, d.kind_vars["force"], "N")  # undone: the preset again
    assert d.preset.get() == LABEL["mm"]

    d.collect()
    assert d.s["units"] == {"preset": "mm", "custom": units.PRESETS["mm"]}
    pick(d, d.kind_vars["time"], "min")
    assert d.collect()["units"] == {"preset": "custom", "custom": dict(units.PRESETS["mm"], time="min")}
    d.destroy()


@pytest.mark.parametrize("stored, shown, rows", [
    ({"preset": "custom", "custom": dict(units.PRESETS["us"])}, "Custom", units.PRESETS["us"]),
    ({"preset": "custom", "custom": {"length": "kN", "bogus": "m"}}, "Custom", units.PRESETS["si"]),
    ({"preset": "custom", "custom": {}}, "Custom", units.PRESETS["si"]),
    ({"preset": "imperial", "custom": {}}, LABEL["si"], units.PRESETS["si"]),  # a preset this version lacks
    ({"preset": "custom", "custom": "m"}, "Custom", units.PRESETS["si"]),
])
def test_units_page_opens_on_stored_units(app, stored, shown, rows):
    d = opened(app, units=stored)
    assert (d.preset.get(), unit_rows(d)) == (shown, rows)
    pick(d, d.kind_vars["length"], d.kind_vars["length"].get())  # any selection finds the preset
    assert d.preset.get() == (LABEL["us"] if rows is units.PRESETS["us"] else LABEL["si"])
    d.destroy()


def test_units_rows_scroll(app):
    d = opened(app)
    d.nb.select(1)
    pump(app.root, 100)
    c = d.units_canvas
    assert c.winfo_height() < int(c.cget("scrollregion").split()[3])
    c.yview_moveto(1.0)
    pump(app.root, 30)
    assert c.yview()[1] == 1.0 and c.yview()[0] > 0
    d.destroy()


# ---- View ---------------------------------------------------------------------------------

def fills(d):
    return [d.strip.itemcget(i, "fill") for i in d.strip.find_all()]


def expected(name, reverse=False, bands=0):
    cm = matplotlib.colormaps[name]
    cm = cm.reversed() if reverse else cm
    cm = cm.resampled(bands) if bands >= 2 else cm
    return ["#%02X%02X%02X" % tuple(int(c * 255) for c in cm(i / 119)[:3]) for i in range(120)]


def test_preview_strip(app):
    d = opened(app)
    assert fills(d) == expected("viridis")  # "Automatic" previews viridis
    coords = [d.strip.coords(i) for i in d.strip.find_all()]
    assert coords[1] == [2.5, 0.0, 6.0, 18.0] and coords[-1][2] == 301.0  # not laid out yet: 300 wide
    assert {d.strip.itemcget(i, "outline") for i in d.strip.find_all()} == {""}

    d.nb.select(2)
    pump(app.root, 60)
    pick(d, d.bands, "5")
    assert fills(d) == expected("viridis", bands=5) and len(set(fills(d))) == 5
    width = d.strip.winfo_width()
    assert width > 300 and d.strip.coords(d.strip.find_all()[-1])[2] == width + 1
    check = next(w for w in descendants(d) if isinstance(w, ttk.Checkbutton)
                 and w.cget("text") == "Reverse the colour scale")
    x, y = 10, check.winfo_height() // 2
    click(check, x, y)
    assert d.reverse.get() and fills(d) == expected("viridis", reverse=True, bands=5)
    pick(d, d.cmap, "Rainbow (jet)")
    assert fills(d) == expected("jet", reverse=True, bands=5)
    pick(d, d.bands, "Smooth")
    assert fills(d) == expected("jet", reverse=True)
    before = fills(d)
    pick(d, d.style, "Dots")
    pick(d, d.vectors, "Velocity")
    d.density.set("50")
    assert fills(d) == before
    grab(d, "preferences_view_jet_reversed")
    d.collect()
    v = d.s["view"]
    assert (v["cmap"], v["reverse"], v["bands"], v["style"], v["vectors"], v["arrow_density"]) == \
        ("jet", True, 0, "dots", "velocity", 50)
    d.destroy()


def test_preview_timer_ends_with_the_dialog(app):
    errors = []
    app.root.report_callback_exception = lambda *exc: errors.append(exc)
    d = Preferences(app)
    d.destroy()
    pump(app.root, 120)
    d._preview()  # a late call draws nothing and raises nothing
    assert errors == []


class Chooser:
    def __init__(self, answer):
        self.answer, self.calls = answer, []

    def __call__(self, **kw):
        self.calls.append(kw)
        return self.answer


def test_custom_background(app, monkeypatch):
    chooser = Chooser(((170, 187, 204), "#aabbcc"))
    monkeypatch.setattr(colorchooser, "askcolor", chooser)
    d = opened(app, view_background="#1a2b3c")
    assert (d.bg.get(), d.bg_custom) == ("Custom colour", "#1a2b3c")
    assert d.bg_keys == list(viewer.BACKGROUNDS) + ["custom"]
    assert d.collect()["view"]["background"] == "#1a2b3c"  # stored as it was
    pick(d, d.bg, "Custom colour")
    assert chooser.calls == [{"color": "#1a2b3c", "parent": d, "title": "Background"}]
    assert d.bg_custom == "#AABBCC"
    pick(d, d.bg, "White")
    assert len(chooser.calls) == 1 and d.bg_custom == "#AABBCC"
    assert d.collect()["view"]["background"] == "white"
    pick(d, d.bg, "Custom colour")
    assert chooser.calls[-1]["color"] == "#AABBCC"
    assert d.collect()["view"]["background"] == "#AABBCC"
    d.destroy()

    chooser.answer = (None, None)  # cancelled
    d = opened(app, view_background="dark")
    assert (d.bg.get(), d.bg_custom) == ("Dark grey", "")
    pick(d, d.bg, "Custom colour")
    assert chooser.calls[-1]["color"] == "#FFFFFF" and d.bg_custom == "" and d.bg.get() == "Custom colour"
    assert d.collect()["view"]["background"] == "#FFFFFF"
    d.destroy()


@pytest.mark.parametrize("number, text, stored", [
    ("density", "250", 250), ("density", "3", 20), ("density", "1e9", 5000), ("density", "inf", 5000),
    ("density", " 75 ", 75), ("density", "abc", 600), ("density", "", 600), ("density", "nan", 600),
    ("dot", "12.9", 12), ("dot", "0", 1), ("dot", "-5", 1), ("dot", "999", 200), ("dot", "x", 12),
    ("particles", "1e9", 5000), ("particles", "7", 20), ("particles", "-inf", 20), ("particles", "?", 400),
])
def test_number_fields(app, number, text, stored):
    d = opened(app)
    getattr(d, number).set(text)
    key = {"density": "arrow_density", "dot": "dot_size", "particles": "particles"}[number]
    d.apply()
    assert app.settings["view"][key] == stored and type(app.settings["view"][key]) is int
    d.destroy()


@pytest.mark.parametrize("view, shown", [
    ({}, ("Theme colour", "Automatic", "Smooth", "Contours", "Automatic", "600")),
    ({"bands": 8.0, "cmap": "Greys", "style": "particles", "vectors": "principal"},
     ("Theme colour", "Greys", "8", "Moving particles (2D flow)", "Principal stress directions", "600")),
    # stored values this version does not offer show, and are stored as, the defaults
    ({"background": "sunset", "cmap": "rainbow", "bands": 7, "style": "glyphs", "vectors": "force"},
     ("Theme colour", "Automatic", "Smooth", "Contours", "Automatic", "600")),
    ({"background": 3, "bands": "many", "arrow_density": 900}, ("Theme colour", "Automatic", "Smooth", "Contours",
                                                                 "Automatic", "900")),
])
def test_view_page_opens_on_any_stored_view(app, view, shown):
    app.settings["view"] = view
    d = opened(app)
    assert (d.bg.get(), d.cmap.get(), d.bands.get(), d.style.get(), d.vectors.get(), d.density.get()) == shown
    assert combo_of(d, d.bands).cget("values") == ("Smooth",) + tuple(str(b) for b in BANDS[1:])
    assert (d.reverse.get(), d.overlay.get(), d.dot.get(), d.particles.get()) == (False, True, "12", "400")
    d.collect()
    v = d.s["view"]
    assert viewer.BACKGROUNDS.get(v["background"]) and v["cmap"] in viewer.COLOURMAPS and v["bands"] in BANDS
    d.destroy()


# ---- Mouse and 3D, Start-up -----------------------------------------------------------------

def test_mouse_page_defaults_and_fallbacks(app):
    app.settings["view"] = {"renderer": "vulkan", "navigation": "middle_box", "animate": 0, "axes3d": "yes"}
    for k in ("splash", "tips"):
        del app.settings[k]
    d = opened(app)
    assert d.nav.get() == viewer.NAVIGATION_LABELS["middle_box"]
    assert (d.orbit.get(), d.renderer.get(), d.proj.get()) == (
        viewer.ORBITS["turntable"], viewer.RENDERERS["auto"], viewer.PROJECTIONS["ortho"])
    assert (d.animate.get(), d.axes3d.get(), d.splash.get(), d.tips.get()) == (False, True, True, True)
    assert (d.nav_keys, d.orbit_keys, d.renderer_keys, d.proj_keys) == (
        list(viewer.NAVIGATION_LABELS), list(viewer.ORBITS), list(viewer.RENDERERS), list(viewer.PROJECTIONS))
    pick(d, d.orbit, viewer.ORBITS["free"])
    pick(d, d.proj, "Perspective")
    d.tips.set(False)
    d.ok()
    v = app.settings["view"]
    assert (v["renderer"], v["navigation"], v["orbit"], v["projection"], v["animate"], v["axes3d"]) == (
        "auto", "middle_box", "free", "persp", False, True)
    assert (app.settings["splash"], app.settings["tips"]) == (True, False)


@pytest.mark.parametrize("home", ["set", ""])
def test_startup_note_names_the_settings_file(app, monkeypatch, tmp_path, home):
    monkeypatch.setenv("KELMORA_HOME", str(tmp_path) if home else "")
    d = opened(app)
    want = os.path.join(str(tmp_path) if home else os.path.join(os.path.expanduser("~"), ".kelmora"), "settings.json")
    notes = [w.cget("text") for w in descendants(d) if isinstance(w, ttk.Label)]
    assert "Preferences are kept in " + want in notes
    d.destroy()


# ---- Apply, OK, Cancel, Restore defaults ----------------------------------------------------

def changed_elsewhere(app):
    """What other parts of the program change while the dialog is open."""
    app.settings.update(recent=["/p/a.kelmora"], last_dir="/p", geometry="1200x800+5+5", side_width=300,
                        palette_recent=["Mesh"])
    app.settings["view"].update(range="fixed", vmin="1", vmax="2", sketches=True)


KEPT = {"recent": ["/p/a.kelmora"], "last_dir": "/p", "geometry": "1200x800+5+5", "side_width": 300,
        "palette_recent": ["Mesh"]}


def test_apply_keeps_what_changed_elsewhere(app):
    d = opened(app)
    changed_elsewhere(app)
    pick(d, d.cmap, "plasma")
    d.apply()
    assert exists(d)  # only the colour scale changed: the window stays, and so does the dialog
    got = app.settings
    assert got is app.got[-1] and got is not d.s and got["view"] is not d.s["view"]
    assert {k: got[k] for k in KEPT} == KEPT and got["view"]["cmap"] == "plasma"
    assert (got["view"]["range"], got["view"]["vmin"], got["view"]["sketches"]) == ("fixed", "1", True)

    pick(d, d.preset, LABEL["mm"])
    d.apply()  # the stand-in resets the range of the copy it got; the dialog's copy keeps its own
    assert app.settings["units"]["preset"] == "mm" and app.settings["view"]["range"] == "auto"
    assert d.s["view"]["range"] == "auto" and d.s["view"]["cmap"] == "plasma"
    app.settings["recent"].append("/p/b.kelmora")

    pick(d, d.theme, "Dark")
    d.apply()  # a new theme rebuilds the window, which closes the dialog
    assert not exists(d)
    got = app.settings
    assert (got["theme"], got["units"]["preset"], got["view"]["cmap"]) == ("dark", "mm", "plasma")
    assert got["recent"] == ["/p/a.kelmora", "/p/b.kelmora"] and got["palette_recent"] == ["Mesh"]


def test_two_open_dialogs_do_not_undo_each_other(app):
    a, b = opened(app), opened(app)
    pick(a, a.preset, LABEL["us"])
    a.apply()
    pick(b, b.cmap, "magma")
    pick(b, b.cmap, "Automatic")  # changed back before Apply: nothing to say about it
    pick(b, b.style, "Arrows")
    b.apply()
    assert app.settings["units"]["preset"] == "us" and app.settings["view"]["style"] == "arrows"
    pick(a, a.cmap, "cividis")
    a.apply()
    assert app.settings["view"]["style"] == "arrows" and app.settings["view"]["cmap"] == "cividis"
    pick(a, a.cmap, "Automatic")  # back to what it was before the last Apply
    a.apply()
    assert app.settings["view"]["cmap"] == "auto"
    a.destroy()
    b.destroy()


def open_dialogs(a):
    return [w for w in a.root.winfo_children() if isinstance(w, Preferences) and w.winfo_exists()]


@pytest.fixture
def english_after():
    yield
    translations.set_language("en")


def test_open_dialog_shows_what_changed_elsewhere_on_the_real_window(win, english_after):
    """A dialog left open while another one changes the language and the units shows them at
    once in the new language, keeps what was changed in it, and re-choosing the old value
    there is applied."""
    a = win
    a.preferences()
    a.preferences()
    pump(a.root, 80)
    first, second = open_dialogs(a)
    pick(first, first.cmap, "plasma")  # changed here, not applied yet
    pick(second, second.language, "Deutsch")
    pick(second, second.preset, tr(LABEL["us"]))
    button(second, "Apply").invoke()
    pump(a.root, 80)
    assert a.settings["language"] == "de" and a.settings["units"]["preset"] == "us"
    assert exists(first)
    assert first.language.get() == "Deutsch" and first.title() == tr("Preferences") != "Preferences"
    assert first.preset.get() == tr(LABEL["us"]) and first.cmap.get() == "plasma"
    grab(first, "preferences_after_a_change_elsewhere")

    pick(first, first.preset, tr(LABEL["si"]))  # back to what the dialog opened with
    button(first, tr("Apply")).invoke()
    pump(a.root, 80)
    got = a.settings
    assert (got["language"], got["units"]["preset"], got["view"]["cmap"]) == ("de", "si", "plasma")
    for d in open_dialogs(a):
        d.destroy()


def test_open_dialog_shows_a_view_key_pressed_meanwhile(win):
    """O in the main window switches the projection in place: the dialog shows it when the
    pointer comes back to it, and choosing the old projection there is applied."""
    a = win
    a.preferences()
    pump(a.root, 80)
    (d,) = open_dialogs(a)
    assert d.proj.get() == tr(viewer.PROJECTIONS["ortho"])
    pick(d, d.style, "Dots")
    press(a.viewer, "o")
    assert a.settings["view"]["projection"] == "persp"
    d.event_generate("<Enter>")
    d.update()
    assert d.proj.get() == tr(viewer.PROJECTIONS["persp"]) and d.style.get() == "Dots"
    pick(d, d.proj, tr(viewer.PROJECTIONS["ortho"]))
    button(d, "OK").invoke()
    pump(a.root, 30)
    assert a.settings["view"]["projection"] == "ortho" and a.settings["view"]["style"] == "dots"


def test_ok_cancel_escape(app):
    d = opened(app)
    pick(d, d.style, "Dots")
    button(d, "Cancel").invoke()
    assert not exists(d) and app.got == []

    d = opened(app)
    pick(d, d.style, "Dots")
    key(d, "<Escape>")
    assert not exists(d) and app.got == []

    d = opened(app)
    pick(d, d.style, "Dots")
    button(d, "OK").invoke()
    assert not exists(d) and app.settings["view"]["style"] == "dots"


def test_ok_stays_open_when_applying_fails(app):
    def refuse(s):
        raise RuntimeError("no")

    app.apply_settings = refuse
    d = opened(app)
    with pytest.raises(RuntimeError):
        d.ok()
    assert exists(d)
    d.destroy()


def test_restore_defaults(app):
    app.settings.update(theme="dark", ui_scale=1.3, inspector_width=500)
    app.settings["view"]["cmap"] = "jet"
    d = opened(app)
    pick(d, d.style, "Dots")
    changed_elsewhere(app)
    button(d, "Restore defaults").invoke()
    assert not exists(d)
    got = app.got[-1]
    want = copy.deepcopy(settings.DEFAULTS)
    want.update(recent=KEPT["recent"], last_dir="/p", geometry=KEPT["geometry"], palette_recent=["Mesh"])
    assert got == want and got is not d.s
    assert got["view"] is not settings.DEFAULTS["view"] and got["recent"] is not d.s["recent"]


def test_pages_in_a_translated_interface(app, monkeypatch, tmp_path):
    monkeypatch.setenv("KELMORA_HOME", str(tmp_path))
    translations.set_language("de")
    d = opened(app, language="de")
    assert [d.nb.tab(t, "text") for t in d.nb.tabs()] == [
        tr(t) for t in ("Appearance", "Units", "View", "Mouse and 3D", "Start-up")]
    assert tr("Appearance") != "Appearance" and d.language.get() == "Deutsch"
    assert d.theme.get() == tr("Light") and d.bands.get() == tr("Smooth")
    assert d.scale.get() == "100 %"
    notes = [w.cget("text") for w in descendants(d) if isinstance(w, ttk.Label)]
    assert tr("Preferences are kept in {path}").format(path=os.path.join(str(tmp_path), "settings.json")) in notes
    pick(d, d.preset, tr("Custom"))
    pick(d, d.bands, "6")
    d.nb.select(0)
    pump(app.root, 50)
    grab(d, "preferences_appearance_de")
    d.apply()
    assert app.settings["units"]["preset"] == "custom" and app.settings["view"]["bands"] == 6
    assert exists(d)
    d.destroy()


def test_opens_on_empty_settings_and_writes_every_preference(app):
    app.settings = {"recent": ["/p/a.kelmora"]}
    d = opened(app)
    d.apply()
    got = app.settings
    assert got["recent"] == ["/p/a.kelmora"]
    defaults = settings.DEFAULTS
    for k in ("theme", "accent", "ui_scale", "language", "splash", "tips"):
        assert got[k] == defaults[k], k
    assert "units" not in got  # nothing said about units: the program reads none as SI
    view = {k: v for k, v in defaults["view"].items() if k not in ("range", "vmin", "vmax", "arrow_colour", "sketches")}
    assert got["view"] == view
    d.destroy()


def test_on_a_low_screen_the_pages_scroll_and_the_buttons_stay_on_it(app, monkeypatch):
    # On a 1024 x 640 screen at 150 % the dialog (611 pixels high, 60 below the main
    # window's top) put its buttons below the screen's bottom.
    monkeypatch.setattr(Preferences, "winfo_screenheight", lambda self: 420, raising=False)
    d = Preferences(app)
    pump(app.root, 80)
    y, h = d.winfo_rooty(), d.winfo_height()
    assert y >= 0 and y + h <= 420 and h < d.winfo_reqheight()
    for text in ("OK", "Cancel"):
        b = button(d, text)
        assert b.winfo_viewable() and y <= b.winfo_rooty() and b.winfo_rooty() + b.winfo_height() <= y + h
    assert d.bar.winfo_ismapped()
    top = d.view.yview()[0]
    d.view.event_generate("<Button-5>", x=20, y=20)
    assert d.view.yview()[0] > top
    # The pages take the whole width of the window, not only what they ask for.
    assert d.nb.winfo_width() >= d.view.winfo_width() - 30
    # Shown anew for a setting changed elsewhere, the pages still scroll by the wheel.
    app.settings["view"]["cmap"] = "magma"
    d.show_settings()
    pump(app.root, 30)
    assert d.cmap.get() == "magma" and d.bar.winfo_ismapped()
    top = d.view.yview()[0]
    d.view.event_generate("<Button-5>", x=20, y=20)
    assert d.view.yview()[0] > top
    d.destroy()
    monkeypatch.undo()
    # Where the screen has room, the dialog keeps its size and shows no scroll bar.
    d = Preferences(app)
    pump(app.root, 80)
    assert not d.bar.winfo_ismapped() and d.winfo_height() == d.winfo_reqheight()
    d.destroy()
