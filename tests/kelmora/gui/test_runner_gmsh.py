"""Projects meshed by the real gmsh through the runner: a 2D plate with a hole and a 3D
block, with boundaries named by plane and by face number."""

import os
import shutil

import numpy as np
import pytest

from kelmora.gui import project, runner

pytestmark = pytest.mark.skipif(shutil.which("gmsh") is None and not os.environ.get("KELMORA_GMSH"),
                                reason="the gmsh program is not installed")


def feat(kind, name, op="add", **params):
    return {"name": name, "kind": kind, "op": op, "params": params}


def plate_2d():
    p = project.new_project("static", 2)
    g = p["geometry"]
    g["source"] = "build"
    g["features"] = [feat("rectangle", "Plate", x=0, y=0, width=0.2, height=0.05),
                     feat("disk", "Hole", op="cut", xc=0.1, yc=0.025, r=0.01)]
    g["names"] = [{"name": "Left", "how": "x", "value": 0.0}, {"name": "Right", "how": "x", "value": 0.2}]
    p["mesh"].update(element="tri6", size=0.01, method="free")
    return p


def block_3d(**mesh):
    p = project.new_project("static", 3)
    g = p["geometry"]
    g["source"] = "build"
    g["features"] = [feat("box", "Beam", x=0, y=0, z=0, dx=0.3, dy=0.04, dz=0.04)]
    g["names"] = [{"name": "Fixed end", "how": "x", "value": 0.0}]
    p["mesh"].update(element="tet4", size=0.02, method="free", **mesh)
    return p


@pytest.fixture(scope="module")
def plate(tmp_path_factory):
    work = tmp_path_factory.mktemp("plate") / "mesh_1"
    return runner.build_mesh(plate_2d(), str(work))


def test_plate_with_hole_meshes_with_named_sides(plate):
    mesh, spec = plate
    assert mesh.dim == 2 and mesh.element == "tri6" and runner.folded_cells(mesh) == 0
    assert spec["path"] == spec["base"] and os.path.isfile(spec["path"]) and spec["path"].endswith("geometry.msh")
    assert {"left", "right"} <= set(mesh.sets)
    assert runner.boundary_measure(mesh, "left") == pytest.approx(0.05, rel=1e-9)
    table = {name: (total, c) for name, total, c in runner.face_table(mesh)}
    assert table["right"][0] == pytest.approx(0.05) and table["right"][1] == pytest.approx([0.2, 0.025, 0.0])
    # Outward normals on the straight sides.
    _, normals, _ = runner.facet_geometry(mesh, "left")
    assert np.allclose(normals, [-1, 0, 0])
    # The solver process makes the same mesh again from the spec.
    again = runner.load_mesh(spec)
    assert (again.n_nodes, again.n_cells) == (mesh.n_nodes, mesh.n_cells)


def test_block_faces_named_by_number_after_meshing(tmp_path):
    p = block_3d()
    p["geometry"]["names"].append({"name": "Loaded end", "how": "faces", "faces": [2]})
    mesh, spec = runner.build_mesh(p, str(tmp_path / "m"))
    base = spec["base"]
    assert os.path.basename(spec["path"]).startswith("named_") and os.path.dirname(spec["path"]) == str(tmp_path / "m")
    assert "loaded_end" in mesh.sets and "fixed_end" in mesh.sets
    assert runner.boundary_measure(mesh, "loaded_end") == pytest.approx(0.04 * 0.04)
    c, n, _ = runner.facet_geometry(mesh, "loaded_end")
    assert np.allclose(c[:, 0], 0.3) and np.allclose(n, [1, 0, 0])
    # Removing the name goes back to the base file; a missing face number is refused.
    p["geometry"]["names"].pop()
    spec2, mesh2 = runner.apply_face_names(spec, p)
    assert spec2["path"] == base and "loaded_end" not in mesh2.sets
    p["geometry"]["names"].append({"name": "Nowhere", "how": "faces", "faces": [99]})
    with pytest.raises(ValueError, match="face numbers not found in the mesh: 99"):
        runner.apply_face_names(spec, p)
