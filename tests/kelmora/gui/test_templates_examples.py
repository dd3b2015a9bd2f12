"""Every worked example meshes with the runner and solves to the figure its description
quotes, within the bound the catalogue promises; and the part files made by the build
measure and name as the imported-part examples need."""

import math
import os
import re
import shutil

import numpy as np
import pytest

from kelmora import geometry, triangles
from kelmora.gui import runner, templates

needs_gmsh = pytest.mark.skipif(geometry.find_gmsh() is None, reason="the gmsh program is not installed")

# Published centre-line velocities of the lid-driven cavity at Re 100 (multigrid study,
# journal article, 1982): (y, u) on x = 0.5, walls excluded.
CAVITY_RE100 = [(0.9766, 0.84123), (0.9688, 0.78871), (0.9609, 0.73722), (0.9531, 0.68717), (0.8516, 0.23151),
                (0.7344, 0.00332), (0.6172, -0.13641), (0.5000, -0.20581), (0.4531, -0.21090),
                (0.2813, -0.15662), (0.1719, -0.10150), (0.1016, -0.06434), (0.0703, -0.04775),
                (0.0625, -0.04192), (0.0547, -0.03717)]


def rel(x, ref, bound):
    assert x == pytest.approx(ref, rel=bound), f"{x} against {ref} (bound {bound:.2%})"


def reaction(res, name, axis, load):
    rel(res["values"]["reactions"][name][axis], load, 1e-5)


def balances(res, mesh, p):
    """The reactions name only the forces each support carries (nothing along a direction a
    roller leaves free) and, together, balance the applied loads in every direction."""
    dim, load = mesh.dim, np.zeros(3)
    depth = float(p["thickness"]) if dim == 2 else 1.0
    for name, bc in p["bcs"].items():
        if bc["type"] == "force":
            load += [float(bc.get(k) or 0.0) for k in ("fx", "fy", "fz")]
        elif bc["type"] == "traction":
            load += np.array([float(bc.get(k) or 0.0) for k in ("tx", "ty", "tz")]) * runner.boundary_measure(mesh, name) * depth
        else:
            assert bc["type"] in ("fixed", "displacement"), bc
    reactions = res["values"]["reactions"]
    total = np.zeros(3)
    for name, force in reactions.items():
        total[:len(force)] += force
        bc = p["bcs"][name]
        for k, letter in enumerate("xyz"[:dim]):
            if bc["type"] == "displacement" and str(bc.get("u" + letter, "")).strip() == "":
                assert force[k] == 0.0, (name, letter, force)
    scale = max(np.abs(load).max(), max(np.abs(f).max() for f in reactions.values()))
    assert np.abs(total[:dim] + load[:dim]).max() <= 1e-6 * scale, (total, load)


def tip(ref):
    return lambda res, mesh, p: rel(res["values"]["max_displacement"], ref, 5e-3)


def concentration(ref):
    return lambda res, mesh, p: rel(res["values"]["max_von_mises"] / 1e8, ref, 1e-2)


def reacts(name, axis, load):
    return lambda res, mesh, p: reaction(res, name, axis, load)


def fin(res, mesh, p):
    heat = res["values"]["heat_in"]
    lost = -sum(heat[s] for s in ("top", "bottom", "right"))
    rel(lost, 192.37, 1e-3)
    rel(heat["left"], lost, 1e-3)


def cavity(res, mesh, p):
    c, u = res["centres"], res["velocity"][:, 0]
    near = np.abs(c[:, 0] - 0.5) < 1.0 / 64          # the two columns of cells beside x = 0.5
    ys = np.unique(np.round(c[near, 1], 12))
    line = np.array([u[near & (np.abs(c[:, 1] - y) < 1e-9)].mean() for y in ys])
    worst = max(abs(np.interp(y, ys, line) - ref) for y, ref in CAVITY_RE100)
    assert worst <= 0.01, worst
    # The summary sets the same profile, fitted to the cells round each height, beside the
    # published one: a figure to compare with the benchmark the text names.
    shown = res["values"]["cavity"]
    assert [y for y, _ in shown["profile"]] == [y for y, _ in CAVITY_RE100]
    for (y, u), (_, ref) in zip(shown["profile"], CAVITY_RE100):
        assert u == pytest.approx(np.interp(y, ys, line), abs=2e-3)
    assert shown["largest_difference"] == pytest.approx(max(abs(u - ref) for (_, u), (_, ref)
                                                            in zip(shown["profile"], CAVITY_RE100)), abs=1e-12)
    rows = [t for t in res["summary"].split("\n") if "(published " in t]
    assert len(rows) == 15 and rows[7] == f"    y/L = 0.5000: {shown['profile'][7][1]:.4f} (published -0.20581)"


