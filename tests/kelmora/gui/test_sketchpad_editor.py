"""kelmora.gui.sketchpad.SketchEditor in a real window: construction, view, solving and
history, selection commands, hit testing, snapping and the mouse, driven with real events."""
import tkinter
from tkinter import ttk

import numpy as np
import pytest

from kelmora import constraints, sketch, units
from kelmora.gui import sketchpad as sp
from kelmora.gui import widgets
from conftest import StandInApp
from tk_support import event_time, grab, hex_at, pump


@pytest.fixture
def make(root):
    """Opens an editor on a sketch (by default a 40 x 20 mm rectangle from the origin, a
    circle of radius 8 mm at (60, 10) mm with its radius dimension) in a 620 x 480 window."""
    root.geometry("620x480+0+0")
    calls = []

    def build(sk=None, **kw):
        if sk is None:
            sk = fixture_sketch()
        app = StandInApp(icons=widgets.Icons(root), settings={"sketch_snap": True})
        ed = sp.SketchEditor(root, app, sk, on_change=lambda: calls.append("change"),
                             on_finish=lambda r: calls.append(("finish", r)), **kw)
        ed.pack(fill="both", expand=True)
        pump(root, 100)
        ed.calls = calls
        return ed
    return build


def fixture_sketch():
    sk = sketch.new()
    sketch.rectangle(sk, 0, 0, 0.04, 0.02)
    c = sketch.add_circle(sk, sketch.add_point(sk, 0.06, 0.01), 0.008)
    sketch.dimension(sk, "radius", [c], 0.008, pos=[0.07, 0.025])
    return sk


def xy(ed, ident):
    return ed.to_screen(sp.point_xy(ed.sk, ident))


def press(ed, x, y, state=0, button=1):
    t = event_time()
    ed.canvas.event_generate("<ButtonPress-%d>" % button, x=int(round(x)), y=int(round(y)), state=state, time=t)
    return t


def release(ed, x, y, t, button=1):
    ed.canvas.event_generate("<ButtonRelease-%d>" % button, x=int(round(x)), y=int(round(y)), time=t + 300)
    ed.update()


def click(ed, x, y, state=0):
    release(ed, x, y, press(ed, x, y, state))


def key(ed, seq):
    ed.canvas.focus_force()
    ed.update()
    ed.canvas.event_generate(seq)
    ed.update()


def test_opens_fitted_with_status(make):
    sk = fixture_sketch()
    ed = make(sk)
    assert ed._fitted and ed.scale > 1000
    for pid in ("P1", "P3", "P5"):  # every point is in view
        x, y = xy(ed, pid)
        assert 0 < x < ed.canvas.winfo_width() and 0 < y < ed.canvas.winfo_height()
    assert "relations" in sk and ed.sk is not sk and ed.original == ed.sk or ed.changed() is not None
    assert ed.status["status"] == "under defined"
    assert ed.status_label.cget("text") == "Under defined  (%d degrees of freedom left)    Lengths in m" % ed.status["dof"]
    assert str(ed.status_label.cget("foreground")).upper() == ed.col["free"]
    assert set(ed._items.values()) >= {"O", "L1", "C1", "P5", "dim:" + sk["dims"][0]["id"]}
    assert ed.refs == [] and ed.tool == ed.tool_name == "select" and ed.opts["dim_kind"] == "smart"


def test_constructor_defaults(root):
    root.geometry("620x480+0+0")
    app = StandInApp(icons=widgets.Icons(root), settings={})
    refs = []
    ed = sp.SketchEditor(root, app, {"entities": []}, references=refs)
    assert ed.refs == [] and ed.refs is not refs and ed.scale == 1.0 and ed.origin_x == ed.origin_y == 0.0
    assert ed.sk == {"entities": [], "relations": [], "dims": []}
    assert ed.on_finish(None) is None and ed.on_change() is None
    ed.canvas.event_generate("<Configure>", width=1, height=1)
    assert not ed._fitted


