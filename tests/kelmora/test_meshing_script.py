"""The complete script of a meshing request, line by line, and the mapping driver's options."""

import re

import pytest

from kelmora.geometry import Geometry

REGIONS_2D = [
    "dom[] = Surface In BoundingBox{-1e+100, -1e+100, -1e+100, 1e+100, 1e+100, 1e+100};",
    'If (#dom[] == 0) Error("the geometry has no regions"); Exit; EndIf',
    'Physical Surface("domain") = {dom[]};',
    "bnd[] = CombinedBoundary{ Surface{dom[]}; };",
    "named[] = {};",
]
REST = [
    "rest[] = {};",
    "For i In {0:#bnd[]-1}",
    "  tg = Abs(bnd[i]); fnd = 0;",
    "  For j In {0:#named[]-1}",
    "    If (Abs(named[j]) == tg) fnd = 1; EndIf",
    "  EndFor",
    "  If (fnd == 0) rest[] += tg; EndIf",
    "EndFor",
]
OUTPUT = "Mesh.MshFileVersion = 2.2; Mesh.Binary = 0;"


def cleaning(n):
    return ["keep[] = {};", f"For i In {{0:#{n}[]-1}}", f"  tg = Abs({n}[i]); fnd = 0;",
            "  For j In {0:#named[]-1}", "    If (Abs(named[j]) == tg) fnd = 1; EndIf", "  EndFor",
            "  For j In {0:#keep[]-1}", "    If (keep[j] == tg) fnd = 1; EndIf", "  EndFor",
            "  If (fnd == 0) keep[] += tg; EndIf", "EndFor", f"{n}[] = keep[];"]


def lines(g, size=0.1, **kw):
    text = g.script(size, **kw)
    assert text.endswith("\n") and not text.endswith("\n\n")
    return text[:-1].split("\n")


def after_recorded(g, size=0.1, **kw):
    recorded = list(g._lines)
    out = lines(g, size, **kw)
    assert out[:len(recorded)] == recorded and g._lines == recorded
    return out[len(recorded):]


def block(out, first, last=None):
    """The lines from the first one starting with `first` up to the one starting with `last`."""
    i = next(k for k, line in enumerate(out) if line.startswith(first))
    j = len(out) if last is None else next(k for k, line in enumerate(out) if k > i and line.startswith(last))
    return out[i:j]


@pytest.fixture
def plate():
    g = Geometry(2)
    g.cut(g.rectangle(0, 0, 1, 1), g.disk(0.5, 0.5, 0.2))
    return g


def test_plain_rectangle_script():
    g = Geometry(2)
    g.rectangle(0, 0, 2, 1)
    assert after_recorded(g) == REGIONS_2D + REST + [
        'If (#rest[] > 0) Physical Curve("boundary") = {rest[]}; EndIf',
        "Mesh.MeshSizeMax = 0.1;", "Mesh.Smoothing = 5;", OUTPUT]
    text, driver = g._script(0.1, None, None, None, 0, "free", "auto", 0.0, True, False)
    assert text == g.script(0.1) and driver == {"dim": 2}
    assert lines(g, 1, optimise=False)[-2:] == ["Mesh.MeshSizeMax = 1;", OUTPUT]


