"""Building a geometry from a feature description: the checks and measures of the set-up,
one feature to shapes, the feature loop, the tunnel enclosure and the boundary names (the
recorded script, without running gmsh)."""

import math
import re

import numpy as np
import pytest

from kelmora import geometry, partfile as pf, sketch

from part_support import block, chain, circle, extrude, feat, points, rect, part_file, with_circle


def build(g, dim=3, **kw):
    return pf.geometry_from_spec(g, dim, **kw)


# The entry that follows every feature of a part of solids: it deletes each face that bounds
# no solid (a sweep's profile, a face a boolean left over).
LOOSE = ("loosef[] = Surface{:}; looseb[] = Abs(Boundary{ Volume{:}; }); loosef[] -= looseb[];\n"
         "If (#loosef[] > 0) Recursive Delete { Surface{loosef[]}; } EndIf")


def script(geo, loose=False):
    """The recorded entries after the set-up, without the deletions of loose faces unless asked."""
    return [l for l in geo._lines[2:] if loose or l != LOOSE]


def boxes_of(geo, name):
    return [[float(x) for x in t.split(", ")] for t in geo._names[name]]


@pytest.fixture
def spy(monkeypatch):
    """Geometry that also keeps the calls of its builders: (method, args, keywords)."""
    calls = []
    real = geometry.Geometry

    class Spy(real):
        pass

    for method in ("cylinder", "cone", "box", "import_stl", "import_cad", "extrude", "translate", "revolve",
                   "loft", "mirror", "fuse", "cut"):
        def wrap(self, *args, _m=method, **kw):
            calls.append((_m, args, kw))
            return getattr(real, _m)(self, *args, **kw)
        setattr(Spy, method, wrap)
    monkeypatch.setattr(geometry, "Geometry", Spy)
    return calls


def only(calls, method):
    return [(a, kw) for m, a, kw in calls if m == method]


# ---- set-up: checks, measures, tolerances -----------------------------------------------

PLANE = feat("plane", "P1", base="XY", distance=0.01)
ADD = "add at least one shape with the operation 'add'"
FIRST = "the first feature must make material (a shape, a sketch feature or an imported part)"


@pytest.mark.parametrize("dim, features, entries, message", [
    (3, [], {}, ADD),
    (3, [PLANE, feat("axis", "A", p1=[0, 0, 0], p2=[0, 0, 1])], {}, ADD),
    (3, [block(op="cut")], {}, ADD),
    (3, [feat("hole", "H", sketch=points([(0, 0)]), depth=0.01)], {}, ADD),
    (3, [PLANE, feat("fillet", "F", edges=[[0] * 6], radius=1), block()], {}, FIRST),
    (3, [feat("pattern_linear", "P", source="Block"), block()], {}, FIRST),
    (2, [block()], {}, "the shape 'Block' (box) cannot be used in a 2D model"),
    (2, [{"kind": "box", "params": {}}], {}, "the shape 'box' (box) cannot be used in a 2D model"),
    (2, [feat("rectangle", x=0, y=0, width=1, height=1), PLANE], {}, "the shape 'P1' (plane) cannot be used in a 2D model"),
    (3, [block()], {"extrude": {"on": True, "depth": 0.1}}, "the shape 'Block' (box) cannot be used in an extruded 2D profile"),
    (3, [feat("cad", file="x.step", bbox=[0, 0, 0, 1, 1, 1])], {"extrude": {"on": True, "depth": 0.1}},
     "imported CAD parts cannot be extruded; switch the extrusion off"),
    (3, [feat("stl", file="x.stl", bbox=[0, 0, 0, 1, 1, 1]), PLANE], {},
     "an STL surface must be the only item in the geometry (use STEP to combine parts)"),
    (2, [feat("stl", "S", file="x.stl")], {}, "the shape 'S' (stl) cannot be used in a 2D model"),
    (3, [feat("loft", "L", sections=[rect(0, 0, 1, 1)])], {}, "loft 'L': give at least two sections"),
    (3, [feat("loft", "L", sections=[rect(0, 0, 1, 1), with_circle(rect(0, 0, 1, 1, offset=1), 3, 3, 0.5)])], {},
     "section 2 of 'L': each section must be a single closed contour"),
    (3, [feat("loft", "L", sections=[rect(0, 0, 1, 1), circle(0.5, 0.5, 0.3)])], {},
     "loft 'L': sections 1 and 2 lie in one plane; a loft needs them apart"),
    (3, [feat("plane", "P", how="angle", base="XY", axis="u", angle=60),
         feat("loft", "L", sections=[rect(-1, -1, 1, 1), rect(-1, -1, 1, 1, plane="P")])], {},
     "loft 'L': sections 1 and 2 cannot be joined without the solid crossing itself; make them more alike or add "
     "a section between them"),
    (3, [extrude("E", {"plane": "XY", "entities": []}, 0.1)], {}, "sketch of 'E': "),
    (3, [feat("revolve", "R", sketch=rect(-1, 0, 1, 1), axis="v")], {},
     "the profile crosses the axis of revolution; move it to one side of the axis"),
    (3, [block(dx=0, dy=0, dz=0)], {}, "the geometry has zero size"),
    (3, [extrude("E", rect(0, 0, 1, 1), mode="through")], {}, "'E': 'through all' is for cuts"),
])
def test_set_up_refusals(dim, features, entries, message):
    with pytest.raises(ValueError) as err:
        build(part_file(dim, *features, **entries), dim)
    assert str(err.value).startswith(message)


