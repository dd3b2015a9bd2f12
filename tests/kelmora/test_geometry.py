"""Recording a geometry as Gmsh statements: the exact texts, the recorded state, refusals."""

import math
import re
import subprocess
import sys

import numpy as np
import pytest

from kelmora import geometry
from kelmora.geometry import Geometry, Shape

from geometry_support import CUBE, stand_in_triangles, write_stl
from locale_support import comma_locale

STL_REFUSAL = "an STL surface cannot be combined with other shapes; use STEP for that"


def last(g):
    return g._lines[-1]


def state(g):
    """Everything a refused call must leave as it was."""
    return (list(g._lines), g._n, g._n_shapes, g._swept, dict(g._assets), g._stl,
            {k: list(v) for k, v in g._names.items()}, dict(g._required), dict(g._faces),
            list(g._local), list(g._divisions), list(g._layers))


@pytest.fixture
def triangles(monkeypatch):
    module = stand_in_triangles()
    monkeypatch.setitem(sys.modules, "kelmora.triangles", module)
    return module


# ---- recording core ---------------------------------------------------------------------

def test_new_geometry_state():
    g = Geometry()
    assert (g.dim, g.tol, g.sel_tol) == (2, 1e-6, 1e-6)
    assert g._lines == ['SetFactory("OpenCASCADE");', "Geometry.Tolerance = 1e-06;"]
    assert (g._n, g._n_shapes, g._stl, g._conformal, g._swept, g.notes) == (0, 0, None, False, False, [])
    assert g._names == g._required == g._faces == g._assets == g._sections == {}
    assert g._layers == g._local == g._divisions == []
    assert list(vars(g)) == ["dim", "tol", "sel_tol", "_lines", "_n", "_names", "_required", "_faces",
                             "_layers", "_local", "_divisions", "_conformal", "_assets", "_stl",
                             "_swept", "_n_shapes", "_sections", "notes", "_labels"]


def test_constructor_tolerances_and_dimension():
    g = Geometry(3, 1e-5)
    assert g._lines[1] == "Geometry.Tolerance = 1e-05;" and g.sel_tol == 1e-5
    assert Geometry(2, 0.001)._lines[1] == "Geometry.Tolerance = 0.001;"
    assert Geometry(2, 1e-6, 0.001).sel_tol == 0.001
    assert Geometry(2, select_tolerance=0).sel_tol == 0
    assert Geometry(2.0).dim == 2.0
    for dim in (1, 4, "2"):
        with pytest.raises(ValueError, match="^dim must be 2 or 3$"):
            Geometry(dim)


def test_module_tables():
    assert geometry.ALGORITHMS_2D == {"auto": 0, "frontal_delaunay": 6, "delaunay": 5, "meshadapt": 1,
                                      "frontal_quads": 8, "packing": 9}
    assert list(geometry.ALGORITHMS_3D.items()) == [("auto", 0), ("delaunay", 1), ("frontal", 4), ("hxt", 10)]
    assert geometry.METHODS == ("free", "mapped", "swept")
    assert geometry._ELEMENTS_2D == ("tri3", "tri6", "quad4", "quad9", "quad_dominant")
    assert geometry._ELEMENTS_3D == ("tet4", "tet10", "hex8", "prism6")
    assert list(geometry.UNITS.items()) == [("m", 1.0), ("mm", 0.001), ("cm", 0.01), ("in", 0.0254), ("ft", 0.3048)]
    assert geometry.CAD_EXTENSIONS == (".step", ".stp", ".iges", ".igs", ".brep", ".brp")
    assert geometry._BIG == 1e100
    assert geometry._ANSI.sub("", "\x1b[31;1mError\x1b[0m : x\x1b[?25h") == "Error : x"
    assert geometry.__doc__.startswith("Constructive 2D and 3D geometry, CAD import and meshing with Gmsh.")


def test_operations_in_class_order():
    names = [n for n in vars(Geometry) if not n.startswith("__")]
    assert names == ["_var", "_kind", "_new", "_need", "_no_stl", "_readable", "_f", "rectangle", "disk", "polygon", "box",
                     "cylinder", "cone", "sphere", "torus", "extrude", "revolve", "sweep", "loft", "shell",
                     "profile_rectangle", "profile_disk", "import_cad", "import_stl", "_boolean", "cut", "fuse",
                     "intersect", "translate", "rotate", "scale", "mirror", "_edges_in_boxes", "fillet", "chamfer",
                     "conformal", "_check_name", "name_boundary", "name_faces", "local_size", "edge_divisions",
                     "has_boundary", "boundary_layer", "_options", "script", "_script", "save_geo", "_write_assets", "mesh"]


def test_every_public_name_says_what_it_returns_or_raises():
    public = [(n, getattr(geometry, n)) for n in dir(geometry) if not n.startswith("_") and n not in ("Mesh", "Shape")]
    public += [(f"Geometry.{n}", f) for n, f in vars(Geometry).items() if not n.startswith("_")]
    lacking = [n for n, f in public if callable(f) and not re.search(r"\b(Returns|Raises)\b", f.__doc__ or "")]
    assert lacking == []
    assert "metres" in Geometry.__doc__ and "Shape(var, dim)" in geometry.Shape.__doc__


def test_shape_handle():
    s = Shape("s3", 2)
    assert (s.var, s.dim, repr(s)) == ("s3", 2, "Shape(s3, dim=2)")
    assert Shape(var="v", dim=3) != Shape("v", 3)  # no comparison of its own


def test_var_new_and_kind():
    g = Geometry(3)
    assert (g._var(), g._var()) == ("s1", "s2")
    s = g._new(3, "Box# = {" + g._f(0, 0, 0, 1, 2, 3) + "}")
    assert last(g) == "t = newv; Box(t) = {0.0, 0.0, 0.0, 1.0, 2.0, 3.0}; s3[] = {t};"
    assert repr(s) == "Shape(s3, dim=3)" and g._n_shapes == 1
    g._new(2, "A# = B#")
    assert last(g) == "t = news; A(t) = B(t); s4[] = {t};"
    assert (g._kind(1), g._kind(2), g._kind(3)) == ("Curve", "Surface", "Volume")
    with pytest.raises(KeyError):
        g._kind(0)


def test_numbers():
    f = Geometry._f
    assert f() == ""
    assert f(1, 2.5, "3") == "1.0, 2.5, 3.0"
    assert (f(0.1), f(1e-5), f(10 ** 15), f(1e16), f(-0.0)) == ("0.1", "1e-05", "1000000000000000.0", "1e+16", "-0.0")
    assert f(np.float32(0.5), np.int64(2)) == "0.5, 2.0"
    assert Geometry(2)._f(1) == "1.0"
    with pytest.raises(TypeError):
        f(1, x=2)
    with pytest.raises(ValueError):
        f("one")


def test_need_and_stl_guard():
    g2, g3 = Geometry(2), Geometry(3)
    with pytest.raises(ValueError, match="^rectangle is a 2D primitive but this is a 3D geometry$"):
        g3._need(2, "rectangle")
    with pytest.raises(ValueError, match="^box is a 3D primitive but this is a 2D geometry$"):
        g2._need(3, "box")
    assert g2._need(2, "rectangle") is None
    g3._stl = {"angle": 40.0}
    before = state(g3)
    with pytest.raises(ValueError, match=f"^{STL_REFUSAL}$"):
        g3._new(3, "Box# = {}")
    assert state(g3) == before


# ---- planar primitives --------------------------------------------------------------------