def test_zoom_about_pointer_and_pan(make):
    ed = make()
    x, y = 200, 150
    before, scale = ed.to_sketch(x, y), ed.scale
    ed.canvas.event_generate("<Button-4>", x=x, y=y)
    assert ed.scale == pytest.approx(scale / 0.85)
    assert np.allclose(ed.to_sketch(x, y), before)
    ed.canvas.event_generate("<Button-5>", x=x, y=y)
    assert ed.scale == pytest.approx(scale)
    ox, oy = ed.origin_x, ed.origin_y
    t = press(ed, 100, 100, button=2)
    ed.canvas.event_generate("<B2-Motion>", x=150, y=80, state=0x200)
    release(ed, 150, 80, t, button=2)
    assert (ed.origin_x - ox, ed.origin_y - oy) == pytest.approx((50, -20))
    # zooming far out or in, on to where the scale stops, never leaves a scale that to_sketch
    # or grid_step cannot use

    def zoom_till_it_stops(f):
        for _ in range(6000):
            last = ed.scale
            ed._zoom_at(5, 5, f)
            if ed.scale == last:
                return
    zoom_till_it_stops(0.85)
    assert ed.scale > 0 and ed.grid_step() > 0 and np.all(np.isfinite(ed.to_sketch(1, 1)))
    zoom_till_it_stops(1 / 0.85)
    assert np.isfinite(ed.scale) and np.all(np.isfinite(ed.to_sketch(1, 1)))
    key(ed, "<KeyPress-f>")
    assert ed.scale == pytest.approx(scale)


def test_select_shift_and_empty(make):
    ed = make()
    mid = np.add(xy(ed, "P1"), xy(ed, "P2")) / 2 + (0, 0)
    l1 = (mid[0] - 30, mid[1])
    click(ed, *l1)
    assert ed.selection == ["L1"]
    cx, cy = xy(ed, "P5")
    r = 0.008 * ed.scale
    click(ed, cx, cy - r, state=1)
    assert ed.selection == ["L1", "C1"]
    click(ed, cx, cy - r, state=4)
    assert ed.selection == ["L1"]
    click(ed, 600, 400, state=1)
    assert ed.selection == ["L1"]
    click(ed, 600, 400)
    assert ed.selection == [] and ed.undo_stack == [] and "change" in ed.calls


def test_drag_corner_is_one_undo_step(make):
    ed = make()
    x, y = xy(ed, "P3")
    t = press(ed, x, y)
    for i in range(1, 6):
        ed.canvas.event_generate("<B1-Motion>", x=int(x) + 6 * i, y=int(y) - 4 * i, state=0x100)
        pump(ed, 20)
    release(ed, x + 30, y - 20, t)
    assert len(ed.undo_stack) == 1 and ed.redo_stack == []
    p = {i: sp.point_xy(ed.sk, i) for i in ("P1", "P2", "P3", "P4")}
    assert p["P3"][0] > 0.041 and p["P3"][1] > 0.021
    # the rectangle holds: its sides stay horizontal and vertical
    assert p["P2"][1] == pytest.approx(p["P1"][1], abs=1e-9) and p["P3"][0] == pytest.approx(p["P2"][0], abs=1e-9)
    assert p["P4"][1] == pytest.approx(p["P3"][1], abs=1e-9) and p["P4"][0] == pytest.approx(p["P1"][0], abs=1e-9)
    key(ed, "<Control-z>")
    assert sp.point_xy(ed.sk, "P3") == pytest.approx([0.04, 0.02]) and len(ed.redo_stack) == 1


def test_small_moves_stay_a_click_and_dimension_text_follows(make):
    ed = make()
    x, y = xy(ed, "P3")
    t = press(ed, x, y)
    ed.canvas.event_generate("<B1-Motion>", x=int(x) + 2, y=int(y) + 2, state=0x100)
    pump(ed, 20)
    release(ed, x + 2, y + 2, t)
    assert ed.selection == ["P3"] and ed.undo_stack == [] and ed._drag is None
    did = ed.sk["dims"][0]["id"]
    dx, dy = ed.to_screen([0.07, 0.025])
    assert ed.find(dx, dy) == "dim:" + did
    n = len(ed.calls)
    t = press(ed, dx, dy)
    ed.canvas.event_generate("<B1-Motion>", x=300, y=60, state=0x100)
    release(ed, 300, 60, t)
    assert ed.sk["dims"][0]["pos"] == pytest.approx(list(ed.to_sketch(300, 60)))
    assert ed.undo_stack == [] and ed.changed() and len(ed.calls) == n + 1  # the press only


