"""The nonlinear runs of kelmora.Elasticity: an elastoplastic bar on its hardening line, the
elastica of a tip-loaded cantilever, two blocks pressed together, loads that cannot be carried,
input errors, the interpreter lock, and results that cross a process queue."""
import importlib.util
import json
import os
import pickle
import re
import threading
import warnings

import numpy as np
import pytest

from elasticity_support import (Stop, cap_on_block_mesh, folded_mesh, gmsh_sphere_mesh, gmsh_tube_mesh, interrupted,
                                pinned_mesh, tube_mesh)
from kelmora.model import ConvergenceWarning, Elasticity, Mesh

E, NU = 200e9, 0.3


def steps(n):
    return [k / n for k in range(1, n + 1)]


def bar():
    """Steel bar 100 x 20 x 20 mm on symmetry supports (a uniaxial stress state)."""
    mesh = Mesh.cuboid(0.1, 0.02, 0.02, 5, 2, 2, "hex8")
    s = Elasticity(mesh, E, NU)
    s.fix("left", x=0.0)
    s.fix("bottom", y=0.0)
    s.fix("back", z=0.0)
    return mesh, s


# ---- elastoplastic ------------------------------------------------------------------------

def test_pulled_bar_lies_on_the_hardening_line():
    """Pulled 0.4 mm: strain 0.004 = sigma / E + eps_p with sigma = 250 MPa + H eps_p gives
    252.08 MPa and eps_p = 0.002740 in every cell; the monitored reactions carry the force."""
    mesh, s = bar()
    s.fix("right", x=0.4e-3)
    right = [int(n) for n in mesh.node_set("right")]
    r = s.plastic(250e6, steps(10), hardening=757.5758e6, monitor=[(n, "x") for n in right])
    assert r.converged and not r.collapse and r.load_factors == pytest.approx(steps(10)) and r.load_factors[-1] == 1.0
    assert r.u.shape == (mesh.n_nodes, 3)
    assert r.von_mises.shape == r.eq_plastic_strain.shape == (mesh.n_cells,)
    assert r.stress.shape == (mesh.n_cells, 6)
    np.testing.assert_allclose(r.von_mises, 252.08e6, rtol=0.005)
    np.testing.assert_allclose(r.stress[:, 0], 252.08e6, rtol=0.005)
    np.testing.assert_allclose(r.eq_plastic_strain, 0.002740, rtol=0.005)
    assert r.u[:, 0].max() == pytest.approx(0.4e-3)
    # Per step: factor, iterations, cuts, residual, cells yielded.
    assert len(r.steps) == 10 and all(isinstance(v, float) for v in r.steps[-1])
    assert r.steps[0][4] == 0.0 and r.steps[-1][4] == mesh.n_cells
    assert len(r.reaction_history) == len(right)
    series = r.reaction_history[(right[0], 0)]
    assert isinstance(series, list) and len(series) == 10
    total = sum(r.reaction_history[(n, 0)][-1] for n in right)
    assert total == pytest.approx(252.08e6 * 0.02 * 0.02, rel=0.005)
    first = sum(r.reaction_history[(n, 0)][0] for n in right)
    assert first == pytest.approx(E * 0.0004 * 4e-4, rel=1e-6)  # still elastic


def test_a_bar_pulled_past_yield_and_unloaded_to_zero_keeps_its_plastic_strain():
    """260 MPa on the hardening line leaves eps_p = 10 MPa / H = 0.0132; at exactly zero load
    the bar is free of stress and stays that much longer (no force is left to measure the
    balance against but the model's stiffness)."""
    mesh, s = bar()
    s.traction("right", [260e6, 0.0, 0.0])
    r = s.plastic(250e6, [0.5, 1.0, 0.5, 0.0], hardening=757.5758e6)
    assert r.converged and r.load_factors == [0.5, 1.0, 0.5, 0.0]
    np.testing.assert_allclose(r.eq_plastic_strain, 0.0132, rtol=1e-6)
    assert np.abs(r.stress).max() < 1e-3 * 250e6
    assert r.u[:, 0].max() == pytest.approx(0.0132 * 0.1, rel=1e-6)


def test_a_load_beyond_the_limit_is_reported_not_raised():
    """300 MPa on a perfectly plastic bar yielding at 250 MPa stops near 5/6 of the load. The
    traction callable is called at the start of the run, on the calling thread."""
    mesh, s = bar()
    threads = []

    def pull(x, y, z):
        threads.append(threading.get_ident())
        return [300e6, 0.0, 0.0]

    s.traction("right", pull)
    corner = int(mesh.node_set("left")[0])
    # A node held on two supports is monitored once for each; its history is kept once.
    with pytest.warns(ConvergenceWarning, match=r"Elasticity.plastic: collapse at load factor 0\.8\d*: "
                      r"the displacement is not determined beyond it"):
        r = s.plastic(250e6, steps(10), monitor=[(corner, "x"), (corner, "x"), (corner, "y")])
    assert not r.converged and r.collapse
    assert 0.8 < r.load_factors[-1] <= 250 / 300 + 1e-9
    assert len(r.steps) == len(r.load_factors) < 10
    assert set(r.reaction_history) == {(corner, 0), (corner, 1)}
    assert len(r.reaction_history[(corner, 0)]) == len(r.load_factors)
    assert r.von_mises.max() <= 250e6 * (1 + 1e-6)
    assert threads and set(threads) == {threading.get_ident()}


def test_plane_strain_plate_below_yield_is_the_linear_solution():
    mesh = Mesh.rectangle(2.0, 1.0, 4, 2, "quad9", 0.0)
    s = Elasticity(mesh, E, NU, model="plane_strain", thickness=0.1)
    s.solver(incompatible_modes=False)
    s.fix("left", x=0.0)
    s.fix("bottom", y=0.0)
    s.traction("right", [1e6, 0.0])
    r = s.plastic(250e6, [0.5, 1.0], hardening=0.0, monitor=[(0, "y")])
    assert r.converged and r.u.shape == (mesh.n_nodes, 2)
    np.testing.assert_allclose(r.u, s.solve().u, rtol=0, atol=1e-14)
    np.testing.assert_allclose(r.stress[:, 0], 1e6, rtol=1e-6)
    np.testing.assert_allclose(r.stress[:, 2], NU * 1e6, rtol=1e-6)  # out of plane
    assert not r.eq_plastic_strain.any()
    assert len(r.reaction_history[(0, 1)]) == 2


