"""The sketch editor's rubber-band preview, driven by real pointer motion (the pointer is
warped over the canvas and the X server sends the motion): the snap marker of each kind of
pick, the figure of each tool from its clicks, the arc that follows the way the pointer
turns, the values of dimensions being placed, and pictures of the editor mid-tool. The
view is fixed at 10 pixels a millimetre with the origin at (100, 400)."""
import math

import pytest

from kelmora import sketch, units
from kelmora.gui import sketchpad as sp
from kelmora.gui import widgets
from conftest import StandInApp
from tk_support import event_time, grab, hex_at, pump

MM = 0.001
MM_UNITS = units.UnitSystem(units.PRESETS["mm"])


@pytest.fixture
def make(root):
    root.geometry("800x600+0+0")
    made = []

    def build(sk=None, snap=True, app=True):
        app = StandInApp(icons=widgets.Icons(root), settings={"sketch_snap": snap})
        ed = sp.SketchEditor(root, app, sk or fixture_sketch(), title="Bracket")
        ed.pack(fill="both", expand=True)
        pump(root, 50)
        ed.scale, ed.origin_x, ed.origin_y = 10000.0, 100.0, 400.0
        ed.redraw()
        made.append(ed)
        return ed
    yield build
    widgets.set_units(units.SI)


def fixture_sketch():
    """L1 from P1 (0, 0) to P2 (20, 0) mm, and a lone point P3 at (40, 20) mm."""
    sk = sketch.new()
    p1, p2 = sketch.add_point(sk, 0, 0), sketch.add_point(sk, 0.02, 0)
    sketch.add_line(sk, p1, p2)
    sketch.add_point(sk, 0.04, 0.02)
    return sk


def at(ed, u, v):
    return ed.to_screen((u * MM, v * MM))


def move(ed, x, y):
    """Real pointer motion to canvas pixel (x, y): the pointer is warped there."""
    ed.canvas.event_generate("<Motion>", warp=True, x=int(round(x)), y=int(round(y)))
    pump(ed, 20)


def press(ed, x, y):
    t = event_time()
    ed.canvas.event_generate("<ButtonPress-1>", x=int(round(x)), y=int(round(y)), time=t)
    ed.canvas.event_generate("<ButtonRelease-1>", x=int(round(x)), y=int(round(y)), time=t + 40)
    pump(ed, 10)


def clicks(ed, tool, *uvs):
    ed.set_tool(tool)
    for uv in uvs:
        press(ed, *at(ed, *uv))


def items(ed):
    """The preview's items in drawing order: (type, coords, options that were set)."""
    c = ed.canvas
    out = []
    for i in c.find_withtag("preview"):
        opts = {}
        for k in ("fill", "outline", "width", "dash", "text", "anchor", "arrow", "start", "extent", "style", "font"):
            try:
                v = c.itemcget(i, k)
            except Exception:
                continue
            if v not in ("", "none"):
                opts[k] = v
        out.append((c.type(i), [round(x, 3) for x in c.coords(i)], opts))
    return out


def types_of(ed):
    return [t for t, _, _ in items(ed)]


def test_select_tool_only_clears_and_makes_no_pick(make):
    ed = make()
    ed.set_tool("line")
    move(ed, *at(ed, 20, 0))
    assert items(ed)
    ed.set_tool("select")
    ed.canvas.create_line(0, 0, 5, 5, tags="preview")  # something left over
    calls = []
    ed.pick = lambda *a: calls.append(a)
    move(ed, 250, 250)
    assert items(ed) == [] and calls == []


