"""The step-panel framework (Panel, Dialog, the field functions, picking points) and the
Analysis step, on a real Tk root against a recording main window."""
import math
import tkinter as tk
from tkinter import ttk

import numpy as np
import pytest

from kelmora import units
from kelmora.gui import panels, project, templates
from kelmora.gui import widgets as w
from app_window_support import keys
from conftest import StandInApp, StandInViewer
from tk_support import click, grab, hex_at, pump


class Viewer(StandInViewer):
    OWN = ("calls",)

    def __init__(self):
        self.calls = []

    def set_pick(self, cb):
        self.calls.append(("set_pick", cb))

    def sketch(self, p):
        self.calls.append(("sketch", p))

    def mesh(self, m):
        self.calls.append(("mesh", m))


class Icons(dict):
    pass


class App(StandInApp):
    """The members of the main window that the panels use, recording each call."""
    OWN = ("calls",)

    def __init__(self, root, analysis="static", dim=2):
        self.root = root
        self.project = project.new_project(analysis, dim)
        self.step = "analysis"
        self.viewer = Viewer()
        self.mesh = None
        self.icons = Icons()
        self.calls = []

    def changed(self, field=None):
        self.calls.append(("changed",))

    def show_step(self, step, save=True):
        self.calls.append(("show_step", step, save))

    def set_analysis(self, kind, dim):
        self.calls.append(("set_analysis", kind, dim))

    def open_template(self, i):
        self.calls.append(("open_template", i))

    def update_title(self):
        self.calls.append(("update_title",))


@pytest.fixture
def ui(root):
    saved = dict(w.PAL)  # the look's set-up adds roles of its own: leave PAL as found
    w.setup_style(root)
    yield root
    w.set_units(units.SI)
    w.PAL.clear()
    w.PAL.update(saved)


def panel_in(root, app, cls=panels.AnalysisPanel):
    frame = ttk.Frame(root, style="Panel.TFrame", width=380)
    frame.pack(fill="both", expand=True)
    p = cls(app)
    p.build(frame)
    pump(root, 20)
    return p, frame


# ---- field functions -------------------------------------------------------------------

@pytest.mark.parametrize("v, text", [
    (None, ""), (0.1 + 0.2, "0.3"), (2.0, "2"), (1 / 3, "0.3333333333"), (1e-07, "1e-07"),
    (5, "5"), (True, "True"), ("abc", "abc"),
])
def test_s_writes_field_texts(v, text):
    assert panels._s(v) == text


@pytest.mark.parametrize("typed, kind, stored", [
    ("", None, ""), ("  12 ", None, 12.0), ("12 mm", None, "12 mm"), ("10", "length", 0.01),
    # Not numbers: kept as typed so the project checks report them.
    (" inf ", None, "inf"), ("nan", None, "nan"), ("-Infinity", None, "-Infinity"),
    ("1e999", None, "1e999"), ("1e308", "stress", "1e308"),
])
def test_f_reads_fields_in_si_or_keeps_the_text(ui, typed, kind, stored):
    w.set_units(units.UnitSystem.preset("mm"))
    v = tk.StringVar(ui, typed)
    if kind:
        v._kind = kind
    got = panels._f(v)
    assert got == stored and type(got) is type(stored)
    if isinstance(got, float):
        assert math.isfinite(got)


def test_point_texts_between_metres_and_display_units(ui):
    w.set_units(units.UnitSystem.preset("mm"))
    assert panels._points_to_display("0 0, 0.1 0; 0.1 0.05,") == "0 0, 100 0, 100 50"
    assert panels._points_to_si("0 0, 100 0, 100 50;") == "0 0, 0.1 0, 0.1 0.05"
    for bad, why in [("0 0, 1 0", "a polygon needs at least three points"),
                     ("0 0, 1 0 2, 1 1", "polygon point '1 0 2' needs two numbers: x y")]:
        assert panels._points_to_display(bad) == bad
        with pytest.raises(ValueError, match=why):
            panels._points_to_si(bad)
    shown = panels._points_to_display("0.123456789012 0, 1 0, 1 1")
    assert panels._points_to_si(shown).startswith("0.123456789 0")


def test_tables_and_file_types():
    assert panels.BAND_CHOICES == [0, 5, 6, 8, 10, 12, 16, 20]
    assert [t[0] for t in panels.IMPORT_TYPES] == [
        "CAD and surface files", "STEP", "IGES", "OpenCASCADE BREP", "STL surface",
        "Kelmora geometry", "All files"]
    assert panels.SEPARATE_LABEL[True] == "One set per face (face_1, face_2, ...)"
    assert panels.file_types([]) == []
    assert panels.file_types(panels.IMPORT_TYPES)[1] == ("STEP", "*.step *.stp *.STEP *.STP")
    with pytest.raises(ValueError):
        panels.file_types([("only a label",)])
    assert panels.__doc__ == "The settings panel for each workflow step, and their dialogs."