def tube(tmp_path, element, nr, nt, p, size=None):
    """A quarter of a thick steel tube, radii 0.1 and 0.2 m, in plane strain (in 3D a slice held
    in depth), under an internal pressure p; structured, or Gmsh's cells of `size`."""
    if size:
        mesh = gmsh_tube_mesh(tmp_path / "tube.msh", element, 0.1, 0.2, size)
    else:
        mesh = tube_mesh(tmp_path / "tube.msh", element, 0.1, 0.2, nr, nt)
    if mesh.dim == 3:
        s = Elasticity(mesh, E, NU)
        s.fix("back", z=0.0)
        s.fix("front", z=0.0)
    else:
        s = Elasticity(mesh, E, NU, model="plane_strain", thickness=0.02)
    s.fix("xaxis", y=0.0)
    s.fix("yaxis", x=0.0)
    s.traction("inner", lambda x, y, z: [p * x / np.hypot(x, y), p * y / np.hypot(x, y), 0.0])
    return mesh, s


@pytest.mark.parametrize("element, nr, nt", [
    ("quad4", 6, 8), ("quad9", 3, 4), ("tri6", 3, 4), ("hex8", 6, 8), ("tet10", 3, 4), ("tri3", 6, 8), ("tet4", 6, 8)])
def test_thick_tube_collapses_at_the_limit_pressure(tmp_path, element, nr, nt):
    """Perfectly plastic, the tube carries Hill's limit pressure 2 / sqrt 3 sy ln(b / a) and no
    more, on every element type (locking elements carried up to 1.5 times as much): on
    structured meshes, the linear simplices too."""
    sy = 250e6
    limit = 2 / np.sqrt(3.0) * sy * np.log(2.0)
    mesh, s = tube(tmp_path, element, nr, nt, 1.2 * limit)
    factors = [0.1 * k for k in range(1, 8)] + [0.7 + 0.01 * k for k in range(1, 31)]
    with pytest.warns(ConvergenceWarning, match="collapse at load factor"):
        r = s.plastic(sy, factors)
    assert not r.converged and r.collapse
    assert 1.2 * r.load_factors[-1] == pytest.approx(1.0, abs=0.02)
    assert r.steps[-1][3] <= 1e-5  # the state reached is converged
    assert r.steps[-1][4] == mesh.n_cells  # every cell has yielded


@pytest.mark.parametrize("element, nr, nt", [("quad9", 3, 4), ("hex8", 6, 8), ("tet10", 3, 4)])
def test_every_plastic_step_is_in_balance_to_5e_7_of_the_mean_nodal_force(tmp_path, element, nr, nt):
    """A step is converged when no unknown is out of balance by more than 5e-7 of the mean
    nodal force of the cells (the residual of each step), not on norms that the reactions
    fill: the yielding steps of the tube under 0.95 of its limit pressure were left at 1e-6
    to 1e-5 of that mean force."""
    sy = 250e6
    mesh, s = tube(tmp_path, element, nr, nt, 0.95 * 2 / np.sqrt(3.0) * sy * np.log(2.0))
    r = s.plastic(sy, steps(10))
    assert r.converged and r.steps[-1][4] > 0
    assert max(step[3] for step in r.steps) <= 5e-7


@pytest.mark.skipif(importlib.util.find_spec("gmsh") is None, reason="the gmsh package is not installed")
@pytest.mark.parametrize("element, size, bound", [("tet4", 0.02, 0.02), ("tri3", 0.01, 0.005)])
def test_linear_simplices_of_gmsh_collapse_at_the_limit_pressure(tmp_path, element, size, bound):
    """Taken cell by cell, the volume change of Gmsh's tetrahedra locked: 1.2 times Hill's limit
    pressure was carried and converged, on mean stresses of many times the yield stress
    (triangles stopped near 1.18). Averaged at the nodes, they collapse at the limit."""
    sy = 250e6
    limit = 2 / np.sqrt(3.0) * sy * np.log(2.0)
    mesh, s = tube(tmp_path, element, 0, 0, 1.2 * limit, size)
    assert mesh.element == element and mesh.n_cells > 500
    factors = [0.1 * k for k in range(1, 8)] + [0.7 + 0.005 * k for k in range(1, 61)]
    with pytest.warns(ConvergenceWarning, match="collapse at load factor"):
        r = s.plastic(sy, factors)
    assert not r.converged and r.collapse and not r.overstressed
    assert 1.2 * r.load_factors[-1] == pytest.approx(1.0, abs=bound)
    assert r.steps[-1][4] == mesh.n_cells and r.mean_stress_ratio < 2


@pytest.mark.skipif(importlib.util.find_spec("gmsh") is None, reason="the gmsh package is not installed")
def test_a_collapse_is_told_from_locking_by_the_state_before_it(tmp_path):
    """Hill's thick sphere on Gmsh's tet10 collapses at 2 sy ln(b / a); the flow of the collapsed
    state reached mean stresses of 12 times the yield stress, which blamed locking: the state
    before it has them below the yield stress."""
    sy, a, b = 250e6, 0.1, 0.2
    mesh = gmsh_sphere_mesh(tmp_path / "sphere.msh", a, b, 0.04, 2)
    s = Elasticity(mesh, E, NU)
    s.fix("sx", x=0.0)
    s.fix("sy", y=0.0)
    s.fix("sz", z=0.0)
    p = 1.2 * 2 * sy * np.log(b / a)
    s.traction("inner", lambda x, y, z: [p * x / a, p * y / a, p * z / a])
    factors = [0.1 * k for k in range(1, 8)] + [0.7 + 0.01 * k for k in range(1, 31)]
    with pytest.warns(ConvergenceWarning, match="collapse at load factor") as seen:
        r = s.plastic(sy, factors)
    assert r.collapse and 1.2 * r.load_factors[-1] == pytest.approx(1.0, abs=0.01)
    assert not r.overstressed and r.mean_stress_ratio < 1.5
    assert not any("lock" in str(w.message) for w in seen)


@pytest.mark.parametrize("element", ["quad4", "hex8"])
def test_a_locking_run_says_its_mean_stresses_are_beyond_the_yield_stress(tmp_path, element):
    """Without their incompatible modes quad4 and hex8 lock: three times the limit pressure is
    carried, on mean stresses tens of times the yield stress, and the run says so."""
    sy = 250e6
    mesh, s = tube(tmp_path, element, 6, 8, 3 * 2 / np.sqrt(3.0) * sy * np.log(2.0))
    s.solver(incompatible_modes=False)
    with pytest.warns(ConvergenceWarning, match=r"mean stresses reach [\d.]+ times the yield stress: the cells lock"):
        r = s.plastic(sy, steps(10))
    assert r.converged and r.overstressed and r.mean_stress_ratio > 10
    s.solver(incompatible_modes=True)
    with pytest.warns(ConvergenceWarning, match="collapse"):
        r = s.plastic(sy, steps(10))
    assert not r.overstressed and r.mean_stress_ratio < 2