MARKERS = [
    # name, pointer (canvas pixels), the marker's items
    ("point", (300, 400), [("oval", [294, 394, 306, 406], "outline", "1.5")]),
    ("midpoint", (200, 401), [("polygon", [200, 393, 194, 405, 206, 405], "outline", "1.5")]),
    ("curve", (150, 401), [("rectangle", [146, 396, 154, 404], "outline", "1.5")]),
    ("two guides", (301, 201), [("line", [300, 400, 300, 200], "fill", "1.0"), ("line", [500, 200, 300, 200], "fill", "1.0"),
                                ("line", [295, 200, 305, 200], "fill", "1.5"), ("line", [300, 195, 300, 205], "fill", "1.5")]),
    ("grid alone", (601, 251), [("line", [595, 250, 605, 250], "fill", "1.5"), ("line", [600, 245, 600, 255], "fill", "1.5")]),
    ("free", (623, 273), []),
]


@pytest.mark.parametrize("name, xy, want", MARKERS, ids=[m[0] for m in MARKERS])
def test_snap_marker_of_each_pick(make, name, xy, want):
    ed = make()
    ed.set_tool("trim")  # a modify tool shows the marker too, and no figure
    move(ed, *xy)
    got = items(ed)
    assert [(t, xy_) for t, xy_, _ in got] == [(t, xy_) for t, xy_, _, _ in want]
    for (_, _, opts), (_, _, colour_key, width) in zip(got, want):
        assert opts[colour_key].upper() == ed.col["select"] and opts["width"] == width
    if name == "two guides":
        assert got[0][2]["dash"] == "2 3" and "dash" not in got[2][2]
    if name == "midpoint":
        assert "fill" not in got[0][2]  # hollow


def test_marker_sizes_stay_in_pixels_at_any_zoom_and_density(make, keep_look):
    ed = make()
    widgets.PX["f"] = 2.0
    ed.scale *= 3
    ed.redraw()
    ed.set_tool("point")
    x, y = ed.to_screen((0.02, 0))
    move(ed, x, y)
    t, xy, _ = items(ed)[0]
    assert t == "oval" and xy[2] - xy[0] == 12


LINE_CASES = [
    # pointer (mm from the start at (0, 0) mm... as an angle and a length), badge
    (3.9, 40, "H"),
    (4.5, 20, None),
    (86.5, 20, "V"),
]


@pytest.mark.parametrize("tool", ["line", "centreline"])
@pytest.mark.parametrize("deg, length, badge", LINE_CASES)
def test_line_rubber_band_badge_and_length(make, tool, deg, length, badge, root):
    widgets.set_units(MM_UNITS)
    ed = make(sketch.new(), snap=False)
    clicks(ed, tool, (5, 5))
    sx, sy = at(ed, 5, 5)
    px, py = sx + 10 * length * math.cos(math.radians(deg)), sy - 10 * length * math.sin(math.radians(deg))
    move(ed, px, py)
    got = items(ed)
    band = got[0]
    assert band[0] == "line" and band[2]["dash"] == "4 3" and band[2]["width"] == "1.4"
    assert band[2]["fill"].upper() == ed.col["preview"]
    ex, ey = band[1][2:]
    p = (round(px), round(py))  # the event's integer position
    if badge == "H":
        assert (ex, ey) == (p[0], sy)
    elif badge == "V":
        assert (ex, ey) == (sx, p[1])
    else:
        assert (ex, ey) == p
    texts = [(xy, o) for t, xy, o in got if t == "text"]
    if badge:
        (bxy, bo), (lxy, lo) = texts
        assert bo["text"] == badge and bxy == [ex + 14, ey - 14] and bo["fill"].upper() == ed.col["badge_fg"]
        assert "bold" in bo["font"] and "9" in bo["font"]
    else:
        (lxy, lo), = texts
    assert lxy == [ex + 14, ey + 14] and lo["anchor"] == "w"
    shown = math.hypot(ex - sx, ey - sy) / 10 * MM
    assert lo["text"] == MM_UNITS.fmt(shown, "length")


