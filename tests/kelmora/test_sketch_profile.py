"""Sketch regions, curve loops and wires written into a geometry script (golden text)."""
import math
import re
import shutil
import subprocess

import numpy as np
import pytest

from kelmora import sketch

_KW = {1: "Curve", 2: "Surface", 3: "Volume"}


class StandInShape:
    def __init__(self, var, dim):
        self.var, self.dim = var, dim


class StandInGeometry:
    """The members of the script recorder that the sketch writers use, as the recorder
    defines them: fresh names, number texts, whole lines, booleans and motions."""

    def __init__(self):
        self._count = 0
        self._n_shapes = 0
        self._lines = ["Geometry.Tolerance = 1e-08;", 'SetFactory("OpenCASCADE");']
        self.stl = False

    def _var(self):
        self._count += 1
        return f"s{self._count}"

    @staticmethod
    def _f(*v):
        return ", ".join(repr(float(x)) for x in v)

    def _no_stl(self):
        if self.stl:
            raise ValueError("an STL surface cannot be combined with other shapes; use STEP for that")

    def _new(self, dim, statement):
        self._no_stl()
        v = self._var()
        self._lines.append(f"t = {'news' if dim == 2 else 'newv'}; {statement.replace('#', '(t)')}; {v}[] = {{t}};")
        self._n_shapes += 1
        return StandInShape(v, dim)

    def _boolean(self, op, a, b):
        self._no_stl()
        if a.dim != b.dim:
            raise ValueError("boolean operands must have the same dimension")
        v = self._var()
        kw = _KW[a.dim]
        self._lines.append(f"{v}[] = {op}{{ {kw}{{{a.var}[]}}; Delete; }}{{ {kw}{{{b.var}[]}}; Delete; }};")
        return StandInShape(v, a.dim)

    def fuse(self, a, b):
        return self._boolean("BooleanUnion", a, b)

    def cut(self, a, b):
        return self._boolean("BooleanDifference", a, b)

    def rotate(self, s, point, axis, angle, copy=False):
        self._no_stl()
        self._lines.append(f"Rotate {{{{{self._f(*axis)}}}, {{{self._f(*point)}}}, {self._f(angle)}}} "
                           f"{{ {_KW[s.dim]}{{{s.var}[]}}; }}")
        return s

    def translate(self, s, vector, copy=False):
        self._no_stl()
        self._lines.append(f"Translate {{{self._f(*vector)}}} {{ {_KW[s.dim]}{{{s.var}[]}}; }}")
        return s


@pytest.fixture(params=["stand-in", "kelmora.geometry"])
def new_geo(request):
    """Makes fresh geometries: the stand-in, and the package's own recorder."""
    if request.param == "kelmora.geometry":
        from kelmora.geometry import Geometry
        return Geometry
    return StandInGeometry


def written(geo, start):
    return geo._lines[start:]


def pt(i, x, y):
    return {"type": "point", "id": i, "x": x, "y": y}


def rect(x=0, y=0, w=0.1, h=0.05, **kw):
    return {"type": "rectangle", "x": x, "y": y, "w": w, "h": h, **kw}


def disc(xc, yc, r):
    return {"type": "circle", "xc": xc, "yc": yc, "r": r}


def sk(entities, **kw):
    return {"plane": "XY", "offset": 0.0, "entities": entities, **kw}


# ---- region profile ------------------------------------------------------------------------


def test_profile_rectangle_with_round_hole(new_geo):
    geo = new_geo()
    n0 = len(geo._lines)
    s = sk([rect(), pt("P1", 0.05, 0.025), {"type": "circle", "id": "C1", "c": "P1", "r": 0.01}])
    shape = sketch.profile(geo, s, place=False)
    assert (shape.var, shape.dim) == ("s3", 2)
    assert written(geo, n0) == [
        "t = news; Rectangle(t) = {0.0, 0.0, 0.0, 0.1, 0.05}; s1[] = {t};",
        "t = news; kc = newc; Circle(kc) = {0.05, 0.025, 0.0, 0.01}; kl = newll; Curve Loop(kl) = {kc};"
        " Plane Surface(t) = {kl}; s2[] = {t};",
        "s3[] = BooleanDifference{ Surface{s1[]}; Delete; }{ Surface{s2[]}; Delete; };",
    ]


