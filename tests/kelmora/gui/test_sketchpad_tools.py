"""The sketch editor's tools, click by click (snapping off, the view fixed at 10 pixels a
millimetre with the origin at (100, 400)): the records each tool family makes, what is
ignored, refused or kept, placing and typing dimensions, and the mended faults."""
import math
import types

import pytest

from kelmora import sketch, units
from kelmora.gui import sketchpad as sp
from kelmora.gui import widgets
from tk_support import event_time, pump

MM = 0.001


@pytest.fixture
def make(root):
    root.geometry("800x600+0+0")

    def build(sk=None, refs=None):
        app = types.SimpleNamespace(icons=widgets.Icons(root), settings={"sketch_snap": False})
        ed = sp.SketchEditor(root, app, sk or sketch.new(), references=refs)
        ed.pack(fill="both", expand=True)
        pump(root, 50)
        ed.scale, ed.origin_x, ed.origin_y = 10000.0, 100.0, 400.0
        ed.redraw()
        return ed
    return build


def at(ed, u, v):
    return ed.to_screen((u * MM, v * MM))


def run(ed, tool, *uvs):
    """Chooses the tool, clicks at each (u, v) in millimetres; the entities and relations
    added."""
    ed.set_tool(tool)
    n, m = len(ed.sk["entities"]), len(ed.sk["relations"])
    for uv in uvs:
        ed.click(*at(ed, *uv))
    return ed.sk["entities"][n:], ed.sk["relations"][m:]


def kinds(records):
    return [e["type"] for e in records]


def pos(ed, pid):
    return tuple(round(c / MM, 9) for c in sp.point_xy(ed.sk, pid))


DRAWING = [
    # tool, clicks (mm), entity types added, relation types added
    ("line", [(0, 0), (10, 0.5)], ["point", "line"], ["horizontal"]),
    ("line", [(1, 1), (11, 1.7)], ["point", "point", "line"], []),  # 4.004 degrees: as clicked
    ("centreline", [(5, 5), (5.5, 15)], ["point", "point", "line"], ["vertical"]),
    ("point", [(3, 4)], ["point"], []),
    ("rectangle", [(25, 15), (5, 5)], ["point"] * 4 + ["line"] * 4, ["horizontal", "vertical"] * 2),
    ("rect_centre", [(0, 0), (10, 5)], ["point"] * 4 + ["line"] * 6,
     ["horizontal", "vertical"] * 2 + ["midpoint"]),
    ("rect_3pt", [(5, 5), (15, 5), (10, 0)], ["point"] * 4 + ["line"] * 4, ["perpendicular", "parallel", "parallel"]),
    ("circle", [(5, 5), (10, 5)], ["point", "circle"], []),
    ("circle_2pt", [(0, 0), (10, 0)], ["point", "circle"], ["coincident"]),
    ("circle_3pt", [(10, 0), (0, 10), (-10, 0)], ["point", "circle"], []),
    ("arc", [(5, 5), (10, 5), (5, 15)], ["point", "point", "point", "arc"], []),
    ("slot", [(0, 5), (20, 5), (10, 0)], ["point"] * 6 + ["line", "arc", "line", "arc"], ["tangent"] * 4 + ["equal"]),
    ("polygon", [(10, 20), (20, 20)], ["point", "circle"] + ["point"] * 6 + ["line"] * 6, ["coincident"] * 6 + ["equal"] * 5),
]


@pytest.mark.parametrize("tool, uvs, ents, rels", DRAWING, ids=[r[0] for r in DRAWING])
def test_drawing_tools_make_their_records(make, tool, uvs, ents, rels):
    ed = make()
    new, relations = run(ed, tool, *uvs)
    assert sorted(kinds(new)) == sorted(ents)
    assert [r["type"] for r in relations] == rels
    assert ed.state == ({"start": ed.state["start"], "first_id": ed.state["first_id"], "last_id": ed.state["last_id"]}
                        if tool in ("line", "centreline") else {})
    assert all(e.get("_auto") for e in new if e["type"] == "point") == (tool != "point")
    assert len(ed.undo_stack) == 1


