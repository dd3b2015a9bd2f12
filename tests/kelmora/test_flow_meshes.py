"""Flow on distorted cells (rows shifted, leaning, tetrahedra) against exact answers, and the
set-ups Flow refuses."""

import math
import warnings

import numpy as np
import pytest

from flow_support import GMSH, distorted_msh, gmsh_mesh
from kelmora.model import ConvergenceWarning, Flow, Mesh


needs_gmsh = pytest.mark.skipif(GMSH is None, reason="gmsh is not installed")

CUBE_GEO = """
SetFactory("OpenCASCADE");
Box(1) = {0, 0, 0, 1, 1, 1};
Physical Surface("left") = {1};
Physical Surface("right") = {2};
Physical Volume("fluid") = {1};
Mesh.MeshSizeMax = %g;
"""


def conduction(mesh, hot="left", cold="right"):
    """Fluid at rest conducting between a wall at 1 (x = 0) and one at 0 (x = 1): the exact
    temperature is 1 - x and the heat flow the wall's area (k = 1)."""
    f = Flow(mesh, 1.0, 1.0, conductivity=1.0)
    f.wall(hot, temperature=1.0)
    f.wall(cold, temperature=0.0)
    f.settings(energy=True, tol=1e-10, max_iter=400)
    result = f.solve()
    return f, result


@pytest.mark.parametrize("make, length", [
    (lambda d: Mesh.cuboid(1.0, 1.0, 1.0, 4, 4, 4, "tet4"), 1.0),
    (lambda d: Mesh.cuboid(1.0, 1.0, 1.0, 7, 5, 6, "tet4"), 1.0),
    (lambda d: distorted_msh(d / "q.msh", 1.0, 1.0, 12, 12, "quad", shift=0.4), 1.0),
    (lambda d: distorted_msh(d / "t.msh", 1.0, 1.0, 12, 12, "tri", shift=0.4), 1.0),
    (lambda d: distorted_msh(d / "l.msh", 2.0, 1.0, 16, 8, "quad", lean=30), 2.0),
    pytest.param(lambda d: gmsh_mesh(d, "cube", CUBE_GEO % 0.3, dim=3), 1.0, marks=needs_gmsh),
], ids=["tet4-4", "tet4-765", "shifted-quads", "shifted-triangles", "leaning-quads", "gmsh-tets"])
def test_conduction_is_exact_on_non_orthogonal_cells(tmp_path, make, length):
    # The scheme is exact for a linear temperature on any cells: every cell and the heat flow.
    f, result = conduction(make(tmp_path))
    assert result["converged"]
    c = f.centres
    area = 1.0 / length
    assert np.abs(f.temperature - (1.0 - c[:, 0] / length)).max() < 1e-6
    assert f.heat_flow("left") == pytest.approx(area, rel=1e-6)
    assert f.heat_flow("right") == pytest.approx(-area, rel=1e-6)


def poiseuille(mesh, half=False):
    """Plane channel 5 x 1, density and viscosity 1, parabolic inlet peaking at 1: the
    developed pressure gradient is -8 and each wall's shear 4. With `half`, the mesh is its
    lower half (5 x 0.5) with a symmetry plane on top."""
    f = Flow(mesh, 1.0, 1.0)
    f.inlet("left", lambda x, y, z: [4.0 * y * (1.0 - y), 0.0])
    f.outlet("right", 0.0)
    walls = ["bottom"] + ([] if half else ["top"])
    if half:
        f.symmetry("top")
    f.settings(tol=1e-8, max_iter=3000)
    assert f.solve()["converged"]
    c = f.centres
    mid = (c[:, 0] > 2.0) & (c[:, 0] < 4.0)
    drop = -np.polyfit(c[mid, 0], f.pressure[mid], 1)[0] / 8.0 - 1.0
    shear = sum(f.force(w)["viscous"][0] for w in walls) / (len(walls) * 5.0 * 4.0) - 1.0
    return abs(drop), abs(shear)


