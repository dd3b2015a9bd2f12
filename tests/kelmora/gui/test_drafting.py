"""The drawing workspace on a real Tk window: a designed plate laid out by the real worker
(gmsh) over a stand-in design workspace and main window, driven with real pointer events on
the Matplotlib canvas; exports read back."""
import copy
import gc
import json
import math
import threading
import tkinter as tk
import weakref
from tkinter import ttk

import numpy as np
import pytest

from kelmora import drawing as D, partfile
from kelmora.gui import drafting, translations
from kelmora.gui.drafting import DrawingSheet, auto_mag, linear_from, spec_of

import drafting_support as S
from tk_support import event_time, grab, hex_at, pump


# ---- module level ---------------------------------------------------------------------

def test_spec_of_makes_and_completes_the_settings():
    p = {"name": "Bracket", "material": {"name": "Steel S235"}}
    s = spec_of(p)
    assert p["drawing"] is s and s["sheet"] == "A3" and s["projection"] == "first" and s["scale"] == "auto"
    assert s["views"] == ["front", "top", "right", "iso"]
    assert s["title"]["title"] == "Bracket" and s["title"]["material"] == "Steel S235"
    assert spec_of(p) is s
    for p in ({}, {"name": "", "material": {}}, {"name": None, "drawing": 7}):
        s = spec_of(p)
        assert s["title"]["title"] == "" and s["title"]["material"] == ""
    stored = {"sheet": "A2", "title": {"title": "Old", "date": "2001-01-01", "extra": 1}}
    s = spec_of({"drawing": stored})
    assert s is stored and s["sheet"] == "A2" and s["moves"] == {} and s["title"]["units"] == "mm"
    assert s["title"]["date"] == "2001-01-01" and s["title"]["extra"] == 1 and "notes" not in s
    # A title block that is not a dictionary gives way to the default one.
    assert spec_of({"drawing": {"title": "x"}})["title"]["revision"] == "A"


@pytest.mark.parametrize("name, material, title, shown", [
    ("Untitled", "Structural steel (A36 type)", None, None),  # the defaults, in the language
    ("Untitled", "Custom", None, "Custom values"),                    # values typed in the panel
    ("Bracket", "My own steel", "Bracket", "My own steel"),           # the user's names stay
])
def test_a_new_title_block_is_written_in_the_window_language(name, material, title, shown):
    lang = translations.language()
    try:
        translations.set_language("fr")
        s = spec_of({"name": name, "material": {"name": material}})
        want_title, want_material = translations.tr(title or name), translations.tr(shown or material)
        assert s["title"]["title"] == want_title and s["title"]["material"] == want_material
        if title is None:
            assert want_title != name and want_material != (shown or material)
    finally:
        translations.set_language(lang)


def test_tables():
    assert drafting.LETTERS == "ABCDEFGHJKLMNPRSTUVWXYZ" and len(drafting.LETTERS) == 23
    assert list(drafting.VIEW_LABEL) == ["front", "top", "right", "iso", "back", "left", "bottom"]
    assert drafting.CUTTABLE == ("front", "top", "right", "back", "left", "bottom")
    assert drafting.GHOST == "#E0731F"
    assert drafting._scale_text("auto") == drafting._scale_text(None) == drafting._scale_text("") == "Automatic"
    assert drafting._scale_text([1, 5]) == "1:5" and drafting._scale_text([2.5, 1]) == "2.5:1"


V = {"origin": np.array([100.0, 100.0]), "scale": 1000.0}


@pytest.mark.parametrize("q, direction, offset", [
    ((120, 135), "h", 15.0), ((120, 90), "h", -10.0), ((150, 110), "v", 10.0), ((90, 110), "v", -10.0),
    ((100, 130), "h", 10.0), ((150, 130), "aligned", math.sqrt(20)), ((90, 80), "aligned", -13.416407864998739),
    ((120, 110), "aligned", 0.0)])
def test_linear_from(q, direction, offset):
    d = linear_from("top", V, (0, 0), (0.04, 0.02), np.array(q, float))
    assert list(d) == ["view", "kind", "p1", "p2", "dir", "offset"]
    assert d["dir"] == direction and d["offset"] == pytest.approx(offset, abs=1e-9)
    assert d["p2"] == [0.04, 0.02] and all(type(x) is float for x in d["p1"] + d["p2"])


@pytest.mark.parametrize("extent, target, mag", [
    (10.0, 55.0, 5.0), (20.0, 55.0, 2.5), (30.0, 55.0, 2.0), (55.0, 55.0, 1.5), (200.0, 55.0, 1.5),
    (2.0, 55.0, 20.0), (0.0, 55.0, 20.0), (30.0, 110.0, 4.0), (3.88, 55.0, 20.0), (3.9, 55.0, 10.0)])
def test_auto_mag(extent, target, mag):
    assert auto_mag(extent, target=target) == mag


# ---- the workspace ----------------------------------------------------------------------


@pytest.fixture
def design(monkeypatch):
    return S.install_design(monkeypatch)


def project():
    return {"name": "Bracket plate", "material": {"name": "Steel S235"}, "geometry": S.plate_geometry()}


@pytest.fixture
def make(root, design, keep_look):
    """make(project=None, panel=True): the workspace in a 1100 x 700 window beside its panel."""
    def build(p=None, panel=True, layout=True):
        root.geometry("1100x700")
        app = S.App(root, p or project())
        ws = S.Workspace(app)
        side = ttk.Frame(root, width=360)
        side.pack(side="right", fill="y")
        inner = ttk.Frame(side)
        inner.pack(fill="both", expand=True)
        sh = DrawingSheet(root, ws)
        sh.pack(side="left", fill="both", expand=True)
        pump(root, 50)
        if panel:
            sh.build_panel(inner)
        sh.inner = inner
        if layout:
            sh.update_sheet()
            sh.wait(120)
            pump(root, 50)
        return sh
    return build


