"""kelmora.gui.sketchpad: the tables, colours and the functions over sketch items
(lookup, merging, chains, three-point circles, relation and dimension inference)."""
import os

import pytest

from kelmora import constraints, sketch
from kelmora.gui import sketchpad as sp
from kelmora.gui import widgets


def test_tables():
    keys = [r[0] for r in sp.TOOLS + sp.DIMENSION_TOOLS + sp.COMMANDS]
    assert len(sp.TOOLS) == 24 and len(keys) == 32 and len(set(keys)) == 32 and "exit" not in keys
    assert sp.TOOLS[1][:3] == ("dimension", "Dimension", "dimension")
    assert [r[2] for r in sp.TOOLS if r[0] != r[2]] == ["sk_fillet", "sk_chamfer", "sk_mirror"]
    assert "dimension" not in sp.DIMENSION_KIND
    assert sorted(sp.DIMENSION_KIND.values()) == sorted(constraints.DIMENSIONS)
    assert list(sp.RELATION_LABEL) == list(constraints.RELATIONS)
    assert set(sp.BADGE) == set(constraints.RELATIONS) and sp.BADGE["parallel"] == "\u2225"
    assert list(sp.STATUS_LABEL.values())[-2:] == ["Cannot be solved", "Empty"]
    assert sp.PICK_PX == 8.0
    pictures = [r[2] for r in sp.TOOLS + sp.COMMANDS] + [r[0] for r in sp.DIMENSION_TOOLS]
    assert [n for n in pictures if not os.path.exists(os.path.join(widgets.ICON_DIR, n + ".png"))] == []


@pytest.mark.parametrize("theme,bg", [("dark", "#1E242B"), ("light", "#FBFCFD"), ("contrast", "#FBFCFD"),
                                      (None, "#FBFCFD")])
def test_theme_colours(theme, bg):
    saved = dict(widgets.PAL)
    try:
        widgets.PAL.pop("theme", None)
        if theme:
            widgets.PAL["theme"] = theme
        a, b = sp.theme_colours(), sp.theme_colours()
        assert a["bg"] == bg and len(a) == 15 and a == b and a is not b
        assert a["preview"] == a["hover"] and a["driven"] == "#8A96A3" and a["origin_u"] == "#E0645A"
        a["bg"] = "x"
        assert sp.theme_colours()["bg"] == bg
    finally:
        widgets.PAL.clear()
        widgets.PAL.update(saved)


def merge_sketch():
    return {"entities": [
        {"type": "point", "id": "P1", "x": 0.0, "y": 0.0},
        {"type": "point", "id": "P2", "x": 1.0, "y": 0.0},
        {"type": "point", "id": "P4", "x": 1.0, "y": 1.0},
        {"type": "line", "id": "L1", "p1": "P1", "p2": "P2"},
        {"type": "line", "id": "L3", "p1": "P4", "p2": "P2"},
        {"type": "spline", "id": "S1", "pts": ["P2", "P4", "P2"]}],
        "relations": [{"type": "coincident", "items": ["P2", "P1"]},
                      {"type": "coincident", "items": ["P2", "L3"]},
                      {"type": "horizontal", "items": ["P2", "P1"]},
                      {"type": "coincident", "items": ["P2", "P4"]}],
        "dims": [{"id": "D1", "type": "distance", "items": ["P1", "P2"], "value": 1.0}]}


def test_item_lookup():
    sk = sp.ensure_lists({})
    assert sk == {"entities": [], "relations": [], "dims": []}
    lists = [sk[k] for k in ("entities", "relations", "dims")]
    assert sp.ensure_lists(sk) is sk and all(sk[k] is l for k, l in zip(("entities", "relations", "dims"), lists))
    assert list(sp.point_xy(sk, "O")) == [0.0, 0.0] and sp.kind_of(sk, "O") == "point"
    sk = merge_sketch()
    p = sp.point_xy(sk, "P2")
    p[0] = 9
    assert sp.point_xy(sk, "P2")[0] == 1.0
    assert sp.kind_of(sk, "S1") == "spline"
    with pytest.raises(KeyError):
        sp.point_xy(sk, "P9")
    assert sp.endpoints(sk["entities"][5]) == ["P2", "P2"]
    assert sp.endpoints({"type": "spline", "pts": ["P1", "P2", "P3"], "closed": True}) == []
    assert sp.endpoints({"type": "circle", "c": "P1", "r": 1}) == []


