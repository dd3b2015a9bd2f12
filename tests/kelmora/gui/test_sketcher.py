"""The shape-sketch dialog on a real Tk root with the real sketch model: tables and
summaries, its life (OK, Cancel, run), drawing every kind of shape with real pointer
events, snapping, moving, the property panel, deleting, and what the canvas shows."""
import copy
import math
import tkinter as tk

import numpy as np
import pytest

import kelmora.sketch as S
from kelmora import units
from kelmora.gui import sketcher
from kelmora.gui import widgets as w
from tk_support import grab, hex_at, pump

_T = [500000]


def stamp(step=1000):
    _T[0] += step
    return _T[0]


@pytest.fixture
def ui(root):
    saved = dict(w.PAL)  # the look's set-up adds roles of its own: leave PAL as found
    w.setup_style(root)
    yield root
    w.set_units(units.SI)
    w.PAL.clear()
    w.PAL.update(saved)


def editor(root, entities=(), dim=2, **kw):
    sk = S.new()
    sk["entities"] = [dict(e) for e in entities]
    d = sketcher.SketchEditor(root, sk, dim, **kw)
    d.update()
    # A fixed view: 1000 px per metre about the origin, grid 10 mm.
    d.scale = 1000.0
    d.centre = np.array([0.0, 0.0])
    d.grid.set("0.01")
    d.redraw()
    return d


def xy(d, u, v):
    return d.to_screen((u, v))


def press(d, u, v, t=None, dx=0.0, dy=0.0):
    x, y = xy(d, u, v)
    d.canvas.event_generate("<ButtonPress-1>", x=int(round(x + dx)), y=int(round(y + dy)), time=t or stamp())


def move(d, u, v, button=True):
    x, y = xy(d, u, v)
    d.canvas.event_generate("<Motion>", x=int(round(x)), y=int(round(y)), state=256 if button else 0)


def release(d, u, v):
    x, y = xy(d, u, v)
    d.canvas.event_generate("<ButtonRelease-1>", x=int(round(x)), y=int(round(y)), time=stamp(10))


def drag(d, a, b):
    press(d, *a)
    move(d, (a[0] + b[0]) / 2, (a[1] + b[1]) / 2)
    move(d, *b)
    release(d, *b)


def click(d, u, v, **kw):
    press(d, u, v, **kw)
    x, y = xy(d, u, v)
    d.canvas.event_generate("<ButtonRelease-1>", x=int(round(x + kw.get("dx", 0))),
                            y=int(round(y + kw.get("dy", 0))), time=stamp(10))


def items(d, kind):
    return [i for i in d.canvas.find_all() if d.canvas.type(i) == kind]


RECT = {"type": "rectangle", "x": 0.0, "y": 0.0, "w": 0.1, "h": 0.05, "radius": 0.0}
CIRCLE = {"type": "circle", "xc": 0.05, "yc": 0.025, "r": 0.01}


# ---- tables and summaries --------------------------------------------------------------

def test_tables():
    assert [k for k, _ in sketcher.TOOLS] == ["select", "line", "rectangle", "circle", "regular", "slot"]
    assert set(sketcher.TOOL_TIPS) == {k for k, _ in sketcher.TOOLS}
    assert sketcher.TYPE_LABEL["polygon"] == "Outline" and sketcher.SNAP_PX == 9
    assert [f[0] for f in sketcher.FIELDS["regular"]] == ["xc", "yc", "r", "n", "angle"]
    assert [f[2] for f in sketcher.FIELDS["regular"]] == [True, True, True, False, False]


