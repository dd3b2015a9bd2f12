import math
import re

import numpy as np
import pytest

from kelmora import sketch

from part_support import top_rounded_plate

# ---- fixtures: small sketches ------------------------------------------------------------


def pt(i, x, y, **kw):
    return {"type": "point", "id": i, "x": x, "y": y, **kw}


def line(i, a, b, **kw):
    return {"type": "line", "id": i, "p1": a, "p2": b, **kw}


def rect(x=0, y=0, w=0.1, h=0.05, **kw):
    return {"type": "rectangle", "x": x, "y": y, "w": w, "h": h, **kw}


def triangle(ids=("P1", "P2", "P3"), at=((0, 0), (1, 0), (0, 1)), lines=("L1", "L2", "L3")):
    a, b, c = ids
    return [pt(a, *at[0]), pt(b, *at[1]), pt(c, *at[2]),
            line(lines[0], a, b), line(lines[1], b, c), line(lines[2], c, a)]


def box(x, y, w, h, n):
    """A closed loop of four lines with its own points P{n}.."""
    ids = [f"P{n}{k}" for k in range(4)]
    xs = [(x, y), (x + w, y), (x + w, y + h), (x, y + h)]
    ents = [pt(i, *p) for i, p in zip(ids, xs)]
    ents += [line(f"L{n}{k}", ids[k], ids[(k + 1) % 4]) for k in range(4)]
    return ents


def circle_prim(cid, pid, x, y, r, **kw):
    return [pt(pid, x, y), {"type": "circle", "id": cid, "c": pid, "r": r, **kw}]


def sk(entities=None, **kw):
    d = {"plane": "XY", "offset": 0.0, "entities": entities or []}
    d.update(kw)
    return d


def refused(fn, *args, exc=ValueError):
    with pytest.raises(exc) as info:
        fn(*args)
    return str(info.value) if exc is not KeyError else info.value.args[0]


# ---- record, planes, frames ----------------------------------------------------------------


def test_tables_and_new():
    assert sketch.PLANES == ("XY", "YZ", "XZ")
    assert sketch.TYPES == ("rectangle", "circle", "polygon", "regular", "slot")
    assert sketch.PRIMITIVES == ("point", "line", "arc", "spline")
    assert sketch.NORMAL["XZ"] == (0.0, 1.0, 0.0) and sketch.AXES["YZ"] == ("y", "z")
    assert sketch.new() == {"plane": "XY", "offset": 0.0, "entities": []}
    s = sketch.new("YZ", 2)
    assert s["offset"] == 2.0 and type(s["offset"]) is float
    assert sketch.new("AB", "0.5")["offset"] == 0.5
    with pytest.raises(ValueError):
        sketch.new("XY", "abc")


@pytest.mark.parametrize("plane, model, normal", [
    ("XY", [2, 3, 0.5], [0, 0, 1]),
    ("YZ", [0.5, 2, 3], [1, 0, 0]),
    ("XZ", [2, 0.5, 3], [0, 1, 0]),
])
def test_principal_planes(plane, model, normal):
    s = sk(plane=plane, offset=0.5)
    np.testing.assert_array_equal(sketch.to_model(s, (2, 3)), [model])
    np.testing.assert_array_equal(sketch.normal(s), normal)
    o, u, v, n = sketch.frame(s)
    np.testing.assert_array_equal(o, sketch.to_model(s, (0, 0))[0])
    np.testing.assert_array_equal(n, normal)
    assert np.dot(u, v) == 0


def test_plane_defaults_and_unknown():
    np.testing.assert_array_equal(sketch.to_model({"offset": None}, [[1, 2]]), [[1, 2, 0]])
    np.testing.assert_array_equal(sketch.to_model(sk(), np.zeros((0, 2))).shape, (0, 3))
    np.testing.assert_array_equal(sketch.to_model(sk(), [[1, 2, 9]]), [[1, 2, 0]])
    s = sk(plane="xy")
    msg = "unknown sketch plane 'xy' (use XY, YZ or XZ)"
    assert refused(sketch.to_model, s, (0, 0)) == msg
    assert refused(sketch.frame, s) == msg
    with pytest.raises(KeyError):
        sketch.normal(s)
    with pytest.raises(ValueError):
        sketch.to_model(sk(), [])