# Each mesh at 25 x 10 and 50 x 20 cells: the errors of the pressure drop and the wall shear
# at the finer one, and the least order they fall at.
# Half the channel (25 x 5 and 50 x 10 cells) takes a symmetry plane along its middle, where
# the profile is curved across the plane: the cells' offset from the faces' normals must not
# shear the flow along it.
@pytest.mark.parametrize("cells, shift, lean, most, order, half", [
    ("tri", 0.4, 0, 0.005, 1.7, False),
    ("tri", 0.2, 0, 0.005, 1.7, False),
    ("quad", 0.4, 0, 0.006, 1.7, False),
    ("tri", 0.0, 60, 0.005, 1.7, False),
    ("quad", 0.4, 0, 0.006, 1.7, True),
    ("tri", 0.0, 0, 0.005, 1.7, True),
])
def test_poiseuille_converges_on_distorted_cells(tmp_path, cells, shift, lean, most, order, half):
    height = 0.5 if half else 1.0
    errors = [poiseuille(distorted_msh(tmp_path / "m.msh", 5.0, height, 25 * n, round(10 * height) * n, cells,
                                       shift, lean), half)
              for n in (1, 2)]
    for q in range(2):
        coarse, fine = errors[0][q], errors[1][q]
        assert fine < most
        assert fine < 1e-4 or math.log2(coarse / fine) >= order


def stokes_over_a_wall(mesh):
    """Stokes flow of stream function x y^2 over the wall y = 0 of the unit square (or a
    single layer of cells across z between symmetry planes), viscosity 1, the exact velocity
    on the other sides: the wall's viscous force along it per depth (exactly 1) and the RMS velocity
    error of the cells on the wall within 0.2-0.8 along it."""
    f = Flow(mesh, 1e-3, 1.0)
    for side in ("left", "right", "top"):
        f.inlet(side, lambda x, y, z: [2.0 * x * y, -y * y, 0.0][:mesh.dim])
    if mesh.dim == 3:
        f.symmetry("front")
        f.symmetry("back")
    f.settings(tol=1e-10, max_iter=3000)
    assert f.solve()["converged"]
    c, u = f.centres, f.velocity
    error = (u[:, 0] - 2.0 * c[:, 0] * c[:, 1]) ** 2 + (u[:, 1] + c[:, 1] ** 2) ** 2
    first = (c[:, 1] < c[:, 1].min() * 2.5) & (c[:, 0] > 0.2) & (c[:, 0] < 0.8)
    depth = 1.0 if mesh.dim == 2 else np.ptp(mesh.nodes[:, 2])
    return f.force("bottom")["viscous"][0] / depth, math.sqrt(error[first].mean())


# 16 x 16 cells. The wall shear is taken at the foot of the face's normal at the cell centre's
# distance: without moving the velocity there the force on one-way triangles was 0.43 % off
# and the first cells on shifted rows 1.14e-3 off (now 0.003 % and 8.4e-4); the velocity
# moved with the least-squares gradient kept a plane channel's figures further off (its
# part along the wall carries the profile's curvature across it). A single layer of
# hexahedra lies on its faces' normals to round-off, which must move nothing.
@pytest.mark.parametrize("cells, shift, force_within, first_within", [
    ("tri", 0.0, 1e-3, 1.2e-3),
    ("quad", 0.4, 1e-2, 1e-3),
    ("hex", 0.0, 1e-3, 1e-3),
])
def test_wall_shear_on_cells_off_the_walls_normals(tmp_path, cells, shift, force_within, first_within):
    if cells == "hex":
        mesh = Mesh.cuboid(1.0, 1.0, 0.25, 16, 16, 1, "hex8")
    else:
        mesh = distorted_msh(tmp_path / "m.msh", 1.0, 1.0, 16, 16, cells, shift)
    force, first = stokes_over_a_wall(mesh)
    assert force == pytest.approx(1.0, abs=force_within)
    assert first < first_within