def test_swept_layers_need_a_sweep_plan():
    with pytest.raises(ValueError, match=r"^a swept mesh needs a part made by one extrusion \(less holes right"):
        build(part_file(3, block()), swept_layers=4)
    build(part_file(3, block()), swept_layers=0)


@pytest.mark.parametrize("length, tol, sel", [(2.0, 1e-6, 2e-4), (0.01, 1e-7, 1e-6)])
def test_tolerances_follow_the_size(length, tol, sel):
    geo, _ = build(part_file(3, block(dx=length, dy=length / 2, dz=length / 4)))
    assert geo.tol == pytest.approx(tol) and geo.sel_tol == pytest.approx(sel)
    assert geo.dim == 3


def test_reference_frames_are_written_into_the_description():
    sk = rect(0, 0, 0.1, 0.1, plane="P1")
    g = part_file(3, PLANE, extrude("E", sk, 0.02))
    build(g)
    assert g["features"][1]["params"]["sketch"]["frame"]["origin"] == [0, 0, 0.01]


# ---- the feature loop ------------------------------------------------------------------

def test_box_less_cylinder():
    geo, names = build(part_file(3, block(), feat("cylinder", "Bore", op="cut", x=0.05, y=0.03, z=0, ax=0, ay=0, az=0.03,
                                             r=0.01)))
    assert script(geo, loose=True) == [
        "t = newv; Box(t) = {0.0, 0.0, 0.0, 0.1, 0.06, 0.03}; s1[] = {t};", LOOSE,
        "t = newv; Cylinder(t) = {0.05, 0.03, 0.0, 0.0, 0.0, 0.03, 0.01}; s2[] = {t};",
        "s3[] = BooleanDifference{ Volume{s1[]}; Delete; }{ Volume{s2[]}; Delete; };", LOOSE]
    assert names == ["left", "right", "bottom", "top", "back", "front", "bore"]


@pytest.mark.parametrize("features, message", [
    ([PLANE, block(op="cut"), block("B2")], "the first shape ('Block') must use the operation 'add'"),
    ([block(), block("B2", op="union")], "unknown operation 'union'"),
    ([block(), feat("fillet", "Fillet 1", edges=[])], "fillet 'Fillet 1': pick at least one edge"),
    ([block(), {"kind": "chamfer", "params": {}}], "chamfer 'chamfer': pick at least one edge"),
    ([block(), feat("shell", "S", faces=[])], "the wall thickness must be greater than zero"),
    ([block(), feat("fillet", "F", edges=[[0, 0, 0, 1, 1, 1]])], "the fillet radius must be greater than zero"),
])
def test_loop_refusals(features, message):
    with pytest.raises(ValueError, match="^" + re.escape(message) + "$"):
        build(part_file(3, *features))


def test_ops_and_modifications_in_order():
    g = part_file(3, block(), block("B2", x=0.05, op="intersect"),
             feat("hole", "H", op="add", sketch=points([(0.07, 0.03)], offset=0.03), depth=0.01),
             feat("fillet", "Round", edges=[[0, 0, 0, 1, 1, 1]], radius=0.002),
             feat("chamfer", "Bevel", edges=[[0, 0, 0, 1, 1, 1]], distance=0.001),
             feat("shell", "Cup", faces=[[0, 0, 0, 1, 1, 1]], thickness=0.001, outward=True))
    lines = "\n".join(script(build(g)[0]))
    ops = re.findall(r"(BooleanIntersection|BooleanDifference|BooleanUnion|Fillet|Chamfer|ThickSolid)", lines)
    # the hole's pieces are fused into one tool, which is cut whatever the hole's op says
    assert ops == ["BooleanIntersection", "BooleanUnion", "BooleanDifference", "Fillet", "Chamfer", "ThickSolid"]
    assert "<label 1>: edge 1 was not found" in lines and "<label 3>: face 1" in lines
    assert build(g)[0]._labels == ["fillet 'Round'", "chamfer 'Bevel'", "shell 'Cup'"]
    assert "ThickSolid(t) = {s9[0], 0.001, s10f[]}" in lines  # outward: a positive offset


def test_linear_pattern_of_a_cut_names_its_copies():
    bore = feat("cylinder", "Bore", op="cut", x=0.02, y=0.03, z=0, ax=0, ay=0, az=0.03, r=0.005)
    row = feat("pattern_linear", "Linear pattern 1", source="Bore", dx=1, count=3, spacing=0.03)
    geo, names = build(part_file(3, block(), bore, row))
    assert names[-3:] == ["bore", "linear_pattern_1_1", "linear_pattern_1_2"]
    # round solids and holes are made where their copies belong
    cylinders = [l for l in script(geo) if "Cylinder" in l]
    assert [l.split("{")[1].split(",")[0] for l in cylinders] == ["0.02", "0.05", "0.08"]
    assert not any(l.startswith(("Translate", "Rotate", "Symmetry")) for l in script(geo))
    pad = 0.001 * 0.1 + 1e-6 * 0.1
    # the cylinder's box, moved by two spacings and clipped to the body's box widened a little;
    # then unclipped, for the faces the modeller bounds loosely
    assert boxes_of(geo, "linear_pattern_1_2")[0] == pytest.approx(
        [0.075 - pad, 0.025 - pad, -0.0001 - pad, 0.085 + pad, 0.035 + pad, 0.0301 + pad,
         0.075 - pad, 0.025 - pad, -0.005 - pad, 0.085 + pad, 0.035 + pad, 0.035 + pad])
    row["params"]["count"] = 2
    assert build(part_file(3, block(), bore, row))[1][-1] == "linear_pattern_1"