def test_a_closed_drawing_is_freed_with_its_figure(make, root):
    sh = make()
    sheet, fig = weakref.ref(sh), weakref.ref(sh.fig)
    sh.inner.destroy()
    sh.destroy()
    del sh
    pump(root, 50)
    gc.collect()
    assert sheet() is None and fig() is None


def px(sh, x, y):
    """The canvas widget's pixel (Tk, y down) of the sheet point (x, y)."""
    X, Y = sh.ax.transData.transform((x, y))
    return int(round(X)), int(round(sh.canvas.get_tk_widget().winfo_height() - Y))


def press(sh, q, button=1, state=0):
    w = sh.canvas.get_tk_widget()
    x, y = px(sh, *q)
    w.event_generate("<ButtonPress-%d>" % button, x=x, y=y, time=event_time(), state=state)
    w.update()


def move(sh, q, held=1, state=0):
    w = sh.canvas.get_tk_widget()
    x, y = px(sh, *q)
    w.event_generate("<B%d-Motion>" % held if held else "<Motion>", x=x, y=y, state=state | (256 if held else 0))
    w.update()


def release(sh, q, button=1, state=0):
    w = sh.canvas.get_tk_widget()
    x, y = px(sh, *q)
    w.event_generate("<ButtonRelease-%d>" % button, x=x, y=y, time=event_time(100), state=state)
    w.update()


def centre(sh, name, p=(0.0, 0.0)):
    v = sh.sheet.views[name]
    return tuple(v["origin"] + v["scale"] * np.asarray(p, float))


def test_frame_before_the_first_layout(make, root):
    sh = make(layout=False)
    assert sh.sheet is None and sh.status.cget("text") == "" and sh.ax.get_children()[0] is not None
    assert sh.fig.dpi == 100
    sh.draw()
    assert not sh.ax.lines and not sh.ax.patches and not sh.ax.collections
    img = grab(sh.canvas.get_tk_widget())
    assert hex_at(img, 40, 40) == "#8E9AA6"
    calls = []
    sh.delete_selected = lambda: calls.append("delete")
    sh.cancel_tool = lambda: calls.append("cancel")
    w = sh.canvas.get_tk_widget()
    w.focus_force()
    pump(root, 20)
    for key in ("<Delete>", "<BackSpace>", "<Escape>"):
        w.event_generate(key)
    pump(root, 20)
    assert calls == ["delete", "delete", "cancel"]
    # changed() takes any arguments: save, report, lay out.
    sh.update_sheet = lambda: calls.append("layout")
    sh.changed(1, 2)
    assert sh.app.changes == 1 and calls[-1] == "layout"


def test_layout_shows_the_plate(make, root):
    sh = make()
    assert sh.status.cget("text") == "A3 sheet, scale 1:1" and not sh.busy
    assert list(sh.sheet.views) == ["front", "top", "right", "iso"]
    (x0, x1), (y0, y1), size = sh._view
    W, H = sh.canvas.get_tk_widget().winfo_width(), sh.canvas.get_tk_widget().winfo_height()
    assert size == "A3" and (x1 - x0) / W == pytest.approx((y1 - y0) / H)
    assert sh._k == pytest.approx((W / (x1 - x0)) / (100 / 25.4))
    assert sh.ax.get_xlim() == pytest.approx((x0, x1))
    paper = [p for p in sh.ax.patches if p.get_facecolor()[:3] == (1, 1, 1)]
    assert len(paper) == 1 and paper[0].get_width() == 420
    grab(root, "drafting-plate-a3")
    # Close to the paper's lower right corner: the shadow beside and below it, the paper white.
    sh._view = ((405.0, 430.0), (-10.0, 10.0), "A3")
    sh.draw()
    img = grab(sh.canvas.get_tk_widget())
    assert hex_at(img, *px(sh, 420.6, -0.6)) == "#5E6B78"
    assert hex_at(img, *px(sh, 406, 3)) == "#FFFFFF" and hex_at(img, *px(sh, 429, 8)) == "#8E9AA6"


def test_a_filleted_bracket_gets_its_section_and_detail(make, root):
    # With an R2 fillet at the foot of the boss every section and detail view once failed
    # ("Impossible to mesh periodic surface") and the sheet stopped updating.
    from part_support import filleted_bracket
    p = {"name": "Bracket", "material": {"name": "Steel S235"}, "geometry": filleted_bracket()}
    p["drawing"] = spec_of(dict(p))
    p["drawing"]["sections"] = [{"label": "A", "view": "top", "axis": "v", "at": 0.0}]
    p["drawing"]["details"] = [{"label": "B", "view": "sec_A", "centre": [0.016, 0.011], "r": 0.005, "mag": 4}]
    sh = make(p)
    assert sh.status.cget("text").startswith("A3 sheet, scale ")
    assert {"sec_A", "det_B"} <= set(sh.sheet.views)
    grab(root, "drafting-filleted-bracket")


def test_requests_during_a_layout_collapse_into_one(make, design, root):
    starts = []

    def counting(target, *args):
        starts.append(copy.deepcopy(args[0]))
        return S.background(target, *args)
    design.background = counting
    sh = make(layout=False)
    sh.update_sheet()
    sh.spec["sheet"] = "A4"
    sh.v["sheet"].set("A2")
    sh.update_sheet()
    sh.update_sheet()
    assert sh._again and sh.status.cget("text") == "Laying out the drawing ..."
    sh.wait(120)
    assert len(starts) == 2 and starts[1]["sheet"] == "A2" and sh.sheet.size == "A2"
    assert sh.status.cget("text").startswith("A2 sheet, scale ")
    sh.wait()                          # nothing running: returns at once