def test_general_frame():
    fr = {"origin": [1, 2, 3], "u": [2, 0, 0], "v": [1, 1, 0]}
    s = sk(plane="AB", offset=0.5, frame=fr)
    o, u, v, n = sketch.frame(s)
    np.testing.assert_allclose([o, u, v, n], [[1, 2, 3.5], [1, 0, 0], [0, 1, 0], [0, 0, 1]])
    np.testing.assert_allclose(sketch.to_model(s, [(1, 1)]), [[2, 3, 3.5]])
    s["frame"] = dict(fr, n=[0, 0, -5])
    o, u, v, n = sketch.frame(s)
    np.testing.assert_allclose([o, n], [[1, 2, 2.5], [0, 0, -1]])
    np.testing.assert_allclose(sketch.normal(s), [0, 0, -1])
    s["frame"] = dict(fr, n=[1, 0, 0])
    np.testing.assert_allclose(sketch.frame(s)[3], [0, 0, 1])
    for empty in ({}, None):
        assert sketch.frame(sk(plane="YZ", frame=empty))[3].tolist() == [1, 0, 0]


def test_points_and_is_primitive():
    assert {k: v.tolist() for k, v in sketch.points({"entities": None}).items()} == {"O": [0, 0]}
    s = sk([pt("P1", 1, 2), pt("O", 5, 5), pt("P1", 3, "4"), rect()])
    p = sketch.points(s)
    assert list(p) == ["O", "P1"] and p["O"].tolist() == [5, 5] and p["P1"].tolist() == [3, 4]
    p["P1"][0] = 99
    assert s["entities"][2]["x"] == 3
    assert not sketch.is_primitive({"type": "circle", "xc": 0, "yc": 0, "r": 1})
    assert sketch.is_primitive({"type": "circle", "id": "C1", "c": "P1", "r": 1})
    assert sketch.is_primitive(pt("P1", 0, 0)) and not sketch.is_primitive(rect())
    assert not sketch.is_primitive({})


# ---- legacy shapes -------------------------------------------------------------------------


@pytest.mark.parametrize("entity, key, positive, message", [
    (rect(w=0), "w", True, "rectangle: 'w' must be greater than zero"),
    (rect(w=-0.1), "w", True, "rectangle: 'w' must be greater than zero"),
    (rect(w=-0.0), "w", True, "rectangle: 'w' must be greater than zero"),
    ({"type": "rectangle"}, "x", False, "rectangle: 'x' must be a number"),
    (rect(x="abc"), "x", False, "rectangle: 'x' must be a number"),
    (rect(x=None), "x", False, "rectangle: 'x' must be a number"),
    (rect(x=[1]), "x", False, "rectangle: 'x' must be a number"),
    (rect(x="inf"), "x", False, "rectangle: 'x' must be finite"),
    (rect(x="nan"), "x", True, "rectangle: 'x' must be finite"),
    ({}, "x", False, "entity: 'x' must be a number"),
])
def test_num_refusals(entity, key, positive, message):
    assert refused(sketch._num, entity, key, positive) == message


def test_num_values():
    assert sketch._num(rect(x="0.05"), "x") == 0.05
    assert sketch._num(rect(x=" 1e-3 "), "x", positive=True) == 0.001
    assert sketch._num(rect(x=-2), "x") == -2.0


def test_corners():
    assert sketch.corners(rect(0, 0, 2, 1)) == [(0, 0), (2, 0), (2, 1), (0, 1)]
    assert refused(sketch.corners, {"type": "rectangle", "w": 0}) == "rectangle: 'x' must be a number"
    poly = {"type": "polygon", "points": [[0, 0], [1, 0], [1, 1], [0, 0]]}
    assert sketch.corners(poly) == sketch._points(poly) == [(0, 0), (1, 0), (1, 1)]
    bad = [({"type": "polygon", "points": [[0, 0], [1, 0], [0, 0]]}, "polygon: draw at least three corners"),
           ({"type": "polygon"}, "polygon: draw at least three corners"),
           ({"type": "polygon", "points": [[0, 0, 0], [1, 0], [1, 1]]}, "polygon: every point needs two coordinates"),
           ({"type": "regular", "xc": 0, "yc": 0, "r": 1, "n": 2.5}, "regular polygon: at least 3 sides"),
           ({"type": "regular", "xc": 0, "yc": 0, "r": 1, "n": 0}, "regular: 'n' must be greater than zero"),
           ({"type": "slot"}, "'slot' has no corners"),
           ({"type": "circle", "xc": 0, "yc": 0, "r": 1}, "'circle' has no corners"),
           # Refused at once with the bound, where 1e9 sides ran out of memory.
           ({"type": "regular", "xc": 0, "yc": 0, "r": 1, "n": 1e9}, "regular polygon: at most 10000 sides"),
           ({"type": "regular", "xc": 0, "yc": 0, "r": 1, "n": 1e300}, "regular polygon: at most 10000 sides"),
           ({"type": "polygon", "points": [[i, i % 2] for i in range(10001)]}, "polygon: at most 10000 corners")]
    for e, message in bad:
        assert refused(sketch.corners, e) == message
    reg = {"type": "regular", "xc": 0, "yc": 0, "r": 1, "n": 4}
    np.testing.assert_allclose(sketch.corners(reg), [(0, 1), (-1, 0), (0, -1), (1, 0)], atol=1e-15)
    np.testing.assert_allclose(sketch.corners(dict(reg, angle=None)), [(1, 0), (0, 1), (-1, 0), (0, -1)], atol=1e-15)
    assert len(sketch.corners(dict(reg, n=3.5))) == 4 and len(sketch.corners(dict(reg, n=6.4))) == 6
    assert len(sketch.corners(dict(reg, n=10000))) == 10000
    # The closing repeat of the first corner is no corner of its own.
    ring = [[i, i % 2] for i in range(10000)]
    assert len(sketch.corners({"type": "polygon", "points": ring + [ring[0]]})) == 10000