# Inner nodes leaning 60 degrees: with the rows on the walls kept in place the first cells lean
# 82 degrees over their neighbours' wall faces and the pressure drop is 2-8 % off (first order);
# leaning with the walls it converges at second order above, and needle triangles and flat
# tetrahedra 86-89 degrees off the walls' normals are within 1-1.5 % (test_flow.py): no word.
@pytest.mark.parametrize("case, run, said", [
    ("quad kept", "solve", True),
    ("tri kept", "solve", True),
    ("quad kept", "advance", True),
    ("tri leaning", "solve", False),
    ("quad leaning", "advance", False),
    ("needles", "solve", False),
    ("flat tetrahedra", "solve", False),
])
def test_cells_leaning_over_the_walls_are_noted(tmp_path, case, run, said):
    if case == "needles":
        m = Mesh.rectangle(10.0, 1.0, 2, 30, "tri3")
    elif case == "flat tetrahedra":
        m = Mesh.cuboid(10.0, 1.0, 1.0, 10, 20, 1, "tet4")
    else:
        m = distorted_msh(tmp_path / "m.msh", 5.0, 1.0, 25, 10, case.split()[0], lean=60, keep_walls="kept" in case)
    f = Flow(m, 1.0, 0.01)
    f.inlet("left", lambda x, y, z: [4.0 * y * (1.0 - y), 0.0, 0.0][:m.dim])
    f.outlet("right", 0.0)
    if m.dim == 3:
        f.symmetry("front")
        f.symmetry("back")
    f.settings(tol=1e-6, max_iter=100)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = f.solve() if run == "solve" else f.advance(0.5, 2)
    told = [str(w.message) for w in caught if "too non-orthogonal" in str(w.message)]
    notes = [n for n in result["notes"] if "too non-orthogonal" in n]
    if said:
        assert len(told) == 1 and told[0].startswith(f"Flow.{run}: the cells next to wall '"), told
        assert "lean over their neighbours' wall faces" in told[0]
        assert "keep the rows of cells on the walls upright" in told[0]
        assert [w.category for w in caught if "too non-orthogonal" in str(w.message)] == [UserWarning]
        assert notes == told
    else:
        assert told == [] and notes == []


def test_a_run_on_cells_leaning_over_the_walls_says_so_before_it_diverges(tmp_path):
    # The triangles kept on the walls at 50 x 20 cells diverge (at 25 x 10 the drop is 2.3 %
    # off): the warning comes before the run, and a run that ends keeps it in its notes.
    f = Flow(distorted_msh(tmp_path / "m.msh", 5.0, 1.0, 50, 20, "tri", lean=60, keep_walls=True), 1.0, 1.0)
    f.inlet("left", lambda x, y, z: [4.0 * y * (1.0 - y), 0.0])
    f.outlet("right", 0.0)
    f.settings(tol=1e-6, max_iter=3000)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            notes = f.solve()["notes"]
        except RuntimeError as e:
            assert "diverged" in str(e)
            notes = None
    told = [str(w.message) for w in caught if "too non-orthogonal" in str(w.message)]
    assert len(told) == 1 and told[0].startswith("Flow.solve: the cells next to wall '")
    assert notes is None or told[0] in notes


@pytest.mark.parametrize("cells, n", [("quad", 32), ("tri", 24)])
def test_heated_cavity_on_shifted_rows(tmp_path, cells, n):
    # De Vahl Davis' cavity at Ra 1e4, Pr 0.71: Nu 2.243.
    ra, pr = 1e4, 0.71
    nu = (pr / ra) ** 0.5
    alpha = nu / pr
    mesh = distorted_msh(tmp_path / "m.msh", 1.0, 1.0, n, n, cells, shift=0.4)
    f = Flow(mesh, 1.0, nu, conductivity=alpha, expansion=1.0, reference_temperature=0.5)
    f.wall("left", temperature=1.0)
    f.wall("right", temperature=0.0)
    f.settings(energy=True, gravity=[0.0, -1.0], tol=1e-6, max_iter=1000)
    f.initial(temperature=0.5)
    assert f.solve()["converged"]
    assert f.heat_flow("left") / alpha == pytest.approx(2.243, rel=0.02)


