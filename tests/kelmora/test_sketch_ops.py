"""Sketch construction and editing: ids, primitives, relations, dimensions, whole shapes,
legacy shapes as primitives, deleting, corner fillets and chamfers, crossings and trim,
offset copies, mirror, copies and patterns, and projected model edges."""
import copy
import math

import numpy as np
import pytest

from kelmora import sketch

from part_support import rounded_rectangle

S3 = math.sqrt(3)


def pt(i, x, y, **kw):
    return {"type": "point", "id": i, "x": float(x), "y": float(y), **kw}


def line(i, a, b, **kw):
    return {"type": "line", "id": i, "p1": a, "p2": b, **kw}


def arc(i, c, a, b):
    return {"type": "arc", "id": i, "c": c, "p1": a, "p2": b}


def circ(i, c, r, **kw):
    return {"type": "circle", "id": i, "c": c, "r": float(r), **kw}


def sk(*entities, **kw):
    return {"plane": "XY", "offset": 0.0, "entities": list(entities), **kw}


def pos(s, pid):
    return tuple(sketch.points(s)[pid])


def ends(s, lid):
    e = sketch.entity(s, lid)
    return pos(s, e["p1"]), pos(s, e["p2"])


def close(a, b, tol=1e-12):
    return np.allclose(np.asarray(a, float), np.asarray(b, float), atol=tol, rtol=0)


def refused(fn, *args, exc=ValueError):
    with pytest.raises(exc) as info:
        fn(*args)
    return str(info.value) if exc is not KeyError else info.value.args[0]


def types(s):
    return [e["type"] for e in s["entities"]]


def rels(s):
    return [(r["type"], r["items"]) for r in s.get("relations", [])]


@pytest.fixture
def solver():
    """The constraint solver measures dimensions."""
    import kelmora.constraints

    return kelmora.constraints


# ---- ids, primitives, relations, dimensions -----------------------------------------------------


def test_ids_take_the_lowest_free_number_per_prefix():
    s = {}
    assert sketch.new_id(s, "P") == "P1"
    s = sk(pt("P1", 0, 0), pt("P2", 0, 0), pt("P4", 0, 0), pt("p3", 0, 0), pt("P03", 0, 0), line("L1", "P1", "P2"))
    assert sketch.add_point(s, 1, 2) == "P3"
    assert sketch.add_point(s, 1, 2) == "P5"
    s["dims"] = [{"id": "D1", "type": "distance", "items": ["P1", "P2"], "value": 1.0}]
    assert (sketch.new_id(s, "L"), sketch.new_id(s, "D"), sketch.new_id(s, "A")) == ("L2", "D2", "A1")
    s["entities"] = [e for e in s["entities"] if e["id"] != "P2"]
    assert sketch.new_id(s, "P") == "P2"  # a freed number is given out again


def test_primitive_records():
    s = {}
    assert sketch.add_point(s, 1, "2.5") == "P1"
    assert s["entities"][-1] == {"type": "point", "id": "P1", "x": 1.0, "y": 2.5}
    assert isinstance(s["entities"][-1]["x"], float)
    sketch.add_point(s, 0, 0, construction=1)
    assert list(s["entities"][-1].items())[-1] == ("construction", True)
    assert sketch.add_line(s, "P1", "P1") == "L1"
    assert s["entities"][-1] == {"type": "line", "id": "L1", "p1": "P1", "p2": "P1"}
    assert sketch.add_arc(s, "P2", "P1", "P9", True) == "A1"
    assert list(s["entities"][-1]) == ["type", "id", "c", "p1", "p2", "construction"]
    assert sketch.add_circle(s, "O", "2") == "C1" and s["entities"][-1]["r"] == 2.0
    assert sketch.add_spline(s, ("P1", "P2", "P3")) == "S1"
    assert s["entities"][-1] == {"type": "spline", "id": "S1", "pts": ["P1", "P2", "P3"], "closed": False}
    n = len(s["entities"])
    with pytest.raises(ValueError):
        sketch.add_point(s, "x", 0)
    with pytest.raises(ValueError):
        sketch.add_circle(s, "O", "wide")
    assert len(s["entities"]) == n


def test_relate_entity_and_users():
    s = sk(pt("P1", 0, 0), pt("P2", 1, 0), line("L1", "P1", "P1"), line("L2", "P1", "P2"),
           {"type": "spline", "id": "S1", "pts": ["P2", "P1"], "closed": False}, circ("C1", "P2", 1))
    r = sketch.relate(s, "horizontal", "L2")
    assert r == {"type": "horizontal", "items": ["L2"]} and s["relations"][-1] is r
    assert sketch.relate(s, "coincident", "P1", "L1")["items"] == ["P1", "L1"]
    with pytest.raises(TypeError):
        sketch.relate(s, "coincident", items=["P1"])
    assert sketch.entity(s, "L2") is s["entities"][3]
    assert refused(sketch.entity, s, "L9", exc=KeyError) == "L9"
    assert [e["id"] for e in sketch.users(s, "P1")] == ["L1", "L2", "S1"]
    assert [e["id"] for e in sketch.users(s, "P2")] == ["L2", "S1", "C1"]


def test_dimension_takes_the_present_size(solver):
    s = sk(pt("P1", 0, 0), pt("P2", 3, 4), line("L1", "P1", "P2"), line("L2", "P2", "P1"))
    s["entities"].append(line("L1x", "P1", "P2"))
    d = sketch.dimension(s, "distance", ["P1", "P2"])
    assert d == {"id": "D1", "type": "distance", "items": ["P1", "P2"], "value": 5.0} and s["dims"] == [d]
    d = sketch.dimension(s, "distance", ("P1", "P2"), 7, (0.1, 0.2))
    assert (d["id"], d["value"], d["pos"]) == ("D2", 7.0, [0.1, 0.2])
    assert pos(s, "P2") == (3.0, 4.0)
    for value in (None, 1.0):
        with pytest.raises(ValueError):
            sketch.dimension(s, "angle", ["L1", "P1"], value)
    assert len(s["dims"]) == 2


def test_relate_and_dimension_take_items_alike_and_refuse_at_once(solver):
    s = sk(pt("P1", 0, 0), pt("P2", 3, 4), pt("P3", 3, 0), line("L1", "P1", "P2"), line("L2", "P2", "P3"))
    assert sketch.relate(s, "perpendicular", ["L1", "L2"])["items"] == ["L1", "L2"]
    assert sketch.relate(s, "perpendicular", ("L1", "L2"))["items"] == ["L1", "L2"]
    assert sketch.relate(s, "vertical", "L2")["items"] == ["L2"]
    assert sketch.dimension(s, "distance", "L1")["items"] == ["L1"]  # one id, not its letters
    assert sketch.dimension(s, "distance", ["P1", "P3"])["value"] == 3.0
    before = copy.deepcopy(s)
    for call, message in [
        (lambda: sketch.relate(s, "horizontl", "L1"), "unknown relation 'horizontl' (the relations are coincident, "),
        (lambda: sketch.relate(s, 7, "L1"), "unknown relation 7 "),
        (lambda: sketch.relate(s, "horizontal", "L9"), "'L9' is not in the sketch"),
        (lambda: sketch.relate(s, "parallel", ["L1", "P7"]), "'P7' is not in the sketch"),
        (lambda: sketch.relate(s, "parallel", "L1", "P1"), "'parallel' cannot relate"),
        (lambda: sketch.dimension(s, "lenght", "L1"), "unknown dimension 'lenght'"),
        (lambda: sketch.dimension(s, "distance", ["P1", "P7"], 2.0), "'P7' is not in the sketch"),
    ]:
        with pytest.raises(solver.SketchError) as err:
            call()
        assert str(err.value).startswith(message)
    assert s == before
    s["relations"].append({"type": "tangent", "items": ["L1", "L2"]})
    sketch.relate(s, "horizontal", "L2")  # read on a copy: the tangent's mode is not written yet
    assert "mode" not in s["relations"][-2]