@pytest.mark.parametrize("element", ["quad4", "quad9", "hex8"])
def test_linear_and_nonlinear_runs_share_their_elements(tmp_path, element):
    """In the elastic range the plastic run is the linear solve, incompatible modes (quad4,
    hex8) and the projected volume change (quad9 in plane strain) included; so is a large
    deflection run under a load small enough for its geometric terms to vanish."""
    mesh, s = tube(tmp_path, element, 3, 4, 50e6)
    lin = s.solve()
    r = s.plastic(250e6, [0.5, 1.0])
    assert r.converged and not r.eq_plastic_strain.any()
    scale = np.abs(lin.u).max()
    assert np.abs(r.u - lin.u).max() <= 1e-9 * scale
    mesh, s = tube(tmp_path, element, 3, 4, 50.0)
    lin = s.solve()
    r = s.large_deformation([1.0])
    assert r.converged and np.abs(r.u - lin.u).max() <= 1e-5 * np.abs(lin.u).max()


# ---- large deflection ---------------------------------------------------------------------

ELASTICA_MESHES = [
    ("quad9", lambda L, h: Mesh.rectangle(L, h, 40, 1, "quad9", 0.0), "plane_stress"),
    ("hex8 with incompatible modes", lambda L, h: Mesh.cuboid(L, h, h, 40, 1, 1, "hex8"), None),
]


@pytest.mark.parametrize("kind, make, model", ELASTICA_MESHES, ids=[k for k, _, _ in ELASTICA_MESHES])
def test_tip_loaded_cantilever_follows_the_elastica(kind, make, model):
    """Dead tip load with P L^2 / (E I) = 1: tip deflection 0.30172 L, shortening 0.05643 L,
    end rotation 0.46135 rad."""
    L, h, e = 1.0, 0.01, 1e9
    mesh = make(L, h)
    dim = mesh.dim
    s = Elasticity(mesh, e, 0.0, model=model, thickness=1.0) if model else Elasticity(mesh, e, 0.0)
    s.clamp("left")
    depth = 1.0 if dim == 2 else h
    P = e * depth * h ** 3 / 12 / L ** 2
    s.traction("right", [0.0, -P / (h * depth)] + [0.0] * (dim - 2))
    r = s.large_deformation(steps(5))
    assert r.converged and len(r.steps) == 5 and r.load_factors[-1] == 1.0
    assert r.u.shape == (mesh.n_nodes, dim)
    x, y = mesh.nodes[:, 0], mesh.nodes[:, 1]
    lo, hi = (x > L - 1e-9) & (y < 1e-9), (x > L - 1e-9) & (y > h - 1e-9)
    tip = r.u[lo | hi].mean(axis=0)
    assert -tip[1] == pytest.approx(0.30172 * L, rel=0.01)
    assert -tip[0] == pytest.approx(0.05643 * L, rel=0.01)
    vx = r.u[hi, 0].mean() - r.u[lo, 0].mean()
    vy = h + r.u[hi, 1].mean() - r.u[lo, 1].mean()
    assert np.arctan2(vx, vy) == pytest.approx(0.46135, rel=0.01)
    # Per step: factor, iterations, cuts, residual.
    assert [row[0] for row in r.steps] == pytest.approx(steps(5))
    # The clamp carries the dead load, read as a static run's reactions are (every set, zero for
    # those that hold nothing).
    assert set(r.reactions) == set(mesh.sets) and r.shared_holds == 0
    assert r.reaction("left")[:2] == pytest.approx([0.0, P], abs=1e-6 * P)
    assert r.reaction("left") == r.reactions["left"] and r.reaction("right") == [0.0] * dim
    with pytest.raises(ValueError, match="^the mesh has no set named 'nowhere'$"):
        r.reaction("nowhere")


def compressed_block(nu, traction, modes=True):
    """A 1 x 0.2 x 0.2 block of four hexahedra on symmetry supports, pushed along x (E = 1e9)."""
    mesh = Mesh.cuboid(1.0, 0.2, 0.2, 4, 1, 1, "hex8")
    s = Elasticity(mesh, 1e9, nu)
    s.solver(incompatible_modes=modes)
    s.fix("left", x=0.0)
    s.fix("bottom", y=0.0)
    s.fix("back", z=0.0)
    s.traction("right", [-traction, 0.0, 0.0])
    return mesh, s


@pytest.mark.parametrize("kind, cells", [("quad4", 4), ("tri3", 8)])
def test_a_bar_squashed_flat_is_not_a_solution(kind, cells):
    """Its end moved back by its length: every cell has lost its area, where Saint Venant-Kirchhoff
    material has no stress left, so the forces balance; the run says the state is no solution."""
    mesh = Mesh.rectangle(1.0, 0.1, 4, 1, kind)
    s = Elasticity(mesh, E, 0.0, model="plane_stress", thickness=0.01)
    s.fix("left", x=0.0, y=0.0)
    s.fix("right", x=-1.0, y=0.0)
    for side in ("top", "bottom"):
        s.fix(side, y=0.0)
    with pytest.warns(ConvergenceWarning, match=f"^Elasticity.large_deformation: {cells} cells turn inside out or are "
                                                 "squashed flat"):
        r = s.large_deformation([1.0])
    assert not r.converged and not r.collapse and r.inverted_cells == cells


def test_a_run_driven_by_displacements_alone_has_no_limit_load():
    """A clamped strip shortened by its ends: it buckles at a strain near 4 pi^2 / 12 (h / L)^2 =
    0.033, where the run stops; with no load it has not collapsed, and the warning says what
    was prescribed."""
    mesh = Mesh.rectangle(1.0, 0.1, 10, 2, "quad4")
    s = Elasticity(mesh, E, NU, model="plane_stress", thickness=0.01)
    s.fix("left", x=0.0, y=0.0)
    s.fix("right", x=-1.0, y=0.0)
    with pytest.warns(ConvergenceWarning, match=r"^Elasticity.large_deformation: the prescribed displacements could "
                                                 r"not be followed beyond load factor 0\.03"):
        r = s.large_deformation(steps(10))
    assert not r.converged and not r.collapse and 0.025 < r.load_factors[-1] < 0.04