KOVASZNAY = 40.0 / 2 - math.sqrt(40.0 ** 2 / 4 + 4 * math.pi ** 2)


def kovasznay(x, s):
    """Kovasznay's flow at Re 40 on [-0.5, 1] x [-0.5, 1.5]: velocity (u, v) and pressure."""
    e = np.exp(KOVASZNAY * x)
    return 1 - e * np.cos(2 * np.pi * s), KOVASZNAY / (2 * np.pi) * e * np.sin(2 * np.pi * s), -0.5 * e * e


def kovasznay_errors(mesh):
    """Kovasznay's flow with the exact velocity on every side (in 3D turned into the plane of
    x and (y + z) / sqrt 2): the RMS velocity error and the largest pressure error."""
    r = math.sqrt(0.5)
    plane = (lambda x, y, z: (x - 0.5, y - 0.5)) if mesh.dim == 2 else (lambda x, y, z: (x - 0.5, (y + z) * r - 0.5))

    def velocity(x, y, z):
        u, v, _ = kovasznay(*plane(x, y, z))
        return [u, v] if mesh.dim == 2 else [u, v * r, v * r]

    f = Flow(mesh, 1.0, 1.0 / 40.0)
    for side in ("left", "right", "bottom", "top") + (("back", "front") if mesh.dim == 3 else ()):
        f.inlet(side, velocity)
    f.settings(tol=1e-8, max_iter=3000)
    assert f.solve()["converged"]
    c = f.centres
    u, v, p = kovasznay(*plane(c[:, 0], c[:, 1], c[:, 2] if mesh.dim == 3 else 0.0))
    exact = np.column_stack([u, v] if mesh.dim == 2 else [u, v * r, v * r])
    dp = f.pressure - p
    return np.sqrt(np.mean(np.sum((f.velocity - exact) ** 2, axis=1))), np.abs(dp - dp.mean()).max()


# Triangles cut all one way and alternately, and tetrahedra (whose box, given the velocity on
# every face, has no outlet): every cell on the sides lies off its faces' normals. The flow
# leaves through the middle of its inlet side and the pressure is largest there and in the
# corners: with the viscous flux at the inlets taken as a one-sided difference, and what flows
# out through them convected with the cell's velocity, the largest pressure error fell at order
# 0.53 on squares and 0.87 on alternating triangles. The alternating triangles' interior
# converged at order 1.85 while the convected velocities' gradients took a Green-Gauss part
# whose face values lie off the faces' centres there.
@pytest.mark.parametrize("make, sizes, velocity_order, pressure_order", [
    (lambda d, n: Mesh.rectangle(1.5, 2.0, 3 * n, 4 * n, "quad4"), (8, 16), 1.95, 1.3),
    (lambda d, n: distorted_msh(d / "m.msh", 1.5, 2.0, 3 * n, 4 * n, "tri"), (8, 16), 1.95, 1.3),
    (lambda d, n: Mesh.rectangle(1.5, 2.0, 3 * n, 4 * n, "tri3"), (8, 16), 1.95, 1.1),
    (lambda d, n: Mesh.cuboid(1.5, 1.0, 1.0, 3 * n, 2 * n, 2 * n, "tet4"), (2, 4), 1.8, 0.9),
], ids=["squares", "one-way-triangles", "alternating-triangles", "tetrahedra"])
def test_kovasznay_converges_at_second_order_next_to_the_inlets(tmp_path, make, sizes, velocity_order,
                                                                pressure_order):
    (u1, p1), (u2, p2) = (kovasznay_errors(make(tmp_path, n)) for n in sizes)
    assert math.log2(u1 / u2) > velocity_order
    assert math.log2(p1 / p2) > pressure_order


def test_given_flows_that_balance_to_their_last_digits_are_solved():
    # Two inlets a relative 1e-7 apart in a closed channel: the imbalance is the solver's to
    # take, and the flow through both is the same.
    f = Flow(Mesh.rectangle(2.0, 1.0, 8, 4), 1.0, 0.1)
    f.inlet("left", [1.0, 0.0])
    f.inlet("right", [1.0 + 1e-7, 0.0])
    assert f.solve()["converged"]
    flows = f.mass_flow()
    assert flows["left"] + flows["right"] == pytest.approx(0.0, abs=1e-12)