def test_delete_undo_redo_keys_stay_in_the_canvas(make, root):
    ed = make()
    hits = []
    root.bind_all("<Control-z>", lambda e: hits.append("undo"))
    root.bind("<Delete>", lambda e: hits.append("delete"))
    ed.selection = ["L1", "P5"]
    key(ed, "<Delete>")
    ids = [e["id"] for e in ed.sk["entities"]]
    assert "L1" not in ids and "P5" not in ids and "C1" not in ids and ed.sk["dims"] == []
    assert len(ed.undo_stack) == 1 and ed.selection == []
    key(ed, "<Control-z>")
    assert "C1" in [e["id"] for e in ed.sk["entities"]] and len(ed.redo_stack) == 1
    key(ed, "<Control-Z>")
    assert "C1" not in [e["id"] for e in ed.sk["entities"]]
    key(ed, "<Control-z>")
    key(ed, "<Control-y>")
    assert "C1" not in [e["id"] for e in ed.sk["entities"]]
    key(ed, "<Control-a>")
    assert ed.selection == ["L2", "L3", "L4"]
    assert hits == []


def test_change_takes_back_failures(make):
    ed = make()
    before = [dict(e) for e in ed.sk["entities"]]

    def bad():
        ed.sk["entities"].pop()
        raise constraints.SketchError("no good")
    assert ed.change(bad) is False
    assert ed.sk["entities"] == before and ed.message == "no good" and ed.undo_stack == []
    assert "no good" in ed.status_label.cget("text")

    def broken():
        ed.sk["entities"].pop()
        raise RuntimeError("boom")
    with pytest.raises(RuntimeError):
        ed.change(broken)
    assert ed.sk["entities"] == before  # no half-made edit stays

    def unsolvable():  # the solver refuses a size of zero or less
        ed.sk["dims"].append({"id": "DX", "type": "distance", "items": ["P1", "P2"], "value": -1.0})
    assert ed.change(unsolvable) is False
    assert ed.message == "That change cannot be solved, so it was undone."
    assert ed.change(unsolvable, keep_if_unsolved=True) is True
    assert ed.status["status"] == "not solved" and ed.status["error"]
    assert "Cannot be solved" in ed.status_label.cget("text")
    ed.undo()
    for i in range(81):
        ed.change(lambda: ed.sk["entities"][0].__setitem__("tag", i))
    assert len(ed.undo_stack) == 80


def test_drag_trims_history_and_survives_deletion(make):
    ed = make()
    for i in range(80):
        ed.change(lambda: ed.sk["entities"][0].__setitem__("tag", i))
    x, y = xy(ed, "P3")
    t = press(ed, x, y)
    ed.canvas.event_generate("<B1-Motion>", x=int(x) + 10, y=int(y), state=0x100)
    pump(ed, 30)
    release(ed, x + 10, y, t)
    assert len(ed.undo_stack) == 80
    # the dragged item is deleted mid-drag: later motions and the release do nothing
    t = press(ed, *xy(ed, "P3"))
    ed.delete_selection()
    ed.canvas.event_generate("<B1-Motion>", x=int(x) + 30, y=int(y), state=0x100)
    pump(ed, 30)
    release(ed, x + 30, y, t)
    assert "P3" not in [e["id"] for e in ed.sk["entities"]]