def test_merge_point_drops_zero_length_records():
    sk = merge_sketch()
    lists = sk["entities"]
    sp.merge_point(sk, "P1", "P1")
    assert sk["entities"] is lists
    sp.merge_point(sk, "P2", "P1")
    ids = [e["id"] for e in sk["entities"]]
    # L1 ran from P1 to P2 and became a line from P1 to P1: it goes, with the relations
    # and the dimension that then name one point twice
    assert ids == ["P1", "P4", "L3", "S1"]
    assert sk["entities"][2]["p2"] == "P1" and sk["entities"][3]["pts"] == ["P1", "P4", "P1"]
    assert sk["relations"] == [{"type": "coincident", "items": ["P1", "L3"]},
                               {"type": "coincident", "items": ["P1", "P4"]}]
    assert sk["dims"] == []


def chain_sketch(rels=()):
    pts = [{"type": "point", "id": "P%d" % i, "x": float(i), "y": 0.0} for i in range(1, 9)]
    lines = [{"type": "line", "id": "L1", "p1": "P1", "p2": "P2"},
             {"type": "line", "id": "L2", "p1": "P3", "p2": "P4"},
             {"type": "line", "id": "L3", "p1": "P4", "p2": "P5", "construction": True},
             {"type": "line", "id": "L4", "p1": "P5", "p2": "P6"},
             {"type": "line", "id": "L5", "p1": "P2", "p2": "P7"},
             {"type": "circle", "id": "C1", "c": "P8", "r": 1.0}]
    return {"entities": pts + lines, "relations": [{"type": "coincident", "items": list(r)} for r in rels], "dims": []}


@pytest.mark.parametrize("rels,pick,want", [
    ((), "L5", ["L1", "L5"]),
    ((("P2", "P3"),), "L1", ["L1", "L2", "L5"]),
    ((("P3", "P2"),), "L2", ["L1", "L2", "L5"]),
    ((("P2", "L2"),), "L1", ["L1", "L5"]),
    ((("P2", "P3", "P4"),), "L1", ["L1", "L5"]),
    ((("P2", "O"), ("P3", "O")), "L1", ["L1", "L2", "L5"]),
    ((), "L3", []), ((), "C1", []), ((), "P1", []), ((), "X9", []),
])
def test_chain_of(rels, pick, want):
    assert sp.chain_of(chain_sketch(rels), pick) == want


def test_circle_through():
    c, r = sp.circle_through((0, 0), (1, 0), (0, 1))
    assert list(c) == [0.5, 0.5] and r == 0.7071067811865476
    assert sp.circle_through((0, 0), (1, 0), (2, 2e-12)) is None
    assert sp.circle_through([0, 0], [1, 0], [2, 0]) is None
    assert sp.circle_through((0, 0), (1, 0), (float("nan"), 1)) is None


def infer_sketch():
    sk = sketch.new()
    a, b, c = sketch.add_point(sk, 0, 0), sketch.add_point(sk, 0.04, 0.02), sketch.add_point(sk, 0, 0.03)
    line = sketch.add_line(sk, a, b)
    flat = sketch.add_line(sk, sketch.add_point(sk, 0, -0.01), sketch.add_point(sk, 0.05, -0.01))
    nearly = sketch.add_line(sk, sketch.add_point(sk, 0, -0.02), sketch.add_point(sk, 1, -0.02 + 1e-10))
    circle = sketch.add_circle(sk, c, 0.01)
    arc = sketch.add_arc(sk, c, sketch.add_point(sk, 0.01, 0.03), sketch.add_point(sk, 0, 0.04))
    spline = sketch.add_spline(sk, [a, c, b])
    return sp.ensure_lists(sk), dict(a=a, b=b, c=c, line=line, flat=flat, nearly=nearly, circle=circle,
                                     arc=arc, spline=spline, O="O")