def test_shapes_land_where_clicked(make):
    ed = make()
    new, _ = run(ed, "line", (0, 0), (10, 0.5))
    assert pos(ed, new[-1]["p2"]) == (10, 0)
    new, _ = run(ed, "rectangle", (25, 15), (5, 5))
    assert [pos(ed, e["id"]) for e in new[:4]] == [(5, 5), (25, 5), (25, 15), (5, 15)]
    new, _ = run(ed, "rect_3pt", (5, -5), (15, -5), (10, -10))
    assert [pos(ed, e["id"]) for e in new[:4]] == [(5, -5), (15, -5), (15, -10), (5, -10)]
    arc = run(ed, "arc", (50, 50), (60, 50), (50, 70))[0][-1]  # the end at the start's radius
    assert pos(ed, arc["p2"]) == (50, 60) and pos(ed, arc["p1"]) == (60, 50)
    ed.set_tool("arc")
    for uv in [(80, 50), (90, 50)]:
        ed.click(*at(ed, *uv))
    ed.state["turn"] = -0.5  # swept clockwise
    ed.click(*at(ed, 80, 60))
    arc = ed.sk["entities"][-1]
    assert pos(ed, arc["p1"]) == (80, 60) and pos(ed, arc["p2"]) == (90, 50)
    slot = run(ed, "slot", (0, 30), (20, 30), (10, 25))[0]
    assert slot[-1]["type"] == "arc" and sp.point_xy(ed.sk, slot[0]["id"]) == pytest.approx([0, 0.03])
    poly = run(ed, "polygon", (10, 20), (10, 10))[0]
    corners = [e for e in poly if e["type"] == "point"][1:]
    assert pos(ed, corners[0]["id"]) == pytest.approx((10, 10))


def test_chain_closes_on_its_first_point_and_snaps(make):
    ed = make()
    ed.app.settings["sketch_snap"] = True
    new, rels = run(ed, "line", (0, 0), (20, 0), (20, 10), (0, 0))
    assert ed.state == {} and new[-1]["p2"] == "O" and kinds(new).count("line") == 3
    ed.click(*at(ed, 30, 30))
    n = len(ed.sk["entities"])
    ed.click(*at(ed, 30, 30))  # zero length: nothing, state kept
    assert len(ed.sk["entities"]) == n and "start" in ed.state


IGNORED = [
    # tool, clicks that must leave the sketch alone and the state as it stands afterwards
    ("circle", [(5, 5), (5, 5)], ["c"]),
    ("circle_2pt", [(5, 5), (5, 5)], ["a"]),
    ("rectangle", [(0, 0), (10, 0)], ["a"]),
    ("rect_centre", [(0, 0), (0, 5)], ["c"]),
    ("rect_3pt", [(0, 0), (0, 0), (10, 0), (20, 0)], ["a", "b"]),
    ("arc", [(5, 5), (5, 5)], ["c", "turn"]),
    ("slot", [(0, 0), (0, 0), (10, 0), (5, 0)], ["a", "b"]),
    ("polygon", [(0, 0), (0, 0)], ["c"]),
]


@pytest.mark.parametrize("tool, uvs, keys", IGNORED, ids=[r[0] for r in IGNORED])
def test_zero_size_clicks_are_ignored(make, tool, uvs, keys):
    ed = make()
    new, _ = run(ed, tool, *uvs)
    assert new == [] and sorted(ed.state) == sorted(keys)


def test_refusals_with_messages(make):
    ed = make()
    run(ed, "circle_3pt", (0, 0), (5, 5), (10, 10))
    assert ed.message == "The three points lie on one line: no circle passes through them." and ed.state == {}
    ed.opts["sides"] = 2
    new, _ = run(ed, "polygon", (0, 0), (10, 0))
    assert new == [] and ed.message == "A polygon needs at least 3 sides." and "c" in ed.state
    ed.opts["sides"] = 10 ** 9                 # a slip in the count: said at once, nothing drawn
    n = len(ed.sk["entities"])
    ed.click(*at(ed, 10, 0))
    assert ed.message == "regular polygon: at most 10000 sides" and len(ed.sk["entities"]) == n
    run(ed, "polygon", (0, 0))
    ed.opts["sides"] = 5
    ed.click(*at(ed, 10, 0))
    assert kinds(ed.sk["entities"]).count("line") == 5