def test_hexahedra_in_large_compression_follow_the_exact_solution():
    """Saint Venant-Kirchhoff in uniaxial stress: nominal stress E l (l^2 - 1) / 2 at the stretch
    l, lateral stretch sqrt(1 - nu (l^2 - 1)); to a third shorter, incompatible modes on."""
    nu, top = 0.3, 0.185e9
    mesh, s = compressed_block(nu, top)
    factors = steps(5)
    x, y, z = mesh.nodes.T
    for f in factors:
        r = s.large_deformation([g for g in factors if g <= f])
        assert r.converged
        l = np.roots([0.5, 0.0, -0.5, f * top / 1e9])  # l^3 / 2 - l / 2 + t / E = 0
        l = max(v.real for v in l if abs(v.imag) < 1e-12 and 0.577 < v.real < 1)
        assert np.allclose(r.u[:, 0], (l - 1) * x, rtol=0, atol=1e-9)
        lat = np.sqrt(1 - nu * (l * l - 1)) - 1
        assert np.allclose(r.u[:, 1], lat * y, rtol=0, atol=1e-9)
        assert np.allclose(r.u[:, 2], lat * z, rtol=0, atol=1e-9)
    assert 1 - l > 0.33


def test_a_slender_column_with_incompatible_modes_finds_the_euler_load():
    """A cantilever column of hexahedra, a small side load at its top: under an axial load P the
    side deflection grows by about 1 / (1 - P / P_E), P_E = pi^2 E I / (4 L^2)."""
    L, h, e = 1.0, 0.02, 1e9
    mesh = Mesh.cuboid(L, h, h, 40, 1, 1, "hex8")
    PE = np.pi ** 2 * e * h ** 4 / 12 / (4 * L ** 2)
    top = mesh.nodes[:, 0] > L - 1e-9
    side = []
    for P in (0.0, 0.9 * PE):
        s = Elasticity(mesh, e, 0.0)
        s.clamp("left")
        s.traction("right", [-P / h ** 2, -1e-4 * PE / h ** 2, 0.0])
        r = s.large_deformation(steps(10))
        assert r.converged
        side.append(-r.u[top, 1].mean())
    assert 0.9 / (1 - side[0] / side[1]) == pytest.approx(1.0, rel=1e-2)


@pytest.mark.parametrize("modes", [True, False])
def test_a_load_past_the_limit_point_stops_short(modes):
    """Saint Venant-Kirchhoff in compression carries at most E / (3 sqrt 3): E / 4 stops near 77 %,
    with or without incompatible modes."""
    _, s = compressed_block(0.0, 1e9 / 4, modes)
    with pytest.warns(ConvergenceWarning, match="Elasticity.large_deformation: collapse at load factor"):
        r = s.large_deformation(steps(4))
    limit = 4 / (3 * np.sqrt(3.0))
    assert not r.converged and r.collapse
    assert 0.95 * limit < r.load_factors[-1] <= limit
    assert len(r.steps) == len(r.load_factors)


# ---- contact ------------------------------------------------------------------------------

GMSH_TYPES = {"line2": 1, "tri3": 2, "quad4": 3, "tet4": 4, "hex8": 5, "line3": 8, "tri6": 9,
              "quad9": 10, "tet10": 11}


def two_blocks(path, lower, upper, shift=(0.0, 1.0, 0.0)):
    """One Gmsh 2.2 mesh of the blocks `lower` and `upper`, the upper moved by `shift` (set on
    top of a unit lower block), their boundary sets prefixed "low_" and "up_"; read back as one
    Mesh."""
    nodes = np.vstack([lower.nodes, upper.nodes + list(shift)])
    groups, rows = ["domain"], []
    for prefix, mesh, shift in (("low_", lower, 0), ("up_", upper, lower.n_nodes)):
        for kind, (conn, _) in mesh.cells_by_type().items():
            rows += [(GMSH_TYPES[kind], 1, c + shift + 1) for c in conn]
        for name in mesh.facet_set_names:
            groups.append(prefix + name)
            for kind, conn in mesh.facets(name).items():
                rows += [(GMSH_TYPES[kind], len(groups), c + shift + 1) for c in conn]
    dim = lower.dim
    lines = ["$MeshFormat", "2.2 0 8", "$EndMeshFormat", "$PhysicalNames", str(len(groups))]
    lines += [f'{dim if k == 0 else dim - 1} {k + 1} "{g}"' for k, g in enumerate(groups)]
    lines += ["$EndPhysicalNames", "$Nodes", str(len(nodes))]
    lines += [f"{i + 1} {x!r} {y!r} {z!r}" for i, (x, y, z) in enumerate(nodes.tolist())]
    lines += ["$EndNodes", "$Elements", str(len(rows))]
    lines += [f"{i + 1} {t} 2 {g} {g} " + " ".join(map(str, c)) for i, (t, g, c) in enumerate(rows)]
    lines += ["$EndElements"]
    path.write_text("\n".join(lines) + "\n")
    return Mesh.read(str(path))


def pressed_blocks(mesh, p, friction):
    """The lower block on rollers, both held on the symmetry plane(s), p on the upper top."""
    s = Elasticity(mesh, 70e9, NU, model=None if mesh.dim == 3 else "plane_stress",
                   thickness=1.0 if mesh.dim == 3 else 0.5)
    s.fix("low_bottom", y=0.0)
    for side in ("low_left", "up_left"):
        s.fix(side, x=0.0)
    if mesh.dim == 3:
        for side in ("low_back", "up_back"):
            s.fix(side, z=0.0)
    s.traction("up_top", [0.0, -p, 0.0][:mesh.dim])
    s.add_contact("up_bottom", "low_top", friction=friction)
    return s


@pytest.mark.parametrize("lower, upper", [
    (lambda: Mesh.rectangle(1.0, 1.0, 3, 2, "quad4"), lambda: Mesh.rectangle(1.0, 1.0, 5, 3, "quad4")),
    (lambda: Mesh.cuboid(1.0, 1.0, 1.0, 2, 2, 2, "hex8"), lambda: Mesh.cuboid(1.0, 1.0, 1.0, 2, 3, 2, "hex8")),
], ids=["quad4 non-matching", "hex8"])
def test_uniform_pressure_crosses_the_joint_of_two_blocks(tmp_path, lower, upper):
    mesh = two_blocks(tmp_path / "blocks.msh", lower(), upper())
    p = 2e6
    r = pressed_blocks(mesh, p, 0.3).solve_contact(steps=1, adjust_to_touch=0.0)
    face = sorted(int(n) for n in mesh.node_set("up_bottom"))
    assert r.converged and r.augmentations > 0
    assert sorted(r.points.tolist()) == face
    assert r.status == ["stick"] * len(face)  # both blocks widen alike: nothing slips
    np.testing.assert_allclose(r.pressure, p, rtol=0.01)
    assert r.total_normal_force == pytest.approx(p * 1.0, rel=0.01)  # per metre of depth in 2D
    assert r.total_friction_force.shape == (mesh.dim,)
    np.testing.assert_allclose(r.total_friction_force, 0.0, atol=1e-3 * p)
    data = r.point_data()
    assert sorted(data) == ["contact_pressure", "contact_shear"]
    assert data["contact_pressure"].shape == (mesh.n_nodes,)
    np.testing.assert_allclose(data["contact_pressure"][r.points], r.pressure, rtol=1e-9)
    assert data["contact_shear"].max() <= 0.01 * p
    assert r.u.shape == (mesh.n_nodes, mesh.dim)
    top = int(mesh.node_set("up_top")[0])
    assert r.u[top, 1] == pytest.approx(-2 * p / 70e9, rel=0.01)  # two blocks shorten by p / E