def test_fillets_and_arc():
    f = sketch._fillets([(0, 0), (1, 0), (1, 1), (0, 1)], 0.1)
    np.testing.assert_allclose(f[0], [(0, 0.1), (0.1, 0.1), (0.1, 0)], atol=1e-15)
    assert sketch._fillets([(0, 0), (1, 0), (1, 1), (0, 1)], 0) == [None] * 4
    assert refused(sketch._fillets, [(0, 0), (1, 0), (1, 1), (0, 1)], 0.5001) == \
        "the corner radius is too large for the sides it joins"
    np.testing.assert_allclose(sketch._arc((0, 0), (1, 0), (-1, 0), 2), [(0, -1), (-1, 0)], atol=1e-15)


def test_outlines_of_legacy_shapes():
    c = sketch.outline({"type": "circle", "xc": 0, "yc": 0, "r": 1})
    assert c.shape == (96, 2)
    np.testing.assert_allclose(c[[0, 24, 48]], [(1, 0), (0, 1), (-1, 0)], atol=1e-15)
    assert sketch.outline({"type": "circle", "xc": 0, "yc": 0, "r": 1}, n=4).shape == (8, 2)
    slot = {"type": "slot", "x1": 0, "y1": 0, "x2": 1, "y2": 0, "r": 0.5}
    np.testing.assert_allclose(sketch.outline(slot, 2),
                               [(1, -0.5), (1.5, 0), (1, 0.5), (0, 0.5), (-0.5, 0), (0, -0.5)], atol=1e-15)
    assert sketch.outline(slot).shape == (98, 2)
    assert sketch.outline(rect(0, 0, 2, 1)).tolist() == [[0, 0], [2, 0], [2, 1], [0, 1]]
    cw = {"type": "polygon", "points": [[0, 0], [0, 1], [1, 1], [1, 0]]}
    assert sketch.outline(cw).tolist() == [[1, 0], [1, 1], [0, 1], [0, 0]]
    rounded = sketch.outline(rect(0, 0, 1, 1, radius=0.1))
    assert rounded.shape == (36, 2)
    np.testing.assert_allclose(rounded[[0, 8, 9]], [(0, 0.1), (0.1, 0), (0.9, 0)], atol=1e-15)
    assert sketch.outline(rect(0, 0, 1, 1, radius="0.1")).shape == (36, 2)
    for r in (None, 0, ""):
        assert sketch.outline(rect(0, 0, 1, 1, radius=r)).shape == (4, 2)
    reg = {"type": "regular", "xc": 0, "yc": 0, "r": 1, "n": 6, "radius": 0.1}
    assert sketch.outline(reg).shape == (6 * 9, 2)


@pytest.mark.parametrize("entity, message", [
    ({"type": "ellipse"}, "unknown sketch entity 'ellipse'"),
    ({}, "unknown sketch entity 'None'"),
    ({"type": "slot", "x1": 1, "y1": 1, "x2": 1, "y2": 1, "r": 0.5}, "slot: the two centres coincide (use a circle)"),
    ({"type": "slot", "x1": 1, "y1": 1, "x2": 1, "y2": 1, "r": 0}, "slot: 'r' must be greater than zero"),
    (rect(radius=-0.01), "the corner radius cannot be negative"),
    ({"type": "polygon", "points": [[0, 0], [1, 1], [1, 0], [0, 1]]}, "polygon: the sides cross each other"),
    ({"type": "polygon", "points": [[0, 0], [1, 1], [1, 0], [0, 1]], "radius": 0.1}, "polygon: the sides cross each other"),
    ({"type": "polygon", "points": [[0, 0], [1, 0], [1, 0], [0, 1]]}, "polygon: two corners are at the same point"),
    ({"type": "circle", "id": "C1", "c": "P1", "r": 1}, "circle: 'xc' must be a number"),
])
def test_outline_refusals(entity, message):
    assert refused(sketch.outline, entity) == message
    assert refused(sketch.area, entity) == message