def test_spline_closes_only_through_three_distinct_points(make):
    ed = make()
    a = run(ed, "point", (5, 5))[0][0]["id"]
    new, _ = run(ed, "spline", (5, 5), (10, 0), (5, 5))  # A, B, A: goes on, open
    assert new == [] and len(ed.state["picks"]) == 3
    ed.end_chain()
    s = ed.sk["entities"][-1]
    assert s["type"] == "spline" and not s["closed"]
    new, _ = run(ed, "spline", (5, 5), (10, 0), (5, 10), (5, 5))  # A, B, C, A closes at once
    s = new[-1]
    assert s["closed"] and s["pts"][0] == a and len(s["pts"]) == 3 and ed.state == {}


@pytest.fixture
def square(make):
    """A 20 x 10 mm rectangle from (10, 0) mm (P1 to P4, L1 to L4; L2 at u = 30 mm) and a
    circle C1 of radius 4 mm about P5 at (50, 5) mm."""
    sk = sketch.new()
    sketch.rectangle(sk, 0.01, 0, 0.02, 0.01)
    sketch.add_circle(sk, sketch.add_point(sk, 0.05, 0.005), 0.004)
    return make(sk)


def test_modify_tools(square):
    ed = square
    run(ed, "fillet", (0, 0))
    assert ed.message == "Click a corner where two lines meet."
    ed.opts["fillet"] = 0
    run(ed, "fillet", (30, 10))
    assert ed.message == "Give the size in the inspector first." and ed.undo_stack == []
    ed.opts["chamfer"] = 0.002
    new, _ = run(ed, "chamfer", (30, 10))
    assert kinds(new).count("line") == 1 and len(ed.undo_stack) == 1
    run(ed, "trim", (60, 60))
    assert ed.message == "Click the piece of a line, arc or circle to cut away" and len(ed.undo_stack) == 1
    new, _ = run(ed, "offset", (54, 5))
    assert new[-1]["type"] == "circle" and new[-1]["r"] == pytest.approx(0.002)
    ed.opts["reverse"] = True
    assert run(ed, "offset", (54, 5))[0][-1]["r"] == pytest.approx(0.006)
    ed.opts.update(reverse=False, offset=0.004)  # by the whole radius: refused
    n = len(ed.undo_stack)
    assert run(ed, "offset", (54, 5))[0] == [] and len(ed.undo_stack) == n
    assert ed.message == "The offset is as large as the circle: give a smaller distance."
    ed.opts["offset"] = 0.001
    new, _ = run(ed, "offset", (20, 0))
    assert kinds(new).count("line") >= 4
    ed.selection = ["C1", "dim:D9"]
    run(ed, "mirror", (54, 5))
    assert ed.message == "Click the line to mirror about." and ed.selection == ["C1", "dim:D9"]
    ed.selection = ["L2"]
    run(ed, "mirror", (30, 5))
    assert ed.message == "Select what to mirror first, then click the line to mirror about."
    ed.selection = ["C1"]
    new, rels = run(ed, "mirror", (30, 5))
    assert kinds(new).count("circle") == 1 and ed.selection == []


def test_merge_keeps_the_origin_and_its_refusal(square):
    ed = square
    run(ed, "merge", (60, 60))
    assert ed.message == "Click a point."
    ed.click(*at(ed, 50, 5))
    assert ed.state == {"a": "P5"} and ed.message == "Now click the point to merge it with."
    ed.click(*at(ed, 50, 5))
    assert ed.state == {"a": "P5"}
    ed.click(*at(ed, 0, 0))  # into the origin, which stays
    ids = [e["id"] for e in ed.sk["entities"]]
    assert "P5" not in ids and ed.message == "Click a point." and ed.state == {}
    # A merge the sketch cannot take keeps its reason in the status line.
    sketch.dimension(ed.sk, "hdistance", ["O", "P1"])
    sketch.dimension(ed.sk, "hdistance", ["O", "P2"])
    ed.solve()
    run(ed, "merge", (10, 0), (30, 0))
    assert ed.message == "That change cannot be solved, so it was undone."