def kinds(lines):
    out = []
    for line in lines:
        for word in ("Rectangle", "Circle", "BooleanUnion", "BooleanDifference", "Plane Surface", "Rotate", "Translate"):
            if word in line:
                out.append(word)
                break
    return out


def test_profile_levels(new_geo):
    geo = new_geo()
    n0 = len(geo._lines)
    # Outer rectangle, a hole with an island in it, a hole in the island; a second outer piece.
    ents = [rect(0, 0, 10, 10), disc(5, 5, 4), disc(5, 5, 2), disc(5, 5, 1), rect(20, 0, 1, 1)]
    shape = sketch.profile(geo, sk(ents), place=False)
    assert kinds(written(geo, n0)) == ["Rectangle", "Rectangle", "BooleanUnion", "Circle", "BooleanDifference",
                                       "Circle", "BooleanUnion", "Circle", "BooleanDifference"]
    assert shape.var == geo._lines[-1].split("[]")[0]
    # Three holes are united first, then cut once.
    geo = new_geo()
    n0 = len(geo._lines)
    ents = [rect(0, 0, 10, 10), disc(2, 2, 1), disc(5, 5, 1), disc(8, 8, 1)]
    sketch.profile(geo, sk(ents), place=False)
    assert kinds(written(geo, n0)) == ["Rectangle", "Circle", "Circle", "BooleanUnion", "Circle", "BooleanUnion",
                                       "BooleanDifference"]
    assert "BooleanUnion{ Surface{s2[]}; Delete; }{ Surface{s3[]}" in geo._lines[n0 + 3]


def test_profile_hole_in_overlap_of_two_outlines_is_cut(new_geo):
    geo = new_geo()
    n0 = len(geo._lines)
    sketch.profile(geo, sk([rect(0, 0, 6, 4), rect(3, 0, 6, 4), disc(4.5, 2, 1)]), place=False)
    assert kinds(written(geo, n0)) == ["Rectangle", "Rectangle", "BooleanUnion", "Circle", "BooleanDifference"]


def test_profile_refusals_write_nothing(new_geo):
    geo = new_geo()
    before = list(geo._lines)
    chain = [pt("P1", 0, 0), pt("P2", 1, 0), {"type": "line", "id": "L1", "p1": "P1", "p2": "P2"}]
    with pytest.raises(ValueError) as info:
        sketch.profile(geo, sk(chain, plane="xy"))
    assert str(info.value) == ("unknown sketch plane 'xy'; the sketch has an open contour: close it, or make it "
                               "construction geometry; the sketch is empty: draw at least one closed shape")
    with pytest.raises(ValueError, match="^the sketch is empty: draw at least one closed shape$"):
        sketch.profile(geo, sk([rect(construction=True)]))
    assert geo._lines == before and geo._n_shapes == 0 and geo._var() == "s1"


def test_profile_of_loops_and_placement(new_geo):
    geo = new_geo()
    n0 = len(geo._lines)
    ents = [pt("P1", 0, 0), pt("P2", 1, 0), pt("P3", 0, 1),
            {"type": "line", "id": "L1", "p1": "P1", "p2": "P2"},
            {"type": "arc", "id": "A1", "c": "P1", "p1": "P2", "p2": "P3"},
            {"type": "line", "id": "L2", "p1": "P3", "p2": "P1"}]
    shape = sketch.profile(geo, sk(ents, plane="XZ", offset=0.25))
    assert shape.var == "s1" and geo._n_shapes == 1
    lines = written(geo, n0)
    assert lines[0] == " ".join([
        "s1p[] = {}; s1c[] = {};",
        "k = newp; Point(k) = {0.0, 0.0, 0.0}; s1p[] += k;",
        "k = newp; Point(k) = {1.0, 0.0, 0.0}; s1p[] += k;",
        "k = newc; Line(k) = {s1p[0], s1p[1]}; s1c[] += k;",
        "k = newp; Point(k) = {0.0, 1.0, 0.0}; s1p[] += k;",
        "k = newc; Circle(k) = {s1p[1], s1p[0], s1p[2]}; s1c[] += k;",
        "k = newc; Line(k) = {s1p[2], s1p[0]}; s1c[] += k;",
        "k = newll; Curve Loop(k) = {s1c[]}; t = news; Plane Surface(t) = {k}; s1[] = {t};"])
    assert lines[1:] == ["Rotate {{1.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, 1.5707963267948966} { Surface{s1[]}; }",
                         "Translate {0.0, 0.25, 0.0} { Surface{s1[]}; }"]