# sketch operations on a sketch whose line L2 names the deleted point P3
DELETED_POINT = [
    lambda s: sketch.segment_points(s, s["entities"][-1]),
    lambda s: sketch.contours(s),
    lambda s: sketch.trim(s, "L2", (2, 2)),
    lambda s: sketch.mirror_entities(s, ["L2"], "L1"),
    lambda s: sketch.linear_pattern(s, ["L2"], (1, 0), 2),
    lambda s: sketch.offset_entities(s, ["L1", "L2"], 0.1),
    lambda s: sketch.bbox(s),
]


@pytest.mark.parametrize("call", DELETED_POINT)
def test_a_deleted_point_is_a_value_error(call):
    s = sk(pt("P1", 0, 0), pt("P2", 3, 4), line("L1", "P1", "P2"), line("L2", "P2", "P3"))
    with pytest.raises(ValueError) as err:
        call(s)
    assert type(err.value) is ValueError and "'P3'" in str(err.value)


def test_a_deleted_point_in_a_solve(solver):
    s = sk(pt("P1", 0, 0), pt("P2", 3, 4), line("L1", "P1", "P2"), line("L2", "P2", "P3"))
    s["relations"] = [{"type": "horizontal", "items": ["L2"]}]
    with pytest.raises(solver.SketchError, match="^line 'L2' refers to the missing point 'P3'$"):
        solver.solve(s)
    s["relations"] = []
    s["dims"] = [{"id": "D1", "type": "distance", "items": ["L2"], "value": 1.0}]
    with pytest.raises(solver.SketchError, match="^line 'L2' refers to the missing point 'P3'$"):
        solver.solve(s)


# ---- composite shapes ------------------------------------------------------------------------------


def test_polyline():
    s = {}
    assert sketch.polyline(s, [(0, 0), (1, 0), (1, 1)]) == (["P1", "P2", "P3"], ["L1", "L2", "L3"])
    assert [(e["p1"], e["p2"]) for e in s["entities"][3:]] == [("P1", "P2"), ("P2", "P3"), ("P3", "P1")]
    assert "relations" not in s
    s = {}
    assert sketch.polyline(s, [(0, 0), (1, 0), (1, 1)], closed=False, construction=True)[1] == ["L1", "L2"]
    assert [e.get("construction") for e in s["entities"]] == [None] * 3 + [True] * 2
    s = {}
    assert sketch.polyline(s, [(0, 0)]) == (["P1"], ["L1"]) and s["entities"][1]["p1"] == s["entities"][1]["p2"]
    assert sketch.polyline({}, [], closed=False) == ([], [])


def test_rectangle_and_circle():
    s = {}
    assert sketch.rectangle(s, 0, 0, 2, 1) == (["P1", "P2", "P3", "P4"], ["L1", "L2", "L3", "L4"])
    assert [pos(s, p) for p in ("P1", "P2", "P3", "P4")] == [(0, 0), (2, 0), (2, 1), (0, 1)]
    assert rels(s) == [("horizontal", ["L1"]), ("vertical", ["L2"]), ("horizontal", ["L3"]), ("vertical", ["L4"])]
    s = {}
    assert sketch.circle(s, 0, 0, 1) == "C1" and s["entities"] == [circ("C1", "O", 1)]
    assert sketch.circle(s, 0, 1e-9, 1, True) == "C2" and types(s)[1:] == ["point", "circle"]
    assert s["entities"][-1]["c"] == "P1" and s["entities"][-1]["construction"] is True


def test_slot():
    s = {}
    assert sketch.slot(s, 0, 0, 4, 0, 1) == (["P1", "P2", "P3", "P4", "P5", "P6"], ["L1", "A1", "L2", "A2"])
    assert [pos(s, f"P{k}") for k in range(1, 7)] == [(0, 0), (4, 0), (0, -1), (4, -1), (4, 1), (0, 1)]
    assert s["entities"][6:] == [line("L1", "P3", "P4"), arc("A1", "P2", "P4", "P5"), line("L2", "P5", "P6"),
                                 arc("A2", "P1", "P6", "P3")]
    assert rels(s) == [("tangent", ["L1", "A2"]), ("tangent", ["L1", "A1"]), ("tangent", ["L2", "A2"]),
                       ("tangent", ["L2", "A1"]), ("equal", ["A2", "A1"])]
    s = {}
    assert refused(sketch.slot, s, 1, 1, 1, 1, 0.5) == "a slot needs two different centres" and s == {}


def test_regular_polygon():
    s = {}
    assert sketch.regular_polygon(s, 0, 0, 1, 4) == (["P1", "P2", "P3", "P4"], ["L1", "L2", "L3", "L4"])
    assert s["entities"][0] == {"type": "circle", "id": "C1", "c": "O", "r": 1.0, "construction": True}
    assert close([pos(s, f"P{k}") for k in range(1, 5)], [(0, 1), (-1, 0), (0, -1), (1, 0)], 1e-15)
    assert rels(s) == [("coincident", [f"P{k}", "C1"]) for k in range(1, 5)] + \
        [("equal", ["L1", f"L{k}"]) for k in range(2, 5)]
    s = {}
    assert sketch.regular_polygon(s, 2, 3, 1, 3, angle=0)[0] == ["P2", "P3", "P4"]
    assert close(pos(s, "P2"), (3, 3))
    # A count of sides typed with a slip is refused at once, the sketch left as it was.
    before = copy.deepcopy(s)
    for n in (10001, 10 ** 9):
        with pytest.raises(ValueError, match="^regular polygon: at most 10000 sides$"):
            sketch.regular_polygon(s, 0, 0, 1, n)
    assert s == before and len(sketch.regular_polygon(s, 0, 0, 1, 1000)[0]) == 1000


# ---- deleting ---------------------------------------------------------------------------------------


def test_delete_a_shared_point_takes_its_lines_and_their_automatic_ends():
    s = sk(pt("P1", 0, 0), pt("P2", 1, 0, _auto=True), pt("P3", 0, 1), pt("P4", 5, 5, _auto=True),
           line("L1", "P1", "P2"), line("L2", "P1", "P3"), line("L3", "P3", "P3"))
    s["relations"] = [{"type": "horizontal", "items": ["L1"]}, {"type": "coincident", "items": ["P3", "L9"]}]
    s["dims"] = [{"id": "D1", "type": "distance", "items": ["P2", "P3"], "value": 1.0}]
    sketch.delete(s, ["P1"])
    # P4 was an unused automatic point: it goes too; P3 carries no "_auto" and stays with L3.
    assert [e["id"] for e in s["entities"]] == ["P3", "L3"]
    assert s["relations"] == [{"type": "coincident", "items": ["P3", "L9"]}] and s["dims"] == []