# ---- picking points --------------------------------------------------------------------

class FakeMesh:
    def __init__(self, dim, facets, nodes):
        self.dim = dim
        self.facet_set_names = list(facets)
        self._facets = facets
        self._nodes = nodes
        self.nodes = np.arange(3000.0).reshape(1000, 3)

    def node_set(self, name):
        return self._nodes[name]


def test_pick_points_caps_each_set_by_index(monkeypatch):
    mesh = FakeMesh(3, {"f": 1000, "g": 301}, {"n": np.arange(10), "edge_1": np.arange(12), "p": [5]})

    def facet_centroids(m, name):
        n = m._facets[name]
        return np.arange(n * 3.0).reshape(n, 3)
    monkeypatch.setattr(panels, "facet_centroids", facet_centroids)
    got = panels.pick_points(mesh, ["f", "g", "nope", "n"])
    assert list(got) == ["f", "g", "n"]
    idx = got["f"][:, 0] / 3
    assert len(idx) == 300 and list(idx[:6]) == [0, 3, 6, 10, 13, 16] and list(idx[-3:]) == [992, 995, 999]
    kept = set(got["g"][:, 0] / 3)
    assert len(kept) == 300 and 299 not in kept and 300 in kept
    assert np.array_equal(got["n"], mesh.nodes[:10])
    assert panels.pick_points(mesh, []) == {}
    assert [panels.set_category(mesh, n) for n in ["f", "edge_1", "n", "p"]] == [
        "faces", "edges", "edges", "points"]
    mesh.dim = 2
    assert [panels.set_category(mesh, n) for n in ["f", "edge_1", "n"]] == ["edges", "edges", "points"]


# ---- Panel -----------------------------------------------------------------------------

def test_panel_heading_leave_refresh_and_subclass_texts(ui):
    app = App(ui)

    class Bare(panels.Panel):
        pass

    class Named(panels.Panel):
        title = "Mesh"
        subtitle = "Split the geometry into elements."

    p, frame = panel_in(ui, app, Bare)
    (heading,) = frame.winfo_children()
    assert heading.cget("text") == "" and heading.cget("style") == "Heading.TLabel"
    assert p.p is app.project
    p.leave()
    p.refresh()
    assert app.viewer.calls == [("set_pick", None)] and app.calls == [("show_step", "analysis", False)]
    p, frame = panel_in(ui, app, Named)
    head, sub = frame.winfo_children()
    assert head.cget("text") == "Mesh" and sub.cget("style") == "Muted.TLabel"
    assert sub.cget("wraplength") == w.px(340)
    assert p.save() is None and p.view() is None


# ---- Dialog ----------------------------------------------------------------------------

class Ask(panels.Dialog):
    """A Python dialog as the feature dialogs make them."""

    def __init__(self, parent, script=None, modal=True):
        super().__init__(parent, "Ask")
        self.v = tk.StringVar(self, "3")
        self.entry = ttk.Entry(self.body, textvariable=self.v)
        self.entry.pack()
        self.row = self.buttons()
        if script:
            self.after(150, script, self)
        self.run(modal)

    def ok(self):
        self.result = int(self.v.get())
        self.destroy()


def test_a_dialog_taller_than_the_screen_scrolls_with_its_buttons_in_sight(ui):
    # At 150 % the local mesh-size dialog was 932 pixels tall on a 768 pixel screen, OK and
    # Cancel below its bottom.
    class Tall(Ask):
        def __init__(self, parent):
            panels.Dialog.__init__(self, parent, "Tall")
            self.v = tk.StringVar(self, "3")
            tk.Frame(self.body, width=300, height=ui.winfo_screenheight() + 400).pack()
            self.row = self.buttons()
            self.run(False)
    d = Tall(ui)
    pump(ui, 30)
    screen = d.winfo_screenheight()
    assert d.winfo_rooty() >= 0 and d.winfo_rooty() + d.winfo_height() <= screen
    for b in d.row.winfo_children():
        assert b.winfo_viewable() and b.winfo_rooty() + b.winfo_height() <= screen
    assert d._bar.winfo_ismapped()
    top = d._view.yview()[0]
    d._view.event_generate("<Button-5>", x=10, y=10)
    pump(ui, 10)
    assert d._view.yview()[0] > top
    d.destroy()