def test_mesh_memo_follows_the_whole_part(make, monkeypatch, root):
    made = []
    real = D.model_mesh

    def counting(geo, size, *a, **k):
        made.append(size)
        return real(geo, size, *a, **k)
    monkeypatch.setattr(D, "model_mesh", counting)
    sh = make()
    assert len(made) == 1 and made[0] == pytest.approx(0.1 / 50)
    sh.spec["scale"] = [1, 2]
    sh.v["scale"].set("1:2")
    sh.update_sheet(); sh.wait()
    assert len(made) == 1 and sh.status.cget("text") == "A3 sheet, scale 1:2"
    # An entry beside the features (not the features themselves) changes: meshed again.
    sh.app.project["geometry"]["unit_note"] = "changed"
    sh.update_sheet(); sh.wait()
    assert len(made) == 2 and len(sh._mm_cache) == 1


@pytest.mark.filterwarnings("ignore::pytest.PytestUnhandledThreadExceptionWarning")
def test_a_failed_layout_keeps_the_sheet_and_later_layouts_run(make, monkeypatch, root):
    sh = make()
    first, real = sh.sheet, D.render

    def broken(*a, **k):
        raise ValueError("a detail circle needs a radius greater than zero")
    monkeypatch.setattr(D, "render", broken)
    sh.update_sheet(); sh.wait()
    assert sh.sheet is first and not sh.busy
    assert sh.status.cget("text") == "The drawing could not be made: a detail circle needs a radius greater than zero"

    def interrupted(*a, **k):
        raise KeyboardInterrupt
    monkeypatch.setattr(D, "render", interrupted)
    sh.update_sheet(); sh.wait(20)      # the worker raises past its guard, but still reports
    assert not sh.busy
    monkeypatch.setattr(D, "render", real)
    sh.update_sheet(); sh.wait()
    assert sh.sheet is not first and sh.status.cget("text") == "A3 sheet, scale 1:1"


def test_gmsh_killed_while_laying_out_is_said(make, root, tmp_path, monkeypatch):
    gmsh = tmp_path / "gmsh"
    gmsh.write_text("#!/bin/sh\nkill -9 $$\n")
    gmsh.chmod(0o755)
    monkeypatch.setenv("KELMORA_GMSH", str(gmsh))
    sh = make(layout=False)
    sh.update_sheet(); sh.wait()
    assert not sh.busy and sh.sheet is None
    assert sh.status.cget("text") == "The drawing could not be made: gmsh was ended by signal 9 (SIGKILL)"


def test_destroying_the_frame_while_laying_out(make, root):
    sh = make(layout=False)
    sh.update_sheet()
    sh.destroy()
    pump(root, 1500)                  # the poll ends with the widget; nothing raises


# ---- pointer ----------------------------------------------------------------------------

def test_wheel_zooms_about_the_pointer_and_pan_follows(make, root):
    sh = make()
    w = sh.canvas.get_tk_widget()
    q = (150.0, 120.0)
    x, y = px(sh, *q)
    (a0, a1), _, _ = sh._view
    w.event_generate("<Button-4>", x=x, y=y)
    w.update()
    (b0, b1), _, size = sh._view
    assert size == "A3" and (b1 - b0) == pytest.approx(0.85 * (a1 - a0))
    m = sh._mm_per_pixel()
    assert sh.ax.transData.inverted().transform((x, w.winfo_height() - y)) == pytest.approx(q, abs=m)
    grab(root, "drafting-zoomed")
    w.event_generate("<Button-5>", x=x, y=y)
    w.update()
    assert sh._view[0] == pytest.approx((a0, a1))
    # A left press on empty paper pans: the paper follows the pointer.
    m = sh._mm_per_pixel()
    start = sh._view
    bx, by = px(sh, 5, 290)
    w.event_generate("<ButtonPress-1>", x=bx, y=by, time=event_time())
    w.event_generate("<B1-Motion>", x=bx + 10, y=by - 5, state=256)
    w.update()
    assert sh._view[0][0] == pytest.approx(start[0][0] - 10 * m)
    assert sh._view[1][0] == pytest.approx(start[1][0] - 5 * m)
    w.event_generate("<ButtonRelease-1>", x=bx + 10, y=by - 5, time=event_time(100))
    w.update()
    assert sh._press is None


def test_view_under_the_pointer_and_hover(make, root):
    sh = make()
    v = sh.sheet.views["top"]
    lo, hi = v["projection"].bbox()
    x_edge = v["origin"][0] + hi[0] * v["scale"]
    y_mid = v["origin"][1] + (lo[1] + hi[1]) / 2 * v["scale"]
    assert sh._view_at(np.array([x_edge + 4.0, y_mid])) == "top"
    assert sh._view_at(np.array([x_edge + 4.01, y_mid])) != "top"
    move(sh, centre(sh, "top"), held=0)
    assert str(sh.canvas.get_tk_widget().cget("cursor")) == "fleur"
    move(sh, (5, 290), held=0)
    assert str(sh.canvas.get_tk_widget().cget("cursor")) == ""


def test_dragging_the_top_view_keeps_it_aligned(make, root):
    sh = make()
    q = centre(sh, "top", (0.03, 0.0))
    press(sh, q)
    assert sh._drag["name"] == "top" and "Moving the top view" in sh.status.cget("text")
    move(sh, (q[0] + 10, q[1] + 4))
    release(sh, (q[0] + 10, q[1] + 4))
    mx, my = sh.spec["moves"]["top"]
    assert mx == 0.0 and my == pytest.approx(4.0, abs=0.6) and sh.app.changes == 1
    sh.wait()
    # A drag that aligns to less than 0.5 mm is a click.
    q = centre(sh, "right")
    press(sh, q)
    move(sh, (q[0], q[1] + 10))
    release(sh, (q[0], q[1] + 10))
    assert "right" not in sh.spec["moves"] and sh.app.changes == 1
    assert sh.status.cget("text") == "A3 sheet, scale 1:1"
    sh.reset_moves()
    assert sh.spec["moves"] == {} and sh.app.changes == 2
    sh.wait()


# ---- panel ------------------------------------------------------------------------------

def texts(frame):
    out = []
    for w in frame.winfo_children():
        try:
            out.append(str(w.cget("text")))
        except tk.TclError:
            pass
        out += texts(w)
    return out