def test_patterns_choose_then_place(square):
    ed = square
    ed.set_tool("pattern_linear")
    assert ed.message == "Click what to repeat (each click adds to the selection), then Enter."
    ed.click(*at(ed, 54, 5))
    ed.click(*at(ed, 54, 5))
    assert ed.selection == []
    ed.click(*at(ed, 60, 60))
    ed.click(*at(ed, 0, 0))
    assert ed.selection == []
    ed.click(*at(ed, 54, 5))
    ed.end_chain()
    assert ed.state == {"phase": "place"} and ed.message == "Click two points: the spacing and direction."
    n = len(ed.sk["entities"])
    ed.click(*at(ed, 0, 30))
    ed.click(*at(ed, 0, 30))
    assert len(ed.sk["entities"]) == n
    ed.opts["count"] = 1
    ed.click(*at(ed, 10, 30))
    assert ed.message == "a pattern needs at least 2 instances" and "a" in ed.state
    ed.opts["count"] = 10 ** 9                # a slip in the count: said at once, nothing copied
    ed.click(*at(ed, 10, 30))
    assert ed.message == "a pattern makes at most 1000 instances" and "a" in ed.state
    assert len(ed.sk["entities"]) == n
    ed.opts["count"] = 3
    ed.click(*at(ed, 10, 30))
    centres = [pos(ed, e["c"]) for e in ed.sk["entities"] if e["type"] == "circle"]
    assert centres == [(50, 5), (60, 5), (70, 5)] and ed.selection == [] and ed.state == {}
    ed.selection = ["C1", "P5"]  # the centre goes with its circle
    ed.set_tool("pattern_circular")
    assert ed.state == {"phase": "place"}
    ed.click(*at(ed, 40, 5))
    circles = [e for e in ed.sk["entities"] if e["type"] == "circle"]
    assert len(circles) == 8
    assert sorted(pos(ed, e["c"]) for e in circles[3:])[0] == pytest.approx((30, 5))


def test_project_takes_the_nearest_edge_within_the_pick_radius(make):
    edge = [(0.0, 0.02), (0.03, 0.02)]
    refs = [(edge, [(0.0, 0.02, 0.0), (0.03, 0.02, 0.0)]), ([(0.0, 0.021), (0.03, 0.021)], None)]
    ed = make(refs=refs)
    x, y = at(ed, 10, 20)
    run(ed, "project")
    ed.click(x, y - 8.5)
    assert ed.message == "Click an edge of the model (drawn in grey)." and ed.sk["entities"] == []
    ed.click(x, y + 8)
    assert kinds(ed.sk["entities"]).count("line") == 1
    ed.click(*at(ed, 30.7, 20))  # beyond the end, within 8 pixels of it
    assert kinds(ed.sk["entities"]).count("line") == 2


