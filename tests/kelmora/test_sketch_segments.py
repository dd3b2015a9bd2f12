"""Segment chains: single segments moved and re-joined, chain offsets with sharp corners,
walls along open chains, and wires and surfaces through segments in a geometry script."""
import math
import re

import numpy as np
import pytest

from kelmora import sketch
from kelmora.geometry import Geometry

from geometry_support import GMSH, element_types, printed, run_gmsh

S3 = math.sqrt(3)


def same(got, want, tol=1e-12):
    """Segment tuples (or lists of them) equal in kind and points."""
    if isinstance(want, list):
        assert len(got) == len(want), (got, want)
        for g, w in zip(got, want):
            same(g, w, tol)
        return
    assert got[0] == want[0], (got, want)
    assert len(got) == len(want)
    for g, w in zip(got[1:], want[1:]):
        np.testing.assert_allclose(np.asarray(g, float), np.asarray(w, float), atol=tol)


def lines(*pts, closed=False):
    pairs = list(zip(pts, pts[1:] + ((pts[0],) if closed else ())))
    return [("line", a, b) for a, b in pairs]


def refused(fn, *args):
    with pytest.raises(ValueError) as info:
        fn(*args)
    return str(info.value)


# ---- single segments -------------------------------------------------------------------------


def test_arc_turning_sense():
    assert sketch._seg_dir(("arc", (1, 0), (0, 0), (0, 1))) == 1
    assert sketch._seg_dir(("arc", (0, 1), (0, 0), (1, 0))) == -1
    assert sketch._seg_dir(("arc", (1, 0), (0, 0), (-1, 0))) == -1  # in line: not counter-clockwise
    assert refused(sketch._seg_dir, ("arc", (1, 0), (0, 0))) == "not enough values to unpack (expected 4, got 3)"


def test_offset_single_segments():
    same(sketch._offset_seg(("line", (0, 0), (2, 0)), 0.5), ("line", (0, 0.5), (2, 0.5)))
    same(sketch._offset_seg(("line", (0, 0), (2, 0)), -0.5), ("line", (0, -0.5), (2, -0.5)))
    ccw = ("arc", (1, 0), (0, 0), (0, 1))
    same(sketch._offset_seg(ccw, 0.25), ("arc", (0.75, 0), (0, 0), (0, 0.75)))
    assert refused(sketch._offset_seg, ccw, 1) == "the offset is larger than the radius of an arc in the contour"
    same(sketch._offset_seg(("arc", (0, 1), (0, 0), (1, 0)), 1), ("arc", (0, 2), (0, 0), (2, 0)))
    centre = (3, 4)
    moved = sketch._offset_seg(("circle", centre, 1), 0.999)
    assert moved[0] == "circle" and moved[1] is centre and moved[2] == pytest.approx(0.001)
    assert sketch._offset_seg(("circle", centre, 1), -1)[2] == 2.0
    assert refused(sketch._offset_seg, ("circle", centre, 1), 1) == \
        "the offset is larger than the radius of a circle in the contour"
    for s in (0, 1):
        assert refused(sketch._offset_seg, ("spline", [(0, 0), (1, 1)]), s) == \
            "splines cannot be offset (draft and ribs need lines and arcs)"
    same(sketch._offset_seg(ccw, 0), ccw)


@pytest.mark.parametrize("s1, s2, near, want", [
    (("line", (0, 0), (1, 0)), ("line", (2, 1), (2, 3)), (9, 9), (2, 0)),
    (("line", (0, 0), (1, 0)), ("line", (2, 1), (3, 1)), (9, 9), (1.5, 0.5)),   # parallel: midpoint
    (("line", (0, 0), (1, 0)), ("line", (3, 0), (4, 0)), (9, 9), (2, 0)),       # collinear
    (("line", (-2, 0), (2, 0)), ("arc", (1, 0), (0, 0), (0, 1)), (-0.9, 0.1), (-1, 0)),
    (("line", (-2, 0), (2, 0)), ("arc", (1, 0), (0, 0), (0, 1)), (0.9, 0.1), (1, 0)),
    (("arc", (1, 0), (0, 0), (0, 1)), ("line", (-2, 0), (2, 0)), (-0.9, 0.1), (-1, 0)),
    (("line", (-2, 2), (2, 2)), ("arc", (1, 0), (0, 0), (0, 1)), (5, 5), (0, 2)),  # a miss: the foot
    (("arc", (1, 0), (0, 0), (0, 1)), ("arc", (2, 0), (1, 0), (1, 1)), (0.5, 1), (0.5, S3 / 2)),
    (("arc", (1, 0), (0, 0), (0, 1)), ("arc", (2, 0), (1, 0), (1, 1)), (0.5, 0), (0.5, S3 / 2)),  # tie: first
    (("arc", (1, 0), (0, 0), (0, 1)), ("arc", (0, 2), (0, 0), (2, 0)), (9, 9), (0, 1.5)),  # concentric
    (("arc", (1, 0), (0, 0), (0, 1)), ("arc", (4, 0), (3, 0), (3, 1)), (9, 9), (1.5, 0)),  # apart
])
def test_intersect_carriers(s1, s2, near, want):
    np.testing.assert_allclose(sketch._intersect(s1, s2, near), want, atol=1e-12)