@pytest.mark.parametrize("e, text", [
    ({"type": "rectangle", "w": 0.2, "h": 0.05}, "200 mm x 50 mm"),
    ({"type": "rectangle", "w": 0.123456, "h": 0.05}, "123.5 mm x 50 mm"),
    ({"type": "circle", "r": 0.01}, "diameter 20 mm"),
    ({"type": "regular", "n": 6, "r": 0.03}, "6 sides, 60 mm across corners"),
    ({"type": "slot", "x1": 0, "y1": 0, "x2": 0.1, "y2": 0, "r": 0.01}, "120 mm x 20 mm"),
    ({"type": "polygon", "points": [[0, 0]] * 5}, "5 corners"),
    ({"type": "polygon"}, "0 corners"),
])
def test_describe_in_display_units(e, text):
    w.set_units(units.UnitSystem.preset("mm"))
    try:
        assert sketcher.describe(e) == text
    finally:
        w.set_units(units.SI)


# ---- life ------------------------------------------------------------------------------

def test_empty_sketch_starts_drawing_and_ok_reports_the_model(ui):
    d = sketcher.SketchEditor(ui, None, 2)
    assert d.sk == {"plane": "XY", "offset": 0.0, "entities": []} and d.tool.get() == "rectangle"
    assert d.grid.get() == "0.001" and d.title() == "Sketch"
    d.ok()
    assert d.status.cget("text") == "the sketch is empty: draw at least one closed shape"
    assert d.winfo_exists() and d.result is None
    d.destroy()


def test_cancel_leaves_the_callers_sketch(ui):
    sk = {"plane": "XY", "entities": [dict(RECT), dict(CIRCLE)]}
    before = copy.deepcopy(sk)
    d = sketcher.SketchEditor(ui, sk, 2)
    assert d.tool.get() == "select"
    d.select(0)
    d.delete()
    assert len(d.sk["entities"]) == 1 and sk == before
    d.destroy()
    assert d.result is None


def test_3d_ok_stores_plane_and_offset(ui):
    w.set_units(units.UnitSystem.preset("mm"))
    sk = {"plane": "YZ", "offset": 0.1234567890123, "entities": [dict(RECT)]}
    d = sketcher.SketchEditor(ui, sk, 3)
    assert d.offset.get() == "123.456789"
    d.ok()  # the field as it was shown keeps the stored offset exactly
    assert d.result["offset"] == 0.1234567890123 and d.result["plane"] == "YZ"
    d = sketcher.SketchEditor(ui, sk, 3)
    d.offset.set("12.5")
    d.plane.set("XZ")
    d.ok()
    assert (d.result["offset"], d.result["plane"]) == (0.0125, "XZ")
    d = sketcher.SketchEditor(ui, sk, 3)
    d.offset.set("12 mm")
    d.ok()
    assert d.status.cget("text") == "The offset must be a number." and d.result is None
    d.destroy()
    # 2D: plane and offset untouched, also when absent.
    d = sketcher.SketchEditor(ui, {"entities": [dict(RECT)]}, 2)
    d.ok()
    assert d.result == {"entities": [RECT]}