def test_frictionless_contact_and_gaps_closed_at_the_start(tmp_path):
    lower, upper = Mesh.rectangle(1.0, 1.0, 3, 2, "quad4"), Mesh.rectangle(1.0, 1.0, 3, 3, "quad4")
    mesh = two_blocks(tmp_path / "blocks.msh", lower, upper)
    s = pressed_blocks(mesh, 1e6, 0.0)
    r = s.solve_contact(steps=2, adjust_to_touch=1e-6)
    assert r.converged and list(r.point_data()) == ["contact_pressure"]
    assert set(r.status) == {"slip"}  # closed points without friction slide
    np.testing.assert_allclose(r.pressure, 1e6, rtol=0.01)
    assert r.total_friction_force.tolist() == [0.0, 0.0]


def block_on_base(tmp_path, dim, mu, side=0.0, slide=None, steps=1):
    """A block 1 m wide and 0.5 m high (1 m deep in 3D) on a base twice as wide and deep, clamped
    at its foot; E 70 GPa, nu 0.3, the block pressed with 1 MPa on its top and pushed on its
    left side with `side` times mu N, or its left side moved by `slide` (m)."""
    if dim == 3:
        low, up = Mesh.cuboid(2.0, 0.5, 2.0, 4, 1, 4, "hex8"), Mesh.cuboid(1.0, 0.5, 1.0, 2, 1, 2, "hex8")
        s_args = {}
    else:
        low, up = Mesh.rectangle(2.0, 0.5, 8, 2, "quad4"), Mesh.rectangle(1.0, 0.5, 4, 2, "quad4")
        s_args = {"model": "plane_stress", "thickness": 1.0}
    mesh = two_blocks(tmp_path / "block.msh", low, up, shift=(0.5, 0.5, 0.5 if dim == 3 else 0.0))
    s = Elasticity(mesh, 70e9, NU, **s_args)
    s.clamp("low_bottom")
    s.traction("up_top", [0.0, -1e6, 0.0][:dim])
    if side:
        s.traction("up_left", [side * mu * 1e6 / 0.5, 0.0, 0.0][:dim])  # on a side 0.5 m high
    if slide is not None:
        s.fix("up_left", x=slide)
    s.add_contact("up_bottom", "low_top", friction=mu)
    return s.solve_contact(steps=steps)


@pytest.mark.parametrize("dim, mu, side, slide, states", [
    (2, 1.0, 0.0, None, {"stick"}),           # held everywhere
    (2, 0.05, 0.0, None, {"stick", "slip"}),  # the block widens more than its base: its edges slip
    (2, 0.1, 0.5, None, {"stick", "slip"}),
    (2, 0.3, 0.95, None, {"stick", "slip"}),
    (2, 0.05, 0.0, 1e-4, {"slip"}),           # slid by prescribed displacements, to 1e-2 of its size
    (2, 0.3, 0.0, 1e-2, {"slip"}),
    (3, 1.0, 0.0, None, {"stick"}),
    (3, 0.05, 0.0, None, {"stick", "slip"}),
    (3, 0.3, 0.0, None, {"stick", "slip"}),
    (3, 0.1, 0.5, None, {"stick", "slip"}),
    (3, 0.6, 0.95, None, {"slip"}),
    (3, 0.3, 0.0, 1e-4, {"slip"}),
])
def test_friction_takes_the_sideways_load_up_to_mu_times_the_normal_force(tmp_path, dim, mu, side, slide, states):
    r = block_on_base(tmp_path, dim, mu, side, slide)
    assert r.converged and r.failure == ""
    assert set(r.status) == states
    assert r.total_normal_force == pytest.approx(1e6, rel=1e-6)
    friction = r.total_friction_force
    if slide is None:
        np.testing.assert_allclose(friction, [-side * mu * 1e6] + [0.0] * (dim - 1), atol=1e-6 * mu * 1e6)
    else:  # every point slides at mu times its pressure; in 3D a little of it across the slide
        assert -friction[0] == pytest.approx(mu * 1e6, rel=1e-9 if dim == 2 else 3e-3)
        assert np.linalg.norm(friction) <= mu * 1e6 * (1 + 1e-9)


@pytest.mark.parametrize("dim", [2, 3])
def test_sideways_load_beyond_friction_has_no_equilibrium(tmp_path, dim):
    """Above mu N the block slides away: the run returns the unloaded state, no fields made up,
    and says why; in load steps too, each of which is the same problem scaled."""
    reason = ("no equilibrium exists: the contact cannot hold a body (a sideways load above the friction "
              "coefficient times the normal force, or a load that lifts it off)")
    for steps in (1, 3):
        with pytest.warns(ConvergenceWarning, match=re.escape(reason)):
            r = block_on_base(tmp_path, dim, 0.3, side=1.05, steps=steps)
        assert not r.converged and r.failure == reason
        assert np.all(r.u == 0.0) and r.total_normal_force == 0.0 and np.all(r.total_friction_force == 0.0)


@pytest.mark.parametrize("kind", ["quad9", "tri6"])
def test_faces_that_touch_up_to_rounding_start_closed(tmp_path, kind):
    """The upper block's nodes raised by 1.0 land within rounding of the lower block's top."""
    mesh = two_blocks(tmp_path / "blocks.msh", Mesh.rectangle(1.0, 1.0, 3, 2, kind), Mesh.rectangle(1.0, 1.0, 2, 3, kind))
    r = pressed_blocks(mesh, 1e6, 0.3).solve_contact(steps=1)
    assert r.converged and "open" not in r.status
    assert r.total_normal_force == pytest.approx(1e6, rel=1e-6)