def folded_triangles(path):
    """Triangles on the unit square with one inner node moved past its neighbour along x:
    the triangles around it fold over their neighbours, each still a proper triangle."""
    mesh = distorted_msh(path, 1.0, 1.0, 4, 4, "tri")
    text = path.read_text().replace("\n13 0.5 0.5 0\n", "\n13 0.85 0.5 0\n")
    assert "13 0.85 0.5 0" in text
    path.write_text(text)
    return Mesh.read(path)


def arrowhead_quad(path):
    """Quadrilaterals on the unit square with one inner node moved into the cell below and
    left of it: that cell keeps a positive area with a corner pointing inwards."""
    distorted_msh(path, 1.0, 1.0, 4, 4, "quad")
    text = path.read_text().replace("\n13 0.5 0.5 0\n", "\n13 0.3 0.3 0\n")
    assert "13 0.3 0.3 0" in text
    path.write_text(text)
    return Mesh.read(path)


def channel(nx=10, ny=5):
    f = Flow(Mesh.rectangle(2.0, 1.0, nx, ny), 1.0, 1.0)
    f.inlet("left", lambda x, y, z: [4.0 * y * (1.0 - y), 0.0])
    return f


@pytest.mark.parametrize("call, message", [
    (lambda d: channel().solve(), r"Flow.solve: 0.6667 kg/s flows in through the inlets and nothing can leave"),
    (lambda d: channel().advance(0.1, 3), r"Flow.advance: 0.6667 kg/s flows in .* no outlet"),
    (lambda d: channel().wall("top", velocity=[0.3, 1.0]), r"velocity of wall 'top' has a part along the wall's normal"),
    (lambda d: Flow(folded_triangles(d / "folded.msh"), 1.0, 1.0), r"^\d+ cells of the mesh are folded"),
    (lambda d: Flow(arrowhead_quad(d / "arrow.msh"), 1.0, 1.0), r"^3 cells of the mesh are folded or not convex .*corner"),
])
def test_set_ups_that_cannot_be_solved_are_refused(tmp_path, call, message):
    with pytest.raises(ValueError, match=message):
        call(tmp_path)


def test_the_set_ups_next_to_the_refused_ones_run(tmp_path):
    # A wall sliding along itself, an inflow that leaves by an inlet pulling it out, and the
    # same triangles unfolded.
    f = Flow(Mesh.rectangle(1.0, 1.0, 8, 8), 1.0, 0.1)
    f.wall("top", velocity=[1.0, 0.0])
    f.inlet("left", [1.0, 0.0])
    f.inlet("right", [1.0, 0.0])
    assert f.solve()["converged"]
    assert f.mass_flow()["right"] == pytest.approx(1.0)
    assert Flow(distorted_msh(tmp_path / "m.msh", 1.0, 1.0, 4, 4, "tri"), 1.0, 1.0).mesh.n_cells == 32


def test_fluid_at_rest_under_an_outlet_pressure_converges():
    f = Flow(Mesh.rectangle(1.0, 1.0, 10, 10), 1.0, 1e-3)
    f.outlet("right", 5.0)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert f.solve()["converged"]
    assert np.abs(f.velocity).max() < 1e-9 and f.pressure == pytest.approx(5.0)


def test_each_time_step_says_whether_it_converged():
    f = channel()
    f.outlet("right")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        out = f.advance(0.02, 5, max_outer=20)
    assert out["converged"] and out["unconverged_steps"] == 0 and out["notes"] == []
    assert list(out["step_converged"]) == [True] * 5
    assert out["outer_iterations"].shape == (5,) and 1 < out["outer_iterations"].min() <= out["outer_iterations"].max() < 20
    # The centre line's speed 1 over cells 0.2 long: a Courant number of dt / 0.2.
    assert out["courant"].shape == (5,)
    assert out["max_courant"] == pytest.approx(0.1, rel=0.1) and out["max_courant"] == out["courant"].max()
    with pytest.warns(ConvergenceWarning, match=r"Flow.advance: 3 of 3 time steps ended unconverged at max_outer = 1 "):
        out = f.advance(0.02, 3, max_outer=1)
    assert not out["converged"] and out["unconverged_steps"] == 3
    assert list(out["step_converged"]) == [False] * 3 and list(out["outer_iterations"]) == [1] * 3
    assert len(out["notes"]) == 1