def test_rectangle_and_disk():
    g = Geometry(2)
    g.rectangle(0, 0, 4, 2)
    assert last(g) == "t = news; Rectangle(t) = {0.0, 0.0, 0.0, 4.0, 2.0}; s1[] = {t};"
    g.rectangle(0, 0, 4, 2, corner_radius=0.5)
    assert "Rectangle(t) = {0.0, 0.0, 0.0, 4.0, 2.0, 0.5};" in last(g)
    g.rectangle(0, 0, 4, 2, -1)
    assert "Rectangle(t) = {0.0, 0.0, 0.0, 4.0, 2.0};" in last(g)
    g.disk(0, 0, 2)
    assert "Disk(t) = {0.0, 0.0, 0.0, 2.0, 2.0};" in last(g)
    s = g.disk(0, 0, 1, 2)
    assert "Disk(t) = {0.0, 0.0, 0.0, 1.0, 2.0};" in last(g)
    assert (s.var, s.dim, g._n_shapes, len(g._lines)) == ("s5", 2, 5, 7)


def test_help_example_records_plate_with_hole():
    g = Geometry(2)
    plate = g.cut(g.rectangle(0, 0, 4, 2), g.disk(1, 1, 0.3))
    assert g._lines[2:] == [
        "t = news; Rectangle(t) = {0.0, 0.0, 0.0, 4.0, 2.0}; s1[] = {t};",
        "t = news; Disk(t) = {1.0, 1.0, 0.0, 0.3, 0.3}; s2[] = {t};",
        "s3[] = BooleanDifference{ Surface{s1[]}; Delete; }{ Surface{s2[]}; Delete; };",
    ]
    assert (plate.var, plate.dim) == ("s3", 2)


def test_planar_primitives_refused_in_3d():
    g = Geometry(3)
    for call, name in ((lambda: g.rectangle(0, 0, 1, 1), "rectangle"), (lambda: g.disk(0, 0, 1), "disk")):
        with pytest.raises(ValueError, match=f"^{name} is a 2D primitive but this is a 3D geometry$"):
            call()
    assert g.polygon([(0, 0), (1, 0), (0, 1)]).var == "s1"


def test_polygon_entry():
    g = Geometry(2)
    g._var(), g._var()
    s = g.polygon([(0, 0), (1, 0), (0, 1)])
    assert last(g) == (
        "s3p[] = {}; s3c[] = {}; k = newp; Point(k) = {0.0, 0.0, 0.0}; s3p[] += k; k = newp; "
        "Point(k) = {1.0, 0.0, 0.0}; s3p[] += k; k = newp; Point(k) = {0.0, 1.0, 0.0}; s3p[] += k; "
        "k = newc; Line(k) = {s3p[0], s3p[1]}; s3c[] += k; k = newc; Line(k) = {s3p[1], s3p[2]}; s3c[] += k; "
        "k = newc; Line(k) = {s3p[2], s3p[0]}; s3c[] += k; k = newll; Curve Loop(k) = {s3c[]}; "
        "t = news; Plane Surface(t) = {k}; s3[] = {t};")
    assert (s.var, s.dim, g._n_shapes) == ("s3", 2, 1)


def test_polygon_inputs():
    g = Geometry(2)
    g.polygon(np.array([[0, 0], [2, 0], [2, 1], [0, 1]]))
    assert last(g).count("Line(k)") == 4 and "Point(k) = {2.0, 1.0, 0.0}" in last(g)
    g.polygon([(0, 0), (1, 0), (0, 1), (0, 0)])  # a repeated first point is kept
    assert "Line(k) = {s2p[3], s2p[0]}" in last(g)
    with pytest.raises(ValueError, match="^a polygon needs at least 3 points$"):
        g.polygon([(0, 0), (1, 0)])
    assert g.rectangle(0, 0, 1, 1).var == "s3"
    before = (list(g._lines), g._n_shapes)
    with pytest.raises(ValueError, match="too many values to unpack"):
        g.polygon([(0, 0, 0), (1, 0, 0), (0, 1, 0)])
    assert (list(g._lines), g._n_shapes) == before and g._var() == "s5"  # s4 was used up


# ---- booleans ---------------------------------------------------------------------------

def test_booleans():
    g = Geometry(3)
    a, b = g.box(0, 0, 0, 1, 1, 1), g.sphere((1, 1, 1), 0.5)
    s = g.fuse(a, b)
    assert last(g) == "s3[] = BooleanUnion{ Volume{s1[]}; Delete; }{ Volume{s2[]}; Delete; };"
    assert (s.var, s.dim, g._n_shapes) == ("s3", 3, 2)
    g.intersect(s, g.box(0, 0, 0, 2, 2, 2))
    assert last(g).startswith("s5[] = BooleanIntersection{ Volume{s3[]}; Delete; }")
    g2 = Geometry(2)
    p, q = g2.rectangle(0, 0, 1, 1), g2.disk(0, 0, 1)
    g2._boolean("BooleanIntersection", p, q, keep_tool=True)
    assert last(g2) == "s3[] = BooleanIntersection{ Surface{s1[]}; Delete; }{ Surface{s2[]}; };"


def test_boolean_of_profile_and_solid_refused():
    g = Geometry(3)
    p, b = g.profile_rectangle(0, 0, 1, 1), g.box(0, 0, 0, 1, 1, 1)
    assert g.fuse(p, g.profile_disk(0, 0, 1)).var == "s4"
    with pytest.raises(ValueError, match="^boolean operands must have the same dimension$"):
        g.cut(b, p)
    assert g._var() == "s5"
    with pytest.raises(AttributeError):
        g.cut([b], b)


# ---- transformations ---------------------------------------------------------------------

def test_transformations():
    g = Geometry(2)
    s = g.rectangle(0, 0, 1, 1)
    assert g.translate(s, (1, 0, 0)) is s
    assert last(g) == "Translate {1.0, 0.0, 0.0} { Surface{s1[]}; }"
    c = g.translate(s, (1, 0, 0), copy=True)
    assert last(g) == "s2[] = Translate {1.0, 0.0, 0.0} { Duplicata { Surface{s1[]}; } };"
    assert (c.var, c.dim, s.var) == ("s2", 2, "s1")
    assert g.rotate(s, (0, 0, 0), (0, 0, 1), 0.5) is s
    assert last(g) == "Rotate {{0.0, 0.0, 1.0}, {0.0, 0.0, 0.0}, 0.5} { Surface{s1[]}; }"
    g.rotate(s, point=(0, 0, 0), axis=(0, 0, 1), angle=1)
    assert last(g).startswith("Rotate {{0.0, 0.0, 1.0}, {0.0, 0.0, 0.0}, 1.0}")
    assert g.scale(s, (0, 0, 0), (2, 2, 1)) is s
    assert last(g) == "Dilate {{0.0, 0.0, 0.0}, {2.0, 2.0, 1.0}} { Surface{s1[]}; }"
    m = g.mirror(s, (1, 0, 0, 0), copy=1)
    assert last(g) == "s3[] = Symmetry {1.0, 0.0, 0.0, 0.0} { Duplicata { Surface{s1[]}; } };"
    assert m.var == "s3" and g._n_shapes == 1
    g.translate(s, (1, 2))
    assert last(g) == "Translate {1.0, 2.0} { Surface{s1[]}; }"
    with pytest.raises(TypeError):
        g.scale(s, (0, 0, 0), 2)


def test_transformations_refused_after_stl(triangles, tmp_path):
    path = tmp_path / "cube.stl"
    write_stl(path, CUBE)
    g = Geometry(3)
    s = g.import_stl(str(path))
    for call in (lambda: g.translate(s, (1, 0, 0), copy=True), lambda: g.rotate(s, "bad", (0, 0, 1), 1),
                 lambda: g.scale(s, (0, 0, 0), (2, 2, 2)), lambda: g.mirror(s, (1, 0, 0, 0)),
                 lambda: g.polygon([(0, 0)]), lambda: g.cut(s, s)):
        with pytest.raises(ValueError, match=f"^{STL_REFUSAL}$"):
            call()
    assert len(g._lines) == 2


