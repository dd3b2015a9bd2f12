"""The Flow solver against analytic and benchmark solutions, and its calls."""

import _thread
import json
import os
import signal
import subprocess
import sys
import threading
import warnings

import numpy as np
import pytest

from flow_support import GMSH, channel_geo, dfg_geo, gmsh_mesh, shedding_geo, sphere_box_geo
from kelmora import quality
from kelmora.model import ConvergenceWarning, Flow, Mesh


needs_gmsh = pytest.mark.skipif(GMSH is None, reason="gmsh is not installed")


def parabola(x, y, z):
    return [4.0 * y * (1.0 - y), 0.0]


@pytest.fixture(scope="module")
def poiseuille():
    """Plane channel H 1, L 5, density 1, viscosity 1, parabolic inlet with peak 1."""
    f = Flow(Mesh.rectangle(5.0, 1.0, 50, 20), 1.0, 1.0)
    f.inlet("left", parabola)
    f.outlet("right", 0.0)
    f.settings(tol=1e-7)
    result = f.solve()
    return f, result


def test_poiseuille(poiseuille):
    f, result = poiseuille
    assert result["converged"] and f.converged
    c, p = f.centres, f.pressure
    assert c.shape == (f.mesh.n_cells, 2) and f.velocity.shape == (f.mesh.n_cells, 2)
    mid = (c[:, 0] > 2.0) & (c[:, 0] < 4.0)
    slope = np.polyfit(c[mid, 0], p[mid], 1)[0]
    assert slope == pytest.approx(-8.0, rel=0.02)
    for wall in ("top", "bottom"):
        force = f.force(wall)
        # Shear 4 Pa over the 5 m wall, pulling the wall downstream.
        assert force["viscous"][0] / 5.0 == pytest.approx(4.0, rel=0.02)
        assert force["total"][0] == pytest.approx(force["viscous"][0] + force["pressure"][0])
    flows = f.mass_flow()
    assert flows["left"] == pytest.approx(-2.0 / 3.0, rel=1e-9)
    assert flows["right"] == pytest.approx(2.0 / 3.0, rel=1e-6)
    assert flows["top"] == 0.0
    # Fully developed profile at the outlet end: peak 1 in the middle of the channel.
    centre = (c[:, 0] > 4.0) & (np.abs(c[:, 1] - 0.475) < 1e-9)
    assert f.velocity[centre, 0] == pytest.approx(4 * 0.475 * 0.525, rel=0.01)
    assert f.speed == pytest.approx(np.hypot(f.velocity[:, 0], f.velocity[:, 1]))
    h = f.history
    assert h.shape == (result["iteration"], 4)
    assert list(h[:, 0]) == list(range(1, result["iteration"] + 1))
    assert np.all(h[:, 3] == 0.0)
    assert np.all(f.k == 0.0) and np.all(f.eddy_viscosity == 0.0)


@pytest.mark.parametrize("element", ["tri3", "quad9"])
def test_poiseuille_other_cells(element):
    # Split right triangles are strongly non-orthogonal: the face-gradient correction must
    # still give the right pressure drop and wall shear.
    f = Flow(Mesh.rectangle(5.0, 1.0, 25, 10, element, 0.0), 1.0, 1.0)
    f.inlet("left", parabola)
    f.outlet(name="right", p=0.0)
    f.settings(tol=1e-6, max_iter=1000)
    assert f.solve()["converged"]
    c = f.centres
    mid = (c[:, 0] > 2.0) & (c[:, 0] < 4.0)
    assert np.polyfit(c[mid, 0], f.pressure[mid], 1)[0] == pytest.approx(-8.0, rel=0.02)
    assert f.force("top")["viscous"][0] / 5.0 == pytest.approx(4.0, rel=0.03)


# Tetrahedra approach the exact drop from below at second order (12 x 12 x 12 cubes split:
# 1.6 % low; 8 x 8 x 8: 3.9 % low).
@pytest.mark.parametrize("element, cells", [("hex8", (8, 14, 14)), ("tet4", (12, 12, 12))])
def test_square_duct(element, cells):
    # Fully developed laminar flow in a square duct: f Re = 56.91 on the hydraulic
    # diameter, so -dp/dx = 56.91 mu U / (2 Dh^2) = 0.7113 Pa/m here.
    m = Mesh.cuboid(2.0, 1.0, 1.0, *cells, element)
    f = Flow(m, 1.0, 0.1)
    f.inlet("left", [0.25, 0.0, 0.0])
    f.outlet("right")
    f.settings(tol=1e-5, max_iter=500)
    assert f.solve()["converged"]
    flows = f.mass_flow()
    assert flows["left"] == pytest.approx(-0.25)
    assert flows["right"] == pytest.approx(0.25, rel=1e-6)
    assert f.velocity.shape == (m.n_cells, 3) and f.centres.shape == (m.n_cells, 3)
    c = f.centres
    mid = (c[:, 0] > 1.0) & (c[:, 0] < 1.8)
    assert np.polyfit(c[mid, 0], f.pressure[mid], 1)[0] == pytest.approx(-0.7113, rel=0.03)
    assert len(f.force("front")["total"]) == 3