def test_panel_saves_each_field_on_its_own(make, root):
    sh = make(layout=False)
    v, spec = sh.v, sh.spec
    assert v["projection"].get() == "First angle (ISO E)" and v["scale"].get() == "Automatic"
    assert "Reset positions" not in texts(sh.inner) and "Drag a view on the sheet to move it." in texts(sh.inner)
    v["sheet"].set("A2")
    v["scale"].set("1:20")
    v["projection"].set("Third angle (ISO A)")
    v["view_iso"].set(False)
    v["view_back"].set(True)
    v["half_front"].set(True)
    v["hidden"].set(False)
    v["t_title"].set("  Bracket  ")
    sh.notes.insert("1.0", "  A\n\n   \nB  ")
    sh.save_spec()
    assert spec["sheet"] == "A2" and spec["scale"] == [1, 20] and spec["projection"] == "third"
    assert spec["views"] == [{"type": "front", "half_section": True}, "top", "right", "back"]
    assert spec["hidden"] is False and spec["title"]["title"] == "  Bracket  " and spec["notes"] == ["  A", "B  "]
    # A scale of whole and decimal numbers and a projection from another language no longer
    # keep the fields after them from being saved.
    v["scale"].set("2.5:1")
    v["projection"].set("Premier dièdre")
    v["t_number"].set("D-100")
    v["view_top"].set(False)
    sh.save_spec()
    assert spec["scale"] == [2.5, 1] and spec["projection"] == "third" and spec["title"]["number"] == "D-100"
    assert "top" not in spec["views"]
    v["scale"].set("x:1")
    v["scale"].set("Automatic")
    sh.save_spec()
    assert spec["scale"] == "auto"
    sh.build_panel(sh.inner)
    assert sh.v["scale"].get() == "Automatic" and sh.v is not v


def test_the_half_section_split_is_placed_in_the_panel(make, root):
    from kelmora.gui import widgets
    sh = make(layout=False)
    sh.v["half_front"].set(True)
    sh.v["half_axis"].set("Vertical")
    widgets.set_si(sh.v["half_at"], 0.012)
    sh.save_spec()
    assert sh.spec["views"][0] == {"type": "front", "half_section": True, "axis": "v", "at": pytest.approx(0.012)}
    sh.build_panel(sh.inner)
    assert sh.v["half_axis"].get() == "Vertical" and widgets.value_si(sh.v["half_at"]) == pytest.approx(0.012)
    grab(root, "drafting-half-section-split")
    # Automatic and blank: the layout finds the split itself.
    sh.v["half_axis"].set("Automatic")
    sh.v["half_at"].set("")
    sh.save_spec()
    assert sh.spec["views"][0] == {"type": "front", "half_section": True}


def test_title_and_notes_commit_only_when_changed(make, root):
    sh = make(layout=False)
    calls = []
    sh.update_sheet = lambda: calls.append("layout")
    sh._title_left()
    sh._notes_left()
    assert sh.app.changes == 0 and not calls
    sh.v["t_drawn"].set("J. Doe")
    sh._title_left()
    sh.notes.insert("1.0", "Deburr")
    sh._notes_left()
    assert sh.app.changes == 2 and calls == ["layout", "layout"] and sh.spec["notes"] == ["Deburr"]


def test_panel_lists_and_their_buttons(make, root):
    p = project()
    s = spec_of(p)
    s["sections"] = [{"label": "A", "view": "front", "axis": "v", "at": 0.0},
                     {"label": "B", "view": "top", "axis": "h", "at": 0.0}]
    s["details"] = [{"label": "C", "view": "sec_A", "shape": "circle", "centre": [0, 0], "r": 0.01, "mag": 3.0}]
    s["dims"] = [{"kind": "radius", "view": "right"}, {"view": "front"}]
    s["moves"] = {"sec_A": [5.0, 0.0], "iso": [1.0, 1.0]}
    sh = make(p, layout=False)
    shown = texts(sh.inner)
    rows = [t for t in shown if t.startswith(("Section ", "Detail ", "Radius", "Length"))]
    assert rows == ["Section A-A of the front view", "Section B-B of the top view",
                    "Detail C of the section A-A view (circle)", "Radius (right)", "Length (front)"]
    assert sh.v["mag0"].get() == "3×" and "Reset positions" in shown
    calls = []
    sh.update_sheet = lambda: calls.append("layout")
    sh._sel = 1
    sh.flip_section(1)
    assert s["sections"][1]["flip"] is True and sh.app.changes == 1
    sh.set_detail_mag(0, 2.5)
    assert s["details"][0]["mag"] == 2.5 and sh.v["mag0"].get() == "2.5×"
    sh.remove("sections", 0)
    assert [x["label"] for x in s["sections"]] == ["B"] and sh._sel is None and calls == ["layout"] * 3
    assert "sec_A" not in s["moves"] and "iso" in s["moves"]
    assert sh._next_label() == "A"


# ---- tools ------------------------------------------------------------------------------

def test_tools_start_and_leave(make, root):
    sh = make(layout=False)
    sh.start_section()
    assert sh.tool is None and sh.status.cget("text") == ""
    sh.update_sheet(); sh.wait()
    sh.start_section()
    sh.start_dimension()
    assert sh.tool == "dimension" and sh.ws.bar.pressed[-1] == "dimension"
    assert sh.status.cget("text").endswith("then where the dimension goes.  (Esc or a right click to stop.)")
    assert str(sh.canvas.get_tk_widget().cget("cursor")) == "crosshair"
    press(sh, (5, 290), button=3)
    release(sh, (5, 290), button=3)
    assert sh.tool is None and sh.ws.bar.pressed[-1] is None and sh.status.cget("text") == "A3 sheet, scale 1:1"
    sh.spec["sections"] = [{"label": c} for c in "ABCDEFGH"]
    assert sh._next_label() == "J"