# ---- solid primitives and planar profiles -----------------------------------------------

@pytest.mark.parametrize("call, entry", [
    (lambda g: g.box(0, 0, 0, 1, 2, 3), "t = newv; Box(t) = {0.0, 0.0, 0.0, 1.0, 2.0, 3.0}; s1[] = {t};"),
    (lambda g: g.cylinder((0, 0, 0), (0, 0, 2), 0.5),
     "t = newv; Cylinder(t) = {0.0, 0.0, 0.0, 0.0, 0.0, 2.0, 0.5}; s1[] = {t};"),
    (lambda g: g.cone((0, 0, 0), (0, 0, 1), 1, 0.5),
     "t = newv; Cone(t) = {0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 1.0, 0.5}; s1[] = {t};"),
    (lambda g: g.sphere((1, 2, 3), 0.5), "t = newv; Sphere(t) = {1.0, 2.0, 3.0, 0.5}; s1[] = {t};"),
    (lambda g: g.torus((0, 0, 0), 2, 0.5), "t = newv; Torus(t) = {0.0, 0.0, 0.0, 2.0, 0.5}; s1[] = {t};"),
    (lambda g: g.profile_rectangle(0, 0, 2, 1), "t = news; Rectangle(t) = {0.0, 0.0, 0.0, 2.0, 1.0}; s1[] = {t};"),
    (lambda g: g.profile_disk(0, 0, 0.5), "t = news; Disk(t) = {0.0, 0.0, 0.0, 0.5, 0.5}; s1[] = {t};"),
])
def test_solid_and_profile_entries(call, entry):
    g = Geometry(3)
    s = call(g)
    assert g._lines[2:] == [entry] and g._n_shapes == 1
    assert (s.var, s.dim) == ("s1", 2 if "news" in entry else 3)


def test_solids_refused_in_2d_profiles_anywhere():
    g = Geometry(2)
    for name, call in (("box", lambda: g.box(0, 0, 0, 1, 1, 1)), ("cylinder", lambda: g.cylinder((0, 0, 0), (0, 0, 1), 1)),
                       ("cone", lambda: g.cone((0, 0, 0), (0, 0, 1), 1, 0)), ("sphere", lambda: g.sphere((0, 0, 0), 1)),
                       ("torus", lambda: g.torus((0, 0, 0), 2, 1))):
        with pytest.raises(ValueError, match=f"^{name} is a 3D primitive but this is a 2D geometry$"):
            call()
    s = g.profile_disk(1, 2, 3)
    assert (s.var, s.dim) == ("s1", 2) and "Disk(t) = {1.0, 2.0, 0.0, 3.0, 3.0}" in last(g)


def test_point_arguments():
    texts = set()
    for base in ([0, 0, 0], (0, 0, 0), np.zeros(3)):
        g = Geometry(3)
        g.cylinder(base, (0, 0, 1), 1)
        texts.add(last(g))
    assert len(texts) == 1
    g = Geometry(3)
    g.cylinder((0, 0), (0, 0, 1), 1)
    assert "Cylinder(t) = {0.0, 0.0, 0.0, 0.0, 1.0, 1.0}" in last(g)


# ---- extrude, revolve, sweep, loft ----------------------------------------------------------

def test_extrude():
    g = Geometry(3)
    p = g.profile_rectangle(0, 0, 1, 1)
    s = g.extrude(p, (0, 0, 1))
    # Every loop on lines of its own: Gmsh 4.8.4 runs a one-line loop once, whatever its count.
    assert last(g) == ("s2[] = {};\nFor i In {0:#s1[]-1}\n  ex[] = Extrude {0.0, 0.0, 1.0} { Surface{s1[i]}; };\n"
                       "  s2[] += ex[1];\nEndFor")
    assert (s.var, s.dim, g._swept, g._n_shapes) == ("s2", 3, False, 1)
    g.extrude(p, (0, 0, 1), layers=4)
    assert last(g) == ("s3[] = {};\nFor i In {0:#s1[]-1}\n  ex[] = Extrude {0.0, 0.0, 1.0} { Surface{s1[i]}; "
                       "Layers{4}; Recombine; };\n  s3[] += ex[1];\nEndFor")
    assert g._swept is True
    g.extrude(p, (0, 0, 1), layers=2.7)
    assert " Layers{2}; Recombine;" in last(g)
    g.extrude(p, (0, 0, 1), 1)


def test_extrude_refusals():
    g = Geometry(3)
    p = g.profile_rectangle(0, 0, 1, 1)
    for layers in (0, -3):
        with pytest.raises(ValueError, match="^layers must be at least 1$"):
            g.extrude(p, (0, 0, 1), layers)
    with pytest.raises(ValueError, match="^extrude needs a surface$"):
        g.extrude(g.box(0, 0, 0, 1, 1, 1), (0, 0, 1))
    before = state(g)
    with pytest.raises(ValueError):
        g.extrude(p, ("x", 0, 1), layers=2)
    assert g._swept is False and g._lines == before[0]
    with pytest.raises(ValueError, match="^extrude is a 3D primitive but this is a 2D geometry$"):
        Geometry(2).extrude(p, (0, 0, 1))


def test_revolve():
    g = Geometry(3)
    p = g.profile_rectangle(1, 0, 1, 1)
    g.revolve(p, (0, 0, 0), (0, 1, 0), 2 * math.pi)
    assert g._lines[-2:] == [
        "s2[] = {};\nFor i In {0:#s1[]-1}\n  ex[] = Extrude {{0.0, 1.0, 0.0}, {0.0, 0.0, 0.0}, 6.283185307179586} "
        "{ Surface{s1[i]}; };\n  s2[] += ex[1];\nEndFor",
        "Recursive Delete { Surface{s1[]}; }"]
    for angle, deletes in ((math.pi, False), (-2 * math.pi, True), (4 * math.pi, False)):
        n = len(g._lines)
        g.revolve(p, (0, 0, 0), (0, 1, 0), angle)
        assert len(g._lines) - n == (2 if deletes else 1)
    assert "3.141592653589793} { Surface" in g._lines[-4]
    with pytest.raises(ValueError, match="^revolve needs a surface$"):
        g.revolve(g.box(0, 0, 0, 1, 1, 1), (0, 0, 0), (0, 0, 1), 1)
    assert g._n_shapes == 2


def test_sweep_and_loft():
    g = Geometry(3)
    p = g.profile_disk(0, 0, 0.1)
    g._var(), g._var()
    w = g._var()
    s = g.sweep(p, w)
    assert last(g) == ("s5[] = {};\nFor i In {0:#s1[]-1}\n  ex[] = Extrude { Surface{s1[i]}; } Using Wire {s4};\n"
                       "  s5[] += ex[];\nEndFor\nIf (#s5[] == 0) Error(\"sweep: the profile could not be swept along "
                       "the path; try a smaller profile or a path with gentler bends\"); Exit; EndIf")
    assert (s.var, g._n_shapes) == ("s5", 1)
    with pytest.raises(ValueError, match="^sweep needs a surface$"):
        g.sweep(s, w)
    joined = "loft: no solid could be made through the sections; try sections of simpler shape or farther apart"
    g.loft(["s3", "s5"])
    assert last(g).split("\n") == ["t = newv; ThruSections(t) = {s3, s5}; s6[] = {t};",
                                   "s6va[] = Volume{:}; s6vb[] = s6va[]; s6vb[] -= {s6[0]};",
                                   f'If (#s6vb[] == #s6va[]) Error("{joined}"); Exit; EndIf']
    g.loft(("s3", "s5"), ruled=True)
    assert last(g).split("\n")[0] == "t = newv; Ruled ThruSections(t) = {s3, s5}; s7[] = {t};"
    assert g._n_shapes == 3
    with pytest.raises(ValueError, match="^a loft needs at least two sections$"):
        g.loft(["s3"])
    with pytest.raises(TypeError):
        g.loft(["s3", 5])