# ---- legacy shapes as surfaces -------------------------------------------------------------------


def test_profile_entity_primitives(new_geo):
    geo = new_geo()
    n0 = len(geo._lines)
    for r in (None, 0, 0.0):
        sketch._profile_entity(geo, rect(radius=r))
    sketch._profile_entity(geo, disc(0, 0, 0.01))
    assert written(geo, n0) == [f"t = news; Rectangle(t) = {{0.0, 0.0, 0.0, 0.1, 0.05}}; s{i}[] = {{t}};"
                                for i in (1, 2, 3)] + [
        "t = news; kc = newc; Circle(kc) = {0.0, 0.0, 0.0, 0.01}; kl = newll; Curve Loop(kl) = {kc};"
        " Plane Surface(t) = {kl}; s4[] = {t};"]
    for e, message in [(disc(0, 0, 0), "circle: 'r' must be greater than zero"),
                       (rect(w=0), "rectangle: 'w' must be greater than zero"),
                       ({"type": "slot", "x1": 0, "y1": 0, "x2": 0, "y2": 0, "r": 1},
                        "slot: the two centres coincide (use a circle)"),
                       ({"type": "slot", "x1": 0, "y1": 0, "x2": 0, "r": 1}, "slot: 'y2' must be a number"),
                       ({"type": "ellipse"}, "'ellipse' has no corners")]:
        with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
            sketch._profile_entity(geo, e)
    assert len(geo._lines) == n0 + 4


def test_profile_entity_slot(new_geo):
    geo = new_geo()
    n0 = len(geo._lines)
    shape = sketch._profile_entity(geo, {"type": "slot", "x1": 0, "y1": 0, "x2": 0.1, "y2": 0, "r": 0.01})
    assert (shape.var, shape.dim) == ("s1", 2)
    (line,) = written(geo, n0)
    points = [p.split("}")[0] for p in line.split("Point(k) = {")[1:]]
    assert points == ["0.0, -0.01, 0.0", "0.1, -0.01, 0.0", "0.1, 0.0, 0.0", "0.11, 0.0, 0.0",
                      "0.1, 0.01, 0.0", "0.0, 0.01, 0.0", "0.0, 0.0, 0.0", "-0.01, 0.0, 0.0"]
    curves = [c.split(";")[0] for c in line.split("k = newc; ")[1:]]
    assert curves == ["Line(k) = {s1p[0], s1p[1]}", "Circle(k) = {s1p[1], s1p[2], s1p[3]}",
                      "Circle(k) = {s1p[3], s1p[2], s1p[4]}", "Line(k) = {s1p[4], s1p[5]}",
                      "Circle(k) = {s1p[5], s1p[6], s1p[7]}", "Circle(k) = {s1p[7], s1p[6], s1p[0]}"]