def test_added_copies_are_fused_and_not_named():
    geo, names = build(part_file(3, block(dx=0.02), feat("pattern_linear", "Row", source="Block", count=3, spacing=0.05)))
    assert [l.split("[]")[0] for l in script(geo) if "Boolean" in l] == ["s3", "s5"]
    assert names == ["left", "right", "bottom", "top", "back", "front"]


def test_patterned_and_mirrored_holes_always_cut():
    hole = feat("hole", "Drill", op="add", sketch=points([(0.02, 0.03)], offset=0.03), size="M4", end="through")
    g = part_file(3, block(), hole, feat("pattern_linear", "Row", source="Drill", count=2, spacing=0.03),
             feat("mirror", "Twin", source="Drill", plane="YZ", offset=0.05))
    geo, names = build(g)
    assert sum("BooleanDifference" in l for l in script(geo)) == 3 and not any("Intersection" in l for l in script(geo))
    assert names[-3:] == ["drill", "row", "twin"]
    lo, hi = boxes_of(geo, "twin")[0][:3], boxes_of(geo, "twin")[0][3:]
    assert (lo[0] + hi[0]) / 2 == pytest.approx(0.08) and lo[2] < 0.0 and hi[2] > 0.03


def test_copies_moved_as_built_or_made_in_place():
    ball = feat("box", "Cube", op="cut", x=0.01, y=0.01, z=0.02, dx=0.01, dy=0.01, dz=0.02)
    g = part_file(3, block(), ball, feat("mirror", "M", source="Cube", plane="YZ", offset=0.05),
             feat("pattern_circular", "C", source="Cube", x=0.05, y=0.03, count=2, angle=180),
             extrude("E", rect(0.07, 0.01, 0.08, 0.02, offset=0.03), 0.01, op="cut", reverse=True),
             feat("mirror", "N", source="E", plane="XZ", offset=0.03))
    lines = script(build(g)[0])
    assert "t = newv; Box(t) = {0.08, 0.01, 0.02, 0.009999999999999995, 0.01, 0.02}; s4[] = {t};" in lines
    assert sum(l.startswith("Rotate") for l in lines) == 1  # a turned box is turned as built
    assert sum(l.startswith("Symmetry") for l in lines) == 1  # and a reflected extrusion reflected


def test_mirror_of_the_whole_body():
    geo, names = build(part_file(3, block(), feat("mirror", "M", source="(whole body)", plane="XZ", offset=0.1)))
    assert script(geo)[1:] == ["s2[] = Symmetry {0.0, 1.0, 0.0, -0.1} { Duplicata { Volume{s1[]}; } };",
                               "s3[] = BooleanUnion{ Volume{s1[]}; Delete; }{ Volume{s2[]}; Delete; };"]
    assert len(names) == 6


@pytest.mark.parametrize("layers, text", [(0, ""), (None, ""), (5, " Layers{5}; Recombine;"),
                                          (2.7, " Layers{2}; Recombine;")])
def test_extruded_profile(layers, text):
    g = part_file(3, feat("rectangle", "Plate", x=0, y=0, width=0.2, height=0.1),
             feat("disk", "Hole", op="cut", xc=0.03, yc=0.05, r=0.01),
             feat("pattern_linear", "Holes", source="Hole", dx=1, dz=1, count=2, spacing=0.05),
             extrude={"on": True, "depth": 0.02, "layers": layers})
    geo, names = build(g)
    lines = script(geo)
    assert lines[0] == "t = news; Rectangle(t) = {0.0, 0.0, 0.0, 0.2, 0.1}; s1[] = {t};"
    assert "Translate {0.05, 0.0, 0.0} { Surface{s4[]}; }" in lines  # the copy stays in the profile's plane
    assert lines[-1] == ("s6[] = {};\nFor i In {0:#s5[]-1}\n  ex[] = Extrude {0.0, 0.0, 0.02} { Surface{s5[i]};" + text +
                         " };\n  s6[] += ex[1];\nEndFor")
    assert names[-2:] == ["hole", "holes"]
    assert boxes_of(geo, "holes")[0][2] < 0 and boxes_of(geo, "holes")[0][5] > 0.02