def test_tools_and_selection_commands(make):
    ed = make()
    ed.set_tool("dim_r")
    assert (ed.tool, ed.tool_name, ed.opts["dim_kind"]) == ("dimension", "dim_r", "radius")
    assert ed.message == "Pick an arc or a circle: its radius"
    ed.set_tool("line")
    assert ed.opts["dim_kind"] == "radius"
    ed.set_tool("mirror")
    assert ed.message == "Select what to mirror first, then click the line to mirror about."
    ed.selection = ["dim:" + ed.sk["dims"][0]["id"], "O"]
    ed.set_tool("pattern_linear")
    assert ed.state == {} and ed.message.startswith("Click what to repeat")
    ed.end_chain()
    assert ed.state == {"phase": "place"}
    ed.escape()
    assert ed.state == {} and ed.tool == "pattern_linear"
    ed.escape()
    ed.escape()
    assert ed.tool == "select" and ed.selection == []
    ed.selection = ["P1"]
    ed.toggle_construction()
    assert ed.message == "Select lines, arcs or circles first." and ed.undo_stack == []
    ed.selection = ["L1", "C1"]
    ed.toggle_construction()
    assert all(sketch.entity(ed.sk, i).get("construction") for i in ("L1", "C1"))
    ed.toggle_construction()
    assert all("construction" not in sketch.entity(ed.sk, i) for i in ("L1", "C1"))
    ed.selection = ["C1"]
    ed.add_relation("horizontal")
    assert ed.message == "That relation does not fit the selection."
    ed.selection = ["P5", "O"]
    n = len(ed.sk["relations"])
    ed.add_relation("horizontal")
    assert ed.sk["relations"][-1] == {"type": "horizontal", "items": ["P5", "O"]}
    assert ed.relations_of_selection() == [(n, ed.sk["relations"][-1])]
    ed.remove_relation(n)
    assert len(ed.sk["relations"]) == n and len(ed.undo_stack) == 4


def test_spline_tool_end_chain(make):
    ed = make()
    ed.set_tool("spline")
    ed.state["picks"] = [sp.Pick((0.0, 0.05)), sp.Pick((0.01, 0.06)), sp.Pick((0.02, 0.05))]
    ed.set_tool("select")
    spline = [e for e in ed.sk["entities"] if e["type"] == "spline"]
    assert len(spline) == 1 and len(spline[0]["pts"]) == 3 and not spline[0]["closed"]


def test_find_and_pick(make):
    ed = make()
    ox, oy = xy(ed, "O")
    assert ed.find(ox + 8, oy) == "P1"  # a point on the origin wins over "O"
    assert ed.find(ox + 8, oy, skip=("P1",)) == "O"
    assert ed.find(ox + 8.5, oy, skip=("P1",)) == "L1"
    mx, my = np.add(xy(ed, "P1"), xy(ed, "P2")) / 2
    p = ed.pick(mx + 3, my + 2)
    assert (p.on, p.mid) == ("L1", "L1") and list(p.uv) == pytest.approx([0.02, 0])
    ed.app.settings["sketch_snap"] = False
    p = ed.pick(mx + 3, my + 2)
    assert (p.on, p.mid) == ("L1", None) and p.uv[1] == pytest.approx(0)
    ed.app = None
    assert ed.snapping() is True
    ed.app = StandInApp(settings={})
    x3, y3 = xy(ed, "P3")
    p = ed.pick(x3 + 5, y3 - 60)  # lined up with P3 across, nothing under the pointer
    assert p.point is None and p.guides[0][0] == 0 and p.uv[0] == pytest.approx(0.04)
    cx, cy = xy(ed, "P5")
    assert ed.find(cx, cy) == "P5"
    p = ed.pick(cx + 0.008 * ed.scale + 2, cy)
    assert p.on == "C1" and np.hypot(*(p.uv - [0.06, 0.01])) == pytest.approx(0.008)


def test_point_for_and_snap_line(make):
    ed = make()
    n = len(ed.sk["relations"])
    pid = ed._point_for(sp.Pick((0.02, 0.0), on="L1", mid="L1"))
    assert sketch.entity(ed.sk, pid)["_auto"] and ed.sk["relations"][n:] == [{"type": "midpoint", "items": [pid, "L1"]}]
    assert ed._point_for(sp.Pick((0, 0), point="O")) == "O"
    a = sp.Pick((0, 0))
    b, rel = ed._snap_line(a, sp.Pick((1, np.tan(np.radians(3.9)))))
    assert rel == "horizontal" and b.uv[1] == 0
    b0 = sp.Pick((1, np.tan(np.radians(4.0))))
    assert ed._snap_line(a, b0) == (b0, None)
    assert ed._snap_line(a, sp.Pick((1, 1e-10), point="P2"))[1] == "horizontal"


