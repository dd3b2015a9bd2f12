"""Projects solved end to end by the runner with the package's elasticity solver: a patch
test, the worked examples' cantilever, plate with a hole, beam frequencies and column
buckling, and built 2D and 3D parts meshed by the real gmsh and solved static, modal and
buckling."""

import math
import re
import os
import shutil

import numpy as np
import pytest

from kelmora.gui import project, runner


needs_gmsh = pytest.mark.skipif(shutil.which("gmsh") is None and not os.environ.get("KELMORA_GMSH"),
                                reason="the gmsh program is not installed")

E = 200e9


def simple(analysis, dim, sizes, element, counts, thickness=None, **bcs):
    p = project.new_project(analysis, dim)
    p["geometry"]["simple"] = dict(zip(("lx", "ly", "lz"), sizes))
    p["mesh"].update(element=element, **dict(zip(("nx", "ny", "nz"), counts)))
    if thickness is not None:
        p["thickness"] = thickness
    p["material"].update(E=E, nu=0.3, density=7850.0)
    p["bcs"] = bcs
    return p


def solve(p, work):
    mesh, spec = runner.build_mesh(p, str(work))
    log = []
    res = runner.solve(p, spec, lambda kind, data: log.append(data))
    return mesh, res, log


@pytest.mark.parametrize("dim, element", [(2, "quad4"), (2, "tri3"), (3, "hex8"), (3, "tet4")])
def test_patch_test_is_exact(tmp_path, dim, element):
    """Uniform tension on rollers: every node has the exact linear displacement."""
    sizes, counts = (2.0, 1.0, 0.5), (3, 2, 2)
    bcs = {"left": {"type": "displacement", "ux": "0", "uy": "", "uz": ""},
           "bottom": {"type": "displacement", "ux": "", "uy": "0", "uz": ""},
           "right": {"type": "traction", "tx": "1e6", "ty": "0", "tz": "0"}}
    if dim == 3:
        bcs["back"] = {"type": "displacement", "ux": "", "uy": "", "uz": "0"}
    mesh, res, _ = solve(simple("static", dim, sizes, element, counts, thickness=0.1, **bcs), tmp_path)
    x = mesh.nodes
    eps = 1e6 / E
    exact = np.column_stack([eps * x[:, 0], -0.3 * eps * x[:, 1], -0.3 * eps * x[:, 2]])[:, :dim]
    assert np.allclose(res["displacement"][:, :dim], exact, rtol=0, atol=1e-9 * eps)
    assert np.allclose(res["fields"]["sxx"]["values"], 1e6, rtol=1e-8)
    assert res["values"]["max_von_mises"] == pytest.approx(1e6, rel=1e-8)


def test_cantilever_2d(tmp_path):
    p = simple("static", 2, (1.0, 0.1, 0.05), "quad9", (40, 4), thickness=0.05, left={"type": "fixed"},
               right={"type": "force", "fx": "0", "fy": "-1000", "fz": "0"})
    mesh, res, log = solve(p, tmp_path)
    inertia = 0.05 * 0.1 ** 3 / 12
    timoshenko = 1000 / (3 * E * inertia) + 1000 / (5 / 6 * E / 2.6 * 0.005)
    assert res["values"]["max_displacement"] == pytest.approx(timoshenko, rel=5e-3)
    assert res["values"]["max_displacement"] == pytest.approx(4.03e-4, abs=1e-6)
    reaction = res["values"]["reactions"]["left"]
    assert reaction[0] == pytest.approx(0, abs=1e-6) and reaction[1] == pytest.approx(1000, rel=1e-6)
    lines = res["summary"].splitlines()
    assert re.fullmatch(r"Maximum displacement: 0\.000403\d m at \(1, 0(\.1|\.05)? m\)", lines[0])
    assert lines[2] == "Reactions at supports (N):" and lines[3].startswith("  left: Rx = ")
    assert lines[3].endswith("Ry = 1.0000e+03")
    assert lines[4].startswith("Linear solver: ")
    assert log[0] == f"Mesh: {mesh.n_nodes} nodes, 160 cells (quad9)." and log[-1].startswith("Finished in ")
    assert (res["analysis"], res["dim"], res["default"]) == ("static", 2, "von_mises")


def test_beam_frequencies_3d(tmp_path):
    p = simple("modal", 3, (1.0, 0.04, 0.02), "hex8", (50, 4, 2), left={"type": "fixed"})
    p["solver"]["modes"] = 6
    mesh, res, _ = solve(p, tmp_path)
    inertia, area = 0.04 * 0.02 ** 3 / 12, 0.04 * 0.02
    euler = 1.875104 ** 2 / (2 * math.pi) * math.sqrt(E * inertia / (7850 * area))
    f = res["values"]["frequencies"]
    assert len(f) == 6 and f[0] == pytest.approx(euler, rel=5e-3) and f[0] == pytest.approx(16.3, abs=0.1)
    lines = res["summary"].splitlines()
    assert lines[0] == "Natural frequencies:" and lines[1].startswith("  mode 1: 16.")
    assert lines[-1].startswith("Subspace iterations: ") and lines[-1].endswith("(converged)")
    assert res["modes"][0]["label"].startswith("Mode 1: 16.") and res["modes"][0]["shape"].shape[0] == mesh.n_nodes