def test_tunnel_in_2d_and_3d():
    t = {"on": True, "upstream": 1, "downstream": 2, "side": 1}
    geo, names = build(part_file(2, feat("disk", "Cyl", xc=0, yc=0, r=0.01), tunnel=t), 2)
    assert names == ["inlet", "outlet", "sides", "body"]
    assert script(geo)[-2:] == ["t = news; Rectangle(t) = {-0.03, -0.03, 0.0, 0.08, 0.06}; s2[] = {t};",
                                "s3[] = BooleanDifference{ Surface{s2[]}; Delete; }{ Surface{s1[]}; Delete; };"]
    # The body's box, and the enclosure within which a loosely bounded curve centred in it is
    # part of the body too.
    assert geo._names["body"] == ["-0.01002, -0.01002, -1.0, 0.01002, 0.01002, 1.0, "
                                  "-0.02998, -0.02998, -1e+100, 0.049980000000000004, 0.02998, 1e+100"]
    assert len(geo._names["sides"]) == 2 and all(geo._required[n] for n in names)
    geo, names = build(part_file(3, block(dx=0.05, dy=0.02, dz=0.02), tunnel=dict(t, floor=True)))
    assert names == ["inlet", "outlet", "sides", "floor", "body"]
    assert len(geo._names["sides"]) == 3 and boxes_of(geo, "floor")[0][2] == pytest.approx(-geo.sel_tol)
    assert "Box(t) = {-0.05, -0.05, 0.0, 0.2, 0.12000000000000001, 0.07}" in script(geo)[-2]  # on the floor


@pytest.mark.parametrize("features, entries, message", [
    ([feat("stl", file="x.stl", bbox=[0, 0, 0, 1, 1, 1])], {},
     "KelTunnel cannot enclose an STL surface; import the body as STEP instead"),
    ([feat("rectangle", x=0, y=0, width=1, height=1)], {"extrude": {"on": True, "depth": 0.1, "layers": 3}},
     "KelTunnel needs a free mesh: set the element layers of the extrusion to 0"),
])
def test_tunnel_refusals(spy, features, entries, message, monkeypatch):
    monkeypatch.setattr(geometry.Geometry, "import_stl", lambda self, *a, **k: geometry.Shape("stl", 3))
    g = part_file(3, *features, tunnel={"on": True, "upstream": 1, "downstream": 1, "side": 1}, **entries)
    with pytest.raises(ValueError, match="^" + message + "$"):
        build(g)


# ---- boundary names --------------------------------------------------------------------

def test_names_of_a_2d_part_and_of_parts_standing_on_y_or_z():
    geo, names = build(part_file(2, feat("rectangle", x=0, y=0, width=2, height=1)), 2)
    assert names == ["left", "right", "bottom", "top"] and not any(geo._required.values())
    assert boxes_of(geo, "top")[0][1] == pytest.approx(1 - geo.sel_tol)
    assert build(part_file(3, block()))[1] == ["left", "right", "bottom", "top", "back", "front"]
    geo, names = build(part_file(3, extrude("E", rect(0, 0, 0.1, 0.06), 0.02)))
    assert names == ["left", "right", "front", "back", "bottom", "top"]
    assert boxes_of(geo, "front")[0][1] == pytest.approx(-geo.sel_tol)
    assert build(part_file(3, extrude("E", rect(0, 0, 0.1, 0.06), 0.02), up="y"))[1][2:4] == ["bottom", "top"]


@pytest.mark.parametrize("x, right", [(0.05, 0.1), (0.1, 0.103)])
def test_a_rib_out_to_the_outer_faces_leaves_them_their_names(x, right):
    # The body's box pads a rib by its thickness all round: a rib from the front edge put the
    # plane of "front" 6 mm in front of the part, where no face is, and the name was gone.
    # Along the block's right edge the wall stands out of the block: "right" goes with it.
    rib = feat("rib", "Rib", sketch=chain([(x, 0.0), (x, 0.05)], offset=0.03), thickness=0.006, depth=0.02,
               side="both")
    geo, names = build(part_file(3, block(), rib))
    assert boxes_of(geo, "front")[0][1] == pytest.approx(-geo.sel_tol)
    assert boxes_of(geo, "top")[0][2] == pytest.approx(0.05 - geo.sel_tol)
    assert boxes_of(geo, "right")[0][0] == pytest.approx(right - geo.sel_tol, abs=1e-9)


def test_user_rules_come_first_and_take_the_automatic_names():
    rules = [{"name": "Left", "how": "x", "value": 0}, {"name": "Left wall", "value": 0.05},
             {"name": "##", "how": "box", "box": [0, 0, 0, 1, 1, 1]}, {"name": "top", "how": "faces", "faces": [3, 1]},
             {"name": "Left wall", "how": "y", "value": 0.01}]
    geo, names = build(part_file(3, block(), names=rules))
    assert names == ["left", "left_wall", "shape", "top", "left_wall", "right", "bottom", "back", "front"]
    assert geo._faces == {"top": [1, 3]} and geo._required["left"] is True
    assert boxes_of(geo, "left_wall")[0][1] == pytest.approx(0.01 - geo.sel_tol)  # the later rule wins
    geo, names = build(part_file(3, block(), names=rules), face_names=False)
    assert "top" not in names and geo._faces == {}


def test_tunnel_names_and_a_rule_of_the_same_name():
    g = part_file(3, block(), names=[{"name": "inlet", "value": 0.05}], tunnel={"on": True, "upstream": 1,
                                                                            "downstream": 1, "side": 1})
    geo, names = build(g)
    assert names == ["inlet", "outlet", "sides", "body"]
    assert boxes_of(geo, "inlet")[0][0] == pytest.approx(-0.1 - geo.sel_tol)