def test_area():
    assert sketch.area({"type": "circle", "xc": 0, "yc": 0, "r": 1}) == pytest.approx(48 * math.sin(math.pi / 48))
    assert sketch.area(rect(0, 0, 2, 1)) == 2.0
    assert sketch.area({"type": "polygon", "points": [[0, 0], [0, 1], [1, 1], [1, 0]]}) == 1.0


def test_polyline_tests():
    sq = np.array([(0, 0), (1, 0), (1, 1), (0, 1)], float)
    assert sketch._area(sq) == 1.0 and sketch._area(sq[::-1]) == -1.0
    assert sketch._self_intersecting([(0, 0), (1, 1), (1, 0), (0, 1)]) is True
    assert sketch._self_intersecting(sq) is False
    assert sketch._cross((0, 0), (2, 0), (1, -1), (1, 1)) is True
    assert sketch._cross((0, 0), (2, 0), (1, 0), (1, 1)) is False
    assert sketch.inside(sq, (0, 0)) is True and sketch.inside(sq, [1, 1]) is False


# ---- sampling ------------------------------------------------------------------------------


def test_arc_angles_and_spline_points():
    assert sketch._arc_angles((0, 0), (1, 0), (0, 1)) == (0.0, math.pi / 2)
    start, sweep = sketch._arc_angles(np.array([0, 0]), [0, 1], (1, 0))
    assert start == math.pi / 2 and sweep == pytest.approx(3 * math.pi / 2)
    assert sketch._arc_angles((0, 0), (1, 0), (5, 0))[1] == 2 * math.pi
    assert sketch._spline_points([(1, 2)], False).tolist() == [[1, 2]]
    assert sketch._spline_points([(0, 0), (1, 0)], False).tolist() == [[0, 0], [1, 0]]
    assert sketch._spline_points([(0, 0), (1, 0)], True).shape == (25, 2)
    assert sketch._spline_points([(0, 0), (1, 1), (2, 0)], True, n=4).shape == (13, 2)


def test_segment_points():
    ents = [pt("P1", 0, 0), pt("P2", 1, 0), pt("P3", 0, 1), pt("P4", 2, 1),
            line("L1", "P1", "P4"),
            {"type": "arc", "id": "A1", "c": "P1", "p1": "P2", "p2": "P3"},
            {"type": "circle", "id": "C1", "c": "P4", "r": "0.5"},
            {"type": "spline", "id": "S1", "pts": ["P1", "P2", "P4"]}]
    s = sk(ents)
    assert sketch.segment_points(s, ents[4], 3).tolist() == [[0, 0], [2, 1]]
    arc = sketch.segment_points(s, ents[5])
    assert arc.shape == (14, 2) and arc[-1].tolist() == [0, 1]
    circ = sketch.segment_points(s, ents[6])
    assert circ.shape == (96, 2) and circ[0].tolist() == [2.5, 1]
    assert sketch.segment_points(s, ents[7], 5).shape == (25, 2)
    assert sketch.segment_points(s, ents[0]).tolist() == [[0, 0]]
    assert refused(sketch.segment_points, s, rect()) == "unknown sketch entity 'rectangle'"
    assert refused(sketch.segment_points, s, line("L9", "P1", "P9")) == "line 'L9' refers to the missing point 'P9'"


# ---- contours ------------------------------------------------------------------------------


def test_contour_walker_loop_directions():
    ents = [pt("P1", 0, 0), pt("P2", 1, 0), pt("P3", 0, 1),
            line("L1", "P1", "P2"), line("L2", "P3", "P2"), line("L3", "P3", "P1")]
    closed, opened = sketch._contours(sk(ents))
    assert opened == []
    (c,) = closed
    assert set(c) == {"segs", "outline", "entity", "ids"}
    assert c["ids"] == ["L1", "L2", "L3"] and c["entity"] is None
    assert c["segs"] == [("line", (0, 0), (1, 0)), ("line", (1, 0), (0, 1)), ("line", (0, 1), (0, 0))]
    assert c["outline"].tolist() == [[0, 0], [1, 0], [0, 1]]