def test_enter_leaves_a_text_field_its_focus(make, root):
    ed = make()
    entry = ttk.Entry(root)
    entry.pack()
    ed.update()
    entry.focus_force()
    ed.update()
    ed.canvas.event_generate("<Enter>", x=10, y=10)
    ed.update()
    assert ed.focus_get() is entry
    root.focus_force()
    ed.update()
    ed.canvas.event_generate("<Enter>", x=10, y=10)
    ed.update()
    assert ed.focus_get() is ed.canvas


def test_cancel_and_finish(make, monkeypatch):
    ed = make()
    ed.finish()
    assert ed.calls[-1][0] == "finish" and ed.calls[-1][1] == ed.sk and ed.calls[-1][1] is not ed.sk
    ed.selection = ["L1"]
    ed.delete_selection()
    answers = []
    monkeypatch.setattr("tkinter.messagebox.askyesno", lambda *a, **k: answers.append(a) or False)
    ed.cancel()
    assert answers[0] == ("Leave the sketch", "Leave the sketch without your changes?")
    assert ed.calls[-1] != ("finish", None)
    monkeypatch.setattr("tkinter.messagebox.askyesno", lambda *a, **k: True)
    ed.cancel()
    assert ed.calls[-1] == ("finish", None)


@pytest.mark.parametrize("theme", ["light", "dark"])
def test_grab_shows_selection_and_hover(make, theme):
    saved = dict(widgets.PAL)
    try:
        widgets.PAL["theme"] = theme
        ed = make()
        col = sp.theme_colours()
        ed.selection = ["L1"]
        x4, y4 = np.add(xy(ed, "P3"), xy(ed, "P4")) / 2
        ed.canvas.event_generate("<Motion>", x=int(x4), y=int(y4))
        ed.update()
        assert ed.hover == "L3"
        image = grab(ed, "sketchpad_%s" % theme)
        x1, y1 = np.add(xy(ed, "P1"), xy(ed, "P2")) / 2
        assert hex_at(image, int(x1) + 10, int(round(y1))) == col["select"]
        assert hex_at(image, int(x4) + 10, int(round(y4))) == col["hover"]
        assert hex_at(image, 5, 5) in (col["bg"], col["grid"])
        assert ed.where.cget("text").endswith(" m")
    finally:
        widgets.PAL.clear()
        widgets.PAL.update(saved)


def test_history_edges_and_pruning(make):
    ed = make()
    n = len(ed.calls)
    ed.undo()
    ed.redo()
    assert len(ed.calls) == n and ed.undo_stack == ed.redo_stack == []
    did = "dim:" + ed.sk["dims"][0]["id"]
    ed.selection = ["L1", did, "O", "rel:0"]
    ed.change(lambda: sketch.delete(ed.sk, ["L1"]))
    assert ed.selection == [did, "O"]
    ed.state["x"] = 1
    ed.message = "kept"
    ed.undo()
    assert ed.state == {} and ed.message == "kept" and "kept" in ed.status_label.cget("text")


def test_status_line_colours_and_language(make):
    from kelmora.gui import translations
    ed = make()
    ed.status = {"status": "fully defined", "dof": 0, "free": [], "redundant": []}
    ed.update_status()
    assert str(ed.status_label.cget("foreground")).upper() == widgets.PAL["ok"].upper()
    ed.status = {"status": "odd", "dof": 0, "free": [], "redundant": []}
    ed.update_status()
    assert ed.status_label.cget("text").startswith("odd    ")
    assert str(ed.status_label.cget("foreground")).upper() == widgets.PAL["ink"].upper()
    old = translations.language()
    try:
        translations.set_language("fr")
        ed.solve()
        assert ed.status_label.cget("text").startswith("Sous-défini  (%d degrés de liberté restants)" % ed.status["dof"])
        ed.set_tool("circle")
        assert ed.message == "Cliquez le centre, puis un point du cercle"
    finally:
        translations.set_language(old)