def test_ends_and_new_ends():
    arc = ("arc", (1, 0), (0, 0), (0, 1))
    np.testing.assert_array_equal(sketch._start(arc), (1, 0))
    np.testing.assert_array_equal(sketch._end(arc), (0, 1))
    np.testing.assert_array_equal(sketch._end(("line", (1, 2), (3, 4))), (3, 4))
    same(sketch._with_ends(arc, (2, 0), (0, 2)), ("arc", (2, 0), (0, 0), (0, 2)))
    same(sketch._with_ends(("line", (0, 0), (1, 1)), (5, 5), (6, 6)), ("line", (5, 5), (6, 6)))


# ---- chains -------------------------------------------------------------------------------------

SQUARE = lines((0, 0), (4, 0), (4, 4), (0, 4), closed=True)


def test_offset_closed_and_open_square():
    same(sketch.offset_segments(SQUARE, 1, True), lines((1, 1), (3, 1), (3, 3), (1, 3), closed=True))
    same(sketch.offset_segments(SQUARE, -1, True), lines((-1, -1), (5, -1), (5, 5), (-1, 5), closed=True))
    same(sketch.offset_segments(SQUARE, 1, False),
         [("line", (0, 1), (3, 1)), ("line", (3, 1), (3, 3)), ("line", (3, 3), (1, 3)), ("line", (1, 3), (1, 0))])
    same(sketch.offset_segments(SQUARE, 0, True), SQUARE)
    assert sketch.offset_segments([], 1, True) == []


def test_offset_chain_with_arcs_keeps_tangent_joints():
    # A slot-like loop: line, half circle, line, half circle (arcs as two pieces each).
    r = 1.0
    chain = [("line", (0, -r), (4, -r)),
             ("arc", (4, -r), (4, 0), (4 + r, 0)), ("arc", (4 + r, 0), (4, 0), (4, r)),
             ("line", (4, r), (0, r)),
             ("arc", (0, r), (0, 0), (-r, 0)), ("arc", (-r, 0), (0, 0), (0, -r))]
    out = sketch.offset_segments(chain, 0.25, True)
    want = [("line", (0, -0.75), (4, -0.75)),
            ("arc", (4, -0.75), (4, 0), (4.75, 0)), ("arc", (4.75, 0), (4, 0), (4, 0.75)),
            ("line", (4, 0.75), (0, 0.75)),
            ("arc", (0, 0.75), (0, 0), (-0.75, 0)), ("arc", (-0.75, 0), (0, 0), (0, -0.75))]
    same(out, want)
    assert sketch._signed_area(out) > 0
    assert refused(sketch.offset_segments, chain, 1.0, True) == \
        "the offset is larger than the radius of an arc in the contour"


def test_offset_line_arc_corner_is_joined_on_the_circle():
    # A line meeting a quarter arc at a corner: the offset line is cut where it meets the
    # moved circle, near the old corner.
    chain = [("line", (0, 0), (2, 0)), ("arc", (2, 0), (2, 1), (3, 1))]  # arc turns left (ccw)
    out = sketch.offset_segments(chain, -0.5, False)
    # The moved circle (radius 1.5) meets the moved line v = -0.5 at u = 2 (tangent there).
    np.testing.assert_allclose(out[0][2], (2, -0.5), atol=1e-12)
    np.testing.assert_array_equal(out[0][2], out[1][1])
    np.testing.assert_allclose(out[1][3], (3.5, 1), atol=1e-12)


@pytest.mark.parametrize("s", [1.5, 1.0])
def test_offset_too_large_for_a_side(s):
    rect = lines((0, 0), (6, 0), (6, 2), (0, 2), closed=True)
    assert refused(sketch.offset_segments, rect, s, True) == \
        "the offset is too large for this contour (a side vanishes)"