def test_profile_entity_rounded_corners(new_geo):
    geo = new_geo()
    n0 = len(geo._lines)
    sketch._profile_entity(geo, rect(0, 0, 1, 1, radius=0.1))
    curves = [c.split("(")[0] for c in geo._lines[n0].split("k = newc; ")[1:]]
    assert curves == ["Circle", "Line"] * 4
    # Fillets meeting mid-side leave no straight part; clockwise corners give the same loop.
    cw = {"type": "polygon", "points": [[0, 0], [0, 1], [1, 1], [1, 0]], "radius": 0.5}
    ccw = {"type": "polygon", "points": [[0, 0], [1, 0], [1, 1], [0, 1]], "radius": 0.5}
    sketch._profile_entity(geo, cw)
    sketch._profile_entity(geo, ccw)
    a, b = (sorted(tuple(round(float(x), 12) for x in p.split("}")[0].split(", "))
                   for p in line.split("Point(k) = {")[1:]) for line in geo._lines[-2:])
    assert a == b and len(a) == 5  # four mid-side points and the shared centre
    assert [c.split("(")[0] for c in geo._lines[-2].split("k = newc; ")[1:]] == ["Circle"] * 4
    assert [c.split("(")[0] for c in geo._lines[-1].split("k = newc; ")[1:]] == ["Circle"] * 4
    sketch._profile_entity(geo, {"type": "regular", "xc": 0, "yc": 0, "r": 1, "n": 6})
    assert [c.split("(")[0] for c in geo._lines[-1].split("k = newc; ")[1:]] == ["Line"] * 6


# ---- curve loops -------------------------------------------------------------------------------------


def test_loop_worked_example(new_geo):
    geo = new_geo()
    geo._var(), geo._var()
    n0, shapes = len(geo._lines), geo._n_shapes
    segs = [("line", (0, 0), (1, 0)), ("line", (1, 0), (0, 1)), ("line", (0, 1), (0, 0))]
    shape = sketch._loop(geo, segs)
    assert (shape.var, shape.dim) == ("s3", 2) and geo._n_shapes == shapes + 1
    assert written(geo, n0) == [" ".join([
        "s3p[] = {}; s3c[] = {};",
        "k = newp; Point(k) = {0.0, 0.0, 0.0}; s3p[] += k;",
        "k = newp; Point(k) = {1.0, 0.0, 0.0}; s3p[] += k;",
        "k = newc; Line(k) = {s3p[0], s3p[1]}; s3c[] += k;",
        "k = newp; Point(k) = {0.0, 1.0, 0.0}; s3p[] += k;",
        "k = newc; Line(k) = {s3p[1], s3p[2]}; s3c[] += k;",
        "k = newc; Line(k) = {s3p[2], s3p[0]}; s3c[] += k;",
        "k = newll; Curve Loop(k) = {s3c[]}; t = news; Plane Surface(t) = {k}; s3[] = {t};"])]


def test_loop_circle_spline_and_curves_only(new_geo):
    geo = new_geo()
    n0, shapes = len(geo._lines), geo._n_shapes
    seen = []

    def lift(q):
        seen.append(tuple(q))
        return (q[0], q[1], 7)

    shape = sketch._loop(geo, [("circle", (0, 0), 2.0)], surface=False, transform=lift)
    assert (shape.var, shape.dim) == ("s1c", 1) and geo._n_shapes == shapes
    line = geo._lines[n0]
    assert "Curve Loop" not in line
    assert line.split("Point(k) = {")[1].startswith("0.0, 0.0, 7.0}")
    assert seen[0] == (0, 0) and seen[1] == (2.0, 0.0) and len(seen) == 4
    assert [c.split(";")[0] for c in line.split("k = newc; ")[1:]] == [
        "Circle(k) = {s1p[1], s1p[0], s1p[2]}", "Circle(k) = {s1p[2], s1p[0], s1p[3]}",
        "Circle(k) = {s1p[3], s1p[0], s1p[1]}"]
    sketch._loop(geo, [("spline", [(0, 0), (1, 1), (2, 0), (0, 0)])], surface=False)
    assert "Spline(k) = {s2p[0], s2p[1], s2p[2], s2p[0]}" in geo._lines[-1]
    sketch._loop(geo, [("line", (0, 0), (1e-13, 0)), ("line", (1e-9, 0), (0, 0))], surface=False)
    assert "Line(k) = {s3p[0], s3p[0]}" in geo._lines[-1] and "Line(k) = {s3p[1], s3p[0]}" in geo._lines[-1]