# ---- shell -------------------------------------------------------------------------------

def test_shell_entry():
    g = Geometry(3)
    b = g.box(0, 0, 0, 1, 1, 1)
    s = g.shell(b, [(0, 0, 0.9, 1, 1, 1.1)], 0.1)
    assert last(g).split("\n") == [
        'If (#s1[] != 1) Error("shell: the body must be a single solid"); Exit; EndIf',
        "s2f[] = {};",
        "s2q[] = Surface In BoundingBox{0.0, 0.0, 0.9, 1.0, 1.0, 1.1};",
        'If (#s2q[] == 0) Error("shell: face 1 was not found where it was picked; edit the shell and pick the '
        'faces again"); Exit; EndIf',
        "s2f[] += s2q[];",
        "t = newv; ThickSolid(t) = {s1[0], -0.1, s2f[]}; Recursive Delete { Volume{s1[0]}; } s2[] = {t};",
        "s2va[] = Volume{:}; s2vb[] = s2va[]; s2vb[] -= {s2[0]};",
        'If (#s2vb[] == #s2va[]) Error("shell: the walls could not be made with this thickness; try a thinner wall or other faces to open"); Exit; EndIf',
    ]
    assert (s.var, s.dim, g._n_shapes) == ("s2", 3, 1)
    g.shell(b, [], 2, outward=True)
    assert last(g).split("\n") == [
        'If (#s1[] != 1) Error("shell: the body must be a single solid"); Exit; EndIf', "s3f[] = {};",
        "t = newv; ThickSolid(t) = {s1[0], 2.0, s3f[]}; Recursive Delete { Volume{s1[0]}; } s3[] = {t};",
        "s3va[] = Volume{:}; s3vb[] = s3va[]; s3vb[] -= {s3[0]};",
        'If (#s3vb[] == #s3va[]) Error("shell: the walls could not be made with this thickness; try a thinner wall or other faces to open"); Exit; EndIf']
    g.shell(b, [(0,) * 6, (1,) * 6], 2)
    assert ", -2.0, " in last(g) and "face 2 was not found" in last(g)


def test_shell_refusals_and_names():
    g = Geometry(3)
    b = g.box(0, 0, 0, 1, 1, 1)
    for t in (0, -1, float("nan")):
        with pytest.raises(ValueError, match="^the wall thickness must be greater than zero$"):
            g.shell(b, [], t)
    with pytest.raises(ValueError, match="^shell: each face is given by a box of six numbers$"):
        g.shell(b, [(0, 0, 0, 1, 1)], 0.1)
    weird = 'shell \'A "1"\\ 50%\nx\''
    with pytest.raises(ValueError, match=re.escape(weird + ": each face is given by a box of six numbers")):
        g.shell(b, [(0,) * 7], 0.1, what=weird)
    g.shell(b, [(0,) * 6], 0.1, what=weird)
    # The script names the feature by number only; Gmsh's messages get the name back.
    assert 'Error("<label 1>: face 1 was not found where it was picked; edit the <label 1> and pick the faces ' \
           'again")' in last(g) and "A" not in last(g) and g._labels == [weird]
    assert g._readable("Error   : <label 1>: face 1") == f"Error   : {weird}: face 1"
    with pytest.raises(ValueError, match="^shell is a 3D primitive but this is a 2D geometry$"):
        Geometry(2).shell(b, [], 1, what="shell 'S'")


# ---- CAD import ------------------------------------------------------------------------

@pytest.fixture
def cad_files(tmp_path):
    folder = tmp_path / "parts"
    folder.mkdir()
    for name in ("Bracket.STEP", "plate.brep", "a\"b.step", "part.iges"):
        (folder / name).write_text("not read when recording")
    (folder / "dir.step").mkdir()
    return folder


def test_cad_import_step(cad_files, monkeypatch):
    monkeypatch.chdir(cad_files.parent)
    g = Geometry(3)
    g._var(), g._var()
    s = g.import_cad("parts/Bracket.STEP", heal=True, scale=0.5)
    assert last(g).split("\n") == [
        'Geometry.OCCTargetUnit = "M";', "Geometry.OCCScaling = 0.5;", "Geometry.OCCFixDegenerated = 1;",
        "Geometry.OCCFixSmallEdges = 1;",
        "Geometry.OCCFixSmallFaces = 1;", "Geometry.OCCSewFaces = 1;", "Geometry.OCCMakeSolids = 1;",
        "s3_v[] = Volume{:}; s3_s[] = Surface{:};",
        's3_had[] = Volume{:}; s3[] = ShapeFromFile("part_1.step");',
        "s3_v2[] = Volume{:}; s3_s2[] = Surface{:};",
        "If (#s3_v2[] == #s3_v[] && #s3_s2[] > #s3_s[])",
        "  Recursive Delete { Surface{s3[]}; }",
        "  Geometry.OCCSewFaces = 0;",
        '  s3[] = ShapeFromFile("part_1.step");',
        "  Geometry.OCCSewFaces = 1;",
        "EndIf",
        # Faces that close and are no solid yet are made one (but stay faces where they do not).
        "s3_f[] = {}; s3_v3[] = Volume{:};",
        "If (#s3_v3[] == #s3_v[]) s3_f[] = Surface{:}; s3_f[] -= s3_s[]; EndIf",
        "If (#s3_f[] > 0)",
        "  s3_l = newsl; Surface Loop(s3_l) = {s3_f[]}; s3_t = newv; Volume(s3_t) = {s3_l};",
        "  s3_b[] = Abs(Boundary{ Volume{s3_t}; }); s3_o[] = CombinedBoundary{ Surface{s3_b[]}; };",
        "  s3_g = 0;",
        "  For s3_i In {0:#s3_o[]-1}",
        "    s3_g += Mass Curve{Abs(s3_o[s3_i])};",
        "  EndFor",
        "  s3_bb[] = BoundingBox Volume{s3_t};",
        "  s3_d = Sqrt((s3_bb[3] - s3_bb[0])^2 + (s3_bb[4] - s3_bb[1])^2 + (s3_bb[5] - s3_bb[2])^2);",
        "  If (s3_g > 1e-6 * s3_d)",
        "    Delete { Volume{s3_t}; }",
        "  Else",
        "    s3[] = {s3_t}; s3_f[] -= s3_b[];",
        "    If (#s3_f[] > 0) Recursive Delete { Surface{s3_f[]}; } EndIf",
        "  EndIf",
        "EndIf",
        'Geometry.OCCTargetUnit = "";',
        # The reader scales the part: Gmsh's Dilate of it leaves faces whose volume it measures wrong.
        "Geometry.OCCScaling = 1;",
        'If (#s3[] == 0) Error("<label 1> contains no volumes"); Exit; EndIf',
        # the reader gives a file of faces as its faces: no volume more is none at all
        's3_has[] = Volume{:}; If (#s3_has[] == #s3_had[]) Error("<label 1> contains no volumes"); Exit; EndIf']
    assert g._labels == ["Bracket.STEP"]
    assert g._assets == {"part_1.step": ("copy", str(cad_files / "Bracket.STEP"))}
    assert (s.var, s.dim, g._n_shapes) == ("s3", 3, 1)
    monkeypatch.chdir("/")  # the asset keeps the absolute path
    assert g._assets["part_1.step"][1] == str(cad_files / "Bracket.STEP")


def test_gmsh_lines_name_imported_files_as_the_user_named_them(cad_files):
    # Gmsh reads its copies (part_<n>.<ext>) and says so: "Could not read file 'part_1.step'".
    # A user's file may itself be called like another copy: each name is put back once.
    (cad_files / "part_2.step").write_text("not read when recording")
    g = Geometry(3)
    g.import_cad(str(cad_files / "part_2.step"))
    g.import_cad(str(cad_files / "Bracket.STEP"))
    assert list(g._assets) == ["part_1.step", "part_2.step"]
    printed = "Error   : Could not read file 'part_1.step'\nError   : Could not read file 'part_2.step'"
    assert g._readable(printed) == ("Error   : Could not read file 'part_2.step'\n"
                                    "Error   : Could not read file 'Bracket.STEP'")