def test_section_tool_adds_a_section(make, root):
    sh = make()
    sh.start_section()
    pump(root)  # the tool's hint wraps onto a second line: the sheet settles to the smaller canvas
    q = centre(sh, "front", (0.012, 0.0))
    move(sh, q, held=0)
    assert sh._ghosts and all(a.get_zorder() == 6 for a in sh._ghosts)
    grab(root, "drafting-section-preview")
    press(sh, centre(sh, "iso"))
    assert sh.tool == "section" and sh.status.cget("text") == "Click inside a front, top or side view."
    press(sh, q)
    release(sh, q)
    (entry,) = sh.spec["sections"]
    assert entry["label"] == "A" and entry["view"] == "front" and entry["axis"] == "v"
    assert entry["at"] == pytest.approx(0.012, abs=0.002) and sh.tool is None and sh.app.changes == 1
    assert any(t.startswith("Section A-A") for t in texts(sh.inner))
    sh.wait()
    assert "sec_A" in sh.sheet.views
    grab(root, "drafting-section-a")


def test_the_section_tool_cuts_on_a_centre_line_near_the_pointer(make, root):
    sh = make()
    # 2 mm on the paper either side of the right-hand hole's centre line: the cut lies on it;
    # away from every centre line it lies where it was clicked.
    for x, off, at in ((0.035, 2.0, 0.035), (0.035, -2.0, 0.035), (0.02, 0.0, 0.02)):
        q = tuple(np.array(centre(sh, "top", (x, 0.01))) + [off, 0.0])
        sh.start_section()
        move(sh, q, held=0)
        press(sh, q)
        release(sh, q)
        assert sh.spec["sections"][-1]["at"] == pytest.approx(at, abs=1e-12 if off else 1e-3)  # a pixel
        sh.wait()
    assert len(sh.spec["sections"]) == 3


def test_a_24th_letter_is_refused(make, root):
    sh = make()
    sh.spec["sections"] = [{"label": c, "view": "front", "axis": "v", "at": 0.0} for c in drafting.LETTERS]
    sh.start_section()
    press(sh, centre(sh, "front"))
    assert len(sh.spec["sections"]) == 23 and sh.tool == "section"
    assert sh.status.cget("text") == "Every letter is in use: remove a section or a detail view first."


def test_dimension_tool_diameter_and_linear(make, root):
    sh = make()
    sh.start_dimension()
    # A circle: the bore (24 mm) in the top view, its outline away from any snap point.
    edge = centre(sh, "top", (0.0, 0.012))
    press(sh, edge)
    release(sh, edge)
    (name, at, hit), = sh.clicks
    assert name == "top" and hit[0] == "circle" and hit[2] == pytest.approx(0.012)
    target = (at[0] + 30, at[1] + 30)
    move(sh, target, held=0)
    assert sh._ghosts
    press(sh, target)
    release(sh, target)
    d = sh.spec["dims"][-1]
    assert d["kind"] == "diameter" and d["angle"] == pytest.approx(45.0, abs=1.5) and sh.tool is None
    sh.wait()
    # A linear dimension between the two hole centres, placed below them.
    sh.start_dimension()
    a, b = centre(sh, "top", (-0.035, 0.0)), centre(sh, "top", (0.035, 0.0))
    for q in (a, a):
        press(sh, q)
        release(sh, q)
    assert len(sh.clicks) == 1 and sh.status.cget("text").startswith("That is the first point again")
    press(sh, centre(sh, "front"))
    assert sh.status.cget("text") == "Click the second point in the same view."
    press(sh, b)
    release(sh, b)
    place = (a[0] + 20, a[1] - 25)
    move(sh, place, held=0)
    grab(root, "drafting-dimension-preview")
    press(sh, place)
    release(sh, place)
    d = sh.spec["dims"][-1]
    assert d["kind"] == "linear" and d["dir"] == "h" and d["offset"] == pytest.approx(-25, abs=0.5)
    assert d["p1"] == pytest.approx([-0.035, 0.0]) and d["p2"] == pytest.approx([0.035, 0.0])
    sh.wait()
    assert set(sh.sheet.dim_items) == {0, 1}
    grab(root, "drafting-dimensions")


def test_select_move_and_delete_a_dimension(make, root):
    p = project()
    spec_of(p)["dims"] = [{"kind": "linear", "view": "top", "p1": [-0.035, 0.0], "p2": [0.035, 0.0], "dir": "h",
                           "offset": -20.0}]
    sh = make(p)
    q = centre(sh, "top", (-0.01, 0.0))
    q = (q[0], q[1] - 20.0)            # on the dimension line
    assert sh._dim_at(np.array(q)) == 0
    press(sh, q)
    assert sh._sel == 0 and sh._dimdrag is not None and sh._ghosts
    assert sh.status.cget("text").startswith("Dimension selected")
    move(sh, (q[0], q[1] + 0.9))
    release(sh, (q[0], q[1] + 0.9))
    assert sh.spec["dims"][0]["offset"] == -20.0 and sh.app.changes == 0
    press(sh, q)
    move(sh, (q[0], q[1] - 10))
    release(sh, (q[0], q[1] - 10))
    assert sh.spec["dims"][0]["offset"] == pytest.approx(-30.0, abs=0.5) and sh._sel == 0
    sh.wait()
    sh.select_dim(0)
    sh.canvas.get_tk_widget().focus_force()
    pump(root, 20)
    sh.canvas.get_tk_widget().event_generate("<Delete>")
    pump(root, 20)
    assert sh.spec["dims"] == [] and sh._sel is None and sh.app.changes == 2