def test_open_chain_starts_at_first_free_end():
    ents = [pt("P1", 0, 0), pt("P2", 1, 0), pt("P3", 1, 1), line("L1", "P2", "P1"), line("L2", "P2", "P3")]
    closed, (c,) = sketch._contours(sk(ents))
    assert closed == []
    assert c["segs"] == [("line", (0, 0), (1, 0)), ("line", (1, 0), (1, 1))]
    assert c["outline"].tolist() == [[0, 0], [1, 0], [1, 1]]


def test_coincident_relations_close_a_loop():
    ents = [pt("P1", 0, 0), pt("P2", 1, 0), pt("P3", 0, 1), pt("P4", 1e-6, 0),
            line("L1", "P1", "P2"), line("L2", "P2", "P3"), line("L3", "P3", "P4")]
    s = sk(ents)
    assert len(sketch.paths(s)) == 1 and sketch.contours(s) == []
    s["relations"] = [{"type": "coincident", "items": ["P4", "P1"]}]
    (c,) = sketch.contours(s)
    assert c["outline"].shape == (4, 2)  # 1e-6 apart: the last row stays
    assert sketch._merged(s) == {"O": "O", "P1": "P4", "P2": "P2", "P3": "P3", "P4": "P4"}
    for rel in ({"type": "coincident", "items": ["P4", "L1"]},
                {"type": "coincident", "items": ["P4", "P1", "P2"]},
                {"type": "horizontal", "items": ["P4", "P1"]}):
        s["relations"] = [rel]
        assert sketch.contours(s) == []
    s["relations"] = [{"type": "coincident", "items": ["A", "B"]}]
    assert sketch._merged(s)["P1"] == "P1"
    m = sketch._merged({"entities": [pt("A", 0, 0), pt("B", 0, 0), pt("C", 0, 0)],
                        "relations": [{"type": "coincident", "items": ["A", "B"]},
                                      {"type": "coincident", "items": ["C", "A"]}]})
    assert m == {"O": "O", "A": "C", "B": "C", "C": "C"}
    # Lines may end at the origin.
    ents = [pt("P1", 1, 0), pt("P2", 0, 1), line("L1", "O", "P1"), line("L2", "P1", "P2"), line("L3", "P2", "O")]
    assert len(sketch.contours(sk(ents))) == 1


def test_contour_order_and_kinds():
    loop = triangle(at=((5, 5), (6, 5), (5, 6)))
    circ = circle_prim("C1", "PC", 0, 0, 0.5)
    spline = [pt("Q1", 0, 0), pt("Q2", 1, 0), pt("Q3", 0, 1),
              {"type": "spline", "id": "S1", "pts": ["Q1", "Q2", "Q3"], "closed": True}]
    ents = loop + circ + spline + [rect(), rect(construction=True)]
    closed = sketch.contours(sk(ents))
    assert [c["entity"] for c in closed] == [len(ents) - 2, None, None, None]
    assert closed[0]["segs"] is None and "ids" not in closed[0]
    assert closed[1]["segs"] == [("circle", (0, 0), 0.5)] and closed[1]["outline"].shape == (96, 2)
    assert closed[2]["segs"] == [("spline", [(0, 0), (1, 0), (0, 1), (0, 0)])]
    assert closed[2]["outline"].shape == (36, 2)
    assert closed[3]["ids"] == ["L1", "L2", "L3"]
    assert sketch._contours(sk()) == ([], []) and sketch._contours({"entities": None}) == ([], [])


def test_arcs_in_chains():
    # A half disc: an arc from (1, 0) to (-1, 0) about the origin closed by a line.
    ents = [pt("P1", 1, 0), pt("P2", -1, 0),
            {"type": "arc", "id": "A1", "c": "O", "p1": "P1", "p2": "P2"}, line("L1", "P2", "P1")]
    (c,) = sketch.contours(sk(ents))
    segs = c["segs"]
    assert [s[0] for s in segs] == ["arc", "arc", "line"]
    assert segs[0][1] == (1, 0) and segs[1][3] == (-1, 0) and segs[0][2] == (0, 0)
    assert c["outline"].shape == (26 + 1 - 1, 2)
    # An arc that starts and ends at the same point is a loop by itself: three pieces.
    ring = [pt("P1", 1, 0), {"type": "arc", "id": "A1", "c": "O", "p1": "P1", "p2": "P1"}]
    (c,) = sketch.contours(sk(ring))
    assert len(c["segs"]) == 3 and c["ids"] == ["A1"]
    pieces = sketch._arc_segs((0, 0), (1, 0), (-1, 0), False)
    assert pieces[0][1] == (-1, 0) and pieces[-1][3] == (1, 0) and len(pieces) == 2