def test_names_of_cut_shapes():
    h1 = {"kind": "hole", "params": {"sketch": points([(0.02, 0.03)], offset=0.03), "end": "through"}}
    h2 = {"kind": "hole", "params": {"sketch": points([(0.07, 0.03)], offset=0.03), "end": "through"}}
    top = extrude("Top", rect(0.04, 0.01, 0.06, 0.02, offset=0.03), 0.01, op="cut", reverse=True)
    geo, names = build(part_file(3, block(), h1, h2, top))
    # the second unnamed hole, and the cut called Top beside the side "top", keep sets of their own
    assert names[6:] == ["hole", "hole_2", "top_2"]
    b = boxes_of(geo, "hole")[0]
    pad = 0.001 * 0.1 + 1e-6 * 0.1
    assert b[2] == pytest.approx(-0.001 * 0.1 - pad) and b[5] == pytest.approx(0.03 + 0.001 * 0.1 + pad)
    assert build(part_file(3, block(), h1, auto_names=False))[1] == []


# ---- one feature to shapes ---------------------------------------------------------------

@pytest.mark.parametrize("params, moved, vector", [
    ({}, None, "0.0, 0.0, 0.02"),
    ({"reverse": True}, "-0.0, -0.0, -0.02", "0.0, 0.0, 0.02"),
    ({"mode": "mid", "reverse": True}, "-0.0, -0.0, -0.01", "0.0, 0.0, 0.02"),
])
def test_extrusion_spans(params, moved, vector):
    geo, _ = build(part_file(3, extrude("E", rect(0, 0, 0.1, 0.1), 0.02, **params)))
    lines = script(geo)
    assert [l for l in lines if l.startswith("Translate")] == ([f"Translate {{{moved}}} {{ Surface{{s1[]}}; }}"]
                                                              if moved else [])
    assert f"Extrude {{{vector}}}" in lines[-1]


def test_through_extrusion_spans_the_through_length():
    g = part_file(3, block(), extrude("Slot", rect(0.04, 0.02, 0.06, 0.04, offset=0.03), op="cut", mode="through",
                                 reverse=True))
    geo, _ = build(g)
    through = 2 * math.sqrt(0.1 ** 2 + 0.06 ** 2 + 0.03 ** 2) + 0.1
    moved = [l for l in script(geo) if l.startswith("Translate")][-1]  # after the move onto the sketch plane
    assert float(moved.split(", ")[2].split("}")[0]) == pytest.approx(-through)


def test_imports(spy, tmp_path):
    step = tmp_path / "part.step"
    step.write_text("not read before meshing")
    for volumes, conformal in ((None, False), (1, False), (2.7, True)):
        params = {"file": str(step), "bbox": [0, 0, 0, 1, 1, 1], "units": "auto", "scale": 0}
        if volumes is not None:
            params["volumes"] = volumes
        geo, _ = build(part_file(3, feat("cad", **params)))
        assert geo._conformal is conformal
    assert only(spy, "import_cad")[-1] == ((str(step),), {"units": "auto", "heal": True, "scale": 1.0})
    stl = tmp_path / "cube.stl"
    from geometry_support import CUBE, write_stl
    write_stl(stl, CUBE)
    for units, scale, factor in (("mm", 2, 0.002), ("auto", 3, 3.0), ("furlong", 2, 2.0)):
        build(part_file(3, feat("stl", file=str(stl), units=units, scale=scale, bbox=[0, 0, 0, 1, 1, 1])))
        assert only(spy, "import_stl")[-1] == ((str(stl),), {"scale": factor, "angle": 40.0, "remesh": True})


def test_sweep_loft_rib_and_revolve(spy):
    path = chain([(0, 0), (0.1, 0)])
    build(part_file(3, feat("sweep", "Pipe", sketch=circle(0, 0, 0.005, plane="YZ"), path=path)))
    with pytest.raises(ValueError, match="^sweep 'Pipe': the path must be one contour"):
        two = chain([(0, 0), (0.1, 0)])
        two["entities"] += chain([(0, 0.05), (0.1, 0.05)])["entities"]
        for e in two["entities"][-3:]:
            e["id"] = e["id"] + "b"
            for k in ("p1", "p2"):
                if k in e:
                    e[k] += "b"
        build(part_file(3, feat("sweep", "Pipe", sketch=circle(0, 0, 0.005, plane="YZ"), path=two)))
    geo, _ = build(part_file(3, feat("loft", "L", sections=[rect(0, 0, 1, 1), rect(0, 0, 1, 1, offset=1)])))
    assert script(geo)[-1].startswith("t = newv; ThruSections(t)")
    geo, _ = build(part_file(3, feat("loft", "L", ruled=True, sections=[rect(0, 0, 1, 1), rect(0, 0, 1, 1, offset=1)])))
    assert script(geo)[-1].startswith("t = newv; Ruled ThruSections(t)")
    line = chain([(0, 0), (0.1, 0)])
    with pytest.raises(ValueError, match="^rib 'R': the thickness and the depth must be greater than zero$"):
        build(part_file(3, block(), feat("rib", "R", sketch=line, thickness=0.003, depth=0)))
    with pytest.raises(ValueError, match="^rib 'R': draw one open line or chain of lines and arcs$"):
        build(part_file(3, block(), feat("rib", "R", sketch=rect(0, 0, 0.1, 0.1), thickness=0.003, depth=0.01)))
    build(part_file(3, block(), feat("rib", "R", sketch=line, thickness=0.003, depth=0.01, reverse=True)))
    assert only(spy, "extrude")[-1][0][1] == [0.0, 0.0, -0.01]
    build(part_file(3, feat("revolve", "R", sketch=rect(0.02, 0, 0.04, 0.03))))
    assert only(spy, "revolve")[-1][0][1:] == ([0.0, 0.0, 0.0], [0.0, 1.0, 0.0], 2 * math.pi)