def test_line_end_on_a_point_is_never_moved(make):
    ed = make()
    clicks(ed, "line", (20, 1))  # start 0.1 mm above P2's level... on nothing
    move(ed, *at(ed, 0, 0))     # on P1: level within the snap, but not exactly
    got = items(ed)
    assert got[0][0] == "oval"  # the point marker
    assert got[1][1][2:] == [100, 400]
    assert [o["text"] for t, _, o in got if t == "text"] == ["0.02002 m"]


def test_after_a_click_the_preview_is_gone_until_the_pointer_moves(make):
    ed = make(snap=False)
    clicks(ed, "rectangle", (0, 10))
    move(ed, *at(ed, 10, 20))
    assert types_of(ed) == ["line"]
    press(ed, *at(ed, 10, 20))
    assert items(ed) == [] and ed.state == {}
    move(ed, *at(ed, 11, 21))
    assert items(ed) == []  # nothing clicked yet for the next rectangle


FIGURES = [
    # tool, clicks (mm), pointer (mm), the figure's items after the marker: (type, coords)
    ("rectangle", [(0, 10)], (20, 20), [("line", [100, 300, 300, 300, 300, 200, 100, 200, 100, 300])]),
    ("rect_centre", [(10, 10)], (0, 15), [("line", [100, 350, 300, 350, 300, 250, 100, 250, 100, 350]),
                                           ("line", [100, 350, 300, 250])]),
    ("rect_3pt", [(0, 10)], (20, 10), [("line", [100, 300, 300, 300])]),
    ("rect_3pt", [(0, 10), (20, 10)], (5, 15), [("line", [100, 300, 300, 300, 300, 250, 100, 250, 100, 300])]),
    ("circle_2pt", [(0, 10)], (20, 10), [("oval", [100, 200, 300, 400])]),
    ("circle_3pt", [(0, 10)], (20, 10), [("oval", [97, 297, 103, 303])]),
    ("circle_3pt", [(0, 10), (20, 10)], (10, 20),
     [("oval", [97, 297, 103, 303]), ("oval", [297, 297, 303, 303]), ("oval", [100, 200, 300, 400])]),
    ("circle_3pt", [(0, 10), (20, 10)], (30, 10), [("oval", [97, 297, 103, 303]), ("oval", [297, 297, 303, 303])]),
    ("circle", [(10, 10)], (10, 30), [("oval", [0, 100, 400, 500])]),
    ("slot", [(0, 10)], (20, 10), [("line", [100, 300, 300, 300])]),
    ("slot", [(0, 10), (20, 10)], (35, 15),
     [("line", [100, 300, 300, 300]), ("line", [100, 250, 300, 250]), ("line", [100, 350, 300, 350])]),
    ("polygon", [(10, 10)], (10, 20), [("line", None)]),
    ("spline", [(0, 10)], (20, 10), [("line", [100, 300, 300, 300])]),
    ("arc", [(10, 10)], (20, 10), [("line", [200, 300, 300, 300])]),
    ("point", [], (7, 13), []),
]


@pytest.mark.parametrize("tool, uvs, pointer, want", FIGURES,
                         ids=["%s-%d" % (f[0], len(f[1])) for f in FIGURES])
def test_tool_figures(make, tool, uvs, pointer, want):
    ed = make(sketch.new(), snap=False)
    clicks(ed, tool, *uvs)
    move(ed, *at(ed, *pointer))
    got = [(t, xy) for t, xy, _ in items(ed)]
    assert [t for t, _ in got] == [t for t, _ in want]
    for (t, xy), (_, w) in zip(got, want):
        if w is not None:
            assert xy == pytest.approx(w, abs=1e-6)
    if tool == "polygon":  # a hexagon, its first and last corners at the pointer
        xy = got[0][1]
        assert len(xy) == 14 and xy[:2] == xy[-2:] == pytest.approx(list(at(ed, *pointer)))


