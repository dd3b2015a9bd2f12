"""One redraw of a fixture sketch, read back item by item from the canvas: the order of
the layers, colours by selection, hover and definition, sizes in plain pixels, dimension
labels, text positions and stacking, angle sectors, badges, and what is skipped."""
import types

import pytest

from kelmora import sketch, units
from kelmora.gui import sketchpad as sp
from kelmora.gui import widgets
from tk_support import grab, hex_at, pump


@pytest.fixture
def ed(root):
    """A 20 x 10 mm rectangle (P1..P4, L1..L4, its relations) with its width and a stacked
    second width, a construction line L5 from P1 to P3, a circle C1 about P5 with a radius,
    two lines L6, L7 meeting at P6 with an angle, at 1000 pixels a metre... times 10."""
    root.geometry("800x600+0+0")
    sk = sketch.new()
    sketch.rectangle(sk, 0, 0, 0.02, 0.01)
    sketch.add_line(sk, "P1", "P3", construction=True)
    c = sketch.add_circle(sk, sketch.add_point(sk, 0.04, 0.005), 0.004)
    p6, p7, p8 = (sketch.add_point(sk, x, y) for x, y in [(0.0, 0.03), (0.02, 0.03), (0.01, 0.04732050807568877)])
    l6, l7 = sketch.add_line(sk, p6, p7), sketch.add_line(sk, p6, p8)
    sketch.dimension(sk, "hdistance", ["L1"])
    sketch.dimension(sk, "hdistance", ["L1"])
    sketch.dimension(sk, "radius", [c], pos=[0.0, 0.0])
    sketch.dimension(sk, "angle", [l6, l7], pos=[0.02, 0.04])
    sketch.relate(sk, "equal", "L2", "L4")
    app = types.SimpleNamespace(icons=widgets.Icons(root), settings={})
    e = sp.SketchEditor(root, app, sk, title="Plate")
    e.pack(fill="both", expand=True)
    pump(root, 50)
    e.scale, e.origin_x, e.origin_y = 10000.0, 200.0, 400.0
    e.redraw()
    return e


def items_of(ed, key):
    return [i for i, k in ed._items.items() if k == key]


def test_layers_and_colours(ed):
    c, col = ed.canvas, ed.col
    order = list(c.find_all())
    first = {k: order.index(min(items_of(ed, k))) for k in ("O", "L1", "P1", "dim:D1", "rel:0")}
    assert first["O"] < first["L1"] < first["P1"] < first["dim:D1"] < first["rel:0"]
    assert c.type(order[0]) == "line" and c.itemcget(order[0], "fill").upper() == col["grid"]
    title = order[-1]
    assert c.itemcget(title, "text") == "Plate" and c.coords(title) == [12.0, 10.0]
    line, = items_of(ed, "L1")
    assert (c.itemcget(line, "width"), c.itemcget(line, "capstyle")) == ("1.7", "round")
    assert c.itemcget(items_of(ed, "L5")[0], "dash") == "8 4 2 4"
    circle, = items_of(ed, "C1")
    pts = c.coords(circle)
    assert len(pts) == 2 * (len(sketch.segment_points(ed.sk, sketch.entity(ed.sk, "C1"), 96)) + 1) and pts[:2] == pts[-2:]
    p, = items_of(ed, "P1")
    x0, y0, x1, y1 = c.coords(p)
    assert (x1 - x0, c.type(p)) == (pytest.approx(5.2), "rectangle")
    arrows = [i for i in order if c.type(i) == "line" and c.itemcget(i, "arrow") == "last"][:2]
    assert [c.itemcget(i, "arrowshape") for i in arrows] == ["7 8 3"] * 2
    assert c.coords(arrows[0]) == [200.0, 400.0, 228.0, 400.0]
    # Precedence: select over hover over "over" over free over fixed; thicker when picked.
    ed.status = {"status": "over defined", "free": ["L2", "L3"], "redundant": [("relation", 4), ("dimension", 1)]}
    ed.selection, ed.hover = ["L3", "dim:D2"], "L2"
    ed.redraw()
    fill = lambda k: c.itemcget(items_of(ed, k)[-1], "outline" if c.type(items_of(ed, k)[-1]) == "oval" else "fill").upper()  # noqa: E731
    assert (fill("L3"), fill("L2"), fill("L4"), fill("L5")) == (col["select"], col["hover"], col["over"], col["fixed"])
    assert c.itemcget(items_of(ed, "L3")[0], "width") == "2.4"
    assert fill("dim:D2") == col["over"] and fill("dim:D1") == col["dim"]  # "over" beats select
    badge = items_of(ed, "rel:4")
    assert [c.itemcget(i, "outline" if c.type(i) == "rectangle" else "fill").upper() for i in badge] == [col["over"]] * 2
    image = grab(ed.canvas, "sketchpad_rendering")
    ed.status = {"status": "not solved", "dof": 0}  # after a failed solve: fixed, unless picked
    ed.redraw()
    assert (fill("L4"), fill("L3"), fill("O")) == (col["fixed"], col["select"], col["fixed"])
    ed.status = {"status": "over defined", "free": ["L2", "L3"], "redundant": [("relation", 4), ("dimension", 1)]}
    ed.redraw()
    x, y = ed.to_screen((0.02, 0.005))
    assert hex_at(image, int(x), int(y) - 8) == col["hover"]
    x, y = ed.to_screen((0.0, 0.005))
    assert hex_at(image, int(x), int(y) - 8) == col["over"]