# ---- plain shapes ------------------------------------------------------------------------

def lines_of(kind, q, dim=2):
    geo = geometry.Geometry(dim)
    shape = (pf._add_2d if kind in ("rectangle", "disk", "ellipse", "polygon", "sketch") else pf._add_3d)(geo, kind, q)
    return shape, geo._lines[2:]


@pytest.mark.parametrize("kind, q, lines", [
    ("rectangle", {"x": 0, "y": 0, "width": 0.2, "height": 0.1},
     ["t = news; Rectangle(t) = {0.0, 0.0, 0.0, 0.2, 0.1}; s1[] = {t};"]),
    ("rectangle", {"x": "0", "y": 0, "width": "0.2", "height": 0.1, "radius": -1},
     ["t = news; Rectangle(t) = {0.0, 0.0, 0.0, 0.2, 0.1}; s1[] = {t};"]),
    ("rectangle", {"x": 0, "y": 0, "width": 0.2, "height": 0.1, "radius": 0.01},
     ["t = news; Rectangle(t) = {0.0, 0.0, 0.0, 0.2, 0.1, 0.01}; s1[] = {t};"]),
    ("disk", {"xc": 0.1, "yc": 0.2, "r": 0.05}, ["t = news; Disk(t) = {0.1, 0.2, 0.0, 0.05, 0.05}; s1[] = {t};"]),
    ("ellipse", {"xc": 0.5, "yc": 0.2, "rx": 0.1, "ry": 0.3},
     ["t = news; Disk(t) = {0.5, 0.2, 0.0, 0.3, 0.1}; s1[] = {t};",
      "Rotate {{0.0, 0.0, 1.0}, {0.5, 0.2, 0.0}, 1.5707963267948966} { Surface{s1[]}; }"]),
    ("ellipse", {"xc": 0, "yc": 0, "rx": 0.1, "ry": 0.1}, ["t = news; Disk(t) = {0.0, 0.0, 0.0, 0.1, 0.1}; s1[] = {t};"]),
])
def test_plain_2d_shapes(kind, q, lines):
    shape, recorded = lines_of(kind, q)
    assert recorded == lines and (shape.var, shape.dim) == ("s1", 2)
    assert lines_of(kind, q, dim=3)[1] == lines  # the same statements serve an extruded profile


def test_polygon_sketch_and_solids():
    _, a = lines_of("polygon", {"points": "0 0; 1 0; 0.5 0.5"})
    _, b = lines_of("polygon", {"points": "0 0, 1 0, 0.5 0.5,"})
    assert a == b
    sk = rect(0, 0, 1, 1, plane="YZ", offset=0.3)
    _, c = lines_of("sketch", {"sketch": sk})
    _, d = lines_of("sketch", {"sketch": rect(0, 0, 1, 1)})
    assert c == d and sk["plane"] == "YZ" and sk["offset"] == 0.3
    _, e = lines_of("cylinder", {"x": 0, "y": 0, "z": 0, "ax": 0, "ay": 0, "az": 0.5, "r": 0.1}, dim=3)
    assert e == ["t = newv; Cylinder(t) = {0.0, 0.0, 0.0, 0.0, 0.0, 0.5, 0.1}; s1[] = {t};"]
    _, f = lines_of("torus", {"xc": 0, "yc": 0, "zc": 0, "r1": 1, "r2": 0.1}, dim=3)
    assert f == ["t = newv; Torus(t) = {0.0, 0.0, 0.0, 1.0, 0.1}; s1[] = {t};"]


@pytest.mark.parametrize("fn, kind, q, error, message", [
    (pf._add_2d, "box", {}, ValueError, "'box' is not a 2D shape"),
    (pf._add_3d, "rectangle", {}, ValueError, "'rectangle' is not a 3D shape"),
    (pf._add_2d, "polygon", {"points": "0 0, 1 0"}, ValueError, "a polygon needs at least three points"),
    (pf._add_2d, "polygon", {"points": "0 0 1, 1 0, 2 2"}, ValueError, "polygon point '0 0 1' needs two numbers: x y"),
    (pf._add_2d, "disk", {"xc": 0, "yc": 0}, KeyError, "'r'"),
])
def test_plain_shape_refusals_record_nothing(fn, kind, q, error, message):
    geo = geometry.Geometry(3)
    with pytest.raises(error) as err:
        fn(geo, kind, q)
    assert str(err.value) == message and len(geo._lines) == 2


# ---- drafted extrusions --------------------------------------------------------------------

@pytest.mark.parametrize("draft", [0, 89, float("nan"), 90])
def test_draft_angle_range(draft):
    geo = geometry.Geometry(3)
    with pytest.raises(ValueError, match="^the draft angle must be between 0 and 89 degrees$"):
        pf._draft_extrude(geo, {"sketch": rect(0, 0, 0.1, 0.1), "draft": draft}, 0.0, 0.02)
    assert len(geo._lines) == 2