def test_chain_contour_directly():
    ents = [pt("P1", 0, 0), pt("P2", 1, 0), pt("P3", 2, 1),
            {"type": "spline", "id": "S1", "pts": ["P1", "P2", "P3"]}, line("L1", "P1", "P3")]
    s = sk(ents)
    c = sketch._chain_contour(s, [(ents[3], False), (ents[4], True)], closed=True)
    assert c["segs"][0] == ("spline", [(2, 1), (1, 0), (0, 0)])
    assert c["segs"][1] == ("line", (0, 0), (2, 1))
    assert c["outline"].shape == (25, 2) and c["ids"] == ["S1", "L1"]
    opened = sketch._chain_contour(s, [(ents[3], False), (ents[4], True)], False)
    assert opened["outline"].shape == (26, 2)


@pytest.mark.parametrize("ents, message", [
    ([line("L1", "P1", "P2")], "line 'L1' refers to the missing point 'P1'"),
    ([pt("P1", 0, 0), {"type": "arc", "c": "P1", "p1": "P1", "p2": "P7"}], "arc 'None' refers to the missing point 'P7'"),
    (circle_prim("C1", "P1", 0, 0, 0), "circle 'C1': the radius must be greater than zero"),
    (circle_prim("C1", "P1", 0, 0, -1), "circle 'C1': the radius must be greater than zero"),
    (circle_prim("C1", "P1", 0, 0, float("nan")), "circle 'C1': the radius must be greater than zero"),
    ([pt("P1", 0, 0), pt("P2", 1, 0), {"type": "spline", "id": "S1", "pts": ["P1", "P2"], "closed": True}],
     "spline 'S1': a closed spline needs at least three points"),
    ([pt("P1", 0, 0), {"type": "spline", "id": "S1", "pts": ["P1"]}], "spline 'S1' needs at least two points"),
    ([{"type": "spline", "id": "S1"}], "spline 'S1' needs at least two points"),
    ([pt("P1", 0, 0), pt("P2", 0, 0), line("L1", "P1", "P2")], "line 'L1' has zero length"),
    (triangle() + [pt("P4", 3, 3), line("L4", "P1", "P4")], "3 sketch lines meet at one point: a contour must not branch"),
    ([pt("P1", 1, 0), {"type": "arc", "id": "A1", "c": "O", "p1": "P1", "p2": "P1"}, pt("P2", 2, 2), line("L1", "P1", "P2")],
     "3 sketch lines meet at one point: a contour must not branch"),
])
def test_walker_refusals(ents, message):
    s = sk(ents)
    for fn in (sketch.contours, sketch.paths, sketch.outlines):
        assert refused(fn, s) == message


def test_construction_geometry_is_skipped_but_outlined():
    ents = [pt("P1", 0, 0), pt("P2", 2, 1), pt("P3", 0, 0),
            line("L1", "P1", "P2", construction=True), line("L2", "P1", "P3", construction=True),
            {"type": "circle", "id": "C1", "c": "P2", "r": 0, "construction": True},
            {"type": "circle", "xc": 0, "yc": 0, "r": 1, "construction": True}]
    s = sk(ents)
    assert sketch._contours(s) == ([], [])
    assert refused(sketch.outlines, s) == "the sketch is empty"
    s["entities"] = ents[:4] + ents[6:]
    (o,) = sketch.outlines(s, open_too=True)
    assert o.tolist() == [[0, 0], [2, 1]]
    lo, hi = sketch.bbox2(s)
    assert lo.tolist() == [0, 0] and hi.tolist() == [2, 1]


def test_outline_order():
    ents = box(5, 5, 1, 1, 1) + [rect(0, 0, 1, 1)]
    a, b = sketch.outlines(sk(ents))
    assert a.tolist() == [[0, 0], [1, 0], [1, 1], [0, 1]] and b.shape == (4, 2)
    only_points = sk([pt("P1", 0, 0)])
    assert sketch.contours(only_points) == [] and sketch.paths(only_points) == []
    for open_too in (False, True):
        assert refused(sketch.outlines, only_points, open_too) == "the sketch is empty"


# ---- bounding boxes --------------------------------------------------------------------------