@pytest.mark.parametrize("lang, corner, size", [
    ("de", "Eine Ecke wählen, an der genau zwei Linien zusammentreffen", "Ein Maß muss größer als null sein"),
    ("ja", "ちょうど 2 本の線が交わる角を選んでください", "寸法は 0 より大きくなければなりません"),
], ids=["de", "ja"])
def test_the_sketch_librarys_refusals_in_the_window_language(make, lang, corner, size):
    from kelmora.gui import translations
    ed = make()
    centre = next(e for e in ed.sk["entities"] if e["type"] == "circle")["c"]
    translations.set_language(lang)
    try:
        # A fillet where no two lines meet: refused by the sketch library, said in the language.
        assert ed.change(lambda: sketch.corner_fillet(ed.sk, centre, 0.001)) is False
        assert ed.message == corner and corner in ed.status_label.cget("text")

        def unsolvable():
            ed.sk["dims"].append({"id": "DX", "type": "distance", "items": ["P1", "P2"], "value": -1.0})
        assert ed.change(unsolvable, keep_if_unsolved=True) is True
        assert ed.status["status"] == "not solved" and ed.status["error"] == size
    finally:
        translations.set_language("en")


def test_fit_takes_references_and_skips_unknown_entities(make):
    ed = make()
    plain = ed.scale
    ed.sk["entities"].append({"type": "blob", "id": "B1"})
    ed.fit()
    assert ed.scale == plain and ed.find(5, 5) is None
    ed.refs = [(np.array([[0.0, 0.0], [0.4, 0.0]]), None)]
    ed.fit()
    assert ed.scale < plain / 4
    assert ed.find(*ed.to_screen([0.2, 0.0]), points=False) is None  # references are never hit


def test_dragging_a_dimensioned_circle_keeps_its_radius(make):
    ed = make()
    cx, cy = xy(ed, "P5")
    r = 0.008 * ed.scale
    t = press(ed, cx, cy - r)
    for i in range(1, 4):
        ed.canvas.event_generate("<B1-Motion>", x=int(cx), y=int(cy - r) - 8 * i, state=0x100)
        pump(ed, 20)
    release(ed, cx, cy - r - 24, t)
    assert sketch.entity(ed.sk, "C1")["r"] == pytest.approx(0.008) and len(ed.undo_stack) == 1


def test_fit_takes_the_placed_dimension_texts(make):
    ed = make()
    ed.sk["dims"][0]["pos"] = [0.3, -0.2]  # far from the drawing
    ed.fit()
    x, y = ed.to_screen([0.3, -0.2])
    assert 0 <= x <= ed.canvas.winfo_width() and 0 <= y <= ed.canvas.winfo_height()


def test_a_width_that_makes_the_profile_cross_itself_is_said_and_kept_from_the_part(make):
    # An 80 x 50 mm plate with R20 top corners; its width typed down to 30 mm (less than
    # the two radii) turns the top line round and the corners cross.
    from part_support import top_rounded_plate
    ed = make(top_rounded_plate(0.08))
    ed.update()
    assert ed.status["status"] == "fully defined" and ed.status["crossing"] == []
    width, = [d for d in ed.sk["dims"] if d["items"] == ["L2", "L4"]]
    x, y = (int(round(c)) for c in ed._dim_text_xy(width))
    t = event_time()
    for dt in (0, 120):
        ed.canvas.event_generate("<ButtonPress-1>", x=x, y=y, time=t + dt)
        ed.canvas.event_generate("<ButtonRelease-1>", x=x, y=y, time=t + dt + 40)
    ed.update()
    ed._entry.focus_force()
    ed._entry.delete(0, "end")
    for ch in "0.03":
        ed._entry.event_generate("<KeyPress>", keysym={".": "period"}.get(ch, ch))
    ed._entry.event_generate("<Return>")
    pump(ed, 20)
    assert width["value"] == pytest.approx(0.03)
    assert ed.status["crossing"] == [["A1", "A2"]]
    said = "The profile crosses itself where A1 and A2 cross"
    assert ed.status_label.cget("text").startswith(said)
    grab(ed.winfo_toplevel(), "sketchpad_profile_crossing")
    # Leaving with the sketch is refused, with what to do; nothing reaches the part.
    ed.ok_button.event_generate("<ButtonPress-1>", x=10, y=10)
    ed.ok_button.event_generate("<ButtonRelease-1>", x=10, y=10)
    pump(ed, 20)
    assert not [c for c in ed.calls if isinstance(c, tuple) and c[0] == "finish"]
    assert "Change the sizes or shapes so that the profile does not cross itself" in ed.status_label.cget("text")
    # The whole sentence is in the window: it wraps within the status bar.
    label = ed.status_label
    assert label.winfo_reqwidth() <= label.master.winfo_width()
    assert label.winfo_rootx() + label.winfo_width() <= ed.winfo_rootx() + ed.winfo_width()
    grab(ed.winfo_toplevel(), "sketchpad_profile_crossing_refused")
    # Back to 50 mm the profile is whole again and the sketch can be kept.
    ed.change(lambda: width.update(value=0.05))
    assert ed.status["crossing"] == [] and ed.status_label.cget("text").startswith("Fully defined")
    ed.ok_button.event_generate("<ButtonPress-1>", x=10, y=10)
    ed.ok_button.event_generate("<ButtonRelease-1>", x=10, y=10)
    pump(ed, 20)
    assert [c[0] for c in ed.calls if isinstance(c, tuple)] == ["finish"]