def test_draft_offsets(monkeypatch):
    from kelmora import sketch
    seen = []
    real = sketch.offset_segments
    monkeypatch.setattr(sketch, "offset_segments", lambda segs, s, closed: seen.append(s) or real(segs, s, closed))
    sk = with_circle(rect(0, 0, 0.1, 0.1), 0.05, 0.05, 0.01)
    delta = 0.02 * math.tan(math.radians(5))
    for q, signs in (({"draft": 5}, [1, -1]), ({"draft": -5}, [1, -1]), ({"draft": 5, "draft_out": True}, [-1, 1])):
        seen.clear()
        geo = geometry.Geometry(3)
        shape = pf._draft_extrude(geo, dict(q, sketch=sk), 0.0, 0.02)
        assert seen == pytest.approx([s * delta for s in signs]) and shape.dim == 3
        ops = [l for l in geo._lines if "ThruSections" in l or "Boolean" in l]
        assert len(ops) == 3 and "Ruled ThruSections" in ops[0] and "BooleanDifference" in ops[2]
    geo, _ = build(part_file(3, extrude("E", rect(0, 0, 0.1, 0.1), 0.0001, draft=88.99)))
    assert any("Ruled ThruSections" in l for l in script(geo))
    spline = sketch.new()
    sketch.add_spline(spline, [sketch.add_point(spline, x, y) for x, y in ((0, 0), (1, 0), (1, 1), (0, 1))], closed=True)
    with pytest.raises(ValueError, match="^splines cannot be offset"):
        pf._draft_extrude(geometry.Geometry(3), {"sketch": spline, "draft": 5}, 0.0, 0.02)
    with pytest.raises(ValueError, match="^the offset is "):
        pf._draft_extrude(geometry.Geometry(3), {"sketch": circle(0, 0, 0.01), "draft": 80}, 0.0, 0.02)


# ---- hole tools ----------------------------------------------------------------------------

def test_hole_tool_pieces(spy):
    geo = geometry.Geometry(3)
    q = {"sketch": points([(0.05, 0.03)], offset=0.03, construction=[(0, 0)]), "size": "M6", "depth": 0.01}
    pf._hole_tool(geo, q, 1.0, 1e-4)
    (cyl,), (cone,) = only(spy, "cylinder"), only(spy, "cone")
    assert cyl[0][0] == pytest.approx([0.05, 0.03, 0.0301]) and cyl[0][1] == pytest.approx([0, 0, -0.0101])
    assert cyl[0][2] == pytest.approx(0.0033)
    tip = 0.0033 / math.tan(math.radians(59))
    assert cone[0][0] == pytest.approx([0.05, 0.03, 0.02]) and cone[0][1] == pytest.approx([0, 0, -tip])
    assert cone[0][2:] == (pytest.approx(0.0033), 0.0)
    spy.clear()
    q = {"sketch": points([(0, 0), (1, 0), (2, 0)]), "type": "csk", "size": "M6", "end": "through", "reverse": True}
    pf._hole_tool(geometry.Geometry(3), q, 1.0, 1e-4)
    assert [m for m, _, _ in spy if m != "fuse"] == ["cylinder", "cone", "cylinder"] * 3
    assert len(only(spy, "fuse")) == 8
    cone = only(spy, "cone")[0][0]
    assert cone[1] == pytest.approx([0, 0, 0.00672 - 0.0033])  # 90 degrees: as deep as the radii differ
    spy.clear()
    pf._hole_tool(geometry.Geometry(3), {"sketch": points([(0, 0)]), "type": "cbore", "depth": 0.02}, 1.0, 1e-4)
    assert [m for m, _, _ in spy if m != "fuse"] == ["cylinder", "cone", "cylinder"]
    geo = geometry.Geometry(3)
    with pytest.raises(ValueError, match="^place at least one hole"):
        pf._hole_tool(geo, {"sketch": points([], construction=[(0, 0)]), "depth": 0.01}, 1.0, 1e-4)
    assert len(geo._lines) == 2


def test_holes_use_a_thousandth_of_the_size(spy):
    build(part_file(3, block(), feat("hole", "H", sketch=points([(0.05, 0.03)], offset=0.03), depth=0.01)))
    assert only(spy, "cylinder")[0][0][0][2] == pytest.approx(0.03 + 1e-4)


# ---- swept parts ----------------------------------------------------------------------------

BASE = extrude("Base", rect(0, 0, 0.1, 0.06), 0.02)


def cut(name, sk, **params):
    return extrude(name, sk, op="cut", **params)