@pytest.mark.parametrize("shape, drag, keys, mag", [
    ("circle", (5.0, 0.0), ["label", "view", "shape", "centre", "r", "mag"], 5.0),
    ("rect", (14.0, 8.0), ["label", "view", "shape", "rect", "mag"], 4.0),
])
def test_detail_views(make, root, shape, drag, keys, mag):
    sh = make()
    sh.start_detail(shape)
    q = centre(sh, "top", (0.035, 0.0))
    press(sh, q)
    end = (q[0] + drag[0], q[1] + drag[1])
    move(sh, (q[0] + drag[0] / 2, q[1] + drag[1] / 2))
    move(sh, end)
    assert sh._ghosts
    release(sh, end)
    (d,) = sh.spec["details"]
    assert list(d) == keys and d["label"] == "A" and d["view"] == "top" and d["mag"] == mag
    sh.wait()
    assert "det_A" in sh.sheet.views
    grab(root, "drafting-detail-" + shape)


def test_the_status_line_stays_in_a_short_window(make, root):
    # The canvas asks for 600 pixels and was packed first: in the main window, with the
    # messages below, it took the whole height and the status line, which says what a click
    # wants, was never seen.
    sh = make()
    root.geometry("1100x380")
    sh.start_section()
    pump(root, 50)
    assert sh.status.cget("text").startswith("Click")
    assert sh.status.winfo_ismapped() and sh.status.winfo_height() > 10
    assert sh.status.winfo_rooty() + sh.status.winfo_height() <= root.winfo_rooty() + root.winfo_height()


@pytest.mark.parametrize("sheet, scale, off", [("A4", "50:1", True), ("A4", "1:1", True), ("A4", "1:2", False), ("A3", "Automatic", False)])
def test_a_scale_too_large_for_the_sheet_is_said(make, root, sheet, scale, off):
    # At 50:1 the plate's views ran far off an A4 sheet, and the status line only named the scale.
    sh = make()
    sh.v["sheet"].set(sheet)
    sh.v["scale"].set(scale)
    sh.changed()
    sh.wait(120)
    pump(root, 50)
    said = sh.status.cget("text")
    assert said.startswith(sheet + " sheet, scale ")
    assert said.endswith(": the views run off the sheet; choose a smaller scale or a larger sheet.") == off


@pytest.mark.parametrize("sheet, said", [
    ("A4", ": the views run off the sheet even at the smallest scale; choose a larger sheet."),
    ("A0", ": the part is too large for the largest sheet at the smallest scale; check the units of the part.")])
def test_a_part_too_large_for_every_scale_is_said(make, root, sheet, said):
    # A block 2 km long (a file read in metres that was drawn in millimetres) runs off even an
    # A0 sheet at 1:1000, the smallest scale there is, and the status line asked for a smaller one.
    g = partfile.empty(3)
    g["features"] = [S.feat("box", "Block", x=-1000.0, y=-600.0, z=-100.0, dx=2000.0, dy=1200.0, dz=200.0)]
    sh = make({"name": "Block", "material": {"name": "Steel S235"}, "geometry": g})
    sh.v["sheet"].set(sheet)
    sh.changed()
    sh.wait(120)
    pump(root, 50)
    assert sh.status.cget("text") == sheet + " sheet, scale 1:1000" + said
    grab(root, "drafting-too-large-" + sheet)


def test_too_small_an_outline_is_refused(make, root):
    sh = make()
    sh.start_detail("circle")
    q = centre(sh, "top")
    press(sh, q)
    release(sh, (q[0] + 0.5, q[1]))
    assert "details" not in sh.spec or not sh.spec["details"]
    assert sh.status.cget("text") == "The outline is too small: drag further." and sh.tool == "detail_circle"


# ---- export -----------------------------------------------------------------------------

@pytest.fixture
def dialogs(monkeypatch):
    seen = {"ask": [], "error": []}
    answer = {"path": ""}
    from tkinter import filedialog, messagebox

    def ask(**kw):
        seen["ask"].append(kw)
        return answer["path"]
    monkeypatch.setattr(filedialog, "asksaveasfilename", ask)
    monkeypatch.setattr(messagebox, "showerror", lambda title, message, **kw: seen["error"].append((title, message)))
    seen["answer"] = answer
    return seen


def test_export_every_format_and_read_back(make, root, dialogs, tmp_path, monkeypatch):
    sh = make(layout=False)
    sh.export(".pdf")
    assert dialogs["ask"] == [] and dialogs["error"] == [("Save the drawing", "The drawing was not saved: there is no "
                                                          "sheet yet.")]
    dialogs["error"].clear()
    sh.update_sheet(); sh.wait()
    sh.spec["title"]["number"] = "   "
    monkeypatch.chdir(tmp_path)
    for ext in (".pdf", ".dxf", ".svg", ".png"):
        dialogs["answer"]["path"] = "plate" + ext
        sh.export(ext)
        kw = dialogs["ask"][-1]
        assert kw["initialfile"] == "drawing" + ext and kw["defaultextension"] == ext and "initialdir" not in kw
        assert kw["filetypes"] == [(ext[1:].upper(), "*" + ext)] and kw["title"] == "Save the drawing"
        assert sh.app.lines[-1] == ("Drawing saved: " + str(tmp_path / ("plate" + ext)), "ok")
    assert (tmp_path / "plate.pdf").read_bytes().startswith(b"%PDF")
    assert b"<svg" in (tmp_path / "plate.svg").read_bytes()[:400]
    assert (tmp_path / "plate.png").read_bytes()[:4] == b"\x89PNG"
    assert D.read_dxf_entities(str(tmp_path / "plate.dxf"))
    dialogs["answer"]["path"] = str(tmp_path / "upper.SVG")
    sh.export(".pdf")
    assert b"<svg" in (tmp_path / "upper.SVG").read_bytes()[:400]
    dialogs["answer"]["path"] = str(tmp_path / "plate.txt")
    sh.export(".pdf")
    assert dialogs["error"] == [("Save the drawing", "Could not export:\nsave drawings as .pdf, .svg, .png or .dxf")]
    sh.app.settings["last_dir"] = str(tmp_path)
    sh.spec["title"]["number"] = "D-100"
    dialogs["answer"]["path"] = ""
    sh.export(".png")
    assert dialogs["ask"][-1]["initialdir"] == str(tmp_path) and dialogs["ask"][-1]["initialfile"] == "D-100.png"
    # A number that reads as folders (or holds what Windows refuses) is offered as one file name.
    for number, offered in (("D-100/A", "D-100_A"), ("C:\\part *2?", "C__part _2_"), ("Rev 2.1", "Rev 2_1")):
        sh.spec["title"]["number"] = number
        sh.export(".svg")
        assert dialogs["ask"][-1]["initialfile"] == offered + ".svg"