def test_dimensions_texts_positions_and_stacking(ed, monkeypatch):
    c = ed.canvas
    d1, d2, d3, d4 = ed.sk["dims"]
    assert ed._dim_text_xy(d1) == pytest.approx(ed.to_screen((0.01, 0.022 / 10)))
    assert ed._dim_text_xy(d2) == pytest.approx(ed.to_screen((0.01, 0.038 / 10)))  # stacked one further
    assert ed._dim_text_xy(d3) == pytest.approx(ed.to_screen((0, 0)))  # "pos" [0, 0] is a position
    # A copy is no record of the list: every record of the list counts, by identity.
    assert ed._dim_text_xy(dict(d2)) == pytest.approx(ed.to_screen((0.01, 0.0054)))
    monkeypatch.setattr(widgets, "units", lambda: units.UnitSystem(units.PRESETS["mm"]))
    ed.redraw()
    texts = {k: c.itemcget(i, "text") for i, k in ed._items.items() if c.type(i) == "text" and k.startswith("dim:")}
    assert texts == {"dim:D1": "20", "dim:D2": "20", "dim:D3": "R4", "dim:D4": "60°"}
    d1["driven"] = True
    d1["value"] = 123.4567
    assert ed._dim_text(d1) == "(20)"
    d1["driven"] = False
    assert ed._dim_text(d1) == "1.2346e+05"
    d1["value"] = 0.0999999
    assert ed._dim_text(d1) == "100"
    # The box hides the lines under the text and lies just below it; both pick the dimension.
    text, box = sorted(items_of(ed, "dim:D1"))  # the box is made after the text, then lowered
    assert c.type(box) == "rectangle" and c.itemcget(box, "fill").upper() == ed.col["bg"]
    order = list(c.find_all())
    assert order.index(text) == order.index(box) + 1
    line = order[order.index(box) - 1]
    assert c.itemcget(line, "arrow") == "both" and c.itemcget(line, "arrowshape") == "8 9 3"
    # The angle's arc runs through its text, in the text's sector.
    arc = [i for i in order if c.type(i) == "arc"]
    assert len(arc) == 1 and c.itemcget(arc[0], "style") == "arc"
    assert (float(c.itemcget(arc[0], "start")), float(c.itemcget(arc[0], "extent"))) == pytest.approx((0, 60))


def test_badges_rows_and_broken_records_are_skipped(ed):
    c = ed.canvas
    h, = [i for i in items_of(ed, "rel:0") if c.type(i) == "text"]
    assert c.itemcget(h, "text") == "H"
    mx, my = ed.to_screen((0.01, 0.0))
    assert c.coords(h) == pytest.approx([mx + 10, my - 12])
    eq = [i for i in items_of(ed, "rel:4") if c.type(i) == "text"][0]  # beside L4, its last item
    v = [i for i in items_of(ed, "rel:3") if c.type(i) == "text"][0]
    assert c.itemcget(eq, "text") == "=" and c.coords(eq)[0] == pytest.approx(c.coords(v)[0] + 13)
    # Records naming what is gone: no badge, no dimension, the rest drawn.
    ed.sk["relations"][1:1] = [{"type": "parallel", "items": ["L99", "L1"]}, {"type": "coincident", "items": ["Q", "L1"]},
                              {"type": "fix", "items": []}]
    ed.sk["dims"].insert(0, {"id": "D9", "type": "radius", "items": ["L1"], "value": 1.0})
    ed.sk["dims"].insert(1, {"id": "D8", "type": "diameter", "items": [], "value": 1.0})
    ed.sk["entities"].append({"id": "L98", "type": "line", "p1": "P1", "p2": "P404"})
    ed.sk["entities"].append({"id": "P97", "type": "point"})
    ed.redraw()
    keys = set(ed._items.values())
    assert {"rel:0", "rel:4", "rel:7", "dim:D1", "dim:D4", "L1"} <= keys
    assert not keys & {"rel:1", "rel:2", "rel:3", "dim:D9", "dim:D8", "L98", "P97"}
    ed.show_relations, ed.title = False, ""
    ed.redraw()
    assert not any(k.startswith("rel:") for k in ed._items.values())
    assert "Plate" not in [c.itemcget(i, "text") for i in c.find_all() if c.type(i) == "text"]


def test_redraw_is_made_of_its_steps(ed):
    """redraw paints through the editor's steps, in layer order, and the layers colour their
    items with _colour: a step taken over on the editor changes the picture."""
    calls = []
    for name in ("_compute_over", "_grid", "_origin", "_draw_entity", "_draw_point", "_draw_dim", "_badges",
                 "_colour", "_dim_text", "_dim_text_xy", "_dim_points", "_badge_xy"):
        step = getattr(ed, name)
        setattr(ed, name, lambda *a, _name=name, _step=step: (calls.append((_name, *a)), _step(*a))[1])
    ed.redraw()
    first = {}
    for i, (name, *_args) in enumerate(calls):
        first.setdefault(name, i)
    layers = ["_compute_over", "_grid", "_origin", "_draw_entity", "_draw_point", "_draw_dim", "_badges"]
    assert sorted(layers, key=first.get) == layers
    coloured = {args[0] for name, *args in calls if name == "_colour"}
    assert coloured == {"O"} | {e["id"] for e in ed.sk["entities"]}
    assert {name for name, *_ in calls} >= {"_dim_text", "_dim_text_xy", "_dim_points", "_badge_xy"}
    ed._colour = lambda ident: "#123456"
    ed.redraw()
    line, = items_of(ed, "L1")
    assert ed.canvas.itemcget(line, "fill") == "#123456"