def test_spline_through_clicks_and_the_pointer(make):
    ed = make(sketch.new(), snap=False)
    clicks(ed, "spline", (0, 0), (10, 10))
    move(ed, *at(ed, 20, 0))
    (t, xy, o), = items(ed)
    assert t == "line" and len(xy) == 2 * 25 and o["dash"] == "4 3"
    assert xy[:2] == [100, 400] and xy[-2:] == [300, 400] and [200, 300] == pytest.approx(xy[24:26])


def test_arc_follows_the_pointers_turn_and_the_click_makes_the_arc_shown(make, root):
    ed = make(sketch.new(), snap=False)
    clicks(ed, "arc", (0, 0), (10, 0))
    st = ed.state
    assert st["turn"] == 0.0 and st["last_angle"] == 0.0
    # Clockwise from the start round to below the centre: the sweep grows negative.
    for deg in (-20, -60, -100, -135):
        move(ed, *at(ed, 15 * math.cos(math.radians(deg)), 15 * math.sin(math.radians(deg))))
    (t, xy, o), = items(ed)
    assert t == "arc" and xy == [0, 300, 200, 500]  # the start's radius, whatever the pointer's
    assert float(o["start"]) == 0 and float(o["extent"]) == pytest.approx(-135, abs=2)
    assert o["style"] == "arc" and o["dash"] == "4 3" and o["outline"].upper() == ed.col["preview"]
    assert math.degrees(ed.state["turn"]) == pytest.approx(float(o["extent"]))
    grab(ed, "sketchpad_preview_arc_clockwise")
    press(ed, *at(ed, 0, -15))
    arc, = [e for e in ed.sk["entities"] if e["type"] == "arc"]
    # Clockwise: the arc runs anticlockwise from the end clicked to the start.
    assert sp.point_xy(ed.sk, arc["p2"]) == pytest.approx([0.01, 0.0])
    assert sp.point_xy(ed.sk, arc["p1"]) == pytest.approx([0.0, -0.01])


def test_arc_keeps_its_side_past_a_whole_turn(make):
    ed = make(sketch.new(), snap=False)
    clicks(ed, "arc", (0, 0))
    move(ed, *at(ed, 0, 10))
    assert "last_angle" not in ed.state and ed.state.get("turn", 0.0) == 0.0  # before "s": untouched
    press(ed, *at(ed, 10, 0))
    for deg in list(range(30, 361, 30)) + [370]:
        move(ed, *at(ed, 10 * math.cos(math.radians(deg)), 10 * math.sin(math.radians(deg))))
    (t, xy, o), = items(ed)
    assert float(o["extent"]) == pytest.approx(10, abs=0.6)
    assert math.degrees(ed.state["turn"]) == pytest.approx(360 + float(o["extent"]))


def test_pattern_step_and_merge(make):
    widgets.set_units(MM_UNITS)
    ed = make()
    ed.set_tool("pattern_linear")
    move(ed, *at(ed, 40, 20))
    assert [t for t, _, _ in items(ed)] == ["oval"]  # nothing to repeat yet: the marker alone
    ed.selection = ["L1"]
    ed.set_tool("pattern_linear")
    press(ed, *at(ed, 0, 0))
    move(ed, *at(ed, 40, 20))  # onto P3
    (_, ring, _), (t, xy, o), (_, lxy, lo) = items(ed)
    assert (t, xy, o["arrow"], o["width"]) == ("line", [100, 400, 500, 200], "last", "1.4")
    assert lxy == [514, 214] and lo["text"] == "44.72 mm"
    ed.set_tool("merge")
    press(ed, *at(ed, 20, 0))
    move(ed, *at(ed, 33, 31))
    got = items(ed)
    assert got[0][0:2] == ("oval", [294, 394, 306, 406]) and got[0][2]["width"] == "2.0"
    assert got[1][1][:2] == [300, 400] and got[1][2]["dash"] == "4 3"