def test_tetrahedra_converge_to_the_exact_duct_flow_from_below():
    # The same duct cut into n x n x n cubes of six tetrahedra each: the pressure drop comes
    # closer to the exact one at each refinement, from below and at about second order (face
    # velocities interpolated where the line between the centres crosses the face, without
    # carrying them to the face centre, climbed past it: 0.981, 1.003, 1.011).
    ratios = []
    for n in (8, 12, 16):
        f = Flow(Mesh.cuboid(2.0, 1.0, 1.0, n, n, n, "tet4"), 1.0, 0.1)
        f.inlet("left", [0.25, 0.0, 0.0])
        f.outlet("right")
        f.settings(tol=1e-5, max_iter=500)
        assert f.solve()["converged"]
        c = f.centres
        mid = (c[:, 0] > 1.0) & (c[:, 0] < 1.8)
        ratios.append(np.polyfit(c[mid, 0], f.pressure[mid], 1)[0] / -0.7113)
    errors = [1.0 - r for r in ratios]
    assert all(e > 0.0 for e in errors)
    assert errors[1] < 0.6 * errors[0] and errors[2] < 0.6 * errors[1] and errors[2] < 0.01, ratios


@pytest.mark.parametrize("element", ["tri3", "quad4"])
def test_a_wall_facing_the_flow_takes_no_normal_viscous_force(element):
    # Stagnation flow onto the right wall: the wall cells' velocity has a normal part, but a
    # no-slip wall takes only shear; the normal force is all pressure.
    f = Flow(Mesh.rectangle(1.0, 1.0, 12, 12, element), 1.0, 0.05)
    f.inlet("left", [1.0, 0.0])
    f.outlet("top")
    f.outlet("bottom")
    f.wall("right")
    f.settings(tol=1e-6, max_iter=1000)
    assert f.solve()["converged"]
    F = f.force("right")
    assert F["pressure"][0] > 0.1
    assert abs(F["viscous"][0]) < 1e-12 * F["pressure"][0]
    assert F["total"][0] == F["pressure"][0] + F["viscous"][0]


@pytest.mark.parametrize("element", ["tet4", "tri3"])
def test_the_converged_flow_does_not_depend_on_the_velocity_relaxation(element):
    # A wall's force once converged with alpha_u 0.5 and 0.9: the face fluxes' pressure
    # term used to scale with alpha_u (0.7 % apart on these tetrahedra, 0.3 % on triangles).
    forces = []
    for alpha_u in (0.5, 0.9):
        if element == "tet4":
            f = Flow(Mesh.cuboid(2.0, 1.0, 1.0, 8, 6, 6, element), 1.0, 0.05)
            f.inlet("left", [1.0, 0.0, 0.0])
            f.outlet("right")
            wall = "front"
        else:
            f = Flow(Mesh.rectangle(1.0, 1.0, 16, 16, element), 1.0, 0.05)
            f.inlet("left", [1.0, 0.0])
            f.outlet("top")
            f.outlet("bottom")
            f.wall("right")
            wall = "right"
        f.settings(tol=1e-9, max_iter=5000, alpha_u=alpha_u)
        assert f.solve()["converged"]
        forces.append(f.force(wall)["total"])
    assert forces[0] == pytest.approx(forces[1], rel=1e-5, abs=1e-5 * abs(forces[1][0]))


@pytest.mark.parametrize("cells, aspect, max_iter", [
    # Cells 1 x 0.05 x 1: faces up to 86 degrees off the line between the centres, and a
    # single layer of them across the width: the gradient 1.09 % low, the drop 1.50 %, of
    # which the 20 rows alone make 0.79 % and 1.04 % (hexahedra of the same cells) and the
    # diagonals across the width the rest, less on shorter cells (20 along: 0.56 % and 0.88 %
    # in all). The bound is the rows' own error and twice the diagonals'.
    ((10, 20, 1), 25.0, 600),
    # Cells 2.5 x 0.042 x 0.042: 88 degrees, where correcting the pressure correction's
    # cross flux explicitly diverges, and wall faces 89 degrees off their cells' centres.
    ((4, 24, 24), 59.0, 1000),
    # Cells 2.5 x 0.042 x 0.25 and 5 x 0.033 x 0.033, lying along the symmetry planes, where
    # the planes' pressure extrapolated with the whole gradient put the drop 2 % low and the
    # cell pressures 13 % of it off a line.
    ((4, 24, 4), 59.0, 1500),
    ((2, 30, 30), 149.0, 1500),
])
def test_plane_channel_on_flat_tetrahedra(cells, aspect, max_iter):
    # Re 200 on the mean speed and height, a 10 x 1 x 1 channel cut into tetrahedra: the
    # coupling converges, and the pressure gradient and drop are Poiseuille's,
    # 12 mu U / H^2 and 0.6 over the length.
    m = Mesh.cuboid(10.0, 1.0, 1.0, *cells, "tet4")
    assert quality.aspect_ratio(m).max() > aspect
    mu = 1.0 / 200.0
    f = Flow(m, 1.0, mu)
    f.inlet("left", lambda x, y, z: [6.0 * y * (1.0 - y), 0.0, 0.0])
    f.outlet("right")
    f.symmetry("front")
    f.symmetry("back")
    f.settings(tol=1e-6, max_iter=max_iter)
    assert f.solve()["converged"]
    fit = np.polyfit(f.centres[:, 0], f.pressure, 1)
    within = 0.02 if cells[2] == 1 else 0.01
    assert -fit[0] / (12.0 * mu) == pytest.approx(1.0, abs=within)
    assert np.abs(f.pressure - np.polyval(fit, f.centres[:, 0])).max() < 0.02 * 0.6
    assert -f.force("left")["pressure"][0] == pytest.approx(0.6, rel=within)


