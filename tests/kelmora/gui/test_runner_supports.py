"""Supports that meet: where two prescribe different displacements in one direction at the
nodes they share, the solve refuses them, naming both and the direction, in the window's checks
and in the library; where they agree, the shared directions are the first one's. A part in
pieces: the solid that no support holds is named before the solve."""
import os
import re

import numpy as np
import pytest

from kelmora import Elasticity
from kelmora.geometry import find_gmsh
from kelmora.gui import project, runner

BLOCK = {"kind": "rectangle", "lx": 1.0, "ly": 0.5, "nx": 4, "ny": 2, "element": "quad4", "grading": 0.0}


def block(bcs, analysis="static"):
    p = project.new_project(analysis, 2)
    p["bcs"] = bcs
    return p


LEFT_1MM = ("left", {"type": "displacement", "ux": "0.001", "uy": ""})
BOTTOM_0 = ("bottom", {"type": "displacement", "ux": "0", "uy": "0"})


@pytest.mark.parametrize("bcs, analysis, said", [
    ([LEFT_1MM, BOTTOM_0], "static", [("left", "bottom", "x")]),
    ([BOTTOM_0, LEFT_1MM], "static", [("bottom", "left", "x")]),  # the other order, the same refusal
    ([("left", {"type": "fixed"}), ("bottom", {"type": "displacement", "ux": "0", "uy": "-0.002"})], "static",
     [("left", "bottom", "y")]),
    # the same values, a blank direction, sets that do not meet, or a modal run (every value 0)
    ([LEFT_1MM, ("bottom", {"type": "displacement", "ux": "0.001", "uy": "0"})], "static", []),
    ([LEFT_1MM, ("bottom", {"type": "displacement", "ux": "", "uy": "0"})], "static", []),
    ([LEFT_1MM, ("right", {"type": "displacement", "ux": "0", "uy": "0"})], "static", []),
    ([LEFT_1MM, BOTTOM_0], "modal", []),
])
def test_supports_that_disagree_where_they_meet_are_found(bcs, analysis, said):
    mesh = runner.load_mesh(BLOCK)
    texts = runner.support_clashes(block(dict(bcs), analysis), mesh)
    assert len(texts) == len(said)
    for text, (first, second, axis) in zip(texts, said):
        assert text.startswith(f"'{first}' and '{second}' prescribe different displacements in {axis} ")


def test_the_solve_refuses_them_and_the_library_too():
    p = block(dict([LEFT_1MM, BOTTOM_0]))
    with pytest.raises(ValueError, match="^'left' and 'bottom' prescribe different displacements in x"):
        runner.solve(p, BLOCK)
    mesh = runner.load_mesh(BLOCK)
    s = Elasticity(mesh, 200e9, 0.3, model="plane_stress", thickness=0.01)
    s.fix("left", x=1e-3)
    with pytest.raises(ValueError, match=r"supports 'left' and 'bottom' prescribe different displacements in x .*"
                                         r"\(0\.001 m and 0\.0 m\)"):
        s.fix("bottom", x=0.0, y=0.0)
    # Agreeing, the block moves rigidly by the value both give.
    s.fix("bottom", x=1e-3, y=0.0)
    r = s.solve()
    assert abs(r.u[:, 0] - 1e-3).max() < 1e-12 and abs(r.u[:, 1]).max() < 1e-12


# Two unit squares 1 m apart, one quadrilateral each, with their left and right edges named.
APART = """$MeshFormat
2.2 0 8
$EndMeshFormat
$PhysicalNames
5
1 1 "a_left"
1 2 "a_right"
1 3 "b_left"
1 4 "b_right"
2 5 "body"
$EndPhysicalNames
$Nodes
8
1 0 0 0
2 1 0 0
3 1 1 0
4 0 1 0
5 2 0 0
6 3 0 0
7 3 1 0
8 2 1 0
$EndNodes
$Elements
6
1 1 2 1 1 4 1
2 1 2 2 2 2 3
3 1 2 3 3 8 5
4 1 2 4 4 6 7
5 3 2 5 5 1 2 3 4
6 3 2 5 5 5 6 7 8
$EndElements
"""
FREE_B = ("Not held by any support, so free to move: 1 of the part's 2 separate solids (the solid round (2.5, 0.5) m, "
          "which has the boundary 'b_left'). Put a support (fixed or prescribed displacement) on a boundary of each "
          "such solid, or join it to the rest of the part where it should be one.")


@pytest.mark.parametrize("bcs, analysis, refused", [
    ({"a_left": {"type": "fixed"}}, "static", FREE_B),
    ({"a_left": {"type": "fixed"}}, "modal", FREE_B),
    # a displacement given in no direction holds nothing
    ({"a_left": {"type": "fixed"}, "b_right": {"type": "displacement", "ux": " ", "uy": ""}}, "static", FREE_B),
    ({"a_left": {"type": "fixed"}, "b_right": {"type": "displacement", "ux": "0", "uy": "0"}}, "static", None),
    ({"a_left": {"type": "fixed"}, "b_left": {"type": "fixed"}}, "static", None),
])
def test_a_solid_of_a_part_in_pieces_that_no_support_holds_is_named(tmp_path, bcs, analysis, refused):
    path = tmp_path / "apart.msh"
    path.write_text(APART)
    spec = {"kind": "file", "path": str(path)}
    p = block(dict(bcs, a_right={"type": "force", "fx": "1000", "fy": "0"}), analysis)
    p["geometry"]["source"] = "file"
    p["geometry"]["file"] = str(path)
    if refused:
        with pytest.raises(ValueError) as e:
            runner.solve(p, spec)
        assert str(e.value) == refused
        return
    r = runner.solve(p, spec)
    assert r["converged"]


CRANK = "/usr/share/opencascade/data/occ/CrankArm.brep"


@pytest.mark.skipif(not os.path.exists(CRANK) or find_gmsh() is None,
                    reason="the modelling kernel's sample parts or the gmsh program are not installed")
def test_a_sample_part_of_two_solids_clamped_on_one_face_names_the_solid_left_free(tmp_path):
    # CrankArm.brep is two solids apart: clamped at 'front', the solver said only that its
    # stiffness matrix was singular.
    from kelmora import partfile
    f = partfile.import_feature(CRANK, 3)
    p = project.new_project("static", 3)
    p["geometry"].update(source="build", features=[f])
    box = f["params"]["bbox"]
    p["mesh"]["size"] = project.mesh_size_for(max(box[3 + k] - box[k] for k in range(3)))
    mesh, spec = runner.build_mesh(p, str(tmp_path))
    p["bcs"] = {"front": {"type": "fixed"}, "back": {"type": "force", "fx": "0", "fy": "0", "fz": "-1000"}}
    with pytest.raises(ValueError) as e:
        runner.solve(p, spec)
    said = re.fullmatch(r"Not held by any support, so free to move: 1 of the part's 2 separate solids \(the solid "
                        r"round \([^)]+\) m, which has the boundary '(\w+)'\)\. Put a support .*", str(e.value))
    assert said, str(e.value)
    # Held there too, the part solves.
    p["bcs"][said.group(1)] = {"type": "fixed"}
    r = runner.solve(p, spec)
    assert r["converged"] and all(np.isfinite(f["values"]).all() for f in r["fields"].values())