@pytest.mark.parametrize("plane, lo, hi", [
    ("XY", [0, 0, 0.2], [0.1, 0.05, 0.2]),
    ("YZ", [0.2, 0, 0], [0.2, 0.1, 0.05]),
    ("XZ", [0, 0.2, 0], [0.1, 0.2, 0.05]),
])
def test_bbox(plane, lo, hi):
    s = sk([rect()], plane=plane, offset=0.2)
    b = sketch.bbox(s)
    np.testing.assert_allclose(b, [lo, hi])
    np.testing.assert_allclose(sketch.bbox2(s), [[0, 0], [0.1, 0.05]])


def test_bbox_edge_cases():
    lo, hi = sketch.bbox2(sk(circle_prim("C1", "P1", 0, 0, 1)))
    np.testing.assert_allclose([lo, hi], [[-1, -1], [1, 1]])
    chain = [pt("P1", 0, 0), pt("P2", 3, 1), pt("P3", 4, -1), line("L1", "P1", "P2"), line("L2", "P2", "P3")]
    np.testing.assert_allclose(sketch.bbox2(sk(chain)), [[0, -1], [4, 1]])
    assert refused(sketch.bbox, sk(plane="xy")) == "the sketch is empty"
    assert refused(sketch.bbox, sk([rect()], plane="xy")) == "unknown sketch plane 'xy' (use XY, YZ or XZ)"
    assert sketch.bbox2(sk([rect()], plane="xy"))[1].tolist() == [0.1, 0.05]
    tilted = sk([rect(0, 0, 1, 1)], frame={"origin": [0, 0, 0], "u": [1, 0, 1], "v": [0, 1, 0]})
    lo, hi = sketch.bbox(tilted)
    assert np.all(hi - lo > 0.5)


# ---- nesting depths ---------------------------------------------------------------------------


def test_depths():
    outer = rect(0, 0, 10, 10)
    hole = {"type": "circle", "xc": 5, "yc": 5, "r": 3}
    island = {"type": "circle", "xc": 5, "yc": 5, "r": 1}
    assert sketch.depths(sk([outer])) == [0]
    assert sketch.depths(sk([outer, hole])) == [0, 1]
    assert sketch.depths(sk([island, outer, hole])) == [2, 0, 1]
    assert sketch.depths(sk([outer, rect(20, 0, 1, 1)])) == [0, 0]
    assert sketch.depths(sk([outer, dict(outer)])) == [0, 0]
    assert sketch.depths(sk([outer, {"type": "circle", "xc": 9.5, "yc": 5, "r": 1}])) == [0, 0]
    # Contours of every kind nest alike: a circle primitive inside a loop of lines.
    assert sketch.depths(sk(box(0, 0, 4, 4, 1) + circle_prim("C1", "PC", 2, 2, 1))) == [1, 0]
    chain = [pt("P1", 0, 0), pt("P2", 1, 0), line("L1", "P1", "P2")]
    assert refused(sketch.depths, sk(chain)) == "the sketch is empty"


def test_depth_in_overlap_of_two_outlines_is_a_hole():
    a, b = rect(0, 0, 6, 4), rect(3, 0, 6, 4)
    in_both = {"type": "circle", "xc": 4.5, "yc": 2, "r": 1}
    island = {"type": "circle", "xc": 4.5, "yc": 2, "r": 0.5}
    assert sketch.depths(sk([a, b, in_both])) == [0, 0, 1]
    assert sketch.depths(sk([a, b, in_both, island])) == [0, 0, 1, 2]


# ---- checks -----------------------------------------------------------------------------------

EMPTY = "the sketch is empty: draw at least one closed shape"
OPEN = "the sketch has an open contour: close it, or make it construction geometry"


def chain_ents():
    return [pt("Q1", 5, 5), pt("Q2", 6, 5), line("M1", "Q1", "Q2")]