def dfg_drag(res, mesh, p):
    # Cd = 2 F / (rho U_mean^2 D), U_mean = 2/3 of the 0.3 m/s peak, D = 0.1 m.
    rel(2 * res["values"]["forces"]["cylinder"][0] / (0.2 ** 2 * 0.1), 5.5795, 1e-2)


def nusselt(res, mesh, p):
    rel(res["values"]["heat_flow"]["left"], 2.243, 1e-2)


def duct(res, mesh, p):
    flow = res["values"]["mass_flow"]
    rel(-flow["left"], 997.0 * 0.05 ** 2 * 0.01, 1e-5)
    rel(flow["right"], -flow["left"], 1e-5)


def step_beam(res, mesh, p):
    rel(res["values"]["max_displacement"], 0.402e-3, 5e-3)
    reaction(res, "left", 1, 1000.0)


def rod(res, mesh, p):
    # The meshed section: the volume of the tetrahedra over the length (gmsh remeshes the
    # STL surface, so its ends are not exactly the drawn 24-gon).
    conn = mesh.cells_by_type()["tet4"][0]
    x = mesh.nodes[conn]
    volume = np.abs(np.einsum("ij,ij->i", np.cross(x[:, 1] - x[:, 0], x[:, 2] - x[:, 0]), x[:, 3] - x[:, 0])).sum() / 6
    heat = res["values"]["heat_in"]["left"]
    rel(heat, p["material"]["conductivity"] * volume / 0.1 * 100 / 0.1, 1e-3)
    rel(heat, 52.35, 5e-3)


def plastic(res, mesh, p):
    vm = res["fields"]["von_mises"]["values"]
    eps = res["fields"]["eq_plastic_strain"]["values"]
    assert np.allclose(vm, 252.08e6, rtol=5e-4, atol=0) and np.allclose(eps, 0.002740, rtol=5e-4, atol=0)


def drag(ref, bound):
    return lambda res, mesh, p: rel(res["values"]["coefficients"]["Cd"], ref, bound)


def shedding(res, mesh, p):
    sh = res["values"]["shedding"]
    rel(sh["strouhal"], 0.164, 1e-2)
    rel(sh["cd_mean"], 1.34, 5e-3)


def held_bracket(res, mesh, p):
    # Its tutorial once said the stress peaked at the fillet and the rib: it peaks at the
    # mounting holes, where the bracket is held (the counterbores' edges).
    reacts("mounting_holes", 2, 2000.0)(res, mesh, p)
    vm = np.asarray(res["fields"]["von_mises"]["values"])
    held = np.unique(np.concatenate([np.asarray(f).ravel() for f in mesh.facets("mounting_holes").values()]))
    assert set(np.argsort(vm)[-10:]) <= set(held.tolist())


def heat_sink(res, mesh, p):
    heat = res["values"]["heat_in"]
    rel(heat["bottom"], 48.0, 1e-9)
    rel(-sum(v for k, v in heat.items() if k != "bottom"), heat["bottom"], 1e-5)
    base = res["fields"]["temperature"]["values"][mesh.node_set("bottom")]
    assert abs(base.mean() - 119.0) <= 1.0, base.mean()


# index, check of the figure the description quotes, marks. Each case takes seconds but the
# shedding run (18: 3000 time steps, about 85 s here); all of them run in every test run.
EXAMPLES = [
    (0, tip(0.4031e-3), ()),
    (1, concentration(3.08), ()),
    (2, reacts("left", 2, 2000.0), ()),
    (3, lambda res, mesh, p: rel(res["values"]["frequencies"][0], 16.31, 5e-3), ()),
    (4, lambda res, mesh, p: rel(res["values"]["load_factors"][0] * 1000.0, 3289.9, 5e-4), ()),
    (5, fin, ()),
    (6, cavity, ()),
    (7, dfg_drag, ()),
    (8, nusselt, ()),
    (9, duct, ()),
    (10, step_beam, ()),
    (11, concentration(3.08), ()),
    (12, reacts("bolts", 2, 2000.0), ()),
    (13, rod, ()),
    (14, concentration(3.05), ()),
    (15, plastic, ()),
    (16, reacts("bottom", 2, 5000.0), ()),
    (17, drag(2.045, 3e-2), ()),
    (18, shedding, ()),
    (19, drag(2.735, 1.5e-2), ()),
    (20, held_bracket, ()),
    (21, heat_sink, ()),
]