def test_delete_cases():
    base = sk(pt("P1", 0, 0, _auto=True), pt("P2", 1, 0, _auto=True), pt("P3", 2, 0), line("L1", "P1", "P2"),
              line("L2", "P2", "P3"))
    s = copy.deepcopy(base)
    sketch.delete(s, ["L1"])  # P1 goes (automatic, unused); P2 stays (L2 still uses it)
    assert [e["id"] for e in s["entities"]] == ["P2", "P3", "L2"]
    assert s["relations"] == [] and s["dims"] == []
    s = copy.deepcopy(base)
    s["relations"] = [{"type": "midpoint", "items": ["P9", "L2"]}]
    s["dims"] = [{"id": "D1", "type": "distance", "items": ["P3", "P9"], "value": 1.0}]
    sketch.delete(s, ["P9", "D1"])  # an unknown id still removes what names it; a dimension's id does not
    assert s["relations"] == [] and s["dims"] == [] and len(s["entities"]) == 5
    s = sk(pt("P1", 0, 0), pt("P2", 1, 0), line("L1", "P1", "P2"))
    sketch.delete(s, ["L1"])
    assert [e["id"] for e in s["entities"]] == ["P1", "P2"]


def test_drop_point():
    s = sk(pt("P1", 0, 0), pt("P2", 1, 0), arc("A1", "P1", "P2", "P2"), pt("P3", 4, 4))
    s["relations"] = [{"type": "coincident", "items": ["P3", "A1"]}, {"type": "fix", "items": ["P2"]}]
    sketch._drop_point(s, "P1")
    assert len(s["entities"]) == 4 and len(s["relations"]) == 2
    sketch._drop_point(s, "P3")
    assert [e["id"] for e in s["entities"]] == ["P1", "P2", "A1"]
    assert s["relations"] == [{"type": "fix", "items": ["P2"]}] and s["dims"] == []


# ---- legacy shapes ------------------------------------------------------------------------------------


def test_from_legacy_copies_primitives_and_leaves_the_input():
    s = {"name": "x", "plane": "XZ", "frame": {"origin": [0, 0, 0]}, "entities": [pt("P1", 1, 1)],
         "relations": [{"type": "fix", "items": ["P1"]}], "extra": [1, 2]}
    before = copy.deepcopy(s)
    out = sketch.from_legacy(s)
    assert s == before
    assert list(out) == ["name", "plane", "frame", "entities", "relations", "extra", "dims"]
    assert out["entities"] == s["entities"] and out["entities"][0] is not s["entities"][0]
    assert out["relations"][0] is not s["relations"][0] and out["relations"][0]["items"] is s["relations"][0]["items"]
    assert out["extra"] == [1, 2] and out["extra"] is not s["extra"] and out["frame"] is s["frame"]
    assert sketch.from_legacy({}) == {"entities": [], "relations": [], "dims": []}


def test_from_legacy_simple_shapes():
    out = sketch.from_legacy(sk({"type": "circle", "xc": 0, "yc": 0, "r": 2}, pt("P1", 5, 5),
                                {"type": "circle", "xc": 1, "yc": 0, "r": 1},
                                {"type": "rectangle", "x": 0, "y": 0, "w": 2, "h": 1, "radius": 0}))
    assert [e["id"] for e in out["entities"]] == ["P1", "C1", "P2", "C2", "P3", "P4", "P5", "P6",
                                                 "L1", "L2", "L3", "L4"]
    assert out["entities"][1]["c"] == "O" and out["entities"][3]["c"] == "P2"
    assert [t for t, _ in rels(out)] == ["horizontal", "vertical", "horizontal", "vertical"]
    out = sketch.from_legacy(sk({"type": "slot", "x1": 0, "y1": 0, "x2": 4, "y2": 0, "r": 1}))
    assert types(out) == ["point"] * 6 + ["line", "arc", "line", "arc"] and len(out["relations"]) == 5


def test_from_legacy_rounded_rectangle():
    out = sketch.from_legacy(sk({"type": "rectangle", "x": 0, "y": 0, "w": 4, "h": 2, "radius": 0.5}))
    assert len(out["entities"]) == 20 and len(out["relations"]) == 12
    assert types(out) == ["point"] * 8 + ["line"] * 4 + ["point", "arc"] * 4
    assert [t for t, _ in rels(out)] == ["tangent"] * 8 + ["horizontal", "vertical", "horizontal", "vertical"]
    assert rels(out)[:2] == [("tangent", ["L4", "A1"]), ("tangent", ["L1", "A1"])]
    # The corner at (0, 0): its arc runs counter-clockwise from the point on the incoming
    # (left) side to the one on the outgoing (bottom) side.
    a1 = sketch.entity(out, "A1")
    assert close([pos(out, a1["c"]), pos(out, a1["p1"]), pos(out, a1["p2"])], [(0.5, 0.5), (0.0, 0.5), (0.5, 0.0)])
    assert sketch.check(out) == []


def test_from_legacy_radius_that_fills_a_side_joins_the_arcs():
    # A 2 by 4 rectangle with radius 1: the short sides are used up by their two corners, so
    # they get no line; their arcs meet in one point and the sketch builds.
    out = sketch.from_legacy(sk({"type": "rectangle", "x": 0, "y": 0, "w": 2, "h": 4, "radius": 1}))
    assert types(out).count("line") == 2 and types(out).count("arc") == 4
    assert sketch.check(out) == []
    (loop,), opened = sketch._contours(out)
    assert opened == [] and abs(sketch._area(loop["outline"])) == pytest.approx(4 + math.pi, rel=1e-2)
    lines = [e["id"] for e in out["entities"] if e["type"] == "line"]
    assert [t for t, i in rels(out) if t != "tangent"] == ["vertical", "vertical"]
    assert all(i[0] in lines for t, i in rels(out) if t == "tangent")
    bottom = [e for e in out["entities"] if e["type"] == "arc"][:2]
    assert bottom[0]["p2"] == bottom[1]["p1"]  # one shared point at (1, 0)
    assert close(pos(out, bottom[0]["p2"]), (1, 0), 1e-15)
    # Every side used up (a 2 by 2 square, radius 1; a polygon with a corner in line): arcs only.
    for shape in ({"type": "rectangle", "x": 0, "y": 0, "w": 2, "h": 2, "radius": 1},
                  {"type": "polygon", "points": [[0, 0], [1, 0], [2, 0], [2, 2], [0, 2]], "radius": 1}):
        out = sketch.from_legacy(sk(shape))
        assert types(out) == ["point"] * 4 + ["point", "arc"] * 4 and out["relations"] == []
        assert sketch.check(out) == []