def test_size_fields_worked_example(plate):
    plate.name_boundary("hole", box=(0.2, 0.2, -1, 0.8, 0.8, 1))
    plate.local_size("faces", [3], 0.02)
    kw = dict(refine={"hole": (0.01, 0.05)}, refine_boxes=[((0, 0, 0, 1, 1, 0), 0.05)])
    assert block(after_recorded(plate, **kw), "Mesh.MeshSizeMax", "Mesh.Smoothing") == [
        "Mesh.MeshSizeMax = 0.1;",
        "Field[1] = Distance; Field[1].CurvesList = {n1[]}; Field[1].NumPointsPerCurve = 200;",
        "Field[2] = Threshold; Field[2].InField = 1; Field[2].SizeMin = 0.01; Field[2].SizeMax = 0.1; "
        "Field[2].DistMin = 0; Field[2].DistMax = 0.05;",
        "Field[3] = Distance; Field[3].CurvesList = {3}; Field[3].NumPointsPerCurve = 100;",
        "Field[4] = Threshold; Field[4].InField = 3; Field[4].SizeMin = 0.02; Field[4].SizeMax = 0.1; "
        "Field[4].DistMin = 0; Field[4].DistMax = 0.06;",
        "Field[5] = Box; Field[5].VIn = 0.05; Field[5].VOut = 0.1; Field[5].XMin = 0.0; Field[5].XMax = 1.0; "
        "Field[5].YMin = 0.0; Field[5].YMax = 1.0; Field[5].ZMin = 0.0; Field[5].ZMax = 0.0;",
        "Field[6] = Min; Field[6].FieldsList = {2, 4, 5};",
        "Background Field = 6;",
        "Mesh.MeshSizeExtendFromBoundary = 0; Mesh.MeshSizeFromPoints = 0;",
    ]
    # Subdivided quadrilaterals: Gmsh aims at twice the size; given distances and corners stay.
    quads = "\n".join(after_recorded(plate, element="quad4", min_size=0.001, **kw))
    for piece in ("Mesh.MeshSizeMax = 0.2;", "Mesh.MeshSizeMin = 0.002;", "SizeMin = 0.02; Field[2].SizeMax = 0.2",
                  "DistMax = 0.05;", "SizeMin = 0.04;", "DistMax = 0.12;", "VIn = 0.1; Field[5].VOut = 0.2;",
                  "XMax = 1.0;"):
        assert piece in quads


@pytest.mark.parametrize("kw, expect", [
    (dict(min_size=0), []), (dict(min_size=None), []), (dict(min_size=-1), []),
    (dict(curvature=12.7), ["Mesh.MeshSizeFromCurvature = 12;"]), (dict(curvature=0), []),
    (dict(min_size=0.001, curvature=6), ["Mesh.MeshSizeMin = 0.001;", "Mesh.MeshSizeFromCurvature = 6;"]),
])
def test_global_size_lines(plate, kw, expect):
    out = after_recorded(plate, **kw)
    assert block(out, "Mesh.MeshSizeMax", "Mesh.Smoothing")[1:] == expect
    assert not any(line.startswith(("Field[", "Background")) for line in out)


def test_names_in_order_of_precedence():
    g = Geometry(3)
    g.box(0, 0, 0, 1, 1, 1)
    g.name_boundary("side", x=0, required=False)
    g.name_boundary("wall", box=(-1, -1, -1, 2, 2, 0.5))
    g.name_boundary("wall", z=1, add=True)
    g.name_faces("inlet", [-4, 2, 2])
    out = after_recorded(g)
    assert out[:5] == [line.replace("Surface", "Volume") for line in REGIONS_2D]
    # Each name is numbered in the order it is resolved and written only in its string statement.
    names = block(out, "n1[]", "rest[]")
    assert names[:4] == ["n1[] = {2, 4};", 'name1 = "inlet";', "Physical Surface(Str(name1)) = {n1[]};",
                         "named[] += n1[];"]
    def centred(n, axis, lo, hi):
        """The faces of a plane's selection that lie in it by their centres of mass, taken from
        a slab a hundred times as thick."""
        wide = [-1e100] * 3 + [1e100] * 3
        slack = 50 * (hi - lo)
        wide[axis], wide[axis + 3] = lo - slack, hi + slack
        return ["kxw[] = Surface In BoundingBox{" + ", ".join(map(repr, wide)) + "};", "For i In {0:#kxw[]-1}",
                "  kxc[] = CenterOfMass Surface{kxw[i]};",
                f"  If (kxc[{axis}] >= {lo!r} && kxc[{axis}] <= {hi!r}) {n}[] += kxw[i]; EndIf", "EndFor"]
    wall = ["n2[] = {};", "n2[] += Surface In BoundingBox{-1.0, -1.0, -1.0, 2.0, 2.0, 0.5};",
            "n2[] += Surface In BoundingBox{-1e+100, -1e+100, 0.999999, 1e+100, 1e+100, 1.000001};",
            *centred("n2", 2, 0.999999, 1.000001),
            'name2 = "wall";',
            "If (#n2[] == 0) Error(StrCat(\"boundary '\", name2, \"' selects nothing\")); EndIf"] + cleaning("n2") + [
        "If (#n2[] > 0) Physical Surface(Str(name2)) = {n2[]}; EndIf", "named[] += n2[];"]
    side = ["n3[] = {};", "n3[] += Surface In BoundingBox{-1e-06, -1e+100, -1e+100, 1e-06, 1e+100, 1e+100};",
            *centred("n3", 0, -1e-06, 1e-06),
            'name3 = "side";'] + cleaning("n3") + ["If (#n3[] > 0) Physical Surface(Str(name3)) = {n3[]}; EndIf",
                                                   "named[] += n3[];"]
    assert names[4:] == wall + side  # the required name first, though made later
    assert block(out, "rest[]", "Mesh.") == REST + ['If (#rest[] > 0) Physical Surface("boundary") = {rest[]}; EndIf']
    assert "Mesh.Optimize = 1;" in out and not any("Netgen" in line for line in out)