def test_dimension_values_at_the_raw_pointer(make):
    widgets.set_units(MM_UNITS)
    sk = fixture_sketch()
    c = sketch.add_circle(sk, sketch.add_point(sk, 0.05, 0), 0.005)
    p4, p5 = sketch.add_point(sk, 0, 0.03), sketch.add_point(sk, 0.02, 0.03)
    la = sketch.add_line(sk, p4, p5)
    p6 = sketch.add_point(sk, 0.02 * math.cos(math.radians(33.333)), 0.03 + 0.02 * math.sin(math.radians(33.333)))
    lb = sketch.add_line(sk, p4, p6)
    ed = make(sk, snap=False)
    ed.set_tool("dimension")
    ed.state = {"items": [c]}
    move(ed, 640, 355)
    value = [(xy, o) for t, xy, o in items(ed) if t == "text"]
    assert value == [([652, 343], value[0][1])] and value[0][1]["text"] == "10 mm"
    assert "10" in value[0][1]["font"] and "bold" in value[0][1]["font"]
    ed.state = {"items": [la, lb]}
    move(ed, 350, 40)
    assert [o["text"] for t, _, o in items(ed) if t == "text"] == ["33.33\u00b0"]
    # Two points: a length and a ring on each; the radius tool with a line: rings only.
    ed.state = {"items": ["P1", "P3"]}
    move(ed, 320, 500)
    got = items(ed)
    rings = [xy for t, xy, o in got if t == "oval" and o["width"] == "2.0"]
    assert rings == [[95, 395, 105, 405], [495, 195, 505, 205]]
    assert [o["text"] for t, _, o in got if t == "text"] == ["40 mm"]  # below both: horizontal
    ed.set_tool("dim_r")
    ed.state = {"items": ["L1", "P3"]}
    move(ed, 320, 300)
    got = items(ed)
    assert [t for t, _, _ in got] == ["oval"]


def test_dimension_measurement_errors_other_than_sketch_key_value_pass(make):
    ed = make(snap=False)
    ed.set_tool("dimension")
    ed.state = {"items": ["L1"]}

    def broken(items, where):
        raise RuntimeError("boom")
    ed.dimension_for = broken
    with pytest.raises(RuntimeError):
        ed._preview(300.0, 300.0)
    ed.dimension_for = lambda items, where: (_ for _ in ()).throw(KeyError("L9"))
    ed._preview(300.0, 300.0)
    assert [t for t, _, _ in items(ed)] == []


def test_pictures_mid_tool(make, root):
    """A rubber-band line with its badge and length, and a rectangle, for the eye."""
    widgets.set_units(MM_UNITS)
    ed = make()
    clicks(ed, "line", (30, 30))
    move(ed, *at(ed, 55, 31))
    image = grab(ed, "sketchpad_preview_line")
    x, y = at(ed, 42, 30)
    assert hex_at(image, int(x) + 1, int(y)) in (ed.col["preview"], ed.col["bg"])
    ed.set_tool("rectangle")
    press(ed, *at(ed, -5, 5))
    move(ed, *at(ed, 15, 25))
    image = grab(ed, "sketchpad_preview_rectangle")
    assert sum(hex_at(image, int(x), int(at(ed, 0, 25)[1])) == ed.col["preview"] for x in range(60, 240)) > 60


def test_dark_theme_preview_colours(make, keep_look):
    widgets.PAL["theme"] = "dark"
    ed = make(sketch.new(), snap=False)
    clicks(ed, "circle", (10, 10))
    move(ed, *at(ed, 25, 10))
    (t, xy, o), = items(ed)
    assert o["outline"].upper() == "#8FC7FF" == ed.col["preview"]
    image = grab(ed, "sketchpad_preview_circle_dark")
    cx, cy = at(ed, 10, 10)
    assert hex_at(image, int(cx) + 20, int(cy) + 20) == ed.col["bg"]
    assert sum(hex_at(image, int(cx + 150 + dx), int(cy + dy)) == "#8FC7FF" for dx in (-1, 0, 1) for dy in range(-6, 7)) > 0