def test_relations_for_and_order():
    sk, n = infer_sketch()
    cases = [([], []), (["line"], ["horizontal", "vertical", "fix"]), (["a"], ["fix"]), (["O"], ["fix"]),
             (["spline"], ["fix"]), (["O", "a"], ["coincident", "horizontal", "vertical"]),
             (["line", "a"], ["coincident", "midpoint"]), (["a", "line"], ["coincident", "midpoint"]),
             (["arc", "circle"], ["tangent", "concentric", "equal"]), (["circle", "line"], ["tangent"]),
             (["a", "spline"], []), (["a", "b", "c"], []), (["line", "flat", "a"], []),
             (["a", "line", "b"], ["symmetric"]), (["a", "b", "c", "O"], [])]
    for names, want in cases:
        assert sp.relations_for(sk, [n[k] for k in names]) == want, names
    ids = [n["line"], n["a"]]
    assert sp.order_items(sk, "midpoint", ids) == [n["a"], n["line"]] and ids == [n["line"], n["a"]]
    assert sp.order_items(sk, "symmetric", [n["a"], n["line"], n["b"]]) == [n["a"], n["b"], n["line"]]
    assert sp.order_items(sk, "tangent", [n["line"], n["arc"]]) == [n["line"], n["arc"]]


def test_infer_dimension():
    sk, n = infer_sketch()
    p1, p2 = n["a"], n["b"]
    cases = [
        (["circle"], (5, 5), ("diameter", ["circle"])),
        (["arc"], (5, 5), ("radius", ["arc"])),
        (["line"], (0.02, 0.05), ("hdistance", [p1, p2])),
        (["line"], (0.06, 0.01), ("vdistance", [p1, p2])),
        (["line"], (0.02, 0.01), ("distance", ["line"])),
        (["line"], (0.06, 0.05), ("distance", ["line"])),
        (["line"], (0.04, 0.05), ("hdistance", [p1, p2])),
        (["flat"], (0.02, 0.05), ("distance", ["flat"])),
        (["a", "c"], (-0.01, 0.01), ("vdistance", ["a", "c"])),
        (["a", "c"], (0.01, 0.05), ("distance", ["a", "c"])),
        (["O", "b"], (0.01, -0.02), ("hdistance", ["O", "b"])),
        (["b", "line"], (0.02, 0.05), ("hdistance", [p1, p2])),
        (["line", "c"], (0, 0), ("distance", ["c", "line"])),
        (["flat", "nearly"], (0, 0), ("distance", ["flat", "nearly"])),
        (["line", "flat"], (0, 0), ("angle", ["line", "flat"])),
        (["circle", "line"], (0, 0), ("distance", ["c", "line"])),
        (["arc", "a"], (0, 0), ("distance", ["arc", "a"])),
    ]
    for names, place, (kind, want) in cases:
        items = [n[k] for k in names]
        got = sp.infer_dimension(sk, items, place)
        assert got == (kind, [n.get(k, k) for k in want]), names
        assert got[1] is not items
    errors = [([], "Pick one or two items"), (["a", "b", "c"], "Pick one or two items"),
              (["a"], "Pick a line, an arc or a circle, or two items"),
              (["spline", "a"], "These items cannot be dimensioned together")]
    for names, text in errors:
        with pytest.raises(constraints.SketchError, match=text):
            sp.infer_dimension(sk, [n[k] for k in names], (0, 0))
    with pytest.raises(KeyError):
        sp.infer_dimension(sk, ["a", "b", "X9"], (0, 0))


def test_forced_dimension():
    sk, n = infer_sketch()
    assert sp.forced_dimension(sk, [n["line"]], "hdistance") == ("hdistance", [n["a"], n["b"]])
    assert sp.forced_dimension(sk, [n["line"]], "distance") == ("distance", [n["line"]])
    assert sp.forced_dimension(sk, [n["line"], n["c"]], "distance") == ("distance", [n["line"], n["c"]])
    assert sp.forced_dimension(sk, [n["flat"], n["nearly"]], "angle") == ("angle", [n["flat"], n["nearly"]])
    assert sp.forced_dimension(sk, [n["circle"]], "radius") == ("radius", [n["circle"]])
    errors = [([n["line"], n["c"]], "vdistance", "Pick two points or a line"),
              ([n["line"], n["a"]], "angle", "Pick two lines"),
              ([n["circle"], n["arc"]], "radius", "Pick an arc or a circle"),
              ([n["line"]], "diameter", "Pick an arc or a circle"),
              ([n["line"]], "bogus", "Pick one or two items")]
    for items, kind, text in errors:
        with pytest.raises(constraints.SketchError, match=text):
            sp.forced_dimension(sk, items, kind)