def test_python_dialog_runs_modal_and_ok_by_return_and_button(ui):
    ui.geometry("800x600+100+50")
    pump(ui, 50)
    seen = {}

    def by_return(d):
        seen["grab"] = d.grab_current()
        seen["place"] = (d.winfo_rootx(), d.winfo_rooty(), d.winfo_width(), d.winfo_height())
        d.entry.focus_force()
        d.update()
        d.v.set("7")
        d.entry.event_generate("<Return>")
    d = Ask(ui, by_return)
    assert d.result == 7 and seen["grab"] is not None
    x, y, dw, dh = seen["place"]
    assert (x, y) == (100 + (800 - dw) // 2, 50 + (600 - dh) // 3)

    def by_button(d):
        ok = [b for b in d.row.winfo_children() if b.cget("text") == "OK"][0]
        assert ok.cget("style") == "Primary.TButton"
        ok.invoke()
    assert Ask(ui, by_button).result == 3

    for close in (lambda d: d.event_generate("<Escape>"), lambda d: d.destroy()):
        def cancel(d, close=close):
            d.focus_force()
            d.update()
            d.v.set("9")
            close(d)
        assert Ask(ui, cancel).result is None


def test_dialog_placement_clamps_at_zero_and_modeless_takes_no_grab(ui):
    ui.geometry("120x80+0+0")
    pump(ui, 50)
    d = Ask(ui, modal=False)
    pump(ui, 50)
    assert (d.winfo_rootx(), d.winfo_rooty()) == (0, 0) and d.grab_current() is None
    d.destroy()
    d = panels.Dialog(ui, "Base")
    d.buttons()
    d.run(modal=False)
    pump(ui, 20)
    with pytest.raises(NotImplementedError):
        d.ok()
    d.destroy()


# ---- Analysis step ---------------------------------------------------------------------

def rows(form_frame):
    return {c.cget("text") for c in form_frame.winfo_children() if isinstance(c, ttk.Label)}


@pytest.mark.parametrize("analysis, dim, behaviour, thickness", [
    ("static", 2, True, True), ("thermal", 2, False, True), ("cfd", 2, False, False),
    ("static", 3, False, False), ("modal", 2, True, True),
])
def test_analysis_rows_follow_analysis_and_dimension(ui, analysis, dim, behaviour, thickness):
    app = App(ui, analysis, dim)
    p, frame = panel_in(ui, app)
    assert hasattr(p, "model2d") == behaviour and hasattr(p, "thick") == thickness
    before = dict(app.project)
    p.name.set("  Bracket ")
    p.save()
    assert app.project["name"] == "Bracket" and app.calls[-1] == ("update_title",)
    changed = {k for k in app.project if app.project[k] != before.get(k)}
    assert changed == {"name"}


def test_analysis_save_writes_behaviour_and_thickness_in_si(ui):
    w.set_units(units.UnitSystem.preset("mm"))
    app = App(ui, "static", 2)
    app.project.update(model2d="plane_strain", thickness=0.01)
    p, frame = panel_in(ui, app)
    assert p.model2d.get() == "Plane strain (long body)" and p.thick.get() == "10"
    p.name.set("   ")
    p.save()
    assert (app.project["name"], app.project["model2d"], app.project["thickness"]) == (
        "Untitled", "plane_strain", 0.01)
    p.thick.set("2 cm")
    p.model2d.set("Plane stress (thin plate)")
    p.save()
    assert app.project["thickness"] == "2 cm" and app.project["model2d"] == "plane_stress"


def test_project_name_typed_is_held_composed_and_one_line(ui):
    app = App(ui, "static", 2)
    p, frame = panel_in(ui, app)
    def below(wd):
        for c in wd.winfo_children():
            yield c
            yield from below(c)

    entry, = [e for e in below(frame) if isinstance(e, ttk.Entry) and str(e.cget("textvariable")) == str(p.name)]
    radios = [r for r in frame.winfo_children()[3].winfo_children() if isinstance(r, ttk.Radiobutton)]

    def type_in(text):
        entry.insert("end", text)   # no key types these
        pump(ui, 20)

    def said():
        row = int(entry.grid_info()["row"]) + 1
        shown = [x for x in entry.master.grid_slaves(row=row) if x.winfo_ismapped()]
        return shown[0].cget("text") if shown else None

    keys(entry, "cafe")
    type_in("\u0301")
    assert said() is None and str(entry.cget("style")) != "Invalid.TEntry"
    radios[4].invoke()   # another kind: the panel saves first
    assert app.project["name"] == "caf\u00e9"
    # A paragraph separator would split the name's line in the log and the title: it is
    # said under the field, and the project keeps the name it had.
    type_in("\u2029x")
    assert said() == "A name is one line of visible text and cannot hold the character U+2029"
    assert str(entry.cget("style")) == "Invalid.TEntry"
    radios[0].invoke()
    assert app.project["name"] == "caf\u00e9"
    keys(entry, "cafe")
    assert said() is None and str(entry.cget("style")) == "TEntry"


def test_analysis_examples_and_changes_by_real_events(ui):
    app = App(ui, "static", 2)
    app.icons["modal"] = tk.PhotoImage(master=ui, width=16, height=16)
    p, frame = panel_in(ui, app)
    ui.geometry("420x900+0+0")
    pump(ui, 50)
    assert p.tree.cget("height") == min(15, len(templates.TEMPLATES))
    assert len(p.tree.get_children()) == len(templates.TEMPLATES)
    assert p.desc.cget("text") == "Select an example to read about it."
    radios = [r for r in frame.winfo_children()[3].winfo_children() if isinstance(r, ttk.Radiobutton)]
    assert [str(r.cget("image")[0]) if r.cget("image") else "" for r in radios].count(str(app.icons["modal"])) == 2
    # Selecting a row describes it; a double click opens it.
    p.tree.see("2")
    pump(ui, 20)
    x, y, _, h = p.tree.bbox("2")
    click(p.tree, x + 20, y + h // 2)
    pump(ui, 20)
    assert p.desc.cget("text") == templates.TEMPLATES[2][3]
    for t in (900000, 900100):  # two presses 100 ms apart: a double click
        p.tree.event_generate("<ButtonPress-1>", x=x + 20, y=y + h // 2, time=t)
        p.tree.event_generate("<ButtonRelease-1>", x=x + 20, y=y + h // 2, time=t + 10)
    pump(ui, 20)
    assert app.calls[-1] == ("open_template", 2)
    # Another kind by its radio button: the panel saves, then asks the main window.
    p.name.set("Plate")
    radios[4].invoke()
    assert app.project["name"] == "Plate" and app.calls[-1] == ("set_analysis", "thermal", 2)
    p.dim.set("3D")
    combo = [c for c in frame.winfo_children()[4].winfo_children()[0].winfo_children()
             if isinstance(c, ttk.Combobox)][0]
    combo.event_generate("<<ComboboxSelected>>")
    assert app.calls[-1] == ("set_analysis", "thermal", 3)


def test_open_example_with_nothing_selected_asks_for_a_selection(ui, monkeypatch):
    shown = []
    monkeypatch.setattr("tkinter.messagebox.showinfo", lambda *a, **k: shown.append((a, k)))
    app = App(ui)
    p, frame = panel_in(ui, app)
    p.open_template()
    assert shown == [(("Open example", "Select an example in the list first."), {"parent": ui})]
    assert not [c for c in app.calls if c[0] == "open_template"]


def test_analysis_view_draws_sketch_or_mesh(ui):
    app = App(ui)
    p, _ = panel_in(ui, app)
    p.view()
    assert app.viewer.calls[-1] == ("sketch", app.project)
    app.project["geometry"]["source"] = "file"
    app.viewer.calls.clear()
    p.view()
    assert app.viewer.calls == []
    app.mesh = object()
    p.view()
    assert app.viewer.calls == [("mesh", app.mesh)]


@pytest.mark.parametrize("theme", ["light", "dark"])
def test_analysis_panel_grab(root, theme):
    saved = dict(w.PAL)
    w.PAL.clear()
    w.PAL.update(w.make_palette(theme))
    ui = root
    w.setup_style(ui)
    app = App(ui, "static", 2)
    p, frame = panel_in(ui, app)
    ui.geometry("420x960+0+0")
    pump(ui, 50)
    image = grab(frame, "panels_analysis_" + theme)
    try:
        assert hex_at(image, 2, 2) == w.PAL["panel"].upper()
    finally:
        w.PAL.clear()
        w.PAL.update(saved)


@pytest.mark.parametrize("lang", ["en", "de", "fr", "es", "it", "pt"])
@pytest.mark.parametrize("size, scale", [((1280, 1024), 1.5), ((1280, 800), 1.0)])
def test_the_2d_behaviour_choices_show_whole_in_the_inspector(make_app, lang, size, scale):
    # The plane stress choice lost its closing bracket (or its last words): each choice fits its box.
    import tkinter.font as tkfont
    from tkinter import ttk
    from kelmora.gui import project, translations
    from app_window_support import walk
    a = make_app(language=lang, ui_scale=scale)
    try:
        a.root.geometry("%dx%d+0+0" % size)
        a.load_project(project.new_project("static", 2), None)
        a.show_step("analysis")
        pump(a.root, 300)
        box = next(b for b in walk(a.root) if b.winfo_class() == "TCombobox" and len(b.cget("values")) == 2
                   and str(b.cget("values")[0]) != "2D")
        named = ttk.Style(box).lookup("TCombobox", "font") or "TkDefaultFont"
        font = tkfont.nametofont(named)
        longest = max(font.measure(str(v)) for v in box.cget("values"))
        arrow = round(34 * w.PX["f"])  # the arrow, borders and padding
        assert longest + arrow <= box.winfo_width(), [(str(v), font.measure(str(v))) for v in box.cget("values")]
    finally:
        translations.set_language("en")