def hottest(res, mesh):
    # The base is the hottest place: the top of the temperature range the summary gives.
    return res["fields"]["temperature"]["values"].max()


# What each description's "about <figure>" quotes, in its order, as the window's summary shows
# it: a text that said "about 52.6 W" beside a window showing 52.35 W misled.
QUOTED = {
    0: lambda res, mesh: [res["values"]["max_displacement"] * 1e3],
    1: lambda res, mesh: [res["values"]["max_von_mises"] / 1e8],
    3: lambda res, mesh: [res["values"]["frequencies"][0]],
    4: lambda res, mesh: [res["values"]["load_factors"][0] * 1000.0],
    5: lambda res, mesh: [res["values"]["heat_in"]["left"]],
    6: lambda res, mesh: [res["values"]["cavity"]["largest_difference"]],
    7: lambda res, mesh: [res["values"]["forces"]["cylinder"][0]],
    8: lambda res, mesh: [res["values"]["heat_flow"]["left"]],
    10: lambda res, mesh: [res["values"]["max_displacement"] * 1e3],
    13: lambda res, mesh: [res["values"]["heat_in"]["left"]],
    14: lambda res, mesh: [res["values"]["max_von_mises"] / 1e8],
    17: lambda res, mesh: [res["values"]["coefficients"]["Cd"]],
    18: lambda res, mesh: [res["values"]["shedding"]["strouhal"], res["values"]["shedding"]["cd_mean"]],
    19: lambda res, mesh: [res["values"]["coefficients"]["Cd"]],
    21: lambda res, mesh: [hottest(res, mesh)],
}


def says_what_it_computes(index, res, mesh):
    """Every "about <figure>" of the description is the computed figure to its digits."""
    quoted = re.findall(r"about (-?\d+(?:\.\d+)?)", templates.TEMPLATES[index][3])
    values = QUOTED[index](res, mesh) if index in QUOTED else []
    assert len(quoted) == len(values), (quoted, values)
    for text, value in zip(quoted, values):
        decimals = len(text.split(".")[1]) if "." in text else 0
        assert f"{value:.{decimals}f}" == text, f"the description says about {text}, the example computes {value}"


@needs_gmsh
@pytest.mark.parametrize("index, check", [pytest.param(i, c, marks=m, id=f"example{i}") for i, c, m in EXAMPLES])
def test_example_meets_its_figure(tmp_path, index, check):
    p = templates.TEMPLATES[index][2]()
    mesh, mesh_desc = runner.build_mesh(p, str(tmp_path))
    res = runner.solve(p, mesh_desc)
    check(res, mesh, p)
    says_what_it_computes(index, res, mesh)
    if p["analysis"] == "static":
        balances(res, mesh, p)


@needs_gmsh
@pytest.mark.alone  # 120k cells: it takes the whole machine's threads
def test_sphere_on_a_finer_mesh_with_flat_wall_cells(tmp_path):
    # The finer mesh the description names: body size 0.028, far field 0.55, 120,403
    # tetrahedra, among them a flat one lying on the sphere (all four corners on it, two faces
    # on the wall), where extrapolating the wall pressure with the cell's own gradient, and
    # carrying the face velocities to the face centres, once ran away.
    p = templates.sphere_tunnel_3d()
    p["geometry"]["tunnel"].update(body_size=0.028)
    p["mesh"]["size"] = 0.55
    mesh, mesh_desc = runner.build_mesh(p, str(tmp_path))
    x = mesh.nodes[mesh.cells_by_type()["tet4"][0]]
    on_sphere = (np.abs(np.linalg.norm(x, axis=2) - 0.5) < 1e-6).all(axis=1)
    assert on_sphere.sum() >= 1
    res = runner.solve(p, mesh_desc)
    assert "converged" in res["summary"] and "not converged" not in res["summary"]
    # Tetrahedra approach the correlation from below under refinement (2.705 on the example's
    # own mesh): 2.734 here.
    rel(res["values"]["coefficients"]["Cd"], 2.735, 5e-3)