def test_dimension_tool_places_and_types(square, monkeypatch):
    ed = square
    ed.set_tool("dim_h")
    ed.click(*at(ed, 20, 0))
    assert ed.state == {"items": ["L1"]}
    ed.click(*at(ed, 20, -8))
    d = ed.sk["dims"][-1]
    assert d["type"] == "hdistance" and d["items"] == ["P1", "P2"] and d["value"] == pytest.approx(0.02)
    assert d["pos"] == pytest.approx([0.02, -0.008]) and ed.state == {}
    entry = ed._entry
    assert entry.get() == "0.02" and entry.selection_present()
    x, y = ed._dim_text_xy(d)
    assert float(entry.place_info()["x"]) == pytest.approx(x, abs=1)
    entry.focus_force()
    ed.update()
    # A refused size for the new dimension sets nothing: the entry stays open on the text typed.
    placed, undo = [dict(x) for x in ed.sk["dims"]], len(ed.undo_stack)
    entry.delete(0, "end")
    entry.insert(0, "0")
    entry.event_generate("<Return>")
    ed.update()
    assert ed.message == "Enter a size greater than zero" and ed.sk["dims"] == placed
    assert len(ed.undo_stack) == undo and ed._entry.get() == "0" and ed._entry.selection_present()
    entry = ed._entry
    entry.delete(0, "end")
    entry.insert(0, " 0.03 ")
    entry.event_generate("<Return>")
    ed.update()
    assert ed.sk["dims"][-1]["value"] == 0.03 and pos(ed, "P2")[0] - pos(ed, "P1")[0] == pytest.approx(30)
    assert len(ed.undo_stack) == undo + 1 and ed._entry is None
    hint = "Enter a number. The decimal mark is a point: write 0.5, not 0,5."
    kept = [dict(x) for x in ed.sk["dims"]]
    for text, message in [("1,5", hint), ("1,5 mm", "Enter a number"), ("", "Enter a number"),
                          ("4 parsecs", "Enter a number"), ("-2", "Enter a size greater than zero"),
                          ("0 mm", "Enter a size greater than zero")]:
        ed.edit_dimension(d["id"])
        ed.update()
        ed._entry.delete(0, "end")
        ed._entry.insert(0, text)
        ed._entry.event_generate("<Return>")
        assert ed.message == message and ed._entry.get() == text and ed.sk["dims"] == kept
        assert len(ed.undo_stack) == undo + 1
    ed._entry.event_generate("<Escape>")
    assert ed._entry is None and ed.sk["dims"] == kept
    # An angle reads in degrees; millimetres as the display unit read and write lengths.
    monkeypatch.setattr(widgets, "units", lambda: units.UnitSystem(units.PRESETS["mm"]))
    ed.edit_dimension(d["id"])
    ed.update()
    assert ed._entry.get() == "30"
    ed._entry.delete(0, "end")
    ed._entry.insert(0, "40")
    ed._entry.event_generate("<Return>")
    assert ed.sk["dims"][-1]["value"] == pytest.approx(0.04)
    # A length typed with its unit, as a drawing or a tutorial gives it, in any display unit.
    for text, metres in [("25 mm", 0.025), ("0.035m", 0.035), ("1.5 in", 0.0381)]:
        ed.edit_dimension(d["id"])
        ed.update()
        ed._entry.delete(0, "end")
        ed._entry.insert(0, text)
        ed._entry.event_generate("<Return>")
        assert ed.sk["dims"][-1]["value"] == pytest.approx(metres)
    ed.edit_dimension("D99")
    assert ed._entry is None


def test_dimension_kept_driven_only_when_it_is_the_redundant_one(square):
    ed = square
    ed.sk["relations"].append({"type": "horizontal", "items": ["L1"]})  # over defined already
    ed.solve()
    assert ed.status["status"] == "over defined"
    d = ed.place_dimension(["C1"], [0.06, 0.01], edit=False)
    assert not d.get("driven") and ed._entry is None
    d = ed.place_dimension(["L1"], [0.02, -0.005], value=0.025)
    assert not d.get("driven") and ed.sk["dims"][-1]["value"] == 0.025
    ed.set_tool("dim_v")
    ed.click(*ed.to_screen((sp.point_xy(ed.sk, "P2") + sp.point_xy(ed.sk, "P3")) / 2))
    ed.click(*at(ed, 45, 5))
    ed.place_dimension(["L2"], [0.04, 0.005], edit=False)  # the same height twice
    d = ed.sk["dims"][-1]
    assert d["driven"] is True
    assert ed.message == "That size is already fixed; the dimension is kept as a reference (driven)."
    assert ed.set_dimension(d["id"], 0.02) is False
    assert ed.message == "A driven dimension shows a size; it cannot change it."
    assert ed.set_dimension("D42", 0.02) is False
    assert ed.message == "That dimension is no longer in the sketch."
    n = len(ed.sk["dims"])
    ed.set_tool("dim_r")
    ed.click(*ed.to_screen((sp.point_xy(ed.sk, "P1") + sp.point_xy(ed.sk, "P2")) / 2))
    ed.click(*at(ed, 20, -5))
    assert ed.message == "Pick an arc or a circle" and len(ed.sk["dims"]) == n