def test_loop_refusals(new_geo):
    geo = new_geo()
    before = list(geo._lines)
    with pytest.raises(ValueError, match="^unknown segment 'Line'$"):
        sketch._loop(geo, [("line", (0, 0), (1, 0)), ("Line", (1, 0), (0, 0))])
    assert geo._lines == before and geo._n_shapes == 0
    assert geo._var() == "s2"
    if hasattr(geo, "stl"):
        geo.stl = True
        with pytest.raises(ValueError, match="^an STL surface cannot"):
            sketch._loop(geo, [("line", (0, 0), (1, 0))])
        assert sketch._loop(geo, [("line", (0, 0), (1, 0))], surface=False).var == "s4c"


# ---- wires -----------------------------------------------------------------------------------------


def test_wire(new_geo):
    geo = new_geo()
    geo._var(), geo._var()
    n0 = len(geo._lines)
    w = sketch.wire(geo, sk([], offset=0.5), {"segs": [("line", (0, 0), (1, 0))], "outline": None, "entity": None})
    assert w == "s4"
    assert written(geo, n0) == [
        "s3p[] = {}; s3c[] = {}; k = newp; Point(k) = {0.0, 0.0, 0.5}; s3p[] += k; k = newp; "
        "Point(k) = {1.0, 0.0, 0.5}; s3p[] += k; k = newc; Line(k) = {s3p[0], s3p[1]}; s3c[] += k;",
        "s4 = newll; Wire(s4) = {s3c[]};"]
    # A legacy contour: one line per outline point, the last back to the first, on XZ.
    s = sk([rect(0, 0, 1, 2)], plane="XZ", offset=0.25)
    (c,) = sketch.contours(s)
    sketch.wire(geo, s, c)
    line = geo._lines[-2]
    assert line.count("Line(k)") == 4 and "Line(k) = {s5p[3], s5p[0]}" in line
    assert "Point(k) = {1.0, 0.25, 2.0}" in line
    sketch.wire(geo, s, {"segs": None, "outline": np.zeros((0, 2))})
    assert geo._lines[-1] == "s8 = newll; Wire(s8) = {s7c[]};"


# ---- placement ---------------------------------------------------------------------------------------


def test_rotation_of():
    axis, angle, t = sketch.rotation_of(sk([], plane="XY", offset=1))
    assert (axis.tolist(), angle, t.tolist()) == ([0, 0, 1], 0.0, [0, 0, 1])
    axis, angle, t = sketch.rotation_of({"frame": {"origin": [1, 2, 3], "u": [0, 1, 0], "v": [0, 0, 1]}})
    assert angle == pytest.approx(2 * math.pi / 3)
    np.testing.assert_allclose(axis, np.ones(3) / math.sqrt(3))
    assert t.tolist() == [1, 2, 3]
    axis, angle, _ = sketch.rotation_of({"frame": {"origin": [0, 0, 0], "u": [1, 0, 0], "v": [0, -1, 0]}})
    assert angle == math.pi and abs(axis[0]) == pytest.approx(1)


@pytest.mark.parametrize("s, lines", [
    (sk([]), []),
    (sk([], offset=None), []),
    (sk([], offset=0.5), ["Translate {0.0, 0.0, 0.5} { Surface{s9[]}; }"]),
    (sk([], plane="YZ", offset=2), ["Rotate {{1.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, 1.5707963267948966} { Surface{s9[]}; }",
                                    "Rotate {{0.0, 0.0, 1.0}, {0.0, 0.0, 0.0}, 1.5707963267948966} { Surface{s9[]}; }",
                                    "Translate {2.0, 0.0, 0.0} { Surface{s9[]}; }"]),
    ({"frame": {"origin": [0, 0, 0], "u": [1, 0, 0], "v": [0, 1, 0]}}, []),
    ({"frame": {"origin": [0, 0, 2], "u": [1, 0, 0], "v": [0, 1, 0]}}, ["Translate {0.0, 0.0, 2.0} { Surface{s9[]}; }"]),
    ({"frame": {"origin": [1e-20, 0, 0], "u": [1, 0, 0], "v": [0, 1, 0]}},
     ["Translate {1e-20, 0.0, 0.0} { Surface{s9[]}; }"]),
])
def test_place_on_plane(new_geo, s, lines):
    geo = new_geo()
    shape = sketch._loop(geo, [("circle", (0, 0), 1.0)])
    for _ in range(8 - int(shape.var[1:])):
        geo._var()
    shape = sketch._loop(geo, [("circle", (0, 0), 1.0)])
    assert shape.var == "s9"
    n0 = len(geo._lines)
    assert sketch.place_on_plane(geo, shape, s) is None
    assert written(geo, n0) == lines