def test_run_is_modal_over_its_master_and_returns_the_sketch(ui):
    ui.geometry("1200x900+10+20")
    pump(ui, 50)
    seen = {}
    sk = {"entities": [dict(RECT)]}

    def script():
        d = [c for c in ui.winfo_children() if isinstance(c, sketcher.SketchEditor)][0]
        seen["grab"] = d.grab_current()
        seen["at"] = (d.winfo_rootx(), d.winfo_rooty(), d.winfo_width(), d.winfo_height())
        d.ok()
    ui.after(300, script)
    d = sketcher.SketchEditor(ui, sk, 2, "Sketch for 'Base'")
    result = d.run()
    assert result == {"entities": [RECT]} and seen["grab"] is not None
    x, y, dw, dh = seen["at"]
    assert (x, y) == (10 + max(1200 - dw, 0) // 2, 20 + max(900 - dh, 0) // 4)


# ---- drawing with the mouse ------------------------------------------------------------

def test_every_tool_draws_its_shape_with_real_events(ui):
    d = editor(ui)
    drag(d, (0.05, 0.0), (0.0, 0.04))
    assert d.sk["entities"][-1] == {"type": "rectangle", "x": 0.0, "y": 0.0, "w": 0.05, "h": 0.04,
                                    "radius": 0.0}
    d.tool.set("circle")
    drag(d, (0.1, 0.0), (0.1, 0.03))
    assert d.sk["entities"][-1] == {"type": "circle", "xc": 0.1, "yc": 0.0, "r": 0.03}
    d.tool.set("regular")
    d.sides.set("5")
    drag(d, (-0.1, 0.0), (-0.15, 0.0))
    e = d.sk["entities"][-1]
    assert (e["n"], e["r"], e["angle"]) == (5, pytest.approx(0.05), 180.0)
    d.tool.set("slot")
    for p in [(0.0, -0.1), (0.05, -0.1), (0.03, -0.09)]:
        click(d, *p)
    e = d.sk["entities"][-1]
    assert e["type"] == "slot" and (e["x1"], e["x2"]) == (0.0, 0.05) and e["r"] == pytest.approx(0.01)
    d.tool.set("line")
    d.cancel_drawing()
    for p in [(0.2, 0.0), (0.3, 0.0), (0.3, 0.1)]:
        click(d, *p)
    click(d, 0.2, 0.0, dx=8)  # within 9 px of the first corner: closes
    e = d.sk["entities"][-1]
    assert e == {"type": "polygon", "points": [[0.2, 0.0], [0.3, 0.0], [0.3, 0.1]], "radius": 0.0}
    assert d.sel == 4 and d.list.selection() == ("4",)
    assert [d.list.item(i, "text") for i in d.list.get_children()] == [
        "1. Rectangle", "2. Circle", "3. Polygon", "4. Slot", "5. Outline"]


def test_outline_closed_by_double_click_and_refused_with_the_reason(ui):
    d = editor(ui)
    d.tool.set("line")
    click(d, 0.0, 0.0)
    click(d, 0.1, 0.0)
    t = stamp()
    press(d, 0.1, 0.1, t=t)
    release(d, 0.1, 0.1)
    press(d, 0.1, 0.1, t=t + 100)  # the second press of a double click closes
    assert d.sk["entities"][-1]["points"] == [[0.0, 0.0], [0.1, 0.0], [0.1, 0.1]] and d.clicks == []
    # A, B, A again: the model refuses it, the reason is shown as it comes.
    for p in [(0.2, 0.0), (0.3, 0.0), (0.2, 0.0)]:
        click(d, *p)
    d.focus_force()
    d.update()
    d.event_generate("<Return>")
    assert d.status.cget("text") == "Not added: polygon: draw at least three corners"
    assert d.clicks == [] and len(d.sk["entities"]) == 1


def test_snapping_reach_is_nine_pixels_and_grid_rounds_half_even(ui):
    d = editor(ui, [RECT])
    x0, y0 = xy(d, 0, 0)
    assert list(d.snapped(x0 + 8, y0)) == [0.0, 0.0]
    d.snap.set(False)
    assert d.snapped(x0 + 9, y0)[0] == pytest.approx(0.009)
    # Nearer of two key points wins: the rectangle's corner (0.1, 0) at 3 px.
    xc, yc = xy(d, 0.1, 0)
    assert list(d.snapped(xc + 3, yc)) == [0.1, 0.0]
    d.snap.set(True)
    d.grid.set("1")
    assert [d.snapped(*xy(d, u, 0.2))[0] for u in (0.5, 1.5, 2.5)] == [0.0, 2.0, 2.0]


def test_move_edit_and_delete_a_shape(ui):
    d = editor(ui, [RECT, CIRCLE])
    d.tool.set("select")
    press(d, 0.02, 0.04)          # inside the rectangle, away from the circle
    assert d.sel == 0
    move(d, 0.03, 0.05)
    move(d, 0.05, 0.06)
    release(d, 0.05, 0.06)
    assert (d.sk["entities"][0]["x"], d.sk["entities"][0]["y"]) == (pytest.approx(0.03), pytest.approx(0.02))
    assert d.vars["x"].get() == "0.03"
    # Typed exactly, applied by Return in a field.
    d.vars["w"].set("0.2")
    entry = [c for c in d.props.winfo_children()[0].winfo_children() if isinstance(c, tk.ttk.Entry)][2]
    entry.focus_force()
    d.update()
    entry.event_generate("<Return>")
    assert d.sk["entities"][0]["w"] == 0.2 and d.list.item("0", "values")[0] == "0.2 m x 0.05 m"
    d.vars["w"].set("0")
    d.apply_props()
    assert d.status.cget("text") == "Not applied: rectangle: 'w' must be greater than zero"
    assert d.sk["entities"][0]["w"] == 0.2
    # A mistyped size is refused in the field's words, never the number reader's English.
    for typed, said in (("abc", "Width: 'abc' is not a number"),
                        ("1,5", "Width: '1,5' is not a number. The decimal mark is a point: write 0.5, not 0,5.")):
        d.vars["w"].set(typed)
        entry.event_generate("<Return>")
        assert d.status.cget("text") == "Not applied: " + said and d.sk["entities"][0]["w"] == 0.2
    # Delete is a text key while typing; with the canvas focused it removes the shape.
    entry.event_generate("<Delete>")
    assert len(d.sk["entities"]) == 2
    d.canvas.focus_force()
    d.update()
    d.canvas.event_generate("<Delete>")
    assert len(d.sk["entities"]) == 1 and d.sel is None
    assert d.props.winfo_children()[0].cget("text") == "Select a shape to type its exact size."


def test_pick_prefers_the_smaller_shape(ui):
    d = editor(ui, [RECT, CIRCLE])
    assert d.pick(*xy(d, 0.05, 0.025)) == 1
    assert d.pick(*xy(d, 0.01, 0.04)) == 0
    x, y = xy(d, 0.1, 0.0)
    assert d.pick(x + 9, y + 0) == 0 and d.pick(x + 9.5, y) is None
    assert d.pick(*xy(d, 0.5, 0.5)) is None


# ---- faults mended ---------------------------------------------------------------------

def test_regular_without_angle_shows_90_and_apply_keeps_it(ui):
    d = editor(ui, [{"type": "regular", "xc": 0, "yc": 0, "r": 0.05, "n": 6}])
    before = S.outline(d.sk["entities"][0])
    d.select(0)
    assert d.vars["angle"].get() == "90"
    d.apply_props()
    assert np.allclose(S.outline(d.sk["entities"][0]), before)


def test_too_many_sides_are_refused_not_built(ui):
    d = editor(ui)
    d.tool.set("regular")
    d.sides.set("100000")
    drag(d, (0, 0), (0.05, 0))
    assert d.sk["entities"] == [] and d.status.cget("text") == "Not added: regular polygon: at most 10000 sides"
    d.sides.set("100")
    drag(d, (0, 0), (0.05, 0))
    assert d.sk["entities"][0]["n"] == 100
    d.vars["n"].set("20000")
    d.apply_props()
    assert d.status.cget("text") == "Not applied: regular polygon: at most 10000 sides"
    assert d.sk["entities"][0]["n"] == 100
    for text in ("inf", "nan"):
        d.vars["r"].set(text)
        d.apply_props()
        assert d.status.cget("text").startswith("Not applied: ") and d.sk["entities"][0]["r"] == 0.05


def test_an_outline_corner_that_is_no_number_is_named(ui):
    d = editor(ui, [{"type": "polygon", "points": [[0.0, 0.0], [0.1, 0.0], [0.1, 0.1]], "radius": 0.0}])
    d.select(0)
    d.points_text.delete("1.0", "end")
    d.points_text.insert("1.0", "0 0\n0.1 x\n0.1 0.1")
    d.apply_props()
    assert d.status.cget("text") == "Not applied: Corners: 'x' is not a number"
    grab(d, "sketcher_corner_not_a_number")
    assert d.sk["entities"][0]["points"] == [[0.0, 0.0], [0.1, 0.0], [0.1, 0.1]]


def test_grid_text_and_scale_cannot_break_the_view(ui):
    d = editor(ui, [RECT])
    for text in ("inf", "1e999", "0", "-1", "abc", ""):
        d.grid.set(text)
        assert d.grid_step() == d._default_grid()
    d.grid.set("1e-300")
    d.redraw()
    assert len(items(d, "line")) < 2000
    x, y = xy(d, 0, 0)
    d.scale = 1e14
    for _ in range(200):
        d._zoom(1.2, x, y)
    assert math.isfinite(d.scale) and len(d.canvas.find_all()) < 2000
    d.scale = 1e-7
    for _ in range(200):
        d._zoom(1 / 1.2, x, y)
    assert d.scale > 0 and math.isfinite(d.to_world(x, y)[0])


# ---- what the canvas shows -------------------------------------------------------------

def test_drawing_order_holes_and_rubber_band(ui):
    d = editor(ui, [RECT, CIRCLE])
    polys = items(d, "polygon")
    fills = [d.canvas.itemcget(i, "fill") for i in polys]
    assert fills == [w.PAL["accent_soft"], w.PAL["panel"]]
    d.select(0)
    assert d.canvas.itemcget(items(d, "polygon")[0], "outline").upper() == "#E8833A"
    texts = [d.canvas.itemcget(i, "text") for i in items(d, "text")]
    assert texts == ["x", "y", "0.1 m", "0.05 m"]
    d.tool.set("rectangle")
    press(d, -0.1, -0.1)
    move(d, -0.05, -0.07)
    band = items(d, "polygon")[-1]
    assert d.canvas.itemcget(band, "dash") in ("5 3", (5, 3)) and d.canvas.itemcget(band, "fill") == ""
    release(d, -0.05, -0.07)
    dot = d.canvas.find_all()[-1]
    assert d.canvas.type(dot) == "oval" and d.canvas.itemcget(dot, "fill").upper() == "#E8833A"


@pytest.mark.parametrize("theme", ["light", "dark"])
def test_grab_of_every_shape_kind(root, theme):
    saved = dict(w.PAL)
    w.PAL.clear()
    w.PAL.update(w.make_palette(theme))
    try:
        w.setup_style(root)
        d = editor(root, [RECT, CIRCLE,
                          {"type": "regular", "xc": -0.1, "yc": 0.0, "r": 0.04, "n": 6},
                          {"type": "slot", "x1": 0.0, "y1": -0.1, "x2": 0.08, "y2": -0.1, "r": 0.015},
                          {"type": "polygon", "points": [[0.15, 0.0], [0.22, 0.0], [0.18, 0.08]]}],
                   title="Sketch for 'Plate'")
        d.geometry("+0+0")
        d.select(0)
        d.tool.set("line")
        click(d, -0.15, 0.1)
        click(d, -0.05, 0.12)
        move(d, -0.1, 0.16, button=False)
        pump(root, 100)
        image = grab(d, "sketcher_" + theme)
        ox, oy = d.canvas.winfo_rootx() - d.winfo_rootx(), d.canvas.winfo_rooty() - d.winfo_rooty()
        x0, y0 = xy(d, 0, 0)
        # The axes at known pixels, away from the shapes.
        assert "#3E9B5B" in [hex_at(image, ox + int(x0), oy + k) for k in range(20, 40)]
        u_axis = [hex_at(image, ox + int(x0) - k, oy + int(y0)) for k in range(250, 290)]
        assert "#D2504B" in u_axis
        # The selected rectangle's lower edge, and the circle cut out of it.
        xe, ye = xy(d, 0.03, 0.0)
        assert "#E8833A" in [hex_at(image, ox + int(xe), oy + int(ye) + k) for k in (-1, 0, 1)]
        xc, yc = xy(d, 0.05, 0.025)
        assert hex_at(image, ox + int(xc), oy + int(yc) + 5) == w.PAL["panel"].upper()
        xr, yr = xy(d, 0.02, 0.04)
        assert hex_at(image, ox + int(xr), oy + int(yr)) == w.PAL["accent_soft"].upper()
        d.destroy()
    finally:
        w.PAL.clear()
        w.PAL.update(saved)