def test_offset_arc_that_turns_round_is_refused():
    # A corner cut by an arc that meets its lines at an angle: offset inwards nearly to the
    # arc's radius, the joined ends pass each other.
    chain = [("line", (0, 0), (10, 0)), ("arc", (10, 0), (10.2, 0.8), (11, 1)), ("line", (11, 1), (11, 10)),
             ("line", (11, 10), (0, 10)), ("line", (0, 10), (0, 0))]
    assert sketch.offset_segments(chain, 0.7, True)[1][0] == "arc"
    assert refused(sketch.offset_segments, chain, 0.8, True) == \
        "the offset is too large for this contour (an arc vanishes)"


def test_offset_single_circle_whatever_closed_says():
    for closed in (True, False):
        out = sketch.offset_segments([("circle", (1, 1), 2)], 0.5, closed)
        assert len(out) == 1 and out[0][0] == "circle" and out[0][2] == 1.5


def test_reversed_segments():
    circle = ("circle", (0, 0), 1)
    assert sketch.reversed_segments([circle])[0] is circle
    chain = [("line", (0, 0), (1, 0)), ("arc", (1, 0), (1, 1), (2, 1)), ("spline", [(2, 1), (3, 2), (4, 1)])]
    back = sketch.reversed_segments(chain)
    assert back == [("spline", [(4, 1), (3, 2), (2, 1)]), ("arc", (2, 1), (1, 1), (1, 0)), ("line", (1, 0), (0, 0))]
    assert sketch.reversed_segments(back) == chain


def test_signed_area():
    ccw = lines((0, 0), (1, 0), (1, 1), (0, 1), closed=True)
    assert sketch._signed_area(ccw) == 1.0
    assert sketch._signed_area(sketch.reversed_segments(ccw)) == -1.0
    quarter = [("line", (0, 0), (1, 0)), ("arc", (1, 0), (0, 0), (0, 1)), ("line", (0, 1), (0, 0))]
    assert sketch._signed_area(quarter) == pytest.approx(4 * math.sin(math.pi / 16), rel=1e-12)
    assert sketch._signed_area(ccw[:2] + [("circle", (5, 5), 2)]) == pytest.approx(4 * math.pi)


# ---- walls --------------------------------------------------------------------------------------


@pytest.mark.parametrize("side, want", [
    ("both", lines((0, 1), (10, 1), (10, -1), (0, -1), closed=True)),
    ("left", lines((0, 2), (10, 2), (10, 0), (0, 0), closed=True)),
    ("right", lines((0, 0), (10, 0), (10, -2), (0, -2), closed=True)),
    ("sideways", lines((0, 0), (10, 0), (10, -2), (0, -2), closed=True)),
])
def test_thicken_one_line(side, want):
    out = sketch.thicken([("line", (0, 0), (10, 0))], 2.0, side)
    same(out, want)
    assert sketch._signed_area(out) < 0  # clockwise for a positive thickness


def test_thicken_open_chain_with_sharp_corners():
    out = sketch.thicken(lines((0, 0), (10, 0), (10, 10)), 2.0)
    same(out, lines((0, 1), (9, 1), (9, 10), (11, 10), (11, -1), (0, -1), closed=True))
    assert sketch._signed_area(sketch.thicken(lines((0, 0), (10, 0)), -2.0)) > 0


def test_thicken_chain_with_tangent_arc():
    chain = [("line", (0, 0), (2, 0)), ("arc", (2, 0), (2, 1), (3, 1))]
    out = sketch.thicken(chain, 0.5)
    assert len(out) == 2 * len(chain) + 2
    # Both faces stay smooth at the joint: the line ends where the arc begins, square above
    # and below the tangent point.
    np.testing.assert_allclose(out[0][2], (2, 0.25), atol=1e-12)
    np.testing.assert_allclose(out[1][3], (2.75, 1), atol=1e-12)
    right = out[3:5]
    np.testing.assert_allclose(right[0][3], (2, -0.25), atol=1e-12)
    for a, b in zip(out, out[1:] + out[:1]):  # one closed loop
        np.testing.assert_allclose(a[-1], b[1], atol=1e-12)


def test_thicken_refusals_pass_through():
    assert refused(sketch.thicken, [("spline", [(0, 0), (1, 1)])], 1.0) == \
        "splines cannot be offset (draft and ribs need lines and arcs)"
    assert refused(sketch.thicken, [("arc", (1, 0), (0, 0), (0, 1))], 4.0) == \
        "the offset is larger than the radius of an arc in the contour"


# ---- wires and surfaces ---------------------------------------------------------------------------


def points_of(line):
    return [tuple(map(float, m.split(","))) for m in re.findall(r"Point\(k\) = \{([^}]*)\}", line)]