def test_from_legacy_polygons():
    cw = {"type": "polygon", "points": [[0, 0], [0, 1], [1, 1], [1, 0], [0, 0]]}
    out = sketch.from_legacy(sk(cw))
    assert [pos(out, f"P{k}") for k in range(1, 5)] == [(1, 0), (1, 1), (0, 1), (0, 0)]
    assert "relations" in out and out["relations"] == []
    # Three corners in line with a radius: the middle one stays sharp and its lines share it.
    out = sketch.from_legacy(sk({"type": "polygon", "points": [[0, 0], [1, 0], [2, 0], [2, 2]], "radius": 0.2}))
    assert types(out).count("arc") == 3 and types(out).count("line") == 4
    assert sketch.check(out) == []
    # A concave corner: its arc about a centre outside the polygon, from outgoing to incoming.
    l_shape = {"type": "polygon", "points": [[0, 0], [2, 0], [2, 1], [1, 1], [1, 2], [0, 2]], "radius": 0.2}
    out = sketch.from_legacy(sk(l_shape))
    assert sketch.check(out) == []
    concave = sketch.entity(out, "A4")
    assert close(pos(out, concave["c"]), (1.2, 1.2)) and close(pos(out, concave["p1"]), (1.0, 1.2))


def test_from_legacy_regular_polygons():
    out = sketch.from_legacy(sk({"type": "regular", "xc": 0, "yc": 0, "r": 1, "n": 4.5}))
    assert types(out).count("line") == 4 and out["entities"][0]["construction"] is True
    assert close(pos(out, "P1"), (0, 1), 1e-15)
    out = sketch.from_legacy(sk({"type": "regular", "xc": 0, "yc": 0, "r": 1, "n": 5.5, "angle": None}))
    assert types(out).count("line") == 6 and close(pos(out, "P1"), (1, 0), 1e-15)
    out = sketch.from_legacy(sk({"type": "regular", "xc": 0, "yc": 0, "r": 1, "n": 6, "radius": 0.1}))
    assert {t for t, _ in rels(out)} == {"tangent"} and len(out["relations"]) == 12


@pytest.mark.parametrize("shape, message", [
    ({"type": "text"}, "'text' has no corners"),
    ({"type": "rectangle", "x": 0, "y": 0, "w": 0, "h": 1}, "rectangle: 'w' must be greater than zero"),
    ({"type": "polygon", "points": [[0, 0], [1, 0], [1, 0], [0, 1]]}, "polygon: two corners are at the same point"),
    ({"type": "rectangle", "x": 0, "y": 0, "w": 1, "h": 1, "radius": 0.6},
     "the corner radius is too large for the sides it joins"),
])
def test_from_legacy_refusals(shape, message):
    s = sk(shape)
    assert refused(sketch.from_legacy, s) == message and s == sk(shape)


# ---- corner fillets and chamfers ------------------------------------------------------------------------


def corner(first="x"):
    a, b = line("L1", "P1", "P2"), line("L2", "P3", "P1")
    s = sk(pt("P1", 0, 0), pt("P2", 2, 0), pt("P3", 0, 2), *([a, b] if first == "x" else [b, a]))
    s["relations"] = [{"type": "horizontal", "items": ["L1"]}, {"type": "fix", "items": ["P1"]}]
    return s


@pytest.mark.parametrize("first", ["x", "y"])
def test_fillet_right_angle(solver, first):
    s = corner(first)
    assert sketch.corner_fillet(s, "P1", 0.5) == "A1"
    assert [e["id"] for e in s["entities"]] == ["P2", "P3"] + (["L1", "L2"] if first == "x" else ["L2", "L1"]) + \
        ["P4", "P5", "P6", "A1"]
    a = sketch.entity(s, "A1")
    assert close([pos(s, a["c"]), pos(s, a["p1"]), pos(s, a["p2"])], [(0.5, 0.5), (0.0, 0.5), (0.5, 0.0)])
    assert close([ends(s, "L1"), ends(s, "L2")], [((0.5, 0.0), (2.0, 0.0)), ((0.0, 2.0), (0.0, 0.5))])
    tangents = [("tangent", ["L1", "A1"]), ("tangent", ["L2", "A1"])]
    assert rels(s) == [("horizontal", ["L1"])] + (tangents if first == "x" else tangents[::-1])
    assert s["dims"] == [{"id": "D1", "type": "radius", "items": ["A1"], "value": 0.5}]


def test_fillet_sixty_degrees_and_limits(solver):
    s = sk(pt("P1", 0, 0), pt("P2", 3, 0), pt("P3", 1.5, 1.5 * S3), line("L1", "P1", "P2"), line("L2", "P1", "P3"))
    arc_id = sketch.corner_fillet(s, "P1", 1)
    a = sketch.entity(s, arc_id)
    assert close(pos(s, a["c"]), (S3, 1)) and close(pos(s, "P4"), (S3, 0))
    s = corner()
    assert sketch.corner_fillet(s, "P1", 1.999) == "A1"
    s = corner()
    assert refused(sketch.corner_fillet, s, "P1", 2) == "the radius is too large for the lines it joins"
    assert s == corner()


def test_fillet_keeps_a_corner_an_arc_still_uses(solver):
    s = corner()
    s["entities"].append(arc("A1", "P2", "P1", "P3"))
    assert sketch.corner_fillet(s, "P1", 0.5) == "A2"
    assert sketch.entity(s, "P1")["type"] == "point" and ("fix", ["P1"]) in rels(s)


@pytest.mark.parametrize("ents, message", [
    ([pt("P2", 2, 0), pt("P3", -2, 0), line("L1", "P1", "P2"), line("L2", "P1", "P3")],
     "the two lines are in line: there is no corner to round"),
    ([pt("P2", 2, 0), pt("P3", 1, 0), line("L1", "P1", "P2"), line("L2", "P1", "P3")],
     "the two lines are in line: there is no corner to round"),
    ([pt("P2", 2, 0), line("L1", "P1", "P2")], "pick a corner where exactly two lines meet"),
    ([pt("P2", 2, 0), pt("P3", 0, 2), line("L1", "P1", "P2"), line("L2", "P1", "P3"), line("L3", "P3", "P1")],
     "pick a corner where exactly two lines meet"),
])
def test_corner_refusals_change_nothing(ents, message):
    s = sk(pt("P1", 0, 0), *ents)
    before = copy.deepcopy(s)
    assert refused(sketch.corner_fillet, s, "P1", 0.5) == message
    if "lines meet" in message:
        assert refused(sketch.corner_chamfer, s, "P1", 0.5) == message
    assert s == before


def test_chamfer():
    s = corner()
    assert sketch.corner_chamfer(s, "P1", 0.5) == "L3"
    assert [e["id"] for e in s["entities"]] == ["P2", "P3", "L1", "L2", "P4", "P5", "L3"]
    assert ends(s, "L3") == ((0.5, 0.0), (0.0, 0.5)) and ends(s, "L2") == ((0.0, 2.0), (0.0, 0.5))
    assert rels(s) == [("horizontal", ["L1"])] and s["dims"] == []
    s = corner()
    assert refused(sketch.corner_chamfer, s, "P1", 2) == "the chamfer is too large for the lines it joins"
    s = sk(pt("P1", 0, 0), pt("P2", 2, 0), pt("P3", -2, 0), line("L1", "P1", "P2", construction=True),
           line("L2", "P1", "P3"))
    assert sketch.corner_chamfer(s, "P1", 1) == "L3" and "construction" not in sketch.entity(s, "L3")