def test_cad_import_units_and_factors(cad_files):
    brep, step = str(cad_files / "plate.brep"), str(cad_files / "Bracket.STEP")
    g = Geometry(3)
    g.import_cad(brep, units="mm")
    lines = last(g).split("\n")
    assert lines[0] == 'Geometry.OCCTargetUnit = "";'
    assert lines[1] == "Geometry.OCCScaling = 0.001;" and lines[-3] == "Geometry.OCCScaling = 1;"
    for units, scale in (("m", 1), ("auto", 1), ("mm", 1000)):
        g.import_cad(brep, units=units, scale=scale)
        assert len(last(g).split("\n")) == 17 + 19 and "OCCScaling" not in last(g)
    g.import_cad(step, "auto", scale=2)
    assert "Geometry.OCCScaling = 2.0;" in last(g) and 'OCCTargetUnit = "M"' in last(g)
    g.import_cad(brep, heal=False)
    assert [ln for ln in last(g).split("\n") if "OCCFix" in ln or "OCCSew" in ln or "OCCMake" in ln] == [
        "Geometry.OCCFixDegenerated = 0;", "Geometry.OCCFixSmallEdges = 0;", "Geometry.OCCFixSmallFaces = 0;",
        "Geometry.OCCSewFaces = 0;", "Geometry.OCCMakeSolids = 0;"]
    assert list(g._assets) == ["part_1.brep", "part_2.brep", "part_3.brep", "part_4.brep", "part_5.step",
                               "part_6.brep"]


def test_cad_import_refusals(cad_files):
    g = Geometry(3)
    step, brep = str(cad_files / "Bracket.STEP"), str(cad_files / "plate.brep")
    cases = [
        ((step, "mm"), ValueError, "STEP and IGES files carry their own unit (use scale= to resize)"),
        ((str(cad_files / "part.iges"), "m"), ValueError, "STEP and IGES files carry their own unit"),
        ((brep, "MM"), ValueError, "units must be 'auto' or one of ['cm', 'ft', 'in', 'm', 'mm']"),
        ((brep, "auto", True, 0), ValueError, "scale must be positive"),
        ((brep, "auto", True, -1), ValueError, "scale must be positive"),
        # a scale that is no number fails in the float conversion, as every number read does
        ((brep, "auto", True, "abc"), ValueError, "could not convert string to float: 'abc'"),
        ((brep, "auto", True, None), TypeError, "float() argument must be a string or a real number"),
        ((step, "mm", True, 0), ValueError, "STEP and IGES files carry their own unit"),
        ((str(cad_files / "x.stl"),), ValueError,
         "unsupported CAD file type '.stl' (use .step, .stp, .iges, .igs, .brep, .brp; STL: import_stl)"),
        ((str(cad_files / ".step"),), ValueError, "unsupported CAD file type ''"),
    ]
    before = state(g)
    for args, error, message in cases:
        with pytest.raises(error, match="^" + re.escape(message)):
            g.import_cad(*args)
    with pytest.raises(FileNotFoundError) as info:
        g.import_cad(str(cad_files / "x.step"))
    assert info.value.args == (str(cad_files / "x.step"),)
    # A folder is there: it is said to be one, not "not found".
    with pytest.raises(IsADirectoryError) as info:
        g.import_cad(str(cad_files / "dir.step"))
    assert info.value.filename == str(cad_files / "dir.step")
    assert state(g) == before


STEP_UNITS = "ISO-10303-21;\nDATA;\n#1 = ( LENGTH_UNIT() NAMED_UNIT(*) {unit} );\nENDSEC;\nEND-ISO-10303-21;\n"
PAD = " " * (3 << 20)  # past the mebibyte beyond which an instance was passed over unread
UNKNOWN = "unknown length unit {}; export the part again in millimetres or metres"
LOWER = "the length unit {} is not written all in capital letters, which the STEP reader skips; export the part " \
        "again in millimetres or metres"


@pytest.mark.parametrize("text, refused", [
    (STEP_UNITS.format(unit="SI_UNIT(.MILLI.,.METRE.)"), None),
    (STEP_UNITS.format(unit="SI_UNIT($,.METRE.)"), None),
    (STEP_UNITS.format(unit="CONVERSION_BASED_UNIT('INCH',#2) );\n#2 = LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE("
                            "25.4),#3);\n#3 = ( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.)"), None),
    (STEP_UNITS.format(unit="SI_UNIT(.MILLI.," + PAD + ".METRE.)"), None),
    # converted by a measure the file lacks: was read as metres, 1000 times too big
    (STEP_UNITS.format(unit="CONVERSION_BASED_UNIT('INCH',#2)"), UNKNOWN.format("CONVERSION_BASED_UNIT('INCH',#2)")),
    (STEP_UNITS.format(unit="SI_UNIT(.FOO.,.METRE.)"), UNKNOWN.format("SI_UNIT(.FOO.,.METRE.)")),
    (STEP_UNITS.format(unit="SI_UNIT(.MILLI.,.FURLONG.)"), UNKNOWN.format("SI_UNIT(.MILLI.,.FURLONG.)")),
    # the reader skips what is not in capitals, and what was padded past a mebibyte went unread
    (STEP_UNITS.format(unit="si_unit(.foo.,.metre.)"), LOWER.format("si_unit(.foo.,.metre.)")),
    (STEP_UNITS.format(unit="SI_UNIT(.milli.,.metre.)"), LOWER.format("SI_UNIT(.milli.,.metre.)")),
    (STEP_UNITS.format(unit="Si_Unit(.MILLI.,.METRE.)"), LOWER.format("Si_Unit(.MILLI.,.METRE.)")),
    (STEP_UNITS.format(unit="SI_UNIT(.FOO.,.METRE.)" + PAD), UNKNOWN.format("SI_UNIT(.FOO.,.METRE.)")),
    (STEP_UNITS.format(unit="SI_UNIT(.MILLI.,.METRE.)").replace("LENGTH_UNIT()", "PLANE_ANGLE_UNIT()"),
     "the file states no length unit; export the part again in millimetres or metres"),
])
def test_step_files_read_in_a_unit_they_do_not_state_are_refused(tmp_path, text, refused):
    # The reader would take each of these for metres without a word.
    path = tmp_path / "Odd part.stp"
    path.write_text(text)
    g = Geometry(3)
    if refused is None:
        assert g.import_cad(str(path)).var == "s1"
        return
    before = state(g)
    with pytest.raises(ValueError, match="^" + re.escape(f"Odd part.stp: {refused}") + "$"):
        g.import_cad(str(path))
    assert state(g) == before


@pytest.mark.parametrize("point", ["(0.,NaN,1.)", PAD + "(0.,NaN,1.)"])
def test_a_step_file_with_a_point_that_is_no_number_is_refused(tmp_path, point):
    """gmsh's reader spun on NaN coordinates until its time limit (an hour; padded past a
    mebibyte, the point went unchecked)."""
    path = tmp_path / "damaged.step"
    path.write_text(STEP_UNITS.format(unit="SI_UNIT(.MILLI.,.METRE.)").replace(
        "ENDSEC", f"#2 = CARTESIAN_POINT('',{point});\nENDSEC"))
    with pytest.raises(ValueError, match="^" + re.escape(
            "damaged.step: the file is damaged: #2 = CARTESIAN_POINT('', (0.,NaN,1.)) holds a coordinate that is "
            "not a finite number" if point.startswith(" ") else
            "damaged.step: the file is damaged: #2 = CARTESIAN_POINT('',(0.,NaN,1.)) holds a coordinate that is "
            "not a finite number") + "$"):
        Geometry(3).import_cad(str(path))