def test_column_buckling_2d(tmp_path):
    p = simple("buckling", 2, (1.0, 0.02, 0.01), "quad9", (100, 2), thickness=0.01, left={"type": "fixed"},
               right={"type": "force", "fx": "-1000", "fy": "0", "fz": "0"})
    p["solver"]["modes"] = 3
    mesh, res, _ = solve(p, tmp_path)
    euler = math.pi ** 2 * E * (0.01 * 0.02 ** 3 / 12) / (4 * 1.0 ** 2) / 1000
    factors = res["values"]["load_factors"]
    assert len(factors) == 3 and factors[0] == pytest.approx(euler, rel=5e-3)
    assert res["summary"].splitlines()[0] == "Buckling load factors (critical load = factor x applied load):"
    assert res["modes"][0]["label"].startswith("Mode 1: factor 3.2")


def feat(kind, name, op="add", **params):
    return {"name": name, "kind": kind, "op": op, "params": params}


@needs_gmsh
def test_plate_with_hole_2d(tmp_path):
    """The worked example: a quarter plate with a hole in tension, stress concentration about 3.08."""
    p = project.new_project("static", 2)
    p["thickness"] = 0.01
    p["geometry"].update(source="build", features=[
        feat("rectangle", "plate", x=0, y=0, width=0.1, height=0.1), feat("disk", "hole", op="cut", xc=0, yc=0, r=0.01)])
    p["mesh"].update(element="quad9", size=0.006, refine=[{"name": "hole", "size": 0.0008, "distance": 0.03}])
    p["bcs"] = {"left": {"type": "displacement", "ux": "0", "uy": "", "uz": ""},
                "bottom": {"type": "displacement", "ux": "", "uy": "0", "uz": ""},
                "right": {"type": "traction", "tx": "1e8", "ty": "0", "tz": "0"}}
    mesh, res, _ = solve(p, tmp_path)
    assert res["values"]["max_von_mises"] / 1e8 == pytest.approx(3.08, abs=0.04)
    assert "hole" in mesh.sets and runner.folded_cells(mesh) == 0
    # The same mesh solved for frequencies and buckling under a compressive edge load.
    spec = {"kind": "file", "path": str(tmp_path / "geometry.msh")}
    for analysis, bcs in [("modal", {"left": {"type": "fixed"}}),
                          ("buckling", {"left": {"type": "fixed"},
                                        "right": {"type": "pressure", "p": "1e6"}})]:
        q = dict(p, analysis=analysis, bcs=bcs)
        res = runner.solve(q, spec)
        key = "frequencies" if analysis == "modal" else "load_factors"
        assert len(res["values"][key]) >= 1 and res["values"][key][0] > 0
        assert res["fields"]["amplitude"]["values"].shape == (mesh.n_nodes,)


@needs_gmsh
def test_bracket_3d_static_modal_buckling(tmp_path):
    """A built 3D part (a plate with a bolt hole cut through it), coarse quadratic tetrahedra."""
    p = project.new_project("static", 3)
    p["geometry"].update(source="build", features=[
        feat("box", "plate", x=0, y=0, z=0, dx=0.2, dy=0.05, dz=0.01),
        feat("cylinder", "bolt hole", op="cut", x=0.15, y=0.025, z=-0.01, ax=0, ay=0, az=0.03, r=0.008)])
    p["mesh"].update(element="tet10", size=0.012)
    p["bcs"] = {"left": {"type": "fixed"}, "bolt_hole": {"type": "force", "fx": "0", "fy": "-2000", "fz": "0"}}
    mesh, res, _ = solve(p, tmp_path / "static")
    reaction = res["values"]["reactions"]["left"]
    assert reaction[1] == pytest.approx(2000, rel=1e-6) and abs(reaction[0]) < 1e-6 * 2000
    assert list(res["fields"])[:4] == ["displacement", "ux", "uy", "uz"] and len(res["fields"]) == 13
    for analysis in ["modal", "buckling"]:
        q = dict(p, analysis=analysis)
        if analysis == "buckling":
            q["bcs"] = {"left": {"type": "fixed"}, "right": {"type": "force", "fx": "-1000", "fy": "0", "fz": "0"}}
        else:
            q["bcs"] = {"left": {"type": "fixed"}}
        q["solver"] = dict(p["solver"], modes=2)
        mesh2, res, _ = solve(q, tmp_path / analysis)
        values = res["values"]["frequencies" if analysis == "modal" else "load_factors"]
        assert len(values) == 2 and 0 < values[0] <= values[1]
        assert len(res["modes"]) == 2 and res["summary"].splitlines()[-1].startswith("Subspace iterations: ")