@pytest.mark.parametrize("nx", [2, 4])
def test_plane_channel_on_needle_triangles(nx):
    # The same channel in 2D on triangles of aspect 150 (75): the shear across the faces along
    # the cells and the pressure from cell to cell along them are what an angle guard and a
    # plain Green-Gauss pressure gradient got wrong (drop 47 % low, cell pressures 6 % of the
    # drop off a line). Poiseuille: wall shear and drop 12 mu U L / H^2 = 0.6.
    mu = 1.0 / 200.0
    f = Flow(Mesh.rectangle(10.0, 1.0, nx, 30, "tri3"), 1.0, mu)
    f.inlet("left", lambda x, y, z: [6.0 * y * (1.0 - y), 0.0])
    f.outlet("right")
    f.settings(tol=1e-6, max_iter=1000)
    assert f.solve()["converged"]
    c, p = f.centres, f.pressure
    fit = np.polyfit(c[:, 0], p, 1)
    assert -fit[0] / (12.0 * mu) == pytest.approx(1.0, abs=0.01)
    assert np.abs(p - np.polyval(fit, c[:, 0])).max() < 0.01 * 0.6
    assert -f.force("left")["pressure"][0] == pytest.approx(0.6, rel=0.01)
    shear = f.force("bottom")["viscous"][0] + f.force("top")["viscous"][0]
    assert shear == pytest.approx(0.6, rel=0.01)


@needs_gmsh
@pytest.mark.parametrize("quads", [True, False])
def test_dfg_2d_1_drag(tmp_path, quads):
    # Re 20 on the mean inflow 0.2 m/s; reference drag coefficient 5.5795 (0.07 % low on quads,
    # 0.4 % on triangles).
    m = gmsh_mesh(tmp_path, "dfg", dfg_geo(quads=quads))
    f = Flow(m, 1.0, 0.001)
    h = 0.41
    f.inlet("inlet", lambda x, y, z: [4 * 0.3 * y * (h - y) / h ** 2, 0.0])
    f.outlet("outlet", 0.0)
    f.settings(tol=1e-6, max_iter=1000)
    assert f.solve()["converged"]
    assert f.mass_flow()["inlet"] == pytest.approx(-0.2 * h, rel=1e-9)
    drag = f.force("cylinder")["total"][0]
    cd = 2 * drag / (1.0 * 0.2 ** 2 * 0.1)
    assert cd == pytest.approx(5.5795, rel=0.01)
    # Behind the cylinder the flow turns back (a recirculation bubble).
    c = f.centres
    wake = (c[:, 0] > 0.26) & (c[:, 0] < 0.27) & (np.abs(c[:, 1] - 0.2) < 0.01)
    assert f.velocity[wake, 0].min() < 0.0


def sphere_at_re100(folder, body, wake, side, far, max_iter, mu=0.01):
    """The tunnel of worked example 19 at Re 100 (inflow 1 m/s, diameter 1; at Re 20 with mu
    0.05) on the mesh of these sizes (side None: the example's), and its drag coefficient
    from a Flow's body force."""
    from kelmora.gui import runner, templates

    p = templates.sphere_tunnel_3d()
    p["geometry"]["tunnel"].update(body_size=body, wake_size=wake, **({} if side is None else {"side": side}))
    p["mesh"]["size"] = far
    m, _ = runner.build_mesh(p, str(folder))
    f = Flow(m, 1.0, mu)
    f.inlet("inlet", [1.0, 0.0, 0.0])
    f.outlet("outlet", 0.0)
    f.symmetry("sides")
    f.settings(tol=1e-6, max_iter=max_iter)
    return f, lambda: f.force("body")["total"][0] / (0.5 * np.pi / 4)


@needs_gmsh
def test_the_worked_example_s_sphere_at_re20(tmp_path):
    # 47,183 tetrahedra (body 0.045, wake 0.2, far field 0.75). The given velocities are moved
    # to the foot of the faces' normals by quadratic fits: on the inlet, fits all but fixed by
    # their nine points weighed the differences up to 120 times, and the run took 675
    # iterations to a drag 7.5 % low (2.503). Tetrahedra approach the correlation's 2.735
    # from below (2.734 on 120,403 cells).
    f, cd = sphere_at_re100(tmp_path, body=0.045, wake=0.2, side=None, far=0.75, max_iter=300, mu=0.05)
    r = f.solve()
    assert r["converged"] and r["iteration"] < 200
    assert cd() == pytest.approx(2.705, rel=2e-3)