@pytest.mark.parametrize("dim, features, entries, planned", [
    (2, [BASE], {}, False),
    (3, [BASE], {"extrude": {"on": True, "depth": 0.1}}, False),
    (3, [BASE], {"tunnel": {"on": True}}, False),
    (3, [], {}, False),
    (3, [PLANE, BASE], {}, True),
    (3, [block()], {}, False),
    (3, [extrude("B", rect(0, 0, 1, 1), 0.02, draft=2)], {}, False),
    (3, [extrude("B", rect(0, 0, 1, 1), 0.0)], {}, False),
    (3, [extrude("B", rect(0, 0, 1, 1), 0.02, draft="")], {}, True),
    (3, [BASE, extrude("Add", rect(0, 0, 1, 1), 0.02)], {}, False),
    (3, [BASE, feat("fillet", edges=[])], {}, False),
    (3, [BASE, cut("C", circle(0.05, 0.03, 0.01, offset=0.02), depth=0.02, reverse=True)], {}, True),
    (3, [BASE, cut("C", circle(0.05, 0.03, 0.01, offset=0.02), depth=0.019, reverse=True)], {}, False),
    (3, [BASE, cut("C", circle(0.05, 0.03, 0.01, offset=0.02), depth=0.02 - 1e-9, reverse=True)], {}, True),
    (3, [BASE, cut("C", circle(0.05, 0.03, 0.01, offset=0.5), mode="through")], {}, True),
    (3, [BASE, cut("C", circle(0.05, 0.03, 0.01, plane="YZ"), mode="through")], {}, False),
    (3, [BASE, cut("C", circle(0.05, 0.03, 0.01), mode="through", draft=1)], {}, False),
    (3, [BASE, dict(cut("C", circle(0.05, 0.03, 0.01), mode="through"), op=None)], {}, False),
])
def test_sweep_plan(dim, features, entries, planned):
    g = part_file(dim, *features, **entries)
    plan = pf.sweep_plan(g, dim)
    assert (plan is not None) == planned
    if planned:
        solid = [f for f in g["features"] if f["kind"] != "plane"]
        assert plan[0] is solid[0] and plan[1] == solid[1:]
        assert pf.single_extrusion(g, dim) is plan[0]


def test_extrusion_depth_and_swept_part():
    for params in ({}, {"reverse": True}, {"mode": "mid"}):
        assert pf.extrusion_depth(extrude("E", rect(0, 0, 1, 1), 0.05, **params)) == pytest.approx(0.05)
    with pytest.raises(ValueError, match="^'through all' needs a body to cut through$"):
        pf.extrusion_depth(extrude("E", rect(0, 0, 1, 1), mode="through"))
    base = extrude("Base", rect(0, 0, 0.1, 0.06), 0.02, mode="mid")
    bore = cut("Bore", circle(0.05, 0.03, 0.01, offset=0.5), mode="through")
    geo = geometry.Geometry(3)
    shape = pf._swept_part(geo, base, [bore], 4.0)
    moves = [l for l in geo._lines if l.startswith("Translate")]
    assert moves == ["Translate {-0.0, -0.0, -0.01} { Surface{s1[]}; }",  # the base to the start of its span
                     "Translate {0.0, 0.0, 0.5} { Surface{s2[]}; }",  # the cut onto its own plane
                     "Translate {-0.0, -0.0, -0.51} { Surface{s2[]}; }"]  # then onto the base's
    assert "Layers{4}" in geo._lines[-1] and "{0.0, 0.0, 0.02}" in geo._lines[-1] and geo._swept
    geo, names = build(part_file(3, base, bore), swept_layers=4)
    assert geo._swept and names[-1] == "bore"
    geo = geometry.Geometry(3)
    pf._swept_part(geo, extrude("B", rect(0, 0, 0.1, 0.06, offset=0.01), 0.02), [], 2)
    assert [l for l in geo._lines if l.startswith("Translate")] == ["Translate {0.0, 0.0, 0.01} { Surface{s1[]}; }"]
    assert "Extrude {0.0, 0.0, 0.02}" in geo._lines[-1]


def test_hostile_names_stay_inside_the_script_messages(tmp_path):
    evil = 'x"); SystemCall("touch /tmp/owned"); Error("%n'
    part = tmp_path / (evil.replace("/", "_") + ".step")
    part.write_text("solid")
    g = part_file(3, feat("cad", "Part", file=str(part), bbox=[0, 0, 0, 1, 1, 1]),
             feat("fillet", evil, edges=[[0, 0, 0, 1, 1, 1]], radius=0.1),
             feat("shell", evil, faces=[[0, 0, 0, 1, 1, 1]], thickness=0.1))
    geo = build(g)[0]
    text = "\n".join(geo._lines)
    assert "SystemCall" not in text and "%n" not in text and "owned" not in text
    assert geo._labels == [part.name, f"fillet '{evil}'", f"shell '{evil}'"]
    assert "Error(\"<label 2>: edge 1 was not found" in text
    assert 'ShapeFromFile("part_1.step")' in text  # the file itself is read under a plain name


def bent_path(turn):
    """A path along x that bends through a quarter of a circle of radius 30 mm to the left
    (turn 1) or the right (turn -1), then runs on."""
    sk = chain([(0, 0), (0.1, 0), (0.1, 0.1 * turn)])
    corner = [e["id"] for e in sk["entities"] if e["type"] == "point"][1]
    sketch.corner_fillet(sk, corner, 0.03)
    return sk


@pytest.mark.parametrize("turn, y, r, folds", [
    (1, 0, 0.02, False),      # the profile well inside the bend
    (1, 0, 0.04, True),       # larger than the bend: the sweep would cross itself
    (-1, 0, 0.04, True),      # bending the other way
    (-1, 0.03, 0.02, False),  # off to the outside of the bend, reaching 10 mm inward only
    (1, 0.03, 0.02, True),    # ... and the same off to the inside
])
def test_a_sweep_whose_profile_reaches_past_its_bend_is_refused(turn, y, r, folds):
    f = feat("sweep", "Pipe", sketch=circle(y, 0, r, plane="YZ"), path=bent_path(turn))
    if folds:
        with pytest.raises(ValueError, match="^sweep 'Pipe': the profile could not be swept along the path; try a "
                                             "smaller profile or a path with gentler bends$"):
            build(part_file(3, f))
    else:
        build(part_file(3, f))