@pytest.mark.parametrize("code", ["pt", "kn", "ja"])
def test_the_status_line_wraps_rather_than_losing_its_end(make, root, code):
    # In a narrow editor (a large interface size) the Portuguese and Kannada status lost its
    # last letters: it now wraps beside the pointer's place, and keeps all of its text.
    from kelmora.gui import translations
    translations.set_language(code)
    try:
        root.geometry("420x480+0+0")
        ed = make()
        ed.message = translations.tr("That size is already fixed; the dimension is kept as a reference (driven).")
        ed.update_status()
        pump(root, 100)
        label = ed.status_label
        assert label.winfo_width() >= label.winfo_reqwidth() and label.winfo_height() >= label.winfo_reqheight()
        assert label.winfo_rootx() + label.winfo_width() <= ed.where.winfo_rootx()
        shown = label.cget("text").replace("\n", "")
        assert ed.message.replace(" ", "") in shown.replace(" ", "")
        grab(ed, f"sketch_status_{code}")
    finally:
        translations.set_language("en")


@pytest.mark.parametrize("width", [340, 420])
def test_a_status_of_more_than_two_lines_shows_them_all(make, root, width):
    # The line was two rows high whatever its text: an English refusal wrapped onto a third
    # row lost it.
    ed = make()
    root.geometry("%dx480+0+0" % width)
    pump(root, 100)
    ed.message = "That size is already fixed; the dimension is kept as a reference (driven)."
    ed.update_status()
    pump(root, 100)
    label = ed.status_label
    # Three rows or more at these widths, each shown: the label is as many rows high.
    assert label.cget("height") >= 3
    assert label.winfo_height() >= label.winfo_reqheight()
    assert label.winfo_rooty() + label.winfo_height() <= ed.winfo_rooty() + ed.winfo_height()
    grab(ed, "sketch_status_three_lines_%d" % width)
    ed.message = ""
    ed.update_status()
    pump(root, 50)
    assert label.cget("height") == 2  # a short line again leaves the view its size


def test_the_status_line_keeps_its_end_once_the_pointer_is_read_out(make, root):
    # The pointer's read-out is empty until the pointer moves over the sketch; the status
    # beside it was then cut off ("... Lengths in m" ended in "Len") instead of wrapping.
    root.geometry("460x480+0+0")
    ed = make()
    pump(root, 100)
    ed.canvas.event_generate("<Motion>", x=200, y=150)
    pump(root, 100)
    assert ed.where.cget("text")
    label = ed.status_label
    assert label.winfo_width() >= label.winfo_reqwidth()
    assert label.winfo_rootx() + label.winfo_width() <= ed.where.winfo_rootx()
    assert label.cget("text").replace("\n", " ").rstrip().endswith("Lengths in m")
    grab(ed, "sketch_status_with_pointer")


def on_canvas(ed):
    w, h = ed.canvas.winfo_width(), ed.canvas.winfo_height()
    return all(0 <= x <= w and 0 <= y <= h for x, y in (xy(ed, e["id"]) for e in ed.sk["entities"] if e["type"] == "point"))