@needs_gmsh
def test_the_steady_sphere_at_re100_converges_on_a_coarse_far_field(tmp_path):
    # 37,234 tetrahedra whose far field is coarse (0.75) at the outlet: the velocity
    # extrapolated along the outlet overshot there and held the residuals near 4e-6 past 800
    # iterations (finer wide tunnels diverged). The walls of this narrow tunnel raise the drag
    # above the published 1.09 by about 1 %.
    f, cd = sphere_at_re100(tmp_path, body=0.06, wake=0.25, side=5.0, far=0.75, max_iter=800)
    assert f.solve()["converged"]
    assert cd() == pytest.approx(1.098, rel=0.005)


@needs_gmsh
def test_a_steady_sphere_that_starts_to_diverge_recovers_with_the_defaults(tmp_path):
    # 22,113 tetrahedra of 0.12 on the sphere growing to 1.5 in a box [-10, 20] x [-10, 10]^2:
    # from iteration 150 linear upwind's unlimited extrapolation on the coarse far field grew a
    # pattern of cell velocities there (3 m/s, then 1e4 in an inflow of 1) and the run ended
    # "diverged (momentum)"; a lower relaxation only put that off. The run goes back to its best
    # solution, first with alpha_u lowered, then with the convected gradients limited, and
    # converges to the published drag within the coarse body's error.
    f = Flow(gmsh_mesh(tmp_path, "sphere", sphere_box_geo(near=0.12, growth=0.39), dim=3), 1.0, 0.01)
    assert f.mesh.n_cells == 22113
    f.inlet("inlet", [1.0, 0.0, 0.0])
    f.outlet("outlet", 0.0)
    f.symmetry("sides")
    f.settings(tol=1e-5)
    r = f.solve()
    assert r["converged"] and r["iteration"] < 800
    first, second = r["recoveries"]
    assert first["back_to"] < first["iteration"] < second["back_to"] < second["iteration"]
    assert (first["alpha_u"], first["limited"]) == (pytest.approx(0.6), False)
    assert (second["alpha_u"], second["limited"]) == (pytest.approx(0.6), True)
    assert r["notes"] == [
        f"the residuals grew: at iteration {first['iteration']} the solution went back to that of iteration "
        f"{first['back_to']} and went on with alpha_u 0.6",
        f"the residuals grew: at iteration {second['iteration']} the solution went back to that of iteration "
        f"{second['back_to']} and went on with alpha_u 0.6 and the gradients of the convected velocities limited "
        "(bounded linear upwind)"]
    assert f.force("body")["total"][0] / (0.5 * np.pi / 4) == pytest.approx(1.09, rel=0.02)
    assert f.speed.max() < 1.3  # no cell of the far field runs ahead of the flow past the sphere


@needs_gmsh
def test_a_run_that_grows_again_goes_back_again_and_each_solve_starts_afresh(tmp_path):
    # A cylinder at Re 10,000 on 783 cells: the residuals grow again after the relaxation is
    # lowered; the run goes back again and limits the convected gradients, and in the end it
    # converges. The next solve starts from the settings as given. (Which Reynolds numbers of
    # this mesh take this course, rather than converging at the first relaxation or needing
    # more recoveries, moves with the iterations' rounding.)
    f = Flow(gmsh_mesh(tmp_path, "cylinder", shedding_geo(near=0.15, wake=0.4, far=2.0)), 1.0, 1e-4)
    assert f.mesh.n_cells == 783
    f.inlet("inlet", [1.0, 0.0])
    f.outlet("outlet", 0.0)
    f.symmetry("sides")
    r = f.solve()
    assert r["converged"]
    assert [(x["alpha_u"], x["limited"]) for x in r["recoveries"]] == [
        (pytest.approx(0.6), False), (pytest.approx(0.6), True)]
    assert len(r["notes"]) == 2 and all(np.isfinite(f.force("body")["total"]))
    # unlimited again, the flow moves off the limited one it starts from
    again = f.solve()
    assert again["converged"] and again["iteration"] > 100
    # from alpha_u as set (0.8) and unlimited: a first recovery lowers it to 0.6, unlimited
    assert [(x["alpha_u"], x["limited"]) for x in again["recoveries"][:1]] == [(pytest.approx(0.6), False)]


@needs_gmsh
def test_cylinder_re100_vortex_shedding(tmp_path):
    # Strouhal number 0.164 for the cylinder at Re 100 (D 1, U 1, nu 0.01); BDF2 steps of
    # 0.2 s, about 30 per shedding period.
    f = Flow(gmsh_mesh(tmp_path, "shedding", shedding_geo()), 1.0, 0.01)
    f.outlet("outlet", 0.0)
    f.symmetry("sides")
    f.settings(alpha_u=0.9, tol=1e-5)
    f.initial(velocity=[1.0, 0.0])
    f.inlet("inlet", [1.0, 0.1])  # a slanted start breaks the symmetry
    f.advance(0.1, 50, max_outer=3)
    f.inlet("inlet", [1.0, 0.0])
    rows = f.advance(0.2, 300, max_outer=3, monitor_forces=["body"])["forces"]["body"]
    assert rows.shape == (300, 3)
    assert f.time == pytest.approx(65.0)
    t, cd, cl = rows[:, 0], 2 * rows[:, 1], 2 * rows[:, 2]
    late = t > 35.0
    t, cd, cl = t[late], cd[late], cl[late]
    up = np.where((cl[:-1] < 0) & (cl[1:] >= 0))[0]
    crossings = t[up] - cl[up] * (t[up + 1] - t[up]) / (cl[up + 1] - cl[up])
    assert len(crossings) >= 3
    strouhal = 1.0 / np.mean(np.diff(crossings))
    assert strouhal == pytest.approx(0.164, rel=0.05)
    assert 1.2 < cd.mean() < 1.6 and 0.2 < cl.max() < 0.5