def test_corner_lookup():
    s = corner("y")
    (l1, f1), (l2, f2) = sketch._corner(s, "P1")
    assert (l1["id"], f1, l2["id"], f2) == ("L2", "P3", "L1", "P2") and l1 is s["entities"][3]


# ---- crossings and positions ----------------------------------------------------------------------------

CROSS = sk(pt("P1", -2, 0), pt("P2", 2, 0), pt("P3", 0, -2), pt("P4", 0, 2), pt("P5", 1, 0), pt("P6", 0, 1),
           pt("P7", -1, 1), pt("P8", 1, 1), pt("P9", 1, 0), pt("P10", 2, 0),
           line("L1", "P1", "P2"), line("L2", "P2", "P1"), line("L3", "P3", "P4"), line("L4", "P7", "P8"),
           circ("C1", "O", 1), arc("A1", "O", "P5", "P6"), circ("C2", "P9", 1), circ("C3", "P10", 1),
           arc("A2", "O", "P5", "P5"), line("L5", "P3", "P8"))


@pytest.mark.parametrize("e, other, want", [
    ("L1", "C1", [(-1, 0), (1, 0)]),
    ("C1", "L1", [(-1, 0), (1, 0)]),
    ("L2", "C1", [(1, 0), (-1, 0)]),
    ("L4", "C1", [(0, 1), (0, 1)]),           # a tangent line: the touching point twice
    ("L3", "A1", [(0, 1)]),                   # only the crossing within the arc's sweep
    ("C1", "C2", [(0.5, S3 / 2), (0.5, -S3 / 2)]),
    ("C1", "C3", [(1, 0), (1, 0)]),
    ("C1", "C1", []),                          # concentric
    ("L1", "L3", [(0, 0)]),
    ("L1", "L2", []),                          # collinear
    ("L3", "L5", [(0, -2)]),                   # crossing at their common end
    ("A2", "L1", [(-1, 0), (1, 0)]),           # an arc whose ends meet is a full turn
])
def test_intersections(e, other, want):
    got = sketch._intersections(CROSS, sketch.entity(CROSS, e), sketch.entity(CROSS, other))
    assert len(got) == len(want) and all(close(g, w, 1e-12) for g, w in zip(got, want))


def test_intersections_of_shortened_and_degenerate_lines():
    s = sk(pt("P1", 0, 0), pt("P2", 4, 0), pt("P3", 2, 1), pt("P4", 2, 3), pt("P5", 2, -1),
           line("L1", "P1", "P2"), line("L2", "P3", "P4"), line("L3", "P5", "P4"), line("L4", "P1", "P1"))
    e = sketch.entity
    assert sketch._intersections(s, e(s, "L1"), e(s, "L2")) == []
    assert close(sketch._intersections(s, e(s, "L1"), e(s, "L3"))[0], (2, 0))
    assert sketch._intersections(s, e(s, "L4"), e(s, "L3")) == []


def test_positions_along_entities():
    s = sk(pt("P1", 0, 0), pt("P2", 2, 0), pt("P3", 1, 0), pt("P4", 0, 1), line("L1", "P1", "P2"),
           circ("C1", "O", 2), arc("A1", "O", "P3", "P4"))
    e = sketch.entity
    assert [sketch._param(s, e(s, "L1"), q) for q in [(0, 0), (2, 0), (1, 0), (3, 0), (1, 5)]] == \
        [0.0, 1.0, 0.5, 1.5, 0.5]
    assert [sketch._param(s, e(s, "C1"), q) for q in [(2, 0), (0, 2), (-2, 0), (0, -2)]] == [0, 0.25, 0.5, 0.75]
    r = math.sqrt(0.5)
    got = [sketch._param(s, e(s, "A1"), q) for q in [(1, 0), (r, r), (0, 1), (0, -1)]]
    assert np.allclose(got, [0, 0.5, 1, 3], atol=1e-15)
    assert sketch._line_params((0, 0), (2, 0), (1, 1)) == 0.5
    assert math.isnan(sketch._line_params((1, 1), (1, 1), (0, 0)))


# ---- trim ------------------------------------------------------------------------------------------------


def crossed_line(*extra):
    return sk(pt("P1", 0, 0), pt("P2", 10, 0), pt("P3", 3, -1), pt("P4", 3, 1), pt("P5", 7, -1), pt("P6", 7, 1),
              line("L1", "P1", "P2"), line("L2", "P3", "P4"), line("L3", "P5", "P6"), *extra)


def test_trim_middle_piece_splits_the_line():
    s = crossed_line()
    s["relations"] = [{"type": "horizontal", "items": ["L1"]}]
    assert sketch.trim(s, "L1", (5, 0.2)) is None
    assert ends(s, "L1") == ((0, 0), (3, 0)) and ends(s, "L4") == ((7, 0), (10, 0))
    assert sketch.entity(s, "L1")["p2"] == "P7" and sketch.entity(s, "L4") == line("L4", "P8", "P2")
    assert rels(s) == [("horizontal", ["L1"]), ("coincident", ["P7", "L2"]), ("coincident", ["P8", "L3"])]


@pytest.mark.parametrize("near", [(9, 0), (12, 0)])
def test_trim_end_piece(near):
    s = crossed_line()
    sketch.trim(s, "L1", near)
    assert ends(s, "L1") == ((0, 0), (7, 0)) and "P2" not in sketch.points(s)
    assert rels(s) == [("coincident", ["P7", "L3"])]
    s = crossed_line(line("L9", "P2", "P6"))
    sketch.trim(s, "L1", near)
    assert "P2" in sketch.points(s)
    s = crossed_line()
    sketch.trim(s, "L1", (-1, 0))
    assert ends(s, "L1") == ((3, 0), (10, 0)) and "P1" not in sketch.points(s)


def test_trim_without_crossings_deletes():
    s = sk(pt("P1", 0, 0), pt("P2", 2, 0), pt("P3", 1, 0), pt("P4", 1, 3), line("L1", "P1", "P2"),
           line("L2", "P3", "P4"), {"type": "spline", "id": "S1", "pts": ["P1", "P4"], "closed": False})
    s["dims"] = [{"id": "D1", "type": "distance", "items": ["L2"], "value": 3.0}]
    sketch.trim(s, "L2", (1, 2))  # meets L1 only at its own end: a T
    assert [e["id"] for e in s["entities"]] == ["P1", "P2", "P3", "P4", "L1", "S1"] and s["dims"] == []


def test_trim_crossing_at_near_and_ties():
    s = crossed_line(pt("P7", 3, -2), pt("P8", 3, 2), line("L4", "P7", "P8", construction=True))
    sketch.trim(s, "L1", (3, 0))  # the crossings at u = 3 are neither before nor after
    assert ends(s, "L1") == ((7, 0), (10, 0))
    s = crossed_line(pt("P7", 2, -1), pt("P8", 4, 1), line("L4", "P7", "P8", construction=True))
    sketch.trim(s, "L1", (5, 0))
    assert rels(s)[0] == ("coincident", ["P9", "L2"])  # two cutters at u = 3: the earlier one