@pytest.mark.parametrize("lang, said", [
    ("en", "add at least one shape with the operation 'add'"),
    ("de", "fügen Sie eine Form mit „hinzufügen“ hinzu"),
])
def test_a_part_without_material_is_said_in_the_window_language_and_not_exported(make, root, dialogs, lang, said):
    # The layout's refusal once stood in English under a German sheet, and exporting then did nothing.
    translations.set_language(lang)
    try:
        sh = make({"name": "Empty", "material": {}, "geometry": partfile.empty(3)})
        assert sh.sheet is None and not sh.busy
        assert sh.status.cget("text") == translations.tr("The drawing could not be made: {e}").format(e=said)
        dialogs["answer"]["path"] = "never.pdf"
        sh.export(".pdf")
    finally:
        translations.set_language("en")
    assert dialogs["ask"] == [] and len(dialogs["error"]) == 1 and dialogs["error"][0][1].endswith(f"({said}).")


@pytest.mark.parametrize("part, views, scale, callouts", [
    ("machined_bracket", ["front", "top", "right"], "1:1", {"\u23009 \u2334\u230015 \u21a78", "2\u00d7 \u23006.6"}),
    ("flanged_fitting", [{"type": "front", "half_section": True}, "top", "right", "iso"], "1:1",
     {"4\u00d7 \u230011", "\u230036"}),
])
def test_a_machined_and_a_turned_part_on_the_sheet(make, root, dialogs, tmp_path, part, views, scale, callouts):
    import part_support
    p = {"name": part, "material": {"name": "Steel S235"}, "geometry": getattr(part_support, part)()}
    spec_of(p)["views"] = views
    sh = make(p)
    assert sh.status.cget("text") == f"A3 sheet, scale {scale}"
    assert {t[0] for t in sh.sheet.texts if "\u2300" in t[0]} == callouts
    grab(root, f"drafting-{part}")
    dialogs["answer"]["path"] = str(tmp_path / f"{part}.png")
    sh.export(".png")
    assert (tmp_path / f"{part}.png").read_bytes()[:4] == b"\x89PNG"


@pytest.mark.parametrize("ext", [".pdf", ".dxf", ".svg", ".png"])
def test_export_onto_a_full_disk_keeps_the_older_file(make, root, dialogs, tmp_path, ext):
    # A file size limit stands in for a full disk: the file was once left empty or cut.
    import resource
    import signal
    sh = make()
    sh.wait()
    older = tmp_path / ("older" + ext)
    older.write_bytes(b"keep me")
    dialogs["answer"]["path"] = str(older)
    soft, hard = resource.getrlimit(resource.RLIMIT_FSIZE)
    xfsz = signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (2048, hard))
    try:
        sh.export(ext)
    finally:
        resource.setrlimit(resource.RLIMIT_FSIZE, (soft, hard))
        signal.signal(signal.SIGXFSZ, xfsz)
    title, message = dialogs["error"][-1]
    # Said as the other exports say it: the file's name and the reason, without the error's number.
    assert title == "Save the drawing" and message == f"Could not export:\n{older.name}: File too large"
    assert older.read_bytes() == b"keep me" and [f.name for f in tmp_path.iterdir()] == [older.name]
    assert not any("Drawing saved" in str(line) for line in sh.app.lines)


def test_a_full_disk_is_said_in_the_window_language(make, root, dialogs, tmp_path, monkeypatch):
    import errno
    from kelmora import drawing
    from kelmora.gui import translations
    sh = make()
    sh.wait()
    target = tmp_path / "plate.pdf"
    dialogs["answer"]["path"] = str(target)

    def full(sheet, path, *args, **kw):
        raise OSError(errno.ENOSPC, "No space left on device", str(path))
    monkeypatch.setattr(drawing, "save", full)
    translations.set_language("de")
    try:
        sh.export(".pdf")
        title, message = dialogs["error"][-1]
        assert message == translations.tr("Could not export:\n{e}").format(
            e=translations.tr("{file}: {reason}").format(file="plate.pdf", reason=translations.tr("the disk is full")))
        assert "Errno" not in message and "No space left" not in message
    finally:
        translations.set_language("en")


def test_export_writes_only_the_present_settings(make, root, dialogs, tmp_path, monkeypatch):
    sh = make()
    dialogs["answer"]["path"] = str(tmp_path / "a.png")
    sh.spec["sheet"] = "A2"
    sh.build_panel(sh.inner)
    sh.update_sheet()
    sh.export(".png")                   # waits for the running layout
    assert sh.sheet.size == "A2" and (tmp_path / "a.png").exists()

    def broken(*a, **k):
        raise ValueError("no part")
    monkeypatch.setattr(D, "render", broken)
    sh.update_sheet(); sh.wait()
    dialogs["answer"]["path"] = str(tmp_path / "b.png")
    sh.export(".png")
    assert not (tmp_path / "b.png").exists() and dialogs["error"] and "no part" in dialogs["error"][-1][1]
    assert len(sh.app.lines) == 1


class Ev:
    def __init__(self, key=None, state=None):
        self.key = key
        self.guiEvent = None if state is None else type("G", (), {"state": state})()


@pytest.mark.parametrize("key, state, shift", [
    (None, None, False), ("shift", None, True), ("ctrl+shift", 0, True), (None, 1, True), (None, 5, True),
    (None, 4, False), (None, "junk", False), ("control", "??", False)])
def test_shift_state(key, state, shift):
    assert DrawingSheet._shift(Ev(key, state)) is shift