@needs_gmsh
@pytest.mark.parametrize("wall_functions, ny, progression, rel, iterations", [
    # first cell at y+ 0.4; 323 iterations without acceleration, 298 with the convected
    # gradients' Green-Gauss part left out on its graded rows
    (False, 30, 1.2, 0.05, 290),
    (True, 8, 1.0, 0.10, 70),     # first cell at y+ 35, in the log layer; 82 without
])
def test_turbulent_channel_sst(tmp_path, wall_functions, ny, progression, rel, iterations):
    # Re 20 000 on the bulk velocity and the full height: developed turbulent flow has
    # Cf = 0.00599 (direct simulation at Re_tau 550; Dean's correlation gives 0.00614).
    # The channel is 100 heights long so that the flow develops from the uniform inlet.
    m = gmsh_mesh(tmp_path, "channel", channel_geo(200.0, 50, ny, progression))
    f = Flow(m, 1.0, 1e-4)
    f.inlet("inlet", [1.0, 0.0], turbulence_intensity=0.05)
    f.outlet("outlet", 0.0)
    f.turbulence("sst", wall_functions=wall_functions)
    f.settings(tol=1e-5, max_iter=1500, alpha_u=0.7)
    result = f.solve()
    assert result["converged"] and result["iteration"] <= iterations  # accelerated as laminar runs are
    # y+ of each wall's first cells, within what its treatment suits: no note
    low, high = (30, 300) if wall_functions else (0.0, 1.0)
    assert set(result["y_plus"]) == {"bottom", "top"} and result["notes"] == []
    assert all(low < lo <= hi < high for lo, hi in result["y_plus"].values())
    c = f.centres
    far = (c[:, 0] > 140.0) & (c[:, 0] < 180.0)
    cf = -np.polyfit(c[far, 0], f.pressure[far], 1)[0] * 1.0 / 0.5
    assert cf == pytest.approx(0.00599, rel=rel)
    assert f.k.min() >= 0.0 and f.k.max() > 1e-3
    nut = f.eddy_viscosity
    assert nut.max() > 20 * 1e-4  # well above the molecular viscosity in the core
    wall_row = far & (c[:, 1] <= c[far, 1].min() + 1e-9)
    assert nut[far & (np.abs(c[:, 1] - 1.0) < 0.5)].min() > nut[wall_row].max()


@needs_gmsh
def test_a_wall_too_coarse_for_resolved_sst_is_noted(tmp_path):
    # The first cells at y+ 22-25, in the buffer layer: the resolved treatment puts Cf some
    # 40 % low there, and the solve says so for each wall.
    f = Flow(gmsh_mesh(tmp_path, "channel", channel_geo(200.0, 50, 8, 1.0)), 1.0, 1e-4)
    f.inlet("inlet", [1.0, 0.0])
    f.outlet("outlet", 0.0)
    f.turbulence("sst")
    f.settings(tol=1e-5, alpha_u=0.7)
    result = f.solve()
    assert result["converged"]
    assert all(20 < lo <= hi < 30 for lo, hi in result["y_plus"].values())
    assert [n.split(" reaches")[0] for n in result["notes"]] == [
        "y+ of the first cells on wall 'bottom'", "y+ of the first cells on wall 'top'"]
    assert "use wall functions" in result["notes"][0]


def cavity(n, grading):
    """Differentially heated square cavity, Ra 1e4, Pr 0.71, in non-dimensional units."""
    ra, pr = 1e4, 0.71
    nu = (pr / ra) ** 0.5
    alpha = nu / pr
    f = Flow(Mesh.rectangle(1.0, 1.0, n, n, "quad4", grading), 1.0, nu, conductivity=alpha,
             specific_heat=1.0, expansion=1.0, reference_temperature=0.5)
    f.wall("left", temperature=1.0)
    f.wall("right", temperature=0.0)
    f.settings(energy=True, gravity=[0.0, -1.0], tol=1e-6, max_iter=1000)
    f.initial(temperature=0.5)
    return f, alpha


def test_heated_cavity_nusselt():
    f, alpha = cavity(24, 1.0)
    assert f.solve()["converged"]
    nu_hot = f.heat_flow("left") / alpha
    assert nu_hot == pytest.approx(2.243, rel=0.02)
    assert -f.heat_flow("right") / alpha == pytest.approx(nu_hot, rel=1e-6)
    assert f.heat_flow("top") == 0.0
    assert np.all(f.history[:, 3] > 0.0)
    # Rising at the hot wall, falling at the cold one.
    c, v = f.centres, f.velocity[:, 1]
    assert v[c[:, 0] < 0.2].max() > 0.1 and v[c[:, 0] > 0.8].min() < -0.1
    assert 0.0 <= f.temperature.min() and f.temperature.max() <= 1.0