@pytest.mark.parametrize("plane, offset, shift, axis, want", [
    ("XY", 0.0, 0.01, 2, 0.01), ("YZ", 0.02, 0.01, 0, 0.03), ("YZ", 0.02, -0.01, 0, 0.01), ("XZ", 0, 0.0, 1, 0.0),
])
def test_wire_lies_on_the_shifted_plane(plane, offset, shift, axis, want):
    g = Geometry()
    sk = {"plane": plane, "offset": offset}
    w = sketch.wire_from_segments(g, sk, lines((0, 0), (1, 0), (1, 1), (0, 1), closed=True), shift)
    loop, wire = g._lines[-2:]
    assert len(points_of(loop)) == 4  # shared corners: four points, not eight
    assert all(p[axis] == pytest.approx(want, abs=1e-15) for p in points_of(loop))
    curves = re.match(r"(s\d+)p\[\]", loop).group(1) + "c"
    assert re.fullmatch(rf"{w} = new\w+; Wire\({w}\) = \{{{curves}\[\]\}};", wire), wire


def test_wires_take_fresh_names_and_open_chains_stay_open():
    g = Geometry()
    first = g._n
    w1 = sketch.wire_from_segments(g, {}, lines((0, 0), (1, 0), (1, 1), (0, 1)))
    w2 = sketch.wire_from_segments(g, {}, [("circle", (0, 0), 1)])
    assert (w1, w2) == (f"s{first + 2}", f"s{first + 4}")
    assert len(points_of(g._lines[-4])) == 4  # three lines, four points
    assert g._lines[-2].count("Circle(k)") == 3
    with pytest.raises(KeyError):
        sketch.wire_from_segments(g, {"plane": "AB"}, lines((0, 0), (1, 0)))


def test_surface_from_segments_placement():
    g = Geometry()
    n = len(g._lines)
    s = sketch.surface_from_segments(g, {"plane": "XY"}, SQUARE)
    assert (s.dim, len(g._lines)) == (2, n + 1)
    assert "Plane Surface" in g._lines[-1]
    sketch.surface_from_segments(g, {"plane": "YZ"}, SQUARE, place=False)
    assert len(g._lines) == n + 2
    sketch.surface_from_segments(g, {"plane": "YZ", "offset": 1}, SQUARE)
    assert [ln.split()[0] for ln in g._lines[n + 3:]] == ["Rotate", "Rotate", "Translate"]
    with pytest.raises(ValueError, match="unknown segment 'blob'"):
        sketch.surface_from_segments(g, {}, [("blob",)])


@pytest.mark.skipif(GMSH is None, reason="the gmsh program is not installed")
def test_wires_and_wall_surface_mesh_in_gmsh(tmp_path):
    # A drafted boss: a rounded loop and its inward offset joined by a ruled loft; and a rib:
    # an L-shaped chain with an arc thickened into a wall, surfaced on an XZ sketch.
    g = Geometry(3)
    loop = [("line", (0, 0), (3, 0)), ("arc", (3, 0), (3, 1), (4, 1)), ("line", (4, 1), (4, 3)),
            ("line", (4, 3), (0, 3)), ("line", (0, 3), (0, 0))]
    assert sketch._signed_area(loop) > 0
    low = sketch.wire_from_segments(g, {"plane": "XY"}, loop, 0.0)
    high = sketch.wire_from_segments(g, {"plane": "XY"}, sketch.offset_segments(loop, 0.3, True), 1.0)
    boss = g.loft([low, high], ruled=True)
    wall = sketch.thicken([("line", (10, 0), (12, 0)), ("arc", (12, 0), (12, 1), (13, 1)),
                           ("line", (13, 1), (13, 3))], 0.2)
    rib = sketch.surface_from_segments(g, {"plane": "XZ", "offset": 0.5}, wall)
    extra = ["Mesh.MeshSizeMax = 0.5;",
             f'bb[] = BoundingBox Volume{{{boss.var}[]}}; Printf("boss %g %g %g %g %g %g", bb[0], bb[1], bb[2], '
             "bb[3], bb[4], bb[5]);",
             f'bb[] = BoundingBox Surface{{{rib.var}[]}}; Printf("rib %g %g %g %g %g %g", bb[0], bb[1], bb[2], '
             "bb[3], bb[4], bb[5]);"]
    rc, out = run_gmsh(tmp_path, g, extra, mesh=2)
    assert rc == 0, out
    box = printed(out, "boss")
    assert max(abs(a - b) for a, b in zip(box, [0, 0, 0, 4, 3, 1])) < 1e-5, box
    box = printed(out, "rib")
    assert max(abs(a - b) for a, b in zip(box, [10, 0.5, -0.1, 13.1, 0.5, 3])) < 1e-5, box
    assert element_types(tmp_path).get(2, 0) > 20