@pytest.mark.skipif(importlib.util.find_spec("gmsh") is None, reason="the gmsh package is not installed")
@pytest.mark.parametrize("fine, closed", [(1.5e-4, (35, 80)), (3e-4, (1, 29))])
def test_hertz_pressure_of_a_sphere_on_linear_tetrahedra(tmp_path, fine, closed):
    """A steel sphere of radius R = 10 mm on a steel flat, pressed with the force F for which
    Hertz's contact radius a = (3 F R / 4 E*)^(1/3) is 1 mm; peak p0 = 3 F / (2 pi a^2). On tet4
    graded from a / 6.7 the pressure follows p0 sqrt(1 - r^2 / a^2) and peaks within 10 % (the
    multipliers alone swing from 0 to 1.9 p0 between neighbouring nodes there); from a / 3.3
    the zone holds too few nodes to resolve it, and the result says so."""
    R = 0.01
    e_star = E / (2 * (1 - NU ** 2))
    force = 1e-9 * 4 * e_star / (3 * R)
    p0 = 3 * force / (2 * np.pi * 1e-6)
    mesh = cap_on_block_mesh(tmp_path / "hertz.msh", fine)
    s = Elasticity(mesh, E, NU)
    s.fix("sym_x", x=0.0)
    s.fix("sym_z", z=0.0)
    s.fix("blk_bottom", y=0.0)
    s.traction("cap_top", [0.0, -force / (np.pi * (R ** 2 - (R / 2) ** 2)), 0.0])  # on a quarter of the top
    s.add_contact("cap_sphere", "blk_top")
    r = s.solve_contact(adjust_to_touch=fine ** 2 / (2 * R))  # the pole touches: the cap is held
    assert r.converged
    assert 4 * r.total_normal_force == pytest.approx(force, rel=0.015)
    where = mesh.nodes[r.points]
    radius = np.hypot(where[:, 0], where[:, 2]) / 1e-3
    touching = sum(state != "open" for state in r.status)
    assert closed[0] <= touching <= closed[1]
    if touching >= 30:
        assert r.notes == []
        assert r.pressure.max() == pytest.approx(p0, rel=0.10)
        inside = radius < 0.8
        hertz = p0 * np.sqrt(1 - radius[inside] ** 2)
        assert np.sqrt(np.mean((r.pressure[inside] - hertz) ** 2)) < 0.05 * p0
    else:
        assert r.notes == [f"the contact zone holds only {touching} nodes of the contact face, too few to resolve "
                           "its pressure (its peak may be far off): refine both faces where they touch"]


def test_contact_input_errors(tmp_path):
    mesh = two_blocks(tmp_path / "blocks.msh", Mesh.rectangle(1.0, 1.0, 2, 1, "quad4"),
                      Mesh.rectangle(1.0, 1.0, 2, 1, "quad4"))
    s = Elasticity(mesh, 70e9, NU, model="plane_stress")
    s.fix("low_bottom", x=0.0, y=0.0)
    with pytest.raises(ValueError, match="add_contact"):
        s.solve_contact(steps=1)
    for args, kw in [(("up_bottom", "nowhere"), {}), (("domain", "low_top"), {}),
                     (("up_bottom", "up_bottom"), {}), (("up_bottom", "low_top"), {"friction": -0.1}),
                     (("up_bottom", "low_top"), {"friction": float("nan")})]:
        with pytest.raises(ValueError):
            s.add_contact(*args, **kw)
            pytest.fail(f"add_contact{args} passed")
    with pytest.raises(TypeError):
        s.add_contact(1, "low_top")
    with pytest.raises(ValueError, match="add_contact"):  # nothing was declared
        s.solve_contact()
    s.add_contact("up_bottom", "low_top")
    for kw in ({"steps": 0}, {"steps": 10 ** 12}, {"adjust_to_touch": -1e-3}):
        with pytest.raises(ValueError):
            s.solve_contact(**kw)


RIGID_ELEMENTS = ["tri3", "tri6", "quad4", "quad9", "tet4", "tet10", "hex8"]


def rigidly_moved(tmp_path, element, motion):
    """A 2 x 1 (x 1) block of `element` cells, its corner nodes slid off the grid, held at two
    (2D) or three (3D) of its nodes by the displacements motion(x) gives there."""
    if element in ("tet4", "tet10", "hex8"):
        base = Mesh.cuboid(2.0, 1.0, 1.0, 3, 2, 2, element)
    else:
        base = Mesh.rectangle(2.0, 1.0, 4, 2, element, 0.0)
    x = base.nodes.copy()
    inner = (x[:, 0] > 1e-9) & (x[:, 0] < 2 - 1e-9) & (x[:, 1] > 1e-9) & (x[:, 1] < 1 - 1e-9)
    x[inner, 0] += 0.07 * np.sin(3.0 * x[inner, 1] + x[inner, 2])  # straight-sided cells, distorted
    far = int(np.argmax(x[:, 0] + x[:, 1] + x[:, 2]))
    pins = [0, far] if base.dim == 2 else [0, far, int(np.argmax(x[:, 0] - x[:, 1] + x[:, 2]))]
    mesh = pinned_mesh(tmp_path / "block.msh", base, x, pins)
    nodes = mesh.nodes[:, :base.dim]
    s = Elasticity(mesh, E, NU, model="plane_strain") if base.dim == 2 else Elasticity(mesh, E, NU)
    for k, n in enumerate(pins):
        s.fix(f"p{k}", *motion(mesh.nodes[n])[:base.dim])
    return s, np.array([motion(p)[:base.dim] for p in mesh.nodes]), nodes


@pytest.mark.parametrize("element", RIGID_ELEMENTS)
def test_rigid_motions_converge_in_one_step(tmp_path, element):
    """No stress in the end state: a small rigid rotation and a translation in the plastic run
    take the one correction of the first tangent, a finite rotation in the large deflection run
    one load step; both end on the motion itself."""
    flat = element not in ("tet4", "tet10", "hex8")
    t = np.array([1e-3, -2e-3, 0.0 if flat else 5e-4])
    axis = [0, 0, 1.0] if flat else [0.3, -0.2, 1.0]

    def small(p):
        return t + 1e-3 * np.cross(axis, p)

    s, want, _ = rigidly_moved(tmp_path, element, small)
    r = s.plastic(250e6, [1.0])
    assert r.converged and r.load_factors == [1.0] and r.steps[0][1] == 1.0
    np.testing.assert_allclose(r.u, want, rtol=0, atol=1e-12)
    assert r.von_mises.max() < 1e-6 * 250e6

    a, b = 0.6, 0.25
    rz = np.array([[np.cos(a), -np.sin(a), 0], [np.sin(a), np.cos(a), 0], [0, 0, 1]])
    rx = np.array([[1, 0, 0], [0, np.cos(b), -np.sin(b)], [0, np.sin(b), np.cos(b)]])

    def finite(p):
        rot = rz if flat else rz @ rx
        return t + rot @ p - p

    s, want, _ = rigidly_moved(tmp_path, element, finite)
    r = s.large_deformation([1.0])
    assert r.converged and r.load_factors == [1.0]
    np.testing.assert_allclose(r.u, want, rtol=0, atol=1e-7)