def test_heated_cavity_in_time_settles_to_the_steady_solution():
    f, alpha = cavity(24, 1.0)
    f.settings(alpha_u=0.9)
    f.advance(2.0, 60, max_outer=10)
    assert f.time == pytest.approx(120.0)
    assert f.heat_flow("left") / alpha == pytest.approx(2.2497, rel=1e-3)


def test_heat_flux_wall_and_inlet_temperature():
    # Channel heated from below with a fixed flux: all the heat leaves with the fluid.
    f = Flow(Mesh.rectangle(2.0, 0.5, 20, 8), 1.0, 0.05, conductivity=0.02, specific_heat=2.0)
    f.inlet("left", [0.5, 0.0], temperature=10.0)
    f.outlet("right")
    f.wall("bottom", heat_flux=3.0)
    f.settings(energy=True, tol=1e-7, max_iter=1000)
    assert f.solve()["converged"]
    assert f.heat_flow("bottom") == pytest.approx(6.0)
    q_out = -f.heat_flow("right") - f.heat_flow("left")
    assert q_out == pytest.approx(6.0, rel=1e-3)


def test_callback_stop_and_report(capsys):
    f = Flow(Mesh.rectangle(1.0, 1.0, 8, 8), 1.0, 0.01)
    f.wall("top", velocity=[1.0, 0.0])
    seen = []

    def cb(r):
        seen.append(r)
        return len(seen) < 5

    r = f.solve(report_every=2, callback=cb)
    assert r == {"converged": False, "iteration": 5, "notes": [], "recoveries": []}
    assert not f.converged
    assert sorted(seen[0]) == ["continuity", "energy", "iteration", "momentum"]
    assert [s["iteration"] for s in seen] == [1, 2, 3, 4, 5]
    assert f.history.shape == (5, 4)
    assert f.speed.max() > 0.0
    out = capsys.readouterr().out
    assert out.count("iteration") == 2 and out.startswith("iteration 2: continuity ")


def test_ctrl_c_keeps_partial_solution():
    # Python's own Ctrl+C handler, whatever another part of the process installed.
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    try:
        ctrl_c_run()
    finally:
        signal.signal(signal.SIGINT, previous)


def ctrl_c_run():
    f = Flow(Mesh.rectangle(1.0, 1.0, 8, 8), 1.0, 0.01)
    f.wall("top", velocity=[1.0, 0.0])

    def cb(r):
        if r["iteration"] == 3:
            _thread.interrupt_main()  # as if Ctrl+C arrived now
        return True

    with pytest.raises(KeyboardInterrupt):
        f.solve(callback=cb)
    assert f.history.shape == (3, 4)
    assert f.speed.max() > 0.0


def lid_cavity():
    f = Flow(Mesh.rectangle(1.0, 1.0, 8, 8), 1.0, 0.01)
    f.wall("top", velocity=[1.0, 0.0])
    f.settings(tol=1e-14, max_iter=100000)
    return f


def test_another_thread_is_refused_while_the_flow_solves():
    """Every call of a second thread meets the busy model (once this crashed the interpreter
    or changed the running solve); the solve ends as if nothing had been asked."""
    f = lid_cavity()
    started, asked = threading.Event(), threading.Event()
    calls = {
        "turbulence": lambda: f.turbulence("sst"),
        "wall": lambda: f.wall("top", velocity=[5.0, 0.0]),
        "inlet": lambda: f.inlet("left", [1.0, 0.0]),
        "outlet": lambda: f.outlet("right"),
        "settings": lambda: f.settings(alpha_u=0.3, max_iter=2),
        "initial": lambda: f.initial(velocity=[1.0, 1.0]),
        "solve": f.solve,
        "advance": lambda: f.advance(0.01, 2),
        "velocity": lambda: f.velocity,
        "force": lambda: f.force("top"),
        "__init__": lambda: f.__init__(Mesh.rectangle(1.0, 1.0, 2, 2), 1.0, 1.0),
    }
    seen = {}

    def meanwhile():
        started.wait(30)
        for name, call in calls.items():
            try:
                call()
                seen[name] = "ran"
            except RuntimeError as e:
                seen[name] = str(e)
        asked.set()

    reads = []

    def cb(r):
        started.set()
        reads.append(f.speed.max())  # the run's own callback may read
        if r["iteration"] == 1:
            with pytest.raises(RuntimeError, match="a callback of the run cannot change the model"):
                f.settings(alpha_u=0.5)
        return not asked.is_set()

    helper = threading.Thread(target=meanwhile)
    helper.start()
    try:
        n = f.solve(callback=cb)["iteration"]
    finally:
        started.set()
        helper.join()
    assert seen == dict.fromkeys(calls, "the model is busy solving in another thread")
    assert n >= 2 and len(reads) == n and reads[-1] > 0
    # Idle again, and the solve was that of an untouched model.
    f = lid_cavity()
    f.settings(max_iter=n)
    with pytest.warns(ConvergenceWarning):
        f.solve()
    g = lid_cavity()
    g.settings(max_iter=n)
    with pytest.warns(ConvergenceWarning):
        g.solve()
    assert np.array_equal(f.velocity, g.velocity)