def stretched(p):
    p["geometry"]["simple"]["lx"] = 2.0


def slower(p):
    p["fluid"]["viscosity"] = 0.02


def both_lids(p):
    p["bcs"]["bottom"] = {"type": "wall", "vx": "-1", "vy": "0", "vz": "", "t": "", "q": ""}


@needs_gmsh
@pytest.mark.parametrize("change, report, compared", [
    (slower, True, False),      # Re 50: the profile, but the table is for Re 100
    (stretched, True, False),   # a 2 x 1 cavity
    (both_lids, False, False),  # two moving walls: not the benchmark's flow
])
def test_the_cavity_is_compared_only_with_the_flow_the_table_holds(tmp_path, change, report, compared):
    p = templates.cavity_cfd()
    p["mesh"].update(nx=16, ny=16)
    change(p)
    mesh, mesh_desc = runner.build_mesh(p, str(tmp_path))
    res = runner.solve(p, mesh_desc)
    assert ("cavity" in res["values"]) == report and ("Lid-driven cavity:" in res["summary"]) == report
    assert ("published values at Re 100" in res["summary"]) == compared
    if report:
        assert "largest_difference" not in res["values"]["cavity"]
        assert "so none are compared" in res["summary"] and "(published " not in res["summary"]
        assert len(res["values"]["cavity"]["profile"]) == 15
        assert res["values"]["cavity"]["reynolds"] == pytest.approx(50.0 if change is slower else 200.0)


def test_every_example_has_a_row():
    assert [i for i, _, _ in EXAMPLES] == list(range(len(templates.TEMPLATES)))


# ---- the part files -----------------------------------------------------------------------

# file, units, volumes, surfaces, box (lo, hi) in metres
PARTS = [
    ("beam_mm.step", "auto", 1, 6, ((0, 0, 0), (1.0, 0.1, 0.05))),
    ("plate_hole_mm.step", "auto", 0, 1, ((0, 0, 0), (0.1, 0.1, 0))),
    ("bracket_mm.step", "auto", 1, 11, ((0, 0, 0), (0.12, 0.08, 0.08))),
    ("rod_mm.stl", "mm", 1, 96, ((0, -0.00998, -0.00998), (0.1, 0.00998, 0.00998))),
]


@needs_gmsh
@pytest.mark.parametrize("name, units, volumes, surfaces, box", PARTS)
def test_part_files_measure_in_metres(name, units, volumes, surfaces, box):
    info = geometry.cad_info(os.path.join(templates.CAD_DIR, name), units=units)
    assert (info["volumes"], info["surfaces"]) == (volumes, surfaces)
    assert np.allclose(info["lo"], box[0], atol=1e-6) and np.allclose(info["hi"], box[1], atol=1e-6)


def test_step_files_store_millimetres():
    for name in ("beam_mm.step", "plate_hole_mm.step", "bracket_mm.step"):
        with open(os.path.join(templates.CAD_DIR, name), encoding="utf-8") as f:
            assert "SI_UNIT(.MILLI.,.METRE.)" in f.read()


def test_rod_is_closed_with_the_section_area():
    tris = triangles.read_stl(os.path.join(templates.CAD_DIR, "rod_mm.stl"))
    check = triangles.check(tris)
    assert check["watertight"]
    assert check["volume"] * 1e-9 / 0.1 == pytest.approx(3.094e-4, rel=1e-3)


# Boundary names each imported example puts its conditions on, and what gmsh names them.
NAMED = [(10, {"left", "right"}), (11, {"hole", "left", "bottom", "right"}), (12, {"bolts", "load_hole"}),
         (13, {"left", "right"})]


@needs_gmsh
@pytest.mark.parametrize("index, names", NAMED)
def test_imported_parts_get_their_boundary_names(tmp_path, index, names):
    p = templates.TEMPLATES[index][2]()
    p["mesh"]["size"] = max(p["mesh"]["size"], 0.01)
    p["mesh"]["refine"] = []
    mesh, _ = runner.build_mesh(p, str(tmp_path))
    assert names <= set(mesh.facet_set_names)
    for name in names:
        assert len(mesh.node_set(name)) > 0