def test_clicks_on_existing_points_join_them(square):
    ed = square
    # The arc's end on an existing point is that point; the slot's first centre merges in.
    arc = run(ed, "arc", (20, 20), (20, 25), (10, 10))[0][-1]  # swept no way: anticlockwise
    assert arc["p2"] == "P4"
    pid = run(ed, "point", (90, 90))[0][0]["id"]
    slot, _ = run(ed, "slot", (90, 90), (110, 90), (100, 95))
    assert pid in [e["c"] for e in slot if e["type"] == "arc"] and kinds(slot).count("point") == 5
    # A diameter between two existing points: a new centre, then coincident with each, in order.
    new, rels = run(ed, "circle_2pt", (10, 0), (30, 10))
    assert kinds(new) == ["point", "circle"] and new[0]["_auto"]
    assert [r["items"] for r in rels] == [["P1", new[1]["id"]], ["P3", new[1]["id"]]]
    # The point tool on a midpoint ties the point to the line, never as its midpoint.
    ed.app.settings["sketch_snap"] = True
    new, rels = run(ed, "point", (20, 0))
    assert [r["type"] for r in rels] == ["coincident"] and not new[0].get("_auto")
    # A corner rectangle whose first corner lands on an existing point uses it.
    new, _ = run(ed, "rectangle", (30, 10), (40, 20))
    assert kinds(new).count("point") == 3 and "P3" in [e.get("p1") for e in new]


def test_dimension_clicks_pick_then_place(square):
    ed = square
    ed.set_tool("dimension")
    ed.click(*at(ed, 60, 60))  # nothing picked, nothing under the pointer
    assert ed.state == {"items": []} and ed.sk["dims"] == []
    ed.click(*at(ed, 10, 0))
    ed.click(*at(ed, 10, 0))  # the picked point again: places
    assert ed.message == "Pick a line, an arc or a circle, or two items" and ed.sk["dims"] == []
    assert ed.state == {} and ed.undo_stack == []
    ed.click(*at(ed, 10, 0))
    ed.click(*at(ed, 30, 0))
    ed.click(*at(ed, 20, -6))
    d = ed.sk["dims"][-1]
    assert d["items"] == ["P1", "P2"] and d["value"] == pytest.approx(0.02) and len(ed.undo_stack) == 1
    ed._close_entry()
    ed.click(*at(ed, 30, 5))  # L2, then a click on D1's text counts as empty space
    ed.update()
    ed.click(*ed._dim_text_xy(d))
    assert len(ed.sk["dims"]) == 2 and ed.sk["dims"][-1]["items"] == ["L2"]


def test_double_click_opens_the_entry_and_escape_drops_it(square):
    ed = square
    d1 = ed.place_dimension(["L1"], [0.02, -0.006], edit=False)
    d2 = ed.place_dimension(["L2"], [0.036, 0.005], edit=False)
    ed.update()
    for d in (d1, d2):  # the second closes the first
        x, y = (int(round(c)) for c in ed._dim_text_xy(d))
        t = event_time()
        for dt in (0, 120):  # two presses close together: a double click
            ed.canvas.event_generate("<ButtonPress-1>", x=x, y=y, time=t + dt)
            ed.canvas.event_generate("<ButtonRelease-1>", x=x, y=y, time=t + dt + 40)
        ed.update()
        assert ed._entry is not None and ed._entry.get() == "0.01" * (d is d2) + "0.02" * (d is d1)
    assert [w.winfo_class() for w in ed.canvas.winfo_children()].count("Entry") == 1
    ed._entry.focus_force()
    ed.update()
    ed._entry.insert("end", "5")
    ed._entry.event_generate("<Escape>")
    ed.update()
    assert ed._entry is None and d2["value"] == pytest.approx(0.01) and ed.focus_get() == ed.canvas