@pytest.mark.parametrize("s, open_ok, problems", [
    (sk(), False, [EMPTY]),
    ({}, True, [EMPTY]),
    ({"entities": [rect()]}, False, []),
    (sk([rect()], plane="xy"), False, ["unknown sketch plane 'xy'"]),
    (sk(plane="xy"), False, ["unknown sketch plane 'xy'", EMPTY]),
    (sk(plane=None), False, ["unknown sketch plane 'None'", EMPTY]),
    (sk([rect()], plane="AB", frame={"origin": [0, 0, 0], "u": [1, 0, 0], "v": [0, 1, 0]}), False, []),
    (sk(triangle()), False, []),
    (sk(triangle()), True, []),
    (sk(chain_ents()), False, [OPEN, EMPTY]),
    (sk(chain_ents()), True, []),
    (sk(triangle() + chain_ents()), False, [OPEN]),
    (sk(triangle() + chain_ents()), True, []),
    (sk([line("L1", "O", "O", construction=True), rect(construction=True)]), False, [EMPTY]),
    (sk([pt("P1", 0, 0), rect(w=0)]), False,
     ["entity 2: rectangle: 'w' must be greater than zero", "rectangle: 'w' must be greater than zero"]),
    (sk([rect(w=0, construction=True)]), False, ["entity 1: rectangle: 'w' must be greater than zero", EMPTY]),
    (sk([pt("P1", 0, 0), pt("P2", 1, 0), pt("P3", 0, 1), {"type": "circle", "xc": 0, "yc": 0, "r": -1}]), True,
     ["entity 4: circle: 'r' must be greater than zero", "circle: 'r' must be greater than zero"]),
    (sk([{"type": "ellipse"}]), False, ["entity 1: unknown sketch entity 'ellipse'", "unknown sketch entity 'ellipse'"]),
    (sk(triangle() + [pt("P4", 3, 3), line("L4", "P1", "P4"), rect(radius=-1)], plane="xy"), False,
     ["unknown sketch plane 'xy'", "entity 9: the corner radius cannot be negative",
      "the corner radius cannot be negative"]),
    (sk(triangle() + [pt("P4", 3, 3), line("L4", "P1", "P4")]), False,
     ["3 sketch lines meet at one point: a contour must not branch"]),
    (sk([{"type": "spline", "id": "S1", "pts": ["P1", "P9"]}]), False, ["spline 'S1' refers to the missing point 'P1'"]),
    (sk([pt("P1", 0, 0), {"type": "spline", "id": "S1", "pts": ["P1", "P8", "P1"]}]), False, ["spline 'S1' refers to the missing point 'P8'"]),
])
def test_check(s, open_ok, problems):
    before = repr(s)
    assert sketch.check(s, open_ok) == problems
    assert sketch.check(s, open_ok=open_ok) == problems
    assert repr(s) == before


@pytest.mark.parametrize("damaged", [
    sk([rect(), object()]), sk([rect(), [1, 2]]), sk([rect(), 5]), [1, 2], "sketch", {"plane": "XY", "entities": 3},
    sk([{"type": "line", "p1": [0], "p2": {"x": 1}}]), sk([{"type": "circle", "c": 10 ** 400, "r": 1}]),
])
def test_check_says_what_is_wrong_with_a_damaged_record(damaged):
    """A record of the wrong shape is a problem of the sketch, said in words, never a raw error."""
    problems = sketch.check(damaged)
    assert problems and all(isinstance(p, str) and p for p in problems)


CROSSED = "'A1' and 'A2' cross: a profile must not cross itself; change the sizes so that they do not"


@pytest.mark.parametrize("s, crossing, problems", [
    (top_rounded_plate(0.08), [], []),
    (top_rounded_plate(0.045), [], []),    # the corners all but meet
    (top_rounded_plate(0.03), [["A1", "A2"]], [CROSSED]),
    (sk([pt("P1", 0, 0), pt("P2", 1, 1), pt("P3", 1, 0), pt("P4", 0, 1), line("L1", "P1", "P2"), line("L2", "P2", "P3"),
         line("L3", "P3", "P4"), line("L4", "P4", "P1")]), [["L1", "L3"]],
     ["'L1' and 'L3' cross: a profile must not cross itself; change the sizes so that they do not"]),
    (sk([pt("P1", 0, 0), pt("P2", 2, 0), pt("P3", 2, 2), pt("P4", 0, 2), {"type": "spline", "id": "S1", "closed": True,
         "pts": ["P1", "P3", "P2", "P4"]}]), [["S1", "S1"]], ["'S1' crosses itself: a profile must not cross itself"]),
])
def test_a_profile_that_crosses_itself_is_refused_with_its_items(s, crossing, problems):
    assert sketch._crossings(s) == crossing
    assert sketch.check(s) == problems
    if problems:
        from kelmora import geometry
        with pytest.raises(ValueError, match="^" + re.escape(problems[0]) + "$"):
            sketch.profile(geometry.Geometry(3), s)
        # The part builder names the feature whose sketch it is.
        from kelmora import partfile
        g = partfile.empty(3)
        g["features"] = [{"name": "Plate", "kind": "extrude", "op": "add", "params": {"sketch": s, "depth": 0.01}}]
        with pytest.raises(ValueError, match="^" + re.escape("sketch of 'Plate': " + problems[0]) + "$"):
            partfile.geometry_from_spec(g, 3)