def test_trim_circle_to_arc(solver):
    h = math.sin(math.radians(36))
    s = sk(pt("P1", -2, h), pt("P2", 2, h), line("L1", "P1", "P2"), circ("C1", "O", 1, construction=True))
    s["relations"] = [{"type": "tangent", "items": ["L1", "C1"]}]
    s["dims"] = [{"id": "D1", "type": "radius", "items": ["C1"], "value": 1.0}]
    sketch.trim(s, "C1", (math.cos(1.8 * math.pi), math.sin(1.8 * math.pi)))
    assert types(s) == ["point", "point", "line", "point", "point", "arc"]
    a = sketch.entity(s, "A1")
    assert a == arc("A1", "O", "P3", "P4")
    assert close(pos(s, "P3"), (math.cos(0.2 * math.pi), h)) and close(pos(s, "P4"), (-math.cos(0.2 * math.pi), h))
    assert rels(s) == [("tangent", ["L1", "A1"]), ("coincident", ["P3", "L1"]), ("coincident", ["P4", "L1"])]
    assert s["dims"][0]["items"] == ["A1"]


def test_trim_circle_with_one_crossing_is_deleted():
    s = sk(pt("P1", 0, 0), pt("P2", 5, 0), line("L1", "P1", "P2"), circ("C1", "O", 1))
    sketch.trim(s, "C1", (0, 1))
    assert types(s) == ["point", "point", "line"]


def test_trim_arc_near_off_the_arc_cuts_the_end_piece():
    s = sk(pt("P1", 1, 0), pt("P2", -1, 0), pt("P3", 0, -1), pt("P4", 0, 2), arc("A1", "O", "P1", "P2"),
           line("L1", "P3", "P4"))
    sketch.trim(s, "A1", (0.5, -0.8))  # below the upper half arc, nearer its start
    a = sketch.entity(s, "A1")
    assert a["p1"] == "P1" and close(pos(s, a["p2"]), (0, 1))


def test_trim_refusals():
    s = crossed_line({"type": "spline", "id": "S1", "pts": ["P1", "P2"], "closed": False})
    before = copy.deepcopy(s)
    assert refused(sketch.trim, s, "P1", (0, 0)) == "only lines, arcs and circles can be trimmed"
    assert refused(sketch.trim, s, "S1", (0, 0)) == "only lines, arcs and circles can be trimmed"
    assert refused(sketch.trim, s, "L9", (0, 0), exc=KeyError) == "L9"
    s["entities"].append({"type": "circle", "xc": 5, "yc": 0, "r": 1})
    assert refused(sketch.trim, s, "L1", (5, 0), exc=KeyError) == "c"
    del s["entities"][-1]
    assert s == before


# ---- offset copies ---------------------------------------------------------------------------------------


def square(first_reversed=False):
    s = sk(pt("P1", 0, 0), pt("P2", 4, 0), pt("P3", 4, 4), pt("P4", 0, 4), line("L1", "P1", "P2"),
           line("L2", "P2", "P3"), line("L3", "P3", "P4"), line("L4", "P4", "P1"))
    if first_reversed:
        s["entities"][4] = line("L1", "P2", "P1")
    return s


def test_offset_square_loop():
    s = square()
    assert sketch.offset_entities(s, ["L1", "L2", "L3", "L4"], 1) == ["L5", "L6", "L7", "L8"]
    assert [pos(s, f"P{k}") for k in range(5, 9)] == [(1, 1), (3, 1), (3, 3), (1, 3)]
    assert sketch.entity(s, "L8") == line("L8", "P8", "P5")
    assert s["entities"][:8] == square()["entities"] and "relations" not in s
    s = square()
    sketch.offset_entities(s, {"L1", "L2", "L3", "L4"}, -1)
    assert pos(s, "P5") == (-1, -1) and pos(s, "P7") == (5, 5)
    s = square(first_reversed=True)  # walked clockwise: a positive distance grows it
    sketch.offset_entities(s, ("L1", "L2", "L3", "L4"), 1)
    assert sorted(pos(s, f"P{k}") for k in range(5, 9)) == [(-1, -1), (-1, 5), (5, -1), (5, 5)]


def test_offset_open_chains_and_zero():
    s = sk(pt("P1", 0, 0), pt("P2", 2, 0), line("L1", "P1", "P2"))
    assert sketch.offset_entities(s, ["L1"], 0.5) == ["L2"]
    assert ends(s, "L2") == ((0, 0.5), (2, 0.5))
    s = square()
    assert sketch.offset_entities(s, ["L1", "L2"], 0) == ["L5", "L6"]
    assert [pos(s, f"P{k}") for k in range(5, 8)] == [(0, 0), (4, 0), (4, 4)]


def test_offset_chain_with_arcs():
    # Three quarters of a circle, cut into pieces by the walker and joined again.
    r2 = math.sqrt(2)
    s = sk(pt("P1", 2, 0), pt("P2", 0, -2), arc("A1", "O", "P1", "P2"))
    assert sketch.offset_entities(s, ["A1"], 0.5) == ["A2"]
    a = sketch.entity(s, "A2")
    assert pos(s, a["c"]) == (0, 0) and a["c"] == "P5"
    assert close(pos(s, a["p1"]), (1.5, 0)) and close(pos(s, a["p2"]), (0, -1.5))
    # A line then an arc walked against its direction: the clockwise piece moves outwards
    # and is stored from its end to its start.
    s = sk(pt("P1", 0, 0), pt("P2", 2, 0), pt("P3", 2, -1), pt("P4", 3, -1), line("L1", "P1", "P2"),
           arc("A1", "P3", "P4", "P2"))
    out = sketch.offset_entities(s, ["L1", "A1"], 0.5)
    assert out == ["L2", "A2"] and ends(s, "L2") == ((0, 0.5), (2, 0.5))
    a = sketch.entity(s, "A2")
    assert pos(s, a["c"]) == (2, -1) and close(pos(s, a["p1"]), (3.5, -1)) and close(pos(s, a["p2"]), (2, 0.5))
    # Two half circles about one centre: one arc whose ends are one new point.
    s = sk(pt("P1", 1, 0), pt("P2", -1, 0), arc("A1", "O", "P1", "P2"), arc("A2", "O", "P2", "P1"))
    assert sketch.offset_entities(s, ["A1", "A2"], 0.25) == ["A3"]
    a = sketch.entity(s, "A3")
    assert a["p1"] == a["p2"] and close(pos(s, a["p1"]), (0.75, 0))


def test_offset_circle_and_coincident_ends():
    s = sk(circ("C1", "O", 2))
    assert sketch.offset_entities(s, ["C1"], 0.5) == ["C2"] and s["entities"][-1] == circ("C2", "O", 1.5)
    assert refused(sketch.offset_entities, s, ["C1"], 2) == \
        "the offset is larger than the radius of a circle in the contour"
    s = sk(pt("P1", 0, 0), pt("P2", 1, 0), pt("P3", 1, 0), pt("P4", 1, 1), line("L1", "P1", "P2"),
           line("L2", "P3", "P4"))
    s["relations"] = [{"type": "coincident", "items": ["P2", "P3"]}]
    assert len(sketch.offset_entities(s, ["L1", "L2"], 0.1)) == 2