def test_step_numbers_read_alike_under_a_decimal_comma_locale(tmp_path):
    """A host program or a script may set the user's locale; its decimal comma cut "1.5" short
    at the point, and a sound STEP file was refused as damaged, an inch part as of no unit."""
    found = comma_locale(tmp_path / "locales")
    if found is None:
        pytest.skip("no locale with a decimal comma here, and none can be built")
    name, env = found
    inch = STEP_UNITS.format(unit="CONVERSION_BASED_UNIT('INCH',#2) );\n#2 = LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE("
                                  "25.4),#3);\n#3 = ( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.)")
    (tmp_path / "point.step").write_text(STEP_UNITS.format(unit="SI_UNIT(.MILLI.,.METRE.)").replace(
        "ENDSEC", "#2 = CARTESIAN_POINT('',(0.5,-1.25E-03,2.));\nENDSEC"))
    (tmp_path / "inch.step").write_text(inch)
    code = ("import locale, sys\nfrom kelmora.geometry import Geometry\nlocale.setlocale(locale.LC_ALL, sys.argv[1])\n"
            "for path in sys.argv[2:]:\n    print(Geometry(3).import_cad(path).var)\n")
    done = subprocess.run([sys.executable, "-c", code, name, str(tmp_path / "point.step"), str(tmp_path / "inch.step")],
                          env=env, capture_output=True, text=True, timeout=120)
    assert (done.returncode, done.stdout.split(), done.stderr) == (0, ["s1", "s1"], "")


def test_a_cad_path_that_is_no_regular_file_says_so(tmp_path):
    """A FIFO or a link to a device was "not found", where every other reader says what it is."""
    import os
    fifo = tmp_path / "part.step"
    os.mkfifo(fifo)
    device = tmp_path / "zero.stp"
    device.symlink_to("/dev/zero")
    for path in (fifo, device):
        with pytest.raises(ValueError, match="^" + re.escape(f"{path} is not a regular file") + "$"):
            Geometry(3).import_cad(str(path))
    with pytest.raises(FileNotFoundError):
        Geometry(3).import_cad(str(tmp_path / "missing.step"))


def test_cad_import_2d_and_quoted_name(cad_files):
    g = Geometry(2)
    s = g.import_cad(str(cad_files / 'a"b.step'))
    assert s.dim == 2 and "part_1.step" in g._assets
    assert last(g).split("\n")[-2:] == [
        'If (#s1[] == 0) Error("<label 1> contains no surfaces"); Exit; EndIf',
        's1_has[] = Surface{:}; If (#s1_has[] == #s1_had[]) Error("<label 1> contains no surfaces"); Exit; EndIf']
    assert g._readable("Error   : <label 1> contains no surfaces") == 'Error   : a"b.step contains no surfaces'


# ---- STL import --------------------------------------------------------------------------

def test_stl_import(triangles, tmp_path):
    path = tmp_path / "part.stl"
    write_stl(path, CUBE * 1000)
    g = Geometry(3)
    s = g.import_stl(str(path), scale=0.001)
    assert (s.var, s.dim, g._n_shapes) == ("stl", 3, 1)
    # Flat faces bounded by sharp edges are classified without reparametrisation, which would cut them.
    assert g._lines == ["Geometry.Tolerance = 1e-06;",
                        'Merge "surface.stl";\nClassifySurfaces{40.0 * Pi / 180, 1, 0, Pi};\nCreateGeometry;\n'
                        "sl = newsl; Surface Loop(sl) = Surface{:}; t = newv; Volume(t) = {sl}; stl[] = {t};"]
    kind, data = g._assets["surface.stl"]
    assert kind == "stl" and np.allclose(data, CUBE)
    assert g._stl["angle"] == 40.0 and g._stl["remesh"] is True and g._stl["info"]["watertight"]
    g2 = Geometry(3, 1e-5)
    g2._var()
    s2 = g2.import_stl(path, angle=30, remesh=0)
    assert g2._lines[0] == "Geometry.Tolerance = 1e-05;" and s2.var == "stl"
    assert g2._lines[1].split("\n")[1:3] == ["ClassifySurfaces{30.0 * Pi / 180, 1, 0, Pi};", "CreateTopology;"]
    assert g2._stl["remesh"] is False
    # With no edge sharper than the angle the whole cube is one curved patch: it is reparametrised.
    g3 = Geometry(3)
    g3.import_stl(path, angle=100)
    assert g3._lines[1].split("\n")[1] == "ClassifySurfaces{100.0 * Pi / 180, 1, 1, Pi};"


def test_stl_import_refusals(triangles, tmp_path):
    closed, open_ = tmp_path / "closed.stl", tmp_path / "part.stl"
    write_stl(closed, CUBE)
    write_stl(open_, CUBE[2:])
    with pytest.raises(ValueError, match="^STL import is a 3D primitive but this is a 2D geometry$"):
        Geometry(2).import_stl(str(closed))
    g = Geometry(3)
    g.box(0, 0, 0, 1, 1, 1)
    with pytest.raises(ValueError, match=f"^{STL_REFUSAL}$"):
        g.import_stl(str(closed))
    g = Geometry(3)
    before = state(g)
    with pytest.raises(ValueError, match=r"^part\.stl is not a closed surface \(4 open edges, 0 non-manifold edges\); "
                                         r"repair it in a CAD or mesh tool first$"):
        g.import_stl(str(open_))
    for scale in (0, -1, -0.001, float("nan")):  # a negative scale would mirror the part
        with pytest.raises(ValueError, match="^scale must be positive$"):
            g.import_stl(str(closed), scale=scale)
    with pytest.raises(ValueError, match="^could not convert string to float: 'abc'$"):
        g.import_stl(str(closed), scale="abc")
    empty = tmp_path / "empty.stl"
    empty.write_bytes(b"")
    with pytest.raises(ValueError, match="not an STL file"):  # the reader's error passes unchanged
        g.import_stl(str(empty))
    assert state(g) == before
    g.import_stl(str(closed))
    with pytest.raises(ValueError, match=f"^{STL_REFUSAL}$"):
        g.import_stl(str(closed))
    with pytest.raises(ValueError, match=f"^{STL_REFUSAL}$"):
        g.import_cad(str(closed))


def test_stl_import_with_real_reader(tmp_path):
    import kelmora.triangles as triangles
    path = tmp_path / "cube.stl"
    write_stl(path, CUBE)
    g = Geometry(3)
    g.import_stl(str(path), scale=2)
    assert np.allclose(g._assets["surface.stl"][1], np.asarray(triangles.read_stl(str(path))) * 2)


# ---- fillet and chamfer ----------------------------------------------------------------

def test_fillet_entries():
    g = Geometry(3)
    g.box(0, 0, 0, 0.1, 0.1, 0.1)
    g._var(), g._var(), g._var()
    s = g.fillet(Shape("s3", 3), [(0, 0, 0.09, 0.1, 0, 0.11)], 0.002)
    assert g._lines[-2:] == [
        "s5e[] = {};\ns5q[] = Curve In BoundingBox{0.0, 0.0, 0.09, 0.1, 0.0, 0.11};\n"
        'If (#s5q[] == 0) Error("fillet: edge 1 was not found where it was picked; edit the fillet and pick the '
        'edges again"); Exit; EndIf\ns5e[] += s5q[];',
        "s5[] = Fillet{s3[]}{s5e[]}{0.002};\n"
        'If (#s5[] == 0) Error("fillet: the edges could not be rounded with this radius; try a smaller radius or '
        'fewer edges"); Exit; EndIf']
    assert (s.var, s.dim, g._n_shapes) == ("s5", 3, 1)
    g.fillet(s, [], 1)
    assert g._lines[-2:][0] == "s6e[] = {};" and g._lines[-1].startswith("s6[] = Fillet{s5[]}{s6e[]}{1.0};\n")