def test_an_unconverged_solve_is_also_a_warning():
    f = lid_cavity()
    f.settings(max_iter=3)
    with pytest.warns(ConvergenceWarning, match=r"Flow.solve: the steady flow did not converge within max_iter = 3 "):
        assert f.solve() == {"converged": False, "iteration": 3, "notes": [], "recoveries": []}
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        f.solve(callback=lambda r: False)  # stopped by its caller: no warning
        warnings.simplefilter("error", ConvergenceWarning)
        with pytest.raises(ConvergenceWarning):
            f.solve()


def test_lid_driven_cavity_re100():
    # Ghia et al. (1982), Re 100: minimum u on the vertical centre line -0.2109 at y = 0.4531.
    f = Flow(Mesh.rectangle(1.0, 1.0, 32, 32), 1.0, 0.01)
    f.wall("top", velocity=[1.0, 0.0])
    f.settings(tol=1e-6, max_iter=2000)
    assert f.solve()["converged"]
    c, u = f.centres, f.velocity[:, 0]
    line = np.abs(c[:, 0] - 0.484375) < 1e-9
    assert u[line].min() == pytest.approx(-0.2109, abs=0.01)
    # The fluid holds the lid back.
    assert f.force("top")["total"][0] < 0.0


def test_the_converged_cavity_does_not_depend_on_the_relaxation():
    # The face fluxes keep the relaxation's share of the last ones, so the converged flow is the
    # same at any alpha_u; the steady iterations are combined, so a 64 x 64 cavity reaches 1e-10
    # within 600 of them even at alpha_u 0.6 (plain relaxed iterations: about 4,000); and at
    # 0.99 the pressure correction follows the relaxation rather than overshooting.
    n = 64
    lines = []
    for alpha_u in (0.6, 0.99):
        f = Flow(Mesh.rectangle(1.0, 1.0, n, n), 1.0, 0.01)
        f.wall("top", velocity=[1.0, 0.0])
        f.settings(tol=1e-10, max_iter=600, alpha_u=alpha_u)
        assert f.solve()["converged"]
        c, u = f.centres, f.velocity[:, 0]
        line = np.abs(c[:, 0] - (0.5 - 0.5 / n)) < 1e-9
        lines.append(u[line][np.argsort(c[line, 1])])
    assert np.abs(lines[0] - lines[1]).max() < 1e-7
    assert lines[0].min() == pytest.approx(-0.2109, abs=0.005)  # Ghia et al. (1982)


def test_transient_spin_up_reaches_steady_channel_flow():
    # A channel started from rest approaches the steady parabola; BDF2 steps.
    f = Flow(Mesh.rectangle(2.0, 1.0, 10, 10), 1.0, 1.0)
    f.inlet("left", parabola)
    f.outlet("right")
    steps = []
    out = f.advance(0.02, 30, max_outer=10, callback=lambda s, t: steps.append((s, t)) or True,
                    monitor_forces=["top"])
    assert f.time == pytest.approx(0.6)
    assert [s for s, _ in steps] == list(range(1, 31))
    hist = out["forces"]["top"]
    assert hist.shape == (30, 3)
    assert hist[:, 0] == pytest.approx([t for _, t in steps])
    # Shear on the wall grows towards its steady value of 4 Pa over the 2 m wall.
    assert hist[-1, 1] / 2.0 == pytest.approx(4.0, rel=0.05)
    # The impulsive start shears the walls hardest; then the shear settles.
    assert hist[0, 1] > hist[-1, 1]
    assert abs(hist[-1, 1] - hist[-2, 1]) < 0.01 * hist[-1, 1]
    stopped = f.advance(0.02, 10, callback=lambda s, t: s < 4)
    assert stopped["steps"] == 4 and f.time == pytest.approx(0.68)
    assert stopped["forces"] == {}


# Two quadratic triangles on the unit square; the midside node of their shared side lies
# outside both, so the curved cells are folded. Top and bottom belong to no set.
FOLDED_MSH = """$MeshFormat
2.2 0 8
$EndMeshFormat
$PhysicalNames
3
1 1 "left"
1 2 "right"
2 3 "fluid"
$EndPhysicalNames
$Nodes
9
1 0 0 0
2 1 0 0
3 1 1 0
4 0 1 0
5 0.5 0 0
6 1 0.5 0
7 1.3 -0.3 0
8 0.5 1 0
9 0 0.5 0
$EndNodes
$Elements
4
1 8 2 1 1 4 1 9
2 8 2 2 2 2 3 6
3 9 2 3 1 1 2 3 5 6 7
4 9 2 3 1 1 3 4 7 8 9
$EndElements
"""


def test_folded_cells_are_tolerated_and_unnamed_boundaries_are_walls(tmp_path):
    path = tmp_path / "folded.msh"
    path.write_text(FOLDED_MSH)
    f = Flow(Mesh.read(path), 1.0, 0.1)
    assert f.patches == ("left", "right")
    f.inlet("left", [1.0, 0.0])
    f.outlet("right")
    assert f.solve()["converged"]
    assert f.mass_flow() == pytest.approx({"left": -1.0, "right": 1.0})
    # The unnamed sides are walls: they hold the fluid back.
    assert f.pressure.max() > 0.0