def test_large_deflection_runs_say_which_cells_lock_near_incompressibility(tmp_path):
    """The large-deflection run takes every cell's own volume change: beyond a Poisson's ratio
    of 0.45 its linear triangles (and quad4 without their modes) lock, and it says so."""
    def run(element, nu, modes=True):
        s = Elasticity(Mesh.rectangle(1.0, 0.1, 10, 2, element, 0.0), 1e9, nu, model="plane_strain")
        s.solver(incompatible_modes=modes)
        s.clamp("left")
        s.traction("right", [0.0, -1e3])
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            r = s.large_deformation([1.0])
        return r, [str(w.message) for w in seen if issubclass(w.category, UserWarning)]

    r, said = run("tri3", 0.4999)
    assert r.converged and r.locking_cells == 40 and any("40 linear cells lock" in t for t in said)
    assert run("quad4", 0.4999, modes=False)[0].locking_cells == 20
    for element, nu in [("tri3", 0.3), ("quad4", 0.4999), ("tri6", 0.4999)]:
        r, said = run(element, nu)
        assert r.locking_cells == 0 and not any("lock" in t for t in said), element


def test_a_pure_translation_of_hexahedra_with_incompatible_modes_is_one_step(tmp_path):
    s, want, _ = rigidly_moved(tmp_path, "hex8", lambda p: np.array([0.1, 0.0, 0.0]))
    r = s.large_deformation([0.5, 1.0])
    assert r.converged and r.load_factors == [0.5, 1.0]
    np.testing.assert_allclose(r.u, want, rtol=0, atol=1e-12)


def test_plastic_and_large_deflection_input_errors():
    m2 = Mesh.rectangle(1.0, 1.0, 2, 2, "quad4", 0.0)
    ps = Elasticity(m2, E, NU, model="plane_stress")
    ps.clamp("left")
    with pytest.raises(ValueError, match="plane strain"):
        ps.plastic(250e6, [1.0])
    s = Elasticity(m2, E, NU, model="plane_strain")
    s.clamp("left")
    bad = [
        lambda: s.plastic(0.0, [1.0]),
        lambda: s.plastic(250e6, [1.0], hardening=-1.0),
        lambda: s.plastic(250e6, []),
        lambda: s.plastic(250e6, [0.5, float("nan")]),
        lambda: s.plastic(250e6, [1.0], monitor=[(0, "z")]),      # no z in 2D
        lambda: s.plastic(250e6, [1.0], monitor=[(0, 0)]),        # a letter is expected
        lambda: s.plastic(250e6, [1.0], monitor=[(10 ** 6, "x")]),
        lambda: s.plastic(250e6, [1.0], monitor=[(-1, "x")]),
        lambda: s.plastic(250e6, [1.0], monitor=[(0,)]),
        lambda: s.large_deformation([]),
        lambda: s.large_deformation([0.5, float("inf")]),
    ]
    for i, call in enumerate(bad):
        with pytest.raises(ValueError):
            call()
            pytest.fail(f"call {i} passed")


def test_a_folded_cell_is_not_an_input_error(tmp_path):
    s = Elasticity(folded_mesh(tmp_path / "folded.msh"), E, NU, model="plane_strain")
    s.clamp("left")
    for run in (lambda: s.plastic(250e6, [1.0]), lambda: s.large_deformation([1.0])):
        with pytest.raises(RuntimeError, match="non-positive Jacobian") as err:
            run()
        assert not isinstance(err.value, ValueError)


def bent_cantilever():
    s = Elasticity(Mesh.cuboid(1.0, 0.1, 0.1, 10, 2, 2, "hex8"), 1e9, 0.3)
    s.clamp("left")
    s.traction("right", [0.0, 0.0, -5e5])  # P L^2 / (E I) = 0.6: the tip comes down by L / 5
    r = s.large_deformation([0.5, 1.0])
    return r.converged, float(r.u[:, 2].min())


def pulled_bar():
    mesh, s = bar()
    s.fix("right", x=0.4e-3)
    r = s.plastic(250e6, [0.5, 1.0], hardening=757.5758e6)
    return r.converged, float(r.von_mises.max())


@pytest.mark.parametrize("limit", [150_000_000, 250_000_000])
def test_nonlinear_runs_under_an_address_space_limit_follow_the_unlimited_path(limit):
    """A process whose limit leaves no room for a factor and its thread's BLAS buffer solves
    the corrections with CG ("auto"): the large deflection and the plastic run reach the
    answers they reach without the limit. CG had been given the tangent's lower triangle
    alone, as a factor is, and multiplied with it as a whole matrix: no correction converged,
    the large deflection cut its steps for ever and the plastic run stopped at factor 0."""
    from user_support import run_capped
    code = f"""if True:
        import json, sys
        sys.path.insert(0, {os.path.dirname(__file__)!r})
        from test_nonlinear import bent_cantilever, pulled_bar
        print(json.dumps([bent_cantilever(), pulled_bar()]))
    """
    out = run_capped(code, memory=limit, timeout=60)
    assert out.returncode == 0, out.stderr[-2000:]
    capped = json.loads(out.stdout.splitlines()[-1])
    assert all(done for done, _ in capped)
    assert [v for _, v in capped] == pytest.approx([bent_cantilever()[1], pulled_bar()[1]], rel=1e-6)


# ---- the lock, callbacks and results ------------------------------------------------------

def test_a_long_plastic_run_lets_other_threads_run_and_stops_on_a_signal():
    """Another Python thread runs while the kernel works (it is refused the busy model), and
    its signal stops the run through the handler's exception."""
    mesh = Mesh.cuboid(1.0, 1.0, 1.0, 1, 1, 1, "hex8")
    s = Elasticity(mesh, E, NU)
    s.clamp("left")
    s.traction("right", [1e3, 0.0, 0.0])
    seen = interrupted(s, lambda: s.plastic(250e6, np.linspace(1e-6, 1.0, 2_000_000)))
    assert seen == ["the model is busy solving in another thread"]
    assert s.large_deformation([1.0]).converged  # usable again