@pytest.mark.parametrize("traits, found", [
    (None, False),                                            # boxes only, as stored files
    ([{"kind": "line", "dir": [0, 0, 1]}, None], False),      # not one per edge: boxes only
    ([{"kind": "line", "dir": [0, 0, 1], "sides": [[1, 0, 0]]}], True),
    ([None], False),                                          # this edge by its box
])
def test_fillet_traits_choose_the_selection(traits, found):
    g = Geometry(3)
    s = g.fillet(g.box(0, 0, 0, 1, 1, 1), [(0, 0, 0, 0, 0, 1)], 0.1, traits=traits)
    text = g._lines[-2]
    assert ("Mass Curve" in text) is found and text.endswith("s2e[] = Unique(s2e[]);") is found
    assert s.var == "s2"


@pytest.mark.parametrize("traits", [[{"kind": "wiggly"}], [{"kind": "line", "dir": [0, 1]}],
                                    [{"kind": "line", "sides": [[1, 0]]}]])
def test_fillet_traits_refused(traits):
    g = Geometry(3)
    with pytest.raises(ValueError, match="^fillet: the traits of an edge are its kind, direction and sides$"):
        g.fillet(g.box(0, 0, 0, 1, 1, 1), [(0, 0, 0, 0, 0, 1)], 0.1, traits=traits)


def test_chamfer_entry():
    g = Geometry(3)
    b = g.box(0, 0, 0, 1, 1, 1)
    s = g.chamfer(b, [(0, 0, 0, 1, 0, 0), (0, 0, 0, 0, 1, 0)], 0.0005, what="chamfer 'Chamfer 1'")
    lines = last(g).split("\n")
    assert len(lines) == 22 and s.var == "s2"
    assert lines[2] == ('If (#s2q[] == 0) Error("<label 1>: edge 1 was not found where it was picked; '
                        'edit the <label 1> and pick the edges again"); Exit; EndIf')
    assert g._labels == ["chamfer 'Chamfer 1'"]
    assert lines[7:] == [
        "s2b[] = Boundary{ Volume{s1[]}; }; s2f[] = {};", "For s2i In {0:#s2e[]-1}", "  s2fd = 0;",
        "  For s2j In {0:#s2b[]-1}", "    If (s2fd == 0)", "      s2cb[] = Boundary{ Surface{Abs(s2b[s2j])}; };",
        "      For s2k In {0:#s2cb[]-1}", "        If (Abs(s2cb[s2k]) == Abs(s2e[s2i])) s2fd = Abs(s2b[s2j]); EndIf",
        "      EndFor", "    EndIf", "  EndFor", "  s2f[] += s2fd;", "EndFor",
        "s2[] = Chamfer{s1[]}{s2e[]}{s2f[]}{0.0005};",
        'If (#s2[] == 0) Error("<label 1>: the edges could not be bevelled by this distance; try a smaller '
        'distance or fewer edges"); Exit; EndIf']
    g.chamfer(b, [], 1)
    assert last(g).split("\n")[0] == "s3e[] = {};" and len(last(g).split("\n")) == 16


def test_fillet_and_chamfer_refusals():
    g2 = Geometry(2)
    for call, name in ((g2.fillet, "fillet"), (g2.chamfer, "chamfer")):
        with pytest.raises(ValueError, match=f"^{name} is a 3D primitive but this is a 2D geometry$"):
            call(Shape("s1", 3), [], 0)
    g = Geometry(3)
    b = g.box(0, 0, 0, 1, 1, 1)
    with pytest.raises(ValueError, match="^the fillet radius must be greater than zero$"):
        g.fillet(b, [(1, 2)], 0)
    with pytest.raises(ValueError, match="^the chamfer distance must be greater than zero$"):
        g.chamfer(b, [(1, 2)], -1)
    before = list(g._lines)
    with pytest.raises(ValueError, match="^fillet: each edge is given by a box of six numbers$"):
        g.fillet(b, [(0,) * 6, (0,) * 5, (0,) * 6], 0.1)
    assert g._lines == before and g.box(0, 0, 0, 1, 1, 1).var == "s3"  # s2 was used up
    with pytest.raises(ValueError, match="^chamfer 'C': each edge"):
        g._edges_in_boxes("s9", [(0,) * 7], "chamfer 'C'")
    assert g._edges_in_boxes("s9", [], "x") == "s9e[] = {};"
    text = g._edges_in_boxes("s9", [(0,) * 6], 'fillet "F\\1"\r\n%s')
    assert 'Error("<label 2>: edge 1 was not found where it was picked; edit the <label 2> and' in text
    assert g._labels == ["x", 'fillet "F\\1"\r\n%s']  # the refused call left no label


# ---- boundary names ---------------------------------------------------------------------

@pytest.mark.parametrize("name", ["inlet", "Inlet_2", "_a", "a_", "123", "x__y", "Domain", "BOUNDARY",
                                  "café", "Ölwanne_2", "入口", "इनलेट", "ಒಳಹರಿವು", "口" * 42])
def test_names_accepted(name):
    Geometry._check_name(name)
    g = Geometry(2)
    g.name_faces(name, [1])
    g.name_boundary(name, x=0)


@pytest.mark.parametrize("name, message", [
    ("", "boundary names may contain letters, digits and underscores only"),
    ("___", "boundary names may contain letters, digits and underscores only"),
    ("a b", "boundary names may contain letters, digits and underscores only"),
    ("a-b", "boundary names may contain letters, digits and underscores only"),
    ("a.b", "boundary names may contain letters, digits and underscores only"),
    ("a=b", "boundary names may contain letters, digits and underscores only"),
    ('a"); SystemCall "x', "boundary names may contain letters, digits and underscores only"),
    (7, "boundary names may contain letters, digits and underscores only"),
    ("入口。", "boundary names may contain letters, digits and underscores only"),
    ("domain", "'domain' is the name of a set that meshing makes itself"),
    ("boundary", "'boundary' is the name of a set that meshing makes itself"),
    ("a" * 129, "boundary names may be at most 128 bytes long in UTF-8, a letter outside ASCII taking two to four "
                "(this one has 129)"),
    ("口" * 43, "(this one has 129)"),
    ("\ud800", "boundary names may contain letters, digits and underscores only"),
    ("a\udcff", "boundary names may contain letters, digits and underscores only"),
])
def test_names_refused(name, message):
    g = Geometry(2)
    for call in (lambda: Geometry._check_name(name), lambda: g.name_boundary(name, x=0),
                 lambda: g.name_faces(name, [1])):
        with pytest.raises(ValueError, match=re.escape(message)):
            call()
    assert g._names == g._faces == {}