@pytest.mark.parametrize("call, message", [
    (lambda f: f.wall("nowhere"), "no boundary named 'nowhere'"),
    (lambda f: f.wall("top", temperature=1.0, heat_flux=2.0), "not both"),
    (lambda f: f.inlet("left", [1.0]), "needs 2 components"),
    # A 2D model has no z: every vector of it refuses a nonzero third component.
    (lambda f: f.inlet("left", [1.0, 0.0, 0.5]), "inlet velocity: a 2D model has no z component"),
    (lambda f: f.inlet("left", lambda x, y, z: (1.0, 0.0, 0.5)), "a 2D model has no z component"),
    (lambda f: f.wall("top", velocity=(1.0, 0.0, 2.0)), "a 2D model has no z component"),
    (lambda f: f.initial(velocity=(1.0, 0.0, 2.0)), "a 2D model has no z component"),
    (lambda f: f.settings(gravity=(0.0, 0.0, -9.81)), "gravity: a 2D model has no z component"),
    (lambda f: f.inlet("left", [1.0, 0.0, 0.0, 0.0]), "needs 2 components, not 4"),
    (lambda f: f.settings(reference_velocity=-1.0), "reference_velocity must not be negative"),
    (lambda f: f.settings(scheme="quick"), "unknown scheme"),
    (lambda f: f.settings(scheme=5), r"unknown scheme 5 \(choose"),
    (lambda f: f.advance(0.1, 1, scheme=2), r"unknown time scheme 2 \(choose"),
    (lambda f: f.settings(alpha_u=0.0), "alpha_u"),
    (lambda f: f.turbulence("ke"), "unknown turbulence model"),
    (lambda f: f.advance(0.0, 3), "dt must be greater than zero"),
    (lambda f: f.advance(1e308, 3), "^steps x dt must end at a finite time$"),
    (lambda f: f.outlet("right", float("nan")), "finite"),
])
def test_errors(call, message):
    f = Flow(Mesh.rectangle(1.0, 1.0, 2, 2), 1.0, 0.1)
    with pytest.raises(ValueError, match=message):
        call(f)


def test_bad_fluid():
    m = Mesh.rectangle(1.0, 1.0, 2, 2)
    with pytest.raises(ValueError, match="density"):
        Flow(m, 0.0, 1.0)
    with pytest.raises(ValueError, match="viscosity"):
        Flow(m, 1.0, -1.0)


@pytest.mark.parametrize("speed", [1e300, 1e160, 1e100])
def test_a_diverged_run_names_the_remedies_and_has_no_results(speed):
    """An initial velocity far out of range makes the run diverge where it first shows: in the
    pressure or momentum solve, or only in the residuals. Each names what to change, and the
    integrals over boundaries refuse until an iteration succeeds again."""
    f = Flow(Mesh.rectangle(2.0, 1.0, 20, 10), 1.0, 1e-3)
    f.inlet("left", [1.0, 0.0])
    f.outlet("right", 0.0)
    f.initial(velocity=[speed, 0.0])
    with pytest.raises(RuntimeError, match=r"^the flow solution diverged( \((pressure|momentum)\))?: lower alpha_u or "
                       r"refine the mesh; the upwind scheme converges more easily but is only first-order accurate$"):
        f.solve()
    for read in (lambda: f.force("bottom"), f.mass_flow, lambda: f.heat_flow("bottom")):
        with pytest.raises(RuntimeError, match="the last run diverged, so there is no result to give"):
            read()
    if speed != 1e160:
        return
    # where the pressure had not yet run away, a new start solves and the results come back
    f.initial(velocity=[0.0, 0.0])
    f.settings(max_iter=5)
    with pytest.warns(ConvergenceWarning):
        f.solve()
    assert abs(f.mass_flow()["left"] + 1.0) < 1e-12 and np.all(np.isfinite(f.force("bottom")["total"]))


CAPPED_FLOW = """import json, resource
from kelmora.model import Flow, Mesh
mesh = Mesh.cuboid(2.0, 1.0, 1.0, 30, 15, 15, "hex8")
used = int(next(l for l in open("/proc/self/status") if l.startswith("VmSize")).split()[1]) * 1024
resource.setrlimit(resource.RLIMIT_AS, (used + {room}, resource.RLIM_INFINITY))
try:
    f = Flow(mesh, 1.0, 0.1)
    f.inlet("left", [0.25, 0.0, 0.0])
    f.outlet("right")
    f.settings(max_iter=3)
    f.solve()
    print(json.dumps(["solved", float(f.velocity.max())]))
except MemoryError as e:
    print(json.dumps(["MemoryError", str(e)]))
"""


@pytest.mark.parametrize("room", [24_000_000, 28_000_000])
def test_a_flow_that_leaves_no_room_to_load_numpy_names_the_address_space_limit(room):
    """With 24-28 MB beside what the process held, the solver's fields took the room that
    NumPy's shared objects needed when the velocity was read: its import failed as an
    ImportError ("failed to map segment"), or as a bare MemoryError. Either is the limit's
    MemoryError, which names it (40 MB solve)."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path), KELMORA_THREADS="2", OPENBLAS_NUM_THREADS="1")
    out = subprocess.run([sys.executable, "-W", "ignore", "-c", CAPPED_FLOW.format(room=room)], env=env,
                         capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr[-2000:]
    kind, detail = json.loads(out.stdout.splitlines()[-1])
    assert kind == "MemoryError" and "address-space limit (RLIMIT_AS) leaves" in detail, detail