@pytest.mark.parametrize("typed, refits", [("500", True), ("25", False)])
def test_a_first_dimension_that_takes_the_sketch_off_the_canvas_fits_the_view(make, typed, refits, monkeypatch):
    """A 20 x 10 mm rectangle drawn on a new sketch, its bottom line given 500 mm by typing in
    the dimension's entry, runs far past the canvas: the view fits it. A size that keeps it
    on the canvas leaves the view as it was."""
    ed = rectangle_to_dimension(make, monkeypatch)
    click(ed, *ed.to_screen((0.01, 0.0)))
    click(ed, *ed.to_screen((0.01, -0.006)))
    view = (ed.scale, ed.origin_x, ed.origin_y)
    entry = ed._entry
    entry.focus_force()
    entry.delete(0, "end")
    for ch in typed:
        entry.event_generate("<KeyPress>", keysym=ch)
    entry.event_generate("<Return>")
    ed.update()
    assert ed.sk["dims"][-1]["value"] == pytest.approx(float(typed) * 0.001)
    assert on_canvas(ed)
    assert ((ed.scale, ed.origin_x, ed.origin_y) != view) == refits
    grab(ed, "sketch_first_dimension_" + typed)


def rectangle_to_dimension(make, monkeypatch):
    """A new sketch in millimetres with a 20 x 10 mm rectangle drawn, the dimension tool on."""
    monkeypatch.setattr(widgets, "units", lambda: units.UnitSystem.preset("mm"))
    ed = make(sketch.new())
    ed.set_tool("rectangle")
    for uv in ((0.0, 0.0), (0.02, 0.01)):
        click(ed, *ed.to_screen(uv))
    ed.set_tool("dimension")
    return ed


def test_undo_and_redo_of_a_huge_size_fit_the_view_again(make, monkeypatch):
    # Ctrl+Z after a 5000 mm size left the 20 mm rectangle a speck of 2 px until F; Ctrl+Y
    # took it off the canvas.
    from app_window_support import keys, press
    ed = rectangle_to_dimension(make, monkeypatch)
    click(ed, *ed.to_screen((0.01, 0.0)))
    click(ed, *ed.to_screen((0.01, -0.006)))
    keys(ed._entry, "5000", enter=True)
    assert ed.sk["dims"][-1]["value"] == pytest.approx(5.0) and on_canvas(ed)

    def span():
        us = [xy(ed, e["id"])[0] for e in ed.sk["entities"] if e["type"] == "point"]
        return max(us) - min(us)
    for key, state, size in (("z", 4, 0.02), ("y", 4, 5.0)):
        press(ed.canvas, key, state)
        assert ed.sk["dims"][-1]["value"] == pytest.approx(size) and on_canvas(ed), key
        assert span() > ed.canvas.winfo_width() / 4, (key, span())



def test_placed_dimension_texts_go_with_the_geometry_they_measure(make, monkeypatch):
    # Two sizes of a 20 x 10 mm rectangle, their texts placed by the user; its width typed as
    # 5000 mm: the texts stayed at their old places, piled up near the origin.
    from app_window_support import keys
    ed = rectangle_to_dimension(make, monkeypatch)
    for at, place in (((0.01, 0.0), (0.01, -0.006)), ((0.0, 0.005), (-0.006, 0.005))):
        click(ed, *ed.to_screen(at))
        click(ed, *ed.to_screen(place))
        keys(ed._entry, "20" if at[1] == 0 else "10", enter=True)

    def relative(d):
        (au, av), (bu, bv) = ed._dim_points(d)
        length = np.hypot(bu - au, bv - av)
        return (d["pos"][0] - (au + bu) / 2) / length, (d["pos"][1] - (av + bv) / 2) / length
    width, height = ed.sk["dims"]
    was = [relative(d) for d in ed.sk["dims"]]
    ed.set_dimension(width["id"], 5.0)
    width, height = ed.sk["dims"]
    assert width["value"] == pytest.approx(5.0) and height["value"] == pytest.approx(0.01)
    for d, before in zip(ed.sk["dims"], was):
        assert relative(d) == pytest.approx(before, abs=1e-9), d
    grab(ed, "sketch_texts_follow_5000")