def test_name_boundary_selections():
    g = Geometry(2)
    g.name_boundary("left", x=0)
    assert g._names == {"left": ["-1e-06, -1e+100, -1e+100, 1e-06, 1e+100, 1e+100"]} and g._required == {"left": True}
    g.name_boundary("top", y=1.0)
    g.name_boundary("top", x=0.0, add=True)
    assert g._names["top"] == ["-1e+100, 0.999999, -1e+100, 1e+100, 1.000001, 1e+100",
                               "-1e-06, -1e+100, -1e+100, 1e-06, 1e+100, 1e+100"]
    g.name_boundary("side", x=0.0, required=False)
    g.name_boundary("side", x=1.0, add=True)
    assert g._required["side"] is False and len(g._names["side"]) == 2
    g.name_boundary("left", x=2.0)
    assert list(g._names) == ["left", "top", "side"]
    assert g._names["left"] == ["1.999999, -1e+100, -1e+100, 2.000001, 1e+100, 1e+100"]
    g.name_boundary("new", x=0, add=True, required=0)
    assert g._required["new"] == 0 and len(g._names["new"]) == 1
    g.name_boundary("both", box=(0, 0, -1, 1, 1, 1), x=5)
    assert g._names["both"] == ["0.0, 0.0, -1.0, 1.0, 1.0, 1.0"]
    g.name_boundary("line", x=0, y=0)
    assert g._names["line"] == ["-1e-06, -1e-06, -1e+100, 1e-06, 1e-06, 1e+100"]
    g.name_boundary("loose", box=(0, 0, 0, 1, 1, 1), within=(-1, -1, -1, 2, 2, 2))
    assert g._names["loose"] == ["0.0, 0.0, 0.0, 1.0, 1.0, 1.0, -1.0, -1.0, -1.0, 2.0, 2.0, 2.0"]
    with pytest.raises(ValueError, match=r"^within is \(xmin, ymin, zmin, xmax, ymax, zmax\)$"):
        g.name_boundary("loose", box=(0, 0, 0, 1, 1, 1), within=(0, 0, 0))
    g.name_boundary("inverted", box=(1, 1, 1, 0, 0, 0))
    assert g._names["inverted"] == ["1.0, 1.0, 1.0, 0.0, 0.0, 0.0"]


def test_name_boundary_refusals():
    g = Geometry(2, select_tolerance=0.5)
    with pytest.raises(ValueError, match=r"^give a box or one of x, y, z$"):
        g.name_boundary("a")
    for box in ((0,) * 5, (0,) * 7):
        with pytest.raises(ValueError, match=r"^box is \(xmin, ymin, zmin, xmax, ymax, zmax\)$"):
            g.name_boundary("a", box=box)
    with pytest.raises(TypeError):
        g.name_boundary("a", x="0")
    assert g._names == {}
    g.name_boundary("a", z=0)
    assert g._names["a"] == ["-1e+100, -1e+100, -0.5, 1e+100, 1e+100, 0.5"]


def test_name_faces_and_conformal():
    g = Geometry(3)
    g.name_faces("wall", [-3, 3, 2.9])
    assert g._faces == {"wall": [2, 3]}
    g.name_faces("wall", ["7"])
    assert g._faces == {"wall": [7]}
    g.name_boundary("top", z=1)
    assert [g.has_boundary(n) for n in ("wall", "top", "inlet")] == [True, True, False]
    with pytest.raises(ValueError, match="^give at least one face number$"):
        g.name_faces("inlet", [])
    g.conformal()
    g.conformal()
    assert g._conformal is True and g._lines[2:] == []


# ---- local mesh controls ----------------------------------------------------------------

def test_local_size():
    g2, g3 = Geometry(2), Geometry(3)
    g2.local_size("edges", [3], 0.1)
    g3.local_size("edges", [3], 0.1)
    assert g2._local == [("faces", [3], 0.1, 0.0)] and g3._local == [("edges", [3], 0.1, 0.0)]
    g3.local_size("points", (5, -5, 5.0), 1, distance=2)
    assert g3._local[-1] == ("points", [5], 1.0, 2.0)
    g3.local_size("points", [5], 1)
    assert len(g3._local) == 3
    for args, message in ((("Faces", [1], 1), "kind must be 'faces', 'edges' or 'points'"),
                          (("bogus", [], 0), "kind must be 'faces', 'edges' or 'points'"),
                          (("faces", [1], 0), "local size must be positive and the distance not negative"),
                          (("faces", [1], 1, -1), "local size must be positive and the distance not negative"),
                          (("faces", [], 0), "local size must be positive and the distance not negative"),
                          (("faces", [], 1), "give at least one entity number")):
        with pytest.raises(ValueError, match="^" + re.escape(message) + "$"):
            g3.local_size(*args)
    for args in (("faces", [1], "small"), ("faces", [1], 1, "far")):
        with pytest.raises(ValueError, match="^could not convert string to float"):
            g3.local_size(*args)
    assert len(g3._local) == 3


def test_edge_divisions():
    g = Geometry(3)
    g.edge_divisions([2, 1], 3.9)
    g.edge_divisions([3, 5], 4, 1.2)
    assert g._divisions == [([1, 2], 3, 1.0), ([3, 5], 4, 1.2)]
    for args, message in ((([1, 2], 0.5), "divisions must be at least 1 and the progression positive"),
                          (([1], 3, 0), "divisions must be at least 1 and the progression positive"),
                          (([], 0), "divisions must be at least 1 and the progression positive"),
                          (([], 2), "give at least one curve number")):
        with pytest.raises(ValueError, match="^" + re.escape(message) + "$"):
            g.edge_divisions(*args)
    assert len(g._divisions) == 2


def test_boundary_layer():
    with pytest.raises(ValueError, match="^boundary layers are available for 2D geometries$"):
        g3 = Geometry(3)
        g3.name_faces("wall", [1])
        g3.boundary_layer("wall", 0.001, 0.01)
    g = Geometry(2)
    with pytest.raises(ValueError, match=r"^'wall' is not a named boundary \(call name_boundary first\)$"):
        g.boundary_layer("wall", 0.001, 0.01)
    g.name_boundary("wall", y=0)
    g.name_faces("cyl", [5])
    g.boundary_layer("wall", 1e-3, 0.01)
    g.boundary_layer("wall", 1e-3, 0.01, ratio=1.2)
    g.boundary_layer("cyl", 1, 2)
    assert g._layers == [("wall", 0.001, 0.01, 1.15), ("wall", 0.001, 0.01, 1.2), ("cyl", 1.0, 2.0, 1.15)]


# ---- mesh options -------------------------------------------------------------------------

def test_options_results():
    g2 = Geometry(2)
    assert g2._options("tri3", "free", "auto", 0.1) == ([], 0.1, {})
    statements, size, driver = g2._options("quad4", "free", "meshadapt", 1)
    assert statements == ["Mesh.RecombineAll = 1; Mesh.Algorithm = 1; Mesh.RecombinationAlgorithm = 1; "
                          "Mesh.SubdivisionAlgorithm = 1;"]
    assert size == 2 and isinstance(size, int) and driver == {}
    assert g2._options("quad9", "mapped", "auto", 0.5)[1:] == (
        0.5, {"mapped": True, "recombine": True, "subdivide_fallback": 1})
    assert g2._options("tri6", "mapped", "auto", 0.5)[2] == {"mapped": True, "recombine": False}
    g3 = Geometry(3)
    assert g3._options("hex8", "free", "frontal", 0.25) == (
        ["Mesh.SubdivisionAlgorithm = 2;", "Mesh.Algorithm3D = 1;"], 0.5, {})
    assert list(g3._options("hex8", "mapped", "auto", 1)[2]) == ["mapped", "recombine", "subdivide_fallback"]
    with pytest.raises(ValueError, match=re.escape("the swept method needs a 3D extrusion made with extrude(..., layers=n)")):
        g3._options("hex8", "swept", "auto", 1)
    g3.extrude(g3.profile_rectangle(0, 0, 1, 1), (0, 0, 1), layers=3)
    assert g3._options("hex8", "swept", "auto", 1) == (
        ["Mesh.RecombineAll = 1; Mesh.Algorithm = 6; Mesh.RecombinationAlgorithm = 2;"], 1, {})
    assert g3._options("prism6", "swept", "hxt", 1)[0] == ["Mesh.Algorithm = 10;"]
    with pytest.raises(ValueError, match=r"^method must be one of \('free', 'mapped', 'swept'\)$"):
        g2._options("tri3", "Free", "auto", 1)
    with pytest.raises(ValueError, match=r"^algorithm must be one of \['auto', 'delaunay', 'frontal', 'hxt'\] in 3D$"):
        g3._options("tet4", "nonsense", "frontal_delaunay", 1)