def test_offset_refusals():
    s = square()
    s["entities"] += [pt("P9", 9, 9), pt("P10", 9, 12), line("L9", "P9", "P10"), line("L10", "P1", "P3")]
    before = copy.deepcopy(s)
    pick = "pick one connected chain of lines and arcs to offset"
    assert refused(sketch.offset_entities, s, ["P1"], 1) == pick
    assert refused(sketch.offset_entities, s, ["L1", "L9"], 1) == pick
    assert refused(sketch.offset_entities, s, ["L1", "L4", "L10"], 1) == \
        "3 sketch lines meet at one point: a contour must not branch"
    assert len(sketch.offset_entities(s, ["L1", "L2", "L3", "L4"], 0.5)) == 4  # L10 not chosen: no branch
    s = before
    assert refused(sketch.offset_entities, s, ["L1", "L2", "L3", "L4"], 2) == \
        "the offset is too large for this contour (a side vanishes)"
    assert s == before


# ---- mirror, copy, patterns --------------------------------------------------------------------------------


def test_mirror_line():
    s = sk(pt("P1", 1, 0), pt("P2", 2, 1), line("L1", "P1", "P2"), pt("P3", 0, 0), pt("P4", 0, 1),
           line("L2", "P3", "P4"))
    assert sketch.mirror_entities(s, ["L1"], "L2") == ["L3"]
    assert s["entities"][6:] == [pt("P5", -1, 0), pt("P6", -2, 1), line("L3", "P5", "P6")]
    assert rels(s) == [("symmetric", ["P1", "P5", "L2"]), ("symmetric", ["P2", "P6", "L2"])]


def test_mirror_shared_and_axis_points():
    s = sk(pt("P1", 0, 0), pt("P2", 0, 1), line("L1", "P1", "P2"), pt("P3", 2, 0), pt("P4", 1e-13, 0.5),
           pt("P5", 1e-11, 0.5), line("L2", "P1", "P3"), line("L3", "P3", "P2", construction=True))
    assert sketch.mirror_entities(s, ["L2", "L3", "P4", "P5", "L1"], "L1") == ["L4", "L5", "P4", "P7", "L6"]
    assert sketch.entity(s, "L4") == line("L4", "P1", "P6") and sketch.entity(s, "L5")["p1"] == "P6"
    assert sketch.entity(s, "L5")["construction"] is True and "construction" not in sketch.entity(s, "P6")
    assert sketch.entity(s, "L6") == line("L6", "P1", "P2")  # the axis itself: a second line
    assert [r["items"][:2] for r in s["relations"]] == [["P3", "P6"], ["P5", "P7"]]


def test_mirror_arc_circle_spline_and_refusals():
    s = sk(pt("P1", 0, -5), pt("P2", 0, 5), line("L1", "P1", "P2"), pt("P3", 2, 0), pt("P4", 3, 0), pt("P5", 2, 1),
           arc("A1", "P3", "P4", "P5"), circ("C1", "P3", 0.5),
           {"type": "spline", "id": "S1", "pts": ["P4", "P5"], "closed": True},
           {"type": "rectangle", "x": 0, "y": 0, "w": 1, "h": 1})
    out = sketch.mirror_entities(s, ["A1", "C1", "S1", "LEGACY"] [:3], "L1")
    assert out == ["A2", "C2", "S2"]
    assert [e["id"] for e in s["entities"][-6:]] == ["P6", "P7", "P8", "A2", "C2", "S2"]
    assert sketch.entity(s, "A2") == arc("A2", "P6", "P7", "P8")
    assert (pos(s, "P6"), pos(s, "P7"), pos(s, "P8")) == ((-2, 0), (-2, 1), (-3, 0))
    assert sketch.entity(s, "S2") == {"type": "spline", "id": "S2", "pts": ["P8", "P7"], "closed": True}
    assert ("equal", ["C1", "C2"]) in rels(s) and len(rels(s)) == 4
    before = copy.deepcopy(s)
    for axis in ("C1", "P3"):
        assert refused(sketch.mirror_entities, s, [], axis) == "mirror about a line"
    assert sketch.mirror_entities(s, [], "L1") == [] and s == before


def keyhole(s):
    """Half a keyhole right of the centreline: an arc about a centre on the line from a point on
    it, a line down and one back to the line, fully defined."""
    from kelmora import constraints
    s["entities"] = [pt("P1", 0, 0.01), pt("P2", 0, 0.02), pt("P3", 0.00866, 0.005), pt("P4", 0.00866, -0.01),
                     pt("P5", 0, -0.01), pt("P6", 0, -0.02), pt("P7", 0, 0.03), line("L1", "P6", "P7", construction=True),
                     arc("A1", "P1", "P3", "P2"), line("L2", "P3", "P4"), line("L3", "P4", "P5")]
    s["relations"] = [{"type": "vertical", "items": ["L1"]}, {"type": "coincident", "items": ["O", "L1"]},
                      {"type": "coincident", "items": ["P1", "L1"]}, {"type": "coincident", "items": ["P2", "L1"]},
                      {"type": "coincident", "items": ["P5", "L1"]}, {"type": "vertical", "items": ["L2"]},
                      {"type": "horizontal", "items": ["L3"]}]
    for kind, items in [("vdistance", ["O", "P6"]), ("vdistance", ["O", "P7"]), ("vdistance", ["O", "P1"]),
                        ("radius", ["A1"]), ("hdistance", ["O", "P3"]), ("vdistance", ["O", "P5"])]:
        sketch.dimension(s, kind, items)
    assert constraints.solve(s)["status"] == "fully defined"
    return ["A1", "L2", "L3"], "L1"


@pytest.mark.parametrize("shape, order", [(rounded_rectangle, 1), (rounded_rectangle, -1), (keyhole, 1), (keyhole, -1)])
def test_mirror_of_a_fully_defined_shape_is_fully_defined_and_follows_it(shape, order):
    from kelmora import constraints
    s = sk()
    ids, axis = shape(s)
    made = sketch.mirror_entities(s, ids[::order], axis)
    st = constraints.solve(s)
    assert (st["status"], st["redundant"]) == ("fully defined", [])
    # The image still follows the shape: every dimension a little larger, solved again.
    for d in s["dims"]:
        d["value"] *= 1.1
    assert constraints.solve(s)["status"] == "fully defined"
    for given, image in zip(ids[::order], made):
        e, f = sketch.entity(s, given), sketch.entity(s, image)
        for a, b in [("c", "c"), ("p1", "p2"), ("p2", "p1")] if e["type"] == "arc" else [("p1", "p1"), ("p2", "p2")]:
            (u, v), (u2, v2) = pos(s, e[a]), pos(s, f[b])
            assert (u2, v2) == pytest.approx((-u, v), abs=1e-9), (given, a)