def test_separate_faces_entity_sets_and_coherence(plate):
    each = ["For i In {0:#rest[]-1}", '  Physical Curve(Sprintf("face_%g", rest[i])) = {rest[i]};', "EndFor"]
    points = ["ap[] = Point{:};", "For i In {0:#ap[]-1}",
              '  Physical Point(Sprintf("point_%g", ap[i])) = {ap[i]};', "EndFor"]
    out = after_recorded(plate, separate_faces=1, entity_sets=True)
    assert block(out, "rest[]", "Mesh.") == REST + each + points
    g = Geometry(3)
    g.box(0, 0, 0, 1, 1, 1)
    g.box(1, 0, 0, 1, 1, 1)
    g.conformal()
    out = after_recorded(g, entity_sets=True)
    assert out[0] == "Coherence;"
    assert block(out, "ae[]", "Mesh.") == ["ae[] = Curve{:};", "For i In {0:#ae[]-1}",
                                           '  Physical Curve(Sprintf("edge_%g", ae[i])) = {ae[i]};',
                                           "EndFor"] + points


def test_local_sizes_in_3d():
    g = Geometry(3)
    g.box(0, 0, 0, 1, 1, 1)
    g.local_size("faces", [1], 0.05, 0.2)
    g.local_size("edges", [3, 2], 0.05)
    g.local_size("points", [7], 0.05)
    g.name_faces("top", [6])
    out = after_recorded(g, element="hex8", refine={"top": (0.02, 0.1)})
    distances = [line.split("; ")[1] for line in out if "= Distance;" in line]
    assert distances == ["Field[1].SurfacesList = {n1[]}", "Field[3].SurfacesList = {1}",
                         "Field[5].CurvesList = {2, 3}", "Field[7].PointsList = {7}"]
    dist_max = [line.rsplit("DistMax = ", 1)[1] for line in out if "= Threshold;" in line]
    assert dist_max == ["0.1;", "0.2;", "0.30000000000000004;", "0.30000000000000004;"]
    assert "Field[9] = Min; Field[9].FieldsList = {2, 4, 6, 8};" in out
    assert not any(line.startswith(("Mesh.Optimize", "Mesh.Smoothing")) for line in out)