def test_placed_points_land_where_to_model_puts_them():
    # Rotating (u, v, 0) as place_on_plane does reaches sketch.to_model for every plane.
    def rot(axis, angle, p):
        axis = np.asarray(axis, float)
        p = np.asarray(p, float)
        return (p * math.cos(angle) + np.cross(axis, p) * math.sin(angle)
                + axis * np.dot(axis, p) * (1 - math.cos(angle)))

    q = (0.3, -0.7)
    frame = {"origin": [1, -2, 0.5], "u": [0, 0.6, 0.8], "v": [1, 0, 0]}
    axis, angle, t = sketch.rotation_of({"frame": frame, "offset": 0.1})
    np.testing.assert_allclose(rot(axis, angle, (*q, 0)) + t, sketch.to_model({"frame": frame, "offset": 0.1}, q)[0])
    p = rot((1, 0, 0), math.pi / 2, (*q, 0))
    np.testing.assert_allclose(p + (0, 0.25, 0), sketch.to_model(sk([], plane="XZ", offset=0.25), q)[0], atol=1e-15)
    p = rot((0, 0, 1), math.pi / 2, rot((1, 0, 0), math.pi / 2, (*q, 0)))
    np.testing.assert_allclose(p + (2, 0, 0), sketch.to_model(sk([], plane="YZ", offset=2), q)[0], atol=1e-15)


@pytest.mark.skipif(shutil.which("gmsh") is None, reason="gmsh is not installed")
def test_written_script_builds_in_gmsh(new_geo, tmp_path):
    # Every kind of boundary, nested three deep, placed on a general plane, plus a wire.
    ents = [rect(0, 0, 10, 10, radius=1), disc(5, 5, 4), {"type": "slot", "x1": 3, "y1": 5, "x2": 7, "y2": 5, "r": 1},
            disc(5, 5, 0.5), {"type": "polygon", "points": [[20, 0], [25, 0], [22, 3]], "radius": 0.5},
            pt("P1", 30, 0), pt("P2", 34, 0), pt("P3", 30, 4), pt("P4", 31, 2),
            {"type": "line", "id": "L1", "p1": "P1", "p2": "P2"},
            {"type": "arc", "id": "A1", "c": "P1", "p1": "P2", "p2": "P3"},
            {"type": "spline", "id": "S1", "pts": ["P3", "P4", "P1"]}]
    s = sk(ents, frame={"origin": [1, 2, 3], "u": [0, 1, 0], "v": [0, 0, 1]})
    assert sketch.depths(s) == [0, 1, 2, 3, 0, 0]
    geo = new_geo()
    region = sketch.profile(geo, s)
    path = sk(ents[5:], plane="XZ", offset=0.5)
    sketch.wire(geo, path, sketch.contours(path)[0])
    geo._lines.append(f"Extrude {{1, 0, 0}} {{ Surface{{{region.var}[]}}; }}")
    script = tmp_path / "part.geo"
    script.write_text("\n".join(geo._lines) + "\n")
    run = subprocess.run(["gmsh", "-0", str(script), "-parse_and_exit"], capture_output=True, text=True, timeout=60)
    assert run.returncode == 0
    assert "Error" not in run.stdout + run.stderr