def test_copy_entities():
    s = sk(pt("P1", 0, 0), pt("P2", 1, 0), line("L1", "P1", "P2"), pt("P3", 1, 1), arc("A1", "P1", "P2", "P3"),
           {"type": "spline", "id": "S1", "pts": ["P3", "P1"], "closed": False}, {"type": "slot"})
    slot_rec = s["entities"][-1]
    s["entities"][-1] = {"type": "slot", "id": "X1"}
    out = sketch.copy_entities(s, ["L1", "A1", "S1", "X1"], lambda p: p + (1, 0))
    assert out == ["L2", "A2", "S2"] and slot_rec
    assert sketch.entity(s, "L2") == line("L2", "P4", "P5") and pos(s, "P4") == (1, 0)
    assert sketch.entity(s, "A2") == arc("A2", "P4", "P5", "P6")
    assert sketch.entity(s, "S2")["pts"] == ["P6", "P4"]
    assert rels(s) == [("equal", ["L1", "L2"])]
    with pytest.raises(ValueError):
        sketch.copy_entities(s, ["L1"], lambda p: (1, 2, 3))


def test_patterns():
    s = sk(pt("P1", 0, 0), pt("P2", 1, 0), line("L1", "P1", "P2"))
    assert sketch.linear_pattern(s, ["L1"], (2, 0), 3) == ["L2", "L3"]
    assert ends(s, "L2") == ((2, 0), (3, 0)) and ends(s, "L3") == ((4, 0), (5, 0))
    assert rels(s) == [("equal", ["L1", "L2"]), ("equal", ["L1", "L3"])]
    s = sk(pt("P1", 1, 0))
    assert sketch.circular_pattern(s, ["P1"], (0, 0), 4) == ["P2", "P3", "P4"]
    assert close([pos(s, p) for p in ("P2", "P3", "P4")], [(0, 1), (-1, 0), (0, -1)], 1e-15)


@pytest.mark.parametrize("angle, count, turns", [
    (90, 3, [45, 90]), (180, 2, [180]), (-360, 3, [-120, -240]), (-90, 4, [-30, -60, -90]), (360, 2.7, [360 / 2.7]),
])
def test_circular_pattern_angles(angle, count, turns):
    s = sk(pt("P1", 1, 0))
    out = sketch.circular_pattern(s, ["P1"], (0, 0), count, angle)
    assert close([pos(s, p) for p in out], [(math.cos(math.radians(t)), math.sin(math.radians(t))) for t in turns],
                 1e-12)


def test_pattern_refusals_come_first():
    s = sk(pt("P1", 1, 0))
    before = copy.deepcopy(s)
    assert refused(sketch.linear_pattern, s, ["P1"], (1, 0), 1) == "a pattern needs at least 2 instances"
    assert refused(sketch.linear_pattern, s, ["P1"], (0, 0), 2) == "the pattern needs a spacing"
    assert refused(sketch.circular_pattern, s, ["P1"], (0, 0), 1.9) == "a pattern needs at least 2 instances"
    # A count typed with a slip is refused at once rather than copying for minutes.
    for count in (1001, 1e9, 1e30):
        assert refused(sketch.linear_pattern, s, ["P1"], (1, 0), count) == "a pattern makes at most 1000 instances"
        assert refused(sketch.circular_pattern, s, ["P1"], (0, 0), count) == "a pattern makes at most 1000 instances"
    for angle in (0, 400):
        assert refused(sketch.circular_pattern, s, ["P1"], (0, 0), 3, angle) == \
            "the angle must be more than 0 and at most 360 degrees"
    assert refused(sketch.linear_pattern, s, ["P9"], (1, 0), 2, exc=KeyError) == "P9"
    assert s == before


# ---- projected edges ---------------------------------------------------------------------------------------


def test_project_closed_circle():
    s = sk(plane="XY", offset=0.3)
    t = np.linspace(0, 2 * np.pi, 33)
    pts = np.c_[0.1 + 0.05 * np.cos(t), 0.2 + 0.05 * np.sin(t), np.full_like(t, 0.7)]
    pts[-1] = pts[0]
    assert sketch.project_polyline(s, pts) == ["C1"]
    c = s["entities"][-1]
    assert c["r"] == pytest.approx(0.05, rel=1e-9) and close(pos(s, c["c"]), (0.1, 0.2), 1e-12)
    # The same circle on a plane tilted by 30 degrees is an ellipse: lines through every point.
    c30, s30 = math.cos(math.pi / 6), math.sin(math.pi / 6)
    tilted = np.c_[pts[:, 0], 0.2 + (pts[:, 1] - 0.2) * c30, (pts[:, 1] - 0.2) * s30]
    s = sk()
    assert len(sketch.project_polyline(s, tilted)) == 32


@pytest.mark.parametrize("order", [1, -1])
def test_project_quarter_arc(order):
    t = np.linspace(np.pi / 2, 0, 9)[::order]
    s = sk()
    out = sketch.project_polyline(s, np.c_[np.cos(t), np.sin(t), np.zeros(9)])
    assert out == ["A1"]
    assert close([pos(s, p) for p in ("P1", "P2", "P3")], [(0, 0)] + ([(0, 1), (1, 0)] if order == 1 else
                                                                       [(1, 0), (0, 1)]), 1e-12)
    assert sketch.entity(s, "A1") == arc("A1", "P1", "P3", "P2") if order == 1 else arc("A1", "P1", "P2", "P3")


def test_project_lines():
    s = sk()
    assert sketch.project_polyline(s, [(1, 0, 0), (0, 1, 0), (-1, 0, 0)]) == ["L1", "L2"]
    s = sk()
    assert sketch.project_polyline(s, [(k, 2 * k, 5) for k in range(10)]) == ["L1"]
    assert ends(s, "L1") == ((0, 0), (9, 18))
    s = sk()
    assert sketch.project_polyline(s, [(0, 0, 0), (1, 0, 0), (2, 0, 0), (2, 1, 0), (2, 2, 0)]) == ["L1", "L2"]
    assert ends(s, "L1") == ((0, 0), (2, 0)) and ends(s, "L2") == ((2, 0), (2, 2))


def test_project_closed_and_tolerances():
    square_pts = [(0, 0, 0), (1, 0, 0), (2, 0, 0), (2, 2, 0), (0, 2, 0)]
    s = sk()
    assert len(sketch.project_polyline(s, square_pts + [(1e-10 * 2, 0, 0)])) == 4  # closed: back to P1
    assert types(s).count("point") == 4 and sketch.entity(s, "L4")["p2"] == "P1"
    s = sk()
    assert len(sketch.project_polyline(s, square_pts + [(1e-8 * 2, 0, 0)])) == 4  # open: its own last point
    assert types(s).count("point") == 5
    # A radial bump: the tolerance just above the worst deviation of the fitted circle gives
    # an arc, just below it lines.
    t = np.linspace(0, np.pi / 2, 9)
    r = np.ones(9)
    r[4] += 1e-4
    q = np.c_[r * np.cos(t), r * np.sin(t)]
    (cx, cy, k), *_ = np.linalg.lstsq(np.c_[2 * q, np.ones(9)], (q ** 2).sum(1), rcond=None)
    radius = math.sqrt(k + cx * cx + cy * cy)
    dev = np.abs(np.hypot(q[:, 0] - cx, q[:, 1] - cy) - radius).max()
    tol = dev / (10 * max(1.0, radius))
    for rel_tol, n in ((tol * 1.001, 1), (tol * 0.999, 8)):
        assert len(sketch.project_polyline(sk(), np.c_[q, np.zeros(9)], rel_tol)) == n