def test_snapping_prefers_points_then_circles(make, root):
    sh = make()
    v = sh.sheet.views["top"]
    o, f = v["origin"], v["scale"]
    tol = max(8 * sh._mm_per_pixel(), 4.0)
    # Near the bore's centre: the centre comes as a point.
    q, hit = sh._snap("top", o + np.array([0.5, 0.5]))
    assert hit[0] == "point" and np.allclose(hit[1], [0, 0], atol=1e-6)
    # On the bore's outline, away from every point: the circle, placed at its centre.
    q, hit = sh._snap("top", o + np.array([0.0, 12.0 * f / 1000]))
    assert hit[0] == "circle" and hit[2] == pytest.approx(0.012) and np.allclose(q, o, atol=1e-6)
    assert sh._snap("top", o + np.array([0.0, 12.0 * f / 1000]), points_only=True) is None
    assert sh._snap(None, o) is None and sh._snap("sec_Z", o) is None
    assert sh._snap("top", o + np.array([0.0, 12.0 + tol + 0.5])) is None


def test_a_failed_layout_keeps_dimensions_from_being_edited(make, monkeypatch, root):
    p = project()
    spec_of(p)["dims"] = [{"kind": "linear", "view": "top", "p1": [-0.035, 0.0], "p2": [0.035, 0.0], "dir": "h",
                           "offset": -20.0}]
    sh = make(p)
    q = np.array(centre(sh, "top", (-0.01, 0.0))) - [0, 20.0]
    assert sh._dim_at(q) == 0
    sh.spec["dims"].insert(0, {"kind": "note", "view": "iso", "p1": [0, 0], "text": "x"})

    def broken(*a, **k):
        raise ValueError("no layout")
    monkeypatch.setattr(D, "render", broken)
    sh.update_sheet(); sh.wait()
    # The sheet on screen still numbers the old list: its dimension 0 is no longer entry 0.
    assert sh._dim_at(q) is None
    sh._sel = 0
    sh.delete_selected()
    assert len(sh.spec["dims"]) == 2


def test_escape_without_a_tool_redraws_nothing(make, root):
    sh = make()
    calls = []
    sh.draw = lambda: calls.append("draw")
    text = sh.status.cget("text")
    sh.cancel_tool()
    assert not calls and sh.status.cget("text") == text and sh.ws.bar.pressed[-1] is None


def test_freehand_detail_and_its_move(make, root):
    sh = make()
    sh.start_detail("free")
    c = np.array(centre(sh, "top", (0.035, 0.0)))
    press(sh, tuple(c + [8, 0]))
    for t in np.linspace(0, 2 * np.pi, 40)[1:]:
        move(sh, tuple(c + 8 * np.array([np.cos(t), np.sin(t)])))
    release(sh, tuple(c + [8, 0.2]))
    (d,) = sh.spec["details"]
    assert list(d) == ["label", "view", "shape", "points", "mag"] and d["shape"] == "free" and len(d["points"]) > 10
    assert d["mag"] == 4.0
    sh.wait()
    assert "det_A" in sh.sheet.views
    lo, hi = sh.sheet.views["det_A"]["projection"].bbox()
    q = centre(sh, "det_A", (lo + hi) / 2)
    press(sh, q)
    assert sh.status.cget("text") == "Moving the detail A view: release where it should go."
    move(sh, (q[0] - 20, q[1]))
    release(sh, (q[0] - 20, q[1]))
    assert "det_A" in sh.spec["moves"]
    sh.wait()
    sh.remove("details", 0)
    assert "det_A" not in sh.spec["moves"]
    sh.wait()



@pytest.mark.parametrize("code, flip", [("fr", "Inverser"), ("pt", "Inverter"), ("kn", "ದಿಕ್ಕು ಬದಲಿಸಿ")])
def test_the_list_buttons_are_translated_and_keep_their_width(make, root, code, flip):
    # "Flip" was English in every language, and a long French or Portuguese row label
    # squeezed the row's buttons to empty stubs.
    from kelmora.gui import translations
    translations.set_language(code)
    try:
        p = project()
        s = spec_of(p)
        s["sections"] = [{"label": "A", "view": "right", "axis": "v", "at": 0.0}]
        sh = make(p, layout=False)
        root.geometry("1100x1500")  # tall enough for the lists below the views rows
        pump(root, 80)
        def descendants(w):
            for c in w.winfo_children():
                yield c
                yield from descendants(c)
        buttons = [w for w in descendants(sh.inner) if w.winfo_class() == "TButton"]
        flips = [b for b in buttons if b.cget("text") == flip]
        assert len(flips) == 1
        grab(root, f"drafting_panel_lists_{code}")
        for b in buttons:
            assert b.winfo_width() >= b.winfo_reqwidth(), b.cget("text")
    finally:
        translations.set_language("en")


@pytest.mark.parametrize("lang, said", [
    ("en", ["The half section of the top view would take away no material: it is drawn whole",
            "Section A-A cuts no material of the part: it is left out"]),
    ("de", ["Der Halbschnitt der Draufsicht nähme kein Material weg: Sie wird ganz gezeichnet",
            "Schnitt A-A schneidet kein Material des Teils: Er wird weggelassen"]),
])
def test_views_not_drawn_as_asked_are_said_in_the_status_line(make, root, lang, said):
    # A section whose cutting line missed the part was drawn off the sheet without a word.
    p = project()
    p["drawing"] = spec_of(dict(p))
    p["drawing"]["views"] = ["front", {"type": "top", "half_section": True, "axis": "h", "at": 5.0}]
    p["drawing"]["sections"] = [{"label": "A", "view": "top", "axis": "h", "at": 5.0}]
    translations.set_language(lang)
    try:
        sh = make(p)
        lines = sh.status.cget("text").split("\n")
    finally:
        translations.set_language("en")
    assert "sec_A" not in sh.sheet.views and not sh.sheet.views["top"]["projection"].hatch
    assert lines[1:] == said