def test_layers_divisions_and_options(plate):
    plate.name_boundary("wall", box=(0.2, 0.2, -1, 0.8, 0.8, 1))
    plate.boundary_layer("wall", 0.001, 0.01, 1.2)
    plate.edge_divisions([5, 4], 5, 1.2)
    plate.edge_divisions([6], 1)
    layer = ("Field[{f}] = BoundaryLayer; Field[{f}].CurvesList = {{n1[]}}; Field[{f}].Size = 0.001; "
             "Field[{f}].Ratio = 1.2; Field[{f}].Thickness = 0.01; Field[{f}].Quads = 1; BoundaryLayer Field = {f};")
    out = after_recorded(plate)
    assert block(out, "Field[1]") == [layer.format(f=1), "Transfinite Curve{4, 5} = 6 Using Progression 1.2;",
                                      "Transfinite Curve{6} = 2 Using Progression 1.0;", "Mesh.Smoothing = 5;",
                                      OUTPUT]
    assert not any(line.startswith("Background") for line in out)
    out = after_recorded(plate, element="quad4", refine={"wall": (0.01, 0.1)})
    assert layer.format(f=4) in out
    assert "Transfinite Curve{4, 5} = 4 Using Progression 1.44;" in out
    assert "Transfinite Curve{6} = 2 Using Progression 1.0;" in out
    assert "Mesh.RecombineAll = 1; Mesh.Algorithm = 6; Mesh.RecombinationAlgorithm = 1; " \
           "Mesh.SubdivisionAlgorithm = 1;" in out
    assert block(after_recorded(plate, element="tri6", optimise=False), "Transfinite Curve{6}") == [
        "Transfinite Curve{6} = 2 Using Progression 1.0;", "Mesh.ElementOrder = 2; Mesh.SecondOrderIncomplete = 0;",
        OUTPUT]


def test_driver_options(plate):
    assert plate._script(0.1, "quad9", None, None, 0, "mapped", "auto", 0, True, False)[1] == {
        "mapped": True, "recombine": True, "subdivide_fallback": 1, "dim": 2}
    plate.edge_divisions([4, 5], 5, 1.2)
    _, driver = plate._script(0.1, "quad4", None, None, 0, "mapped", "auto", 0, True, False)
    assert list(driver.items()) == [("mapped", True), ("recombine", True), ("subdivide_fallback", 1),
                                    ("divisions", [[[4, 5], 5, 1.2]]), ("dim", 2)]
    assert "Transfinite Curve{4, 5} = 6 Using Progression 1.2;" in plate.script(0.1, "quad4", method="mapped")
    assert plate._script(0.1, "tri3", None, None, 0, "free", "auto", 0, True, False)[1] == {"dim": 2}
    g = Geometry(3)
    g.extrude(g.profile_rectangle(0, 0, 1, 1), (0, 0, 2), layers=4)
    assert g._script(0.5, "hex8", None, None, 0, "swept", "auto", 0, True, False)[1] == {"dim": 3}
    g._sweep_dir = [0.0, 0.0, 2.0]
    assert g._script(0.5, "hex8", None, None, 0, "swept", "auto", 0, True, False)[1] == {
        "even_profile": [0.0, 0.0, 2.0], "dim": 3}
    assert g._script(0.5, "prism6", None, None, 0, "swept", "auto", 0, True, False)[1] == {"dim": 3}


def test_refusals_in_order(plate):
    empty = Geometry(3)
    with pytest.raises(ValueError, match=re.escape(
            "element 'quad4' not available in 3D (choose from ('tet4', 'tet10', 'hex8', 'prism6'))")):
        empty.script(0.1, "quad4")
    with pytest.raises(ValueError, match="^size must be positive$"):
        empty.script(0)
    with pytest.raises(ValueError, match="^the geometry is empty: add a shape or import a file$"):
        empty.script(0.1, method="nonsense", algorithm="nonsense")
    with pytest.raises(ValueError, match="^algorithm must be one of"):
        plate.script(0.1, algorithm="hxt")
    with pytest.raises(ValueError, match="^refine: 'nowhere' is not a named boundary$"):
        plate.script(0.1, refine={"nowhere": (0.01, 0.1)})
    with pytest.raises(ValueError, match="too many values to unpack"):
        plate.script(0.1, refine_boxes=[((0, 0, 0, 1, 1, 1, 1), 0.1)])
    with pytest.raises(TypeError):
        plate.script(0.1, refine_boxes=[(0.1, 0.1)])
    g = Geometry(3)
    g.extrude(g.profile_rectangle(0, 0, 1, 1), (0, 0, 1), layers=2)
    with pytest.raises(ValueError, match=re.escape("an extrusion with layers must be meshed with method='swept'")):
        g.script(0.1, "hex8")
    assert "Mesh.Algorithm = 6;" in g.script(0.1, "prism6", method="swept")