def test_time_steps_converge_to_the_tolerance_given():
    # Without a tolerance the steps stop at 1e-5; one given below it is what they reach.
    runs = []
    for tol in (None, 1e-8):
        f = channel()
        f.outlet("right")
        if tol:
            f.settings(tol=tol)
        out = f.advance(0.02, 3, max_outer=400)
        assert out["converged"]
        runs.append((out["outer_iterations"].min(), f.velocity.copy()))
    (loose, u_loose), (tight, u_tight) = runs
    assert tight > loose + 5
    assert np.abs(u_tight - u_loose).max() > 1e-7


def test_a_flow_advanced_to_its_steady_state_is_the_steady_solve():
    # The time derivative's weight on the last steps' velocities is part of the face fluxes'
    # pressure term: without it that term shrank with the step and the channel settled 1e-3
    # off the steady solve at steps of 0.01 (0.1 of its viscous time), and 6e-6 off where the
    # faces took the cells' share of the time derivative in their weights interpolated.
    steady = channel()
    steady.outlet("right")
    steady.settings(tol=1e-8)
    assert steady.solve()["converged"]
    f = channel()
    f.outlet("right")
    f.settings(tol=1e-8)
    assert f.advance(0.01, 150, max_outer=50)["converged"]
    assert np.abs(f.velocity - steady.velocity).max() < 1e-6
    assert np.abs(f.pressure - steady.pressure).max() < 1e-6 * np.ptp(steady.pressure)


def test_a_time_step_too_long_for_the_cells_is_warned():
    f = channel()
    f.outlet("right")
    with pytest.warns(ConvergenceWarning, match=r"the Courant number reaches 2\d\.\d"):
        out = f.advance(5.0, 2, max_outer=20)
    assert out["max_courant"] > 20 and any("Courant" in n for n in out["notes"])


@needs_gmsh
def test_gmsh_tetrahedra_give_their_values_in_the_meshs_order_of_the_cells(tmp_path):
    # Gmsh numbers its tetrahedra in no order of place; the solver numbers them anew for its
    # passes, and every value per cell comes back in the mesh's own order: the centres are the
    # mesh's, and the lid drags the fluid along x at the cells next to it.
    geo = """SetFactory("OpenCASCADE");
Box(1) = {0, 0, 0, 1, 1, 1};
Physical Volume("fluid") = {1};
lid() = Surface In BoundingBox{-0.01, 0.99, -0.01, 1.01, 1.01, 1.01};
Physical Surface("top") = lid();
s() = Surface{:}; s() -= lid();
Physical Surface("walls") = s();
Mesh.MeshSizeMax = 0.045; Mesh.MeshSizeMin = 0.045;
"""
    m = gmsh_mesh(tmp_path, "cube", geo, dim=3)
    assert m.n_cells > 32768
    f = Flow(m, 1.0, 0.01)
    f.wall("top", velocity=[1.0, 0.0, 0.0])
    f.settings(max_iter=3, tol=1e-30)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ConvergenceWarning)
        f.solve()
    np.testing.assert_allclose(f.centres, m.cell_centres(), atol=1e-12)
    near_lid = m.cell_centres()[:, 1] > 0.95
    assert f.velocity[near_lid, 0].mean() > 0.1 > abs(f.velocity[~near_lid, 0].mean())
    assert f.pressure.shape == f.speed.shape == (m.n_cells,)
    np.testing.assert_allclose(f.speed, np.linalg.norm(f.velocity, axis=1), rtol=1e-12)