def test_callback_errors_pass_through_the_nonlinear_runs(tmp_path):
    error = Stop("from the field")

    def field(x, y, z):
        raise error

    mesh, s = bar()
    s.traction("right", field)
    for run in (lambda: s.plastic(250e6, [1.0]), lambda: s.large_deformation([1.0])):
        with pytest.raises(Stop) as caught:
            run()
        assert caught.value is error
    mesh = two_blocks(tmp_path / "blocks.msh", Mesh.rectangle(1.0, 1.0, 2, 1, "quad4"),
                      Mesh.rectangle(1.0, 1.0, 2, 1, "quad4"))
    s = pressed_blocks(mesh, 1e6, 0.0)
    s.traction("up_top", field)
    with pytest.raises(Stop) as caught:
        s.solve_contact()
    assert caught.value is error


def test_nonlinear_results_cross_a_process_queue(tmp_path):
    mesh, s = bar()
    s.fix("right", x=0.4e-3)
    plastic = s.plastic(250e6, [0.5, 1.0], hardening=1e9, monitor=[(int(mesh.node_set("right")[0]), "x")])
    large = s.large_deformation([1.0])
    blocks = two_blocks(tmp_path / "blocks.msh", Mesh.rectangle(1.0, 1.0, 2, 1, "quad4"),
                        Mesh.rectangle(1.0, 1.0, 2, 1, "quad4"))
    contact = pressed_blocks(blocks, 1e6, 0.2).solve_contact()
    for r in (plastic, large, contact):
        back = pickle.loads(pickle.dumps(r))
        assert type(back) is type(r) and sorted(vars(back)) == sorted(vars(r))
        np.testing.assert_array_equal(back.u, r.u)
    back = pickle.loads(pickle.dumps(plastic))
    assert back.reaction_history == plastic.reaction_history and len(back.reaction_history) == 1
    back = pickle.loads(pickle.dumps(contact))
    assert sorted(back.point_data()) == ["contact_pressure", "contact_shear"]
    assert back.status == contact.status and back.total_normal_force == contact.total_normal_force


# ---- result arrays made when read ---------------------------------------------------------

def test_a_script_that_reads_no_array_never_loads_numpy():
    """Mesh, solutions and their numbers and lists work without NumPy; the first array read
    loads it and is the array the result always gave."""
    import os
    import subprocess
    import sys
    import kelmora
    code = """if True:
        import sys
        from kelmora.model import Elasticity, Mesh
        mesh = Mesh.cuboid(0.1, 0.02, 0.02, 5, 2, 2, "hex8")
        s = Elasticity(mesh, 200e9, 0.3)
        s.fix("left", x=0.0); s.fix("bottom", y=0.0); s.fix("back", z=0.0); s.fix("right", x=0.4e-3)
        r = s.plastic(250e6, [0.5, 1.0], hardening=757.5758e6, monitor=[(5, "x")])
        lin = s.solve()
        seen = [mesh.n_nodes, mesh.sets, r.converged, r.steps, r.reaction_history[(5, 0)], lin.reaction("left")]
        print("numpy" in sys.modules)
        print(type(r.von_mises).__name__, r.von_mises.dtype, r.stress.shape, mesh.nodes.shape, lin.u.shape)
        print("numpy" in sys.modules)
    """
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(kelmora.__file__)))
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, check=True)
    assert out.stdout.split("\n")[:3] == ["False", "ndarray float64 (20, 6) (54, 3) (54, 3)", "True"]


def test_waiting_arrays_behave_as_attributes():
    mesh, s = bar()
    s.fix("right", x=0.4e-3)
    r = s.plastic(250e6, [1.0], hardening=757.5758e6)
    assert {"u", "von_mises", "eq_plastic_strain", "stress"} <= set(dir(r))
    vm = r.von_mises
    assert r.von_mises is vm and vm.flags.writeable and vm.flags.owndata and vm.shape == (mesh.n_cells,)
    assert "von_mises" in vars(r)
    # assigned or deleted before it is read, a waiting array is the script's, or gone
    r.stress = "mine"
    del r.eq_plastic_strain
    with pytest.raises(AttributeError, match="'PlasticSolution' object has no attribute 'eq_plastic_strain'"):
        r.eq_plastic_strain
    with pytest.raises(AttributeError):
        del r.eq_plastic_strain
    with pytest.raises(AttributeError, match="no attribute 'nothing'"):
        r.nothing
    back = pickle.loads(pickle.dumps(r))
    assert back.stress == "mine" and not hasattr(back, "eq_plastic_strain")
    np.testing.assert_array_equal(back.u, r.u)
    # copies made before anything is read hold plain arrays of their own
    import copy
    fresh = s.plastic(250e6, [1.0], hardening=757.5758e6)
    twin = copy.copy(fresh)
    assert "_kx_waiting" not in vars(twin) and twin.u is fresh.u
    np.testing.assert_array_equal(twin.von_mises, vm)


def test_mesh_arrays_are_made_when_read():
    mesh = Mesh.rectangle(2.0, 1.0, 2, 1, "quad4")
    assert {"nodes", "bounds"} <= set(dir(mesh)) and "nodes" not in vars(mesh)
    assert mesh.nodes is mesh.nodes and not mesh.nodes.flags.writeable
    lo, hi = mesh.bounds
    assert lo.tolist() == [0.0, 0.0, 0.0] and hi.tolist() == [2.0, 1.0, 0.0]
    with pytest.raises(AttributeError, match="'Mesh' object has no attribute 'nowhere'"):
        mesh.nowhere


def test_threads_reading_a_waiting_array_at_once_get_one_array():
    """NumPy's first import, inside the first read, lets other threads run: they all get the
    array made first, with the run's values."""
    import os
    import subprocess
    import sys
    import kelmora
    code = """if True:
        import threading
        from kelmora.model import Elasticity, Mesh
        mesh = Mesh.cuboid(0.1, 0.02, 0.02, 5, 2, 2, "hex8")
        s = Elasticity(mesh, 200e9, 0.3)
        s.fix("left", x=0.0); s.fix("bottom", y=0.0); s.fix("back", z=0.0); s.fix("right", x=0.4e-3)
        r = s.plastic(250e6, [1.0], hardening=757.5758e6)
        start, got = threading.Barrier(8), []
        def read():
            start.wait()
            got.append(r.von_mises)
        threads = [threading.Thread(target=read) for _ in range(8)]
        for t in threads: t.start()
        for t in threads: t.join()
        print(len(got), len({id(a) for a in got}), all(a is r.von_mises for a in got), round(float(r.von_mises.min()) / 1e6, 2))
    """
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(kelmora.__file__)))
    for _ in range(3):
        out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=120)
        assert out.returncode == 0, out.stderr[-2000:]
        assert out.stdout.split() == ["8", "1", "True", "252.08"]
