"""kelmora.Elasticity on the finite-element kernel: beam-theory checks through Mesh.rectangle and
Mesh.cuboid, a patch test on a Gmsh mesh, input errors, callbacks, interruption and results
that cross a process queue."""
import importlib.util
import json
import os
import pickle
import re
import shutil
import subprocess
import sys

import numpy as np
import pytest

import warnings

from elasticity_support import Stop, folded_mesh, gmsh_tube_mesh, interrupted, pinned_mesh, tube_mesh
from kelmora import model, quality
from kelmora.model import Conduction, Elasticity, Mesh

E, NU, RHO = 200e9, 0.3, 7850.0
GMSH = shutil.which("gmsh")


def cantilever_2d(density=None):
    """Steel cantilever 1 x 0.1 m, 0.05 m thick, quad9 40 x 4, 1000 N down on the right end."""
    mesh = Mesh.rectangle(1.0, 0.1, 40, 4, "quad9", 0.0)
    s = Elasticity(mesh, E, NU, model="plane_stress", thickness=0.05, density=density)
    s.solver(method="auto", incompatible_modes=True, direct_mb=1000.0, amg_mb=100.0)
    s.clamp("left")
    s.traction("right", [0.0, -1000.0 / (0.1 * 0.05)])
    return mesh, s


def tip_node(mesh):
    return int(np.argmin(np.hypot(mesh.nodes[:, 0] - 1.0, mesh.nodes[:, 1] - 0.05)))


def test_plane_stress_cantilever_deflection_reaction_and_stress_fields():
    mesh, s = cantilever_2d()
    r = s.solve()
    # Timoshenko beam: P L^3 / (3 E I) + shear, 0.4031 mm; thickness in stiffness and loads.
    assert r.displacement_magnitude[tip_node(mesh)] == pytest.approx(0.4031e-3, rel=0.01)
    assert r.u.shape == (mesh.n_nodes, 2) and r.u[tip_node(mesh), 1] < 0
    assert r.reaction("left") == pytest.approx([0.0, 1000.0], abs=1e-3)
    assert r.reaction("right") == pytest.approx([0.0, 0.0], abs=1e-3)
    assert r.reactions["left"] == r.reaction("left")  # the table the large and plastic runs carry too
    assert r.iterations == 0 and r.residual < 1e-8 and r.converged
    # Bending stress at the root: M c / I = 1000 * 0.05 / (0.05 * 0.1^3 / 12) = 12 MPa.
    assert r.von_mises.max() == pytest.approx(12e6, rel=0.15)
    assert r.stress.shape == (mesh.n_nodes, 6)
    np.testing.assert_array_equal(r.stress_component("xy"), r.stress[:, 5])
    p = r.principal_stresses()
    assert p.shape == (mesh.n_nodes, 3) and np.all(p[:, 0] >= p[:, 2])
    with pytest.raises(ValueError):
        r.stress_component("xx2")
    with pytest.raises(ValueError, match="no set named 'nowhere'"):
        r.reaction("nowhere")


def test_the_iterative_solver_reports_its_iterations():
    mesh, s = cantilever_2d()
    s.solver(method="iterative")
    r = s.solve()
    assert r.iterations > 0 and r.residual < 1e-8 and r.converged
    assert r.displacement_magnitude[tip_node(mesh)] == pytest.approx(0.4031e-3, rel=0.01)


def lame_cylinder(tmp_path, element, nu, nr=8, nt=12, modes=True, size=None):
    """A quarter of the thick cylinder ri 3, ro 9 in plane strain under an inner pressure of 1
    Pa, mapped from a grid of nr x nt or, with a size, meshed by Gmsh; returns the mesh, the
    solution, Lame's radial displacement at the bore and the warnings written."""
    if size:
        mesh = gmsh_tube_mesh(tmp_path / "tube.msh", element, 3.0, 9.0, size, depth=0.5)
    else:
        mesh = tube_mesh(tmp_path / "tube.msh", element, 3.0, 9.0, nr, nt, depth=0.5)
    e = 1000.0
    s = Elasticity(mesh, e, nu) if mesh.dim == 3 else Elasticity(mesh, e, nu, model="plane_strain")
    s.solver(incompatible_modes=modes)
    s.fix("xaxis", y=0.0)
    s.fix("yaxis", x=0.0)
    if mesh.dim == 3:
        s.fix("back", z=0.0)
        s.fix("front", z=0.0)
    s.traction("inner", lambda x, y, z: [x / 3.0, y / 3.0, 0.0][:mesh.dim])
    a_, b_ = 9.0 / 72, 81 * 9.0 / 72  # sigma_r = A - B / r^2
    lame = (1 + nu) / e * ((1 - 2 * nu) * a_ * 3.0 + b_ / 3.0)
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        r = s.solve()
    return mesh, r, lame, seen


@pytest.mark.parametrize("element, size", [
    ("tet4", None),
    pytest.param("tri3", 0.4, marks=pytest.mark.skipif(importlib.util.find_spec("gmsh") is None,
                                                      reason="the gmsh package is not installed")),
])
def test_linear_simplices_do_not_lock_near_incompressibility(tmp_path, element, size):
    """At nu 0.4999 the bore moves within 2 % of Lame's value (tet4 on the grid of 16 x 24
    0.60 of it, tri3 of Gmsh 0.33, while every cell held its own volume change), the radial
    stress inside the wall follows Lame, and no warning is written."""
    mesh, r, lame, seen = lame_cylinder(tmp_path, element, 0.4999, nr=16, nt=24, size=size)
    x = mesh.nodes
    rad = np.hypot(x[:, 0], x[:, 1])
    ur = (r.u[:, 0] * x[:, 0] + r.u[:, 1] * x[:, 1]) / rad
    assert ur[np.isclose(rad, 3.0)].mean() == pytest.approx(lame, rel=0.02)
    c, s_ = x[:, 0] / rad, x[:, 1] / rad
    srr = r.stress[:, 0] * c * c + r.stress[:, 1] * s_ * s_ + 2 * r.stress[:, 5] * c * s_
    inside = (rad > 4.0) & (rad < 8.0)
    assert np.abs(srr - (9.0 / 72 - 81 * 9.0 / 72 / rad ** 2))[inside].mean() < 0.08
    assert r.locking_cells == 0 and not seen


COARSE = ("Elasticity.solve: the stresses of neighbouring linear cells (tri3, tet4) differ by {} % of the stresses: "
          "the mesh is too coarse for them, and the displacements and stresses may be far off; refine the mesh or use "
          "quadratic cells (tet10, the default, or tri6)")


@pytest.mark.parametrize("element, nu, nr, nt, ratio, jump", [
    # the bore's radial stress of the wrong sign (+0.28 for -1); tri3 0.85 of Lame
    ("tet4", 0.4999, 4, 6, 0.756, 24), ("tri3", 0.4999, 4, 6, 0.852, 31),
    # right within 6 % (tet4 on 8 x 12 was said to bend: its mean stress scatters)
    ("tet4", 0.4999, 8, 12, 0.939, None), ("tri3", 0.4999, 8, 12, 0.957, None), ("tri3", 0.3, 4, 6, 0.911, None),
])
def test_linear_simplices_too_coarse_for_their_stresses_are_said(tmp_path, element, nu, nr, nt, ratio, jump):
    mesh, r, lame, seen = lame_cylinder(tmp_path, element, nu, nr=nr, nt=nt)
    x = mesh.nodes
    rad = np.hypot(x[:, 0], x[:, 1])
    ur = (r.u[:, 0] * x[:, 0] + r.u[:, 1] * x[:, 1]) / rad
    assert ur[np.isclose(rad, 3.0)].mean() / lame == pytest.approx(ratio, abs=2e-3)
    assert not r.stiff_in_bending and r.too_coarse == (jump is not None)
    assert [str(w.message) for w in seen] == ([COARSE.format(jump)] if jump else [])
    assert all(issubclass(w.category, UserWarning) for w in seen)


def test_a_point_load_alone_does_not_make_linear_cells_too_coarse():
    """The stress under a point load grows without bound on any mesh: the cells that jump the
    most do not count (0.85 with them, 0.20 without, on a block of 12 x 12 x 12 cells)."""
    mesh = Mesh.cuboid(1.0, 1.0, 1.0, 12, 12, 12, "tet4")
    s = Elasticity(mesh, 1000.0, 0.3)
    s.clamp("back")
    s.point_load(int(np.argmin(np.linalg.norm(mesh.nodes - [0.5, 0.5, 1.0], axis=1))), [0.0, 0.0, -1.0])
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        r = s.solve()
    assert 0.1 < r.stress_jump < 0.22 and not r.too_coarse and not r.stiff_in_bending and not seen


def test_macneal_beams_of_tetrahedra_far_off_are_said(tmp_path):
    """tet4 beams that no pattern of pulled and pushed nodes gave away: the straight beam on 6 x
    1 x 1 cells bent in its plane (0.03 of the reference), the twisted beam on 12 x 2 x 1 loaded
    across its width at the tip (0.23)."""
    straight = Mesh.cuboid(6.0, 0.2, 0.1, 6, 1, 1, "tet4")
    base = Mesh.cuboid(12.0, 1.1, 0.32, 12, 2, 1, "tet4")
    x = base.nodes.copy()
    phi = 0.5 * np.pi * x[:, 0] / 12.0
    y, z = x[:, 1] - 0.55, x[:, 2] - 0.16
    x[:, 1], x[:, 2] = y * np.cos(phi) - z * np.sin(phi), y * np.sin(phi) + z * np.cos(phi)
    from elasticity_support import written_mesh
    twisted = written_mesh(tmp_path / "twisted.msh", base, x, [(2, n, base.facets(n)) for n in ("left", "right")])
    for mesh, e, nu, load, reference, length in ((straight, 1e7, 0.3, [0.0, 50.0, 0.0], 0.1081, 6.0),
                                                  (twisted, 29e6, 0.22, [0.0, 0.0, 1 / 0.352], 1.754e-3, 12.0)):
        s = Elasticity(mesh, e, nu)
        s.clamp("left")
        s.traction("right", load)
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            r = s.solve()
        k = int(np.flatnonzero(load)[0])
        assert r.u[np.isclose(mesh.nodes[:, 0], length), k].mean() / reference < 0.3
        assert r.stiff_in_bending or r.too_coarse
        assert len(seen) == 1 and "linear cells (tri3, tet4)" in str(seen[0].message)


def test_curved_quadratic_tetrahedra_do_not_lock_near_incompressibility(tmp_path):
    """The tube mapped onto the ring curves every tet10 cell; at 0.4999 the bore moves 0.95
    of Lame's value on 2 x 3 cells and 0.99 on 4 x 6 (a rule of eight points without the fit
    of the volume change: 0.42 and 0.90, with a radial stress of the wrong sign)."""
    for (nr, nt), share in (((2, 3), 0.94), ((4, 6), 0.985)):
        mesh, r, lame, seen = lame_cylinder(tmp_path, "tet10", 0.4999, nr=nr, nt=nt)
        x = mesh.nodes
        rad = np.hypot(x[:, 0], x[:, 1])
        bore = np.isclose(rad, 3.0)
        ur = (r.u[:, 0] * x[:, 0] + r.u[:, 1] * x[:, 1]) / rad
        assert share < ur[bore].mean() / lame < 1.0
        c, s_ = x[:, 0] / rad, x[:, 1] / rad
        assert (r.stress[:, 0] * c * c + r.stress[:, 1] * s_ * s_ + 2 * r.stress[:, 5] * c * s_)[bore].mean() < 0
        assert not seen


def test_quadrilaterals_without_their_modes_say_that_they_lock(tmp_path):
    mesh, r, lame, seen = lame_cylinder(tmp_path, "quad4", 0.4999, modes=False)
    assert r.locking_cells == mesh.n_cells
    assert any("lock" in str(w.message) and issubclass(w.category, UserWarning) for w in seen)
    ur = np.hypot(r.u[:, 0], r.u[:, 1]).max()
    assert ur < 0.5 * lame  # the answer the warning is about
    for element, modes, nu in [("quad4", True, 0.4999), ("hex8", False, 0.44), ("quad4", False, 0.45),
                               ("quad9", False, 0.4999)]:
        _, r, _, seen = lame_cylinder(tmp_path, element, nu, nr=2, nt=3, modes=modes)
        assert r.locking_cells == 0 and not seen, element


@pytest.mark.parametrize("element", ["tri3", "tet4", "tri6", "tet10", "hex8"])
def test_linear_simplices_say_that_they_bend_too_stiffly(element):
    """A cantilever of linear triangles or tetrahedra bends far too little (here tet4 0.36 of
    tet10's tip deflection, tri3 0.42 of tri6's): said; the same bar pulled or pressed, and
    other cells, not."""
    flat = element.startswith("tri")
    mesh = Mesh.rectangle(1.0, 0.1, 10, 2, element) if flat else Mesh.cuboid(1.0, 0.1, 0.1, 10, 2, 2, element)
    linear = element in ("tri3", "tet4")
    for load, bends in (([0.0, -1e6], True), ([1e6, 0.0], False), ([-1e6, 0.0], False)):
        s = Elasticity(mesh, E, NU, model="plane_stress", thickness=0.1) if flat else Elasticity(mesh, E, NU)
        s.clamp("left")
        s.traction("right", load + [0.0] * (mesh.dim - 2))
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            r = s.solve()
        said = [str(w.message) for w in seen if issubclass(w.category, UserWarning)]
        assert r.stiff_in_bending == (bends and linear), load
        assert said == (["Elasticity.solve: the part bends, and linear cells (tri3, tet4) carry bending far too "
                         "stiffly: the displacements and stresses may be much too small; use quadratic cells "
                         "(tet10, the default for that reason, or tri6)"] if bends and linear else []), load


@pytest.mark.parametrize("element", ["tri3", "tet4"])
def test_a_patch_of_split_simplices_keeps_a_uniform_strain_at_every_node(tmp_path, element):
    """Linear displacements held at the boundary nodes of a patch whose inner nodes are moved
    off the grid, at nu 0.4999: the inner nodes on the exact field and every nodal stress the
    uniform one."""
    flat = element == "tri3"
    base = Mesh.rectangle(1.0, 1.0, 4, 4, element, 0.0) if flat else Mesh.cuboid(1.0, 1.0, 1.0, 3, 3, 3, element)
    x = base.nodes.copy()
    d = base.dim
    edge = np.any((x[:, :d] < 1e-9) | (x[:, :d] > 1 - 1e-9), axis=1)
    x[~edge, :d] += 0.08 * np.sin(7.0 * np.arange((~edge).sum()))[:, None] * np.array([1.0, -0.7, 0.4][:d])
    mesh = pinned_mesh(tmp_path / "patch.msh", base, x, list(np.flatnonzero(edge)))
    e, nu = 1000.0, 0.4999
    grad = np.array([[1e-3, 2e-4, 1e-4], [-5e-4, 3e-4, 0], [2e-4, 0, -4e-4]])[:d, :d]
    s = Elasticity(mesh, e, nu, model="plane_strain") if flat else Elasticity(mesh, e, nu)
    for k, n in enumerate(np.flatnonzero(edge)):
        s.fix(f"p{k}", *(grad @ mesh.nodes[n, :d]))
    r = s.solve()
    np.testing.assert_allclose(r.u, mesh.nodes[:, :d] @ grad.T, rtol=0, atol=1e-15)
    lam, mu = e * nu / ((1 + nu) * (1 - 2 * nu)), e / (2 * (1 + nu))
    eps = np.zeros((3, 3))
    eps[:d, :d] = 0.5 * (grad + grad.T)
    sig = lam * np.trace(eps) * np.eye(3) + 2 * mu * eps
    want = [sig[0, 0], sig[1, 1], sig[2, 2], sig[1, 2], sig[0, 2], sig[0, 1]]
    np.testing.assert_allclose(r.stress, np.tile(want, (mesh.n_nodes, 1)), rtol=0, atol=1e-9 * np.abs(want).max())


def test_direct_and_iterative_solves_pass_one_convergence_test():
    """A thin plate the conjugate gradients solve to its rounding (a residual near 1e-5 of the
    load, the displacements within 1e-6 of the direct solve's) converged, as the direct solve
    is; a nearly incompressible bar they leave with its forces out of balance, not."""
    def run(mesh, nu, method, load):
        s = Elasticity(mesh, E, nu)
        s.clamp("left")
        s.traction("right", load)
        s.solver(method=method)
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            r = s.solve()
        seen = [w for w in seen if "carry bending far too stiffly" not in str(w.message)]  # the tet4 bar bends
        assert bool(seen) == (not r.converged)
        assert all("the iterative solver did not converge" in str(w.message) for w in seen)
        return r

    plate = Mesh.cuboid(1.0, 1.0, 0.005, 16, 16, 1, "tet10")
    direct, iterative = run(plate, NU, "direct", [0, 0, -1e4]), run(plate, NU, "iterative", [0, 0, -1e4])
    assert iterative.residual > 1e-7 and direct.converged and iterative.converged
    assert np.abs(iterative.u - direct.u).max() < 1e-5 * np.abs(direct.u).max()
    bar = Mesh.cuboid(1.0, 0.2, 0.2, 20, 4, 4, "tet4")
    direct, iterative = run(bar, 0.4999999, "direct", [0, -1e6, 0]), run(bar, 0.4999999, "iterative", [0, -1e6, 0])
    assert direct.converged and not iterative.converged and iterative.residual > 1e-2


def test_3d_cantilever_first_frequency():
    mesh = Mesh.cuboid(1.0, 0.04, 0.02, 50, 4, 2, "hex8")
    s = Elasticity(mesh, E, NU, density=RHO)
    s.clamp("left")
    r = s.modal(2)
    assert r.converged and len(r.frequencies) == len(r.shapes) == 2
    assert r.frequencies[0] == pytest.approx(16.31, rel=0.01)
    assert r.shapes[0].shape == (mesh.n_nodes, 3)
    assert all(isinstance(f, float) for f in r.frequencies)


@pytest.mark.parametrize("element", ["tet4", "tet10"])
def test_modes_of_linear_tetrahedra_are_said_to_bend_too_stiffly(element):
    """A clamped column of 2 x 2 x 20 cells: tet4 buckles far too high (here 2.5 times tet10's
    load factor); said for its buckling and its natural frequencies alike."""
    mesh = Mesh.cuboid(1.0, 0.05, 0.05, 20, 2, 2, element)
    s = Elasticity(mesh, E, NU, density=RHO)
    s.clamp("left")
    s.traction("right", [-1e6, 0.0, 0.0])
    for run, what in ((lambda: s.buckling(1), "Elasticity.buckling: the load factors"),
                      (lambda: s.modal(1), "Elasticity.modal: the frequencies")):
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            r = run()
        said = [str(w.message) for w in seen if issubclass(w.category, UserWarning)]
        assert r.stiff_in_bending == (element == "tet4") and r.notes == []
        assert said == ([what + " of modes that bend may be much too high: linear cells (tri3, tet4) carry bending "
                         "far too stiffly; use quadratic cells (tet10, the default for that reason, or tri6)"]
                        if element == "tet4" else [])


def test_column_buckling_factor():
    mesh = Mesh.rectangle(1.0, 0.02, 50, 2, "quad9", 0.0)
    s = Elasticity(mesh, E, NU, model="plane_stress", thickness=0.01)
    s.clamp("left")
    s.traction("right", [-1000.0 / (0.02 * 0.01), 0.0])
    r = s.buckling(1)
    assert r.converged
    assert r.load_factors[0] == pytest.approx(3.290, rel=0.01)  # pi^2 E I / (4 L^2) / 1000 N
    # unloaded: a failure of its own type (a ValueError, as scripts caught it before)
    s = Elasticity(mesh, E, NU, model="plane_stress", thickness=0.01)
    s.clamp("left")
    with pytest.raises(model.NoBucklingLoad, match="needs a load") as e:
        s.buckling(1)
    assert isinstance(e.value, ValueError)
    assert r.notes == []
    # pulled only, on rollers (uniform tension): no factor, and a note that says why
    s = Elasticity(mesh, E, NU, model="plane_stress", thickness=0.01)
    s.fix("left", x=0.0)
    s.fix("bottom", y=0.0)
    s.traction("right", [1000.0 / (0.02 * 0.01), 0.0])
    with pytest.warns(UserWarning, match="no load compresses the structure"):
        r = s.buckling(1)
    assert r.converged and r.load_factors == [] and r.notes == ["no load compresses the structure"]
    # pulled from a clamp, which compresses the corners across: they are compressed, yet held
    # by the pull, so no factor is positive, and the note says that instead
    s = Elasticity(mesh, E, NU, model="plane_stress", thickness=0.01)
    s.clamp("left")
    s.traction("right", [1000.0 / (0.02 * 0.01), 0.0])
    with pytest.warns(UserWarning, match="no load factor is positive"):
        r = s.buckling(1)
    assert r.converged and r.load_factors == [] and r.notes[0].startswith("no load factor is positive")


def hanging_plate(push):
    """A 1 x 1 x 0.01 m steel plate hanging from its clamped top edge under 50 g of its own
    weight, pushed up on its free bottom edge by `push` times that weight: the weight pulls
    nearly all of it, the push compresses a strip at the bottom, so its few positive factors
    lie among many negative ones nearer zero."""
    mesh = Mesh.cuboid(1.0, 1.0, 0.01, 20, 20, 1, "hex8")
    s = Elasticity(mesh, 210e9, NU, density=RHO)
    s.clamp("top")
    weight = 50 * 9.81 * RHO * 0.01
    s.body_force([0.0, -50 * 9.81 * RHO, 0.0])
    s.traction("bottom", [0.0, push * weight / 0.01, 0.0])
    return s


def test_buckling_of_a_strip_compressed_beside_a_part_in_tension():
    s = hanging_plate(0.02)
    first = s.buckling(1)
    assert first.converged and first.notes == []
    assert first.load_factors == pytest.approx([27983.19], rel=1e-6)
    four = s.buckling(4)
    assert four.converged and four.notes == [] and len(four.load_factors) == 4
    assert four.load_factors[0] == pytest.approx(first.load_factors[0], rel=1e-9)
    assert np.all(np.diff(four.load_factors) >= 0) and four.load_factors[2] > 2 * four.load_factors[0]
    # with a push ten times larger, still four
    stronger = hanging_plate(0.2).buckling(4)
    assert stronger.converged and len(stronger.load_factors) == 4 and stronger.load_factors[0] < first.load_factors[0]


def test_newmark_step_load_amplification_and_callbacks():
    mesh, s = cantilever_2d(density=RHO)
    tip = tip_node(mesh)
    static = s.solve().displacement_magnitude[tip]
    calls = []

    def step(t):
        calls.append(t)
        return 1.0

    r = s.transient(1e-4, 150, density=RHO, rayleigh=(0.0, 0.0), load=step,
                    monitor=[(np.int64(tip), 0), (tip, 1)])
    assert len(r.times) == 151 and r.times[-1] == pytest.approx(0.015)
    assert calls[0] == 0.0 and len(calls) == 151
    hm = np.hypot(r.history[(tip, 0)], r.history[(tip, 1)])
    assert 1.94 <= hm.max() / static <= 2.00
    assert r.u.shape == r.v.shape == (mesh.n_nodes, 2)
    assert list(r.history) == [(tip, 0), (tip, 1)]


def test_results_cross_a_process_queue():
    mesh, s = cantilever_2d(density=RHO)
    for r in (s.solve(), s.modal(1), s.buckling(1), s.transient(1e-4, 3, monitor=[(0, 1)])):
        back = pickle.loads(pickle.dumps(r))
        assert type(back) is type(r) and sorted(vars(back)) == sorted(vars(r))
    back = pickle.loads(pickle.dumps(s.solve()))
    assert back.reaction("left") == pytest.approx([0.0, 1000.0], abs=1e-3)


def test_fix_holds_only_the_given_components_and_loads_add_up():
    """A 3D bar pulled by point loads and a body force, held by rollers: the reactions balance
    the loads, and the free directions stay free."""
    mesh = Mesh.cuboid(1.0, 0.1, 0.1, 10, 2, 2, "hex8")
    s = Elasticity(mesh, E, NU, model=None, thickness=1.0, density=RHO)
    s.fix("left", x=0.0)
    s.fix("bottom", y=0.0)
    s.fix("back", z=0.0)
    s.fix("top")  # no component: nothing held
    right = mesh.node_set("right")
    for node in right:
        s.point_load(node, [100.0 / len(right), 0.0, 0.0])
    s.body_force([10.0, 0.0, 0.0])
    r = s.solve()
    assert r.reaction("left")[0] == pytest.approx(-100.0 - 10.0 * 0.01, rel=1e-9)
    assert r.reaction("bottom")[1] == pytest.approx(0.0, abs=1e-6)
    assert r.reaction("top")[1] == pytest.approx(0.0, abs=1e-6)  # nothing holds it in y
    # Lateral contraction is free: the top face moves down by nu * strain * height.
    top = mesh.node_set("top")
    strain = 100.0 / 0.01 / E
    assert r.u[top, 1].mean() == pytest.approx(-NU * strain * 0.1, rel=0.05)


@pytest.mark.skipif(GMSH is None, reason="gmsh is not installed")
def test_uniaxial_patch_test_on_a_gmsh_mesh(tmp_path):
    (tmp_path / "plate.geo").write_text(
        'lc = 0.45;\n'
        'Point(1) = {0, 0, 0, lc}; Point(2) = {2, 0, 0, lc}; Point(3) = {2, 1, 0, lc};\n'
        'Point(4) = {0, 1, 0, lc}; Point(5) = {0.9, 0.4, 0, 0.1};\n'
        'Line(1) = {1, 2}; Line(2) = {2, 3}; Line(3) = {3, 4}; Line(4) = {4, 1};\n'
        'Curve Loop(1) = {1, 2, 3, 4}; Plane Surface(1) = {1};\n'
        'Point{5} In Surface{1};\n'
        'Physical Curve("bottom") = {1}; Physical Curve("right") = {2};\n'
        'Physical Curve("left") = {4}; Physical Surface("plate") = {1};\n'
        'Mesh.RecombineAll = 1;\n')
    subprocess.run([GMSH, "plate.geo", "-2", "-format", "msh22", "-o", "plate.msh"], cwd=tmp_path,
                   check=True, capture_output=True, timeout=60)
    mesh = Mesh.read(str(tmp_path / "plate.msh"))
    assert "quad4" in mesh.element
    sigma = 1e6
    s = Elasticity(mesh, 1e9, 0.25, model="plane_stress", thickness=0.2)
    s.fix("left", x=0.0)
    s.fix("bottom", y=0.0)
    s.traction("right", lambda x, y, z: [sigma, 0.0, 0.0])
    r = s.solve()
    x, y = mesh.nodes[:, 0], mesh.nodes[:, 1]
    np.testing.assert_allclose(r.u[:, 0], sigma / 1e9 * x, atol=1e-12)
    np.testing.assert_allclose(r.u[:, 1], -0.25 * sigma / 1e9 * y, atol=1e-12)
    np.testing.assert_allclose(r.stress_component("xx"), sigma, rtol=1e-8)
    np.testing.assert_allclose(r.stress_component("yy"), 0.0, atol=1e-3)
    assert r.reaction("left") == pytest.approx([-sigma * 1.0 * 0.2, 0.0], rel=1e-9, abs=1e-6)


@pytest.mark.skipif(GMSH is None, reason="the gmsh program is not installed")
@pytest.mark.parametrize("element", ["tri3", "tri6", "quad4"])
def test_an_outline_listed_clockwise_solves_like_one_listed_anticlockwise(element):
    from kelmora.geometry import Geometry
    corners = [(0, 0), (2, 0), (2, 1), (0, 1)]
    answers = []
    for outline in (corners, corners[::-1]):
        g = Geometry(2)
        g.polygon(outline)
        for name, side in (("left", {"x": 0}), ("right", {"x": 2}), ("bottom", {"y": 0})):
            g.name_boundary(name, **side)
        mesh = g.mesh(0.3, element)
        assert mesh.element == element
        assert quality.report(mesh)["inverted_cells"] == 0
        s = Elasticity(mesh, 1e9, 0.25, model="plane_stress", thickness=0.5)
        s.fix("left", x=0.0)
        s.fix("bottom", y=0.0)
        s.traction("right", [1e6, 0.0])
        r = s.solve()
        # uniaxial stress: u = sigma / E x, v = -nu sigma / E y, exactly on any mesh
        np.testing.assert_allclose(r.u[:, 0], 1e-3 * mesh.nodes[:, 0], atol=1e-14)
        np.testing.assert_allclose(r.u[:, 1], -0.25e-3 * mesh.nodes[:, 1], atol=1e-14)
        c = Conduction(mesh, 10.0)
        c.fix("left", 100.0)
        c.fix("right", 0.0)
        answers.append((r.reaction("left")[0], c.solve().heat_in("left")))
    # k dT/dx over the 1 m height; the reaction of sigma over 1 m x 0.5 m
    assert answers[0] == pytest.approx((-5e5, 500.0), rel=1e-9)
    assert answers[1] == pytest.approx(answers[0], rel=1e-9)


def test_a_folded_cell_is_not_an_input_error(tmp_path):
    s = Elasticity(folded_mesh(tmp_path / "folded.msh"), E, NU, model="plane_strain")
    s.clamp("left")
    with pytest.raises(Exception, match="non-positive Jacobian") as err:
        s.solve()
    assert not isinstance(err.value, ValueError)
    assert quality.report(s.mesh)["inverted_cells"] == 1


def test_input_problems_are_value_errors():
    m2 = Mesh.rectangle(1.0, 0.1, 4, 1, "quad4", 0.0)
    m3 = Mesh.cuboid(1.0, 0.1, 0.1, 2, 1, 1, "tet4")
    bad_models = [
        lambda: Elasticity(m2, E, NU),                              # 2D without a model
        lambda: Elasticity(m2, E, NU, model="plane_stress", thickness=0.0),
        lambda: Elasticity(m3, E, NU, model="plane_stress"),        # 3D with a 2D model
        lambda: Elasticity(m3, 0.0, NU),
        lambda: Elasticity(m3, E, 0.5),
        lambda: Elasticity(m3, E, NU, density=-1.0),
    ]
    for make in bad_models:
        with pytest.raises(ValueError):
            make()
    with pytest.raises(TypeError):
        Elasticity("mesh.msh", E, NU)
    s = Elasticity(m2, E, NU, model="plane_stress")
    bad_calls = [
        lambda: s.clamp("nowhere"),
        lambda: s.fix("left", z=0.0),
        lambda: s.fix("left", x=float("nan")),
        lambda: s.traction("left", [1.0]),
        lambda: s.traction("left", [1.0, 0.0, 5.0]),
        lambda: s.traction("nowhere", [1.0, 0.0]),
        lambda: s.point_load(10 ** 6, [1.0, 0.0]),
        lambda: s.body_force([0.0, float("inf")]),
        lambda: s.solver(method="fastest"),
        lambda: s.solver(direct_mb=0),
        lambda: s.modal(0),
        lambda: s.modal(1),                                         # no density
        lambda: s.transient(0.0, 10, density=RHO),
        lambda: s.transient(1e-3, 10, density=RHO, monitor=[(0, 2)]),
        lambda: s.transient(1e-3, 10, density=RHO, rayleigh=(0.0,)),
    ]
    for i, call in enumerate(bad_calls):
        with pytest.raises(ValueError):
            call()
            pytest.fail(f"call {i} passed")
    # A body held nowhere cannot be solved.
    s.traction("right", [1.0, 0.0])
    with pytest.raises(ValueError):
        s.solve()



@pytest.mark.parametrize("call, message", [
    (lambda s: s.body_force("ab"), "^the body force needs 3 components, not a text$"),
    (lambda s: s.body_force([0.0, "x", 0.0]), "^the body force: each component must be a number, not 'x'$"),
    (lambda s: s.traction("right", [0.0, None, 0.0]), "^the traction on 'right': each component must be a number, not None$"),
    (lambda s: (s.traction("right", lambda x, y, z: [0.0] * 4), s.solve()), "^the traction on 'right' must return 3 components, not 4$"),
])
def test_unusable_loads_are_named_in_the_message(call, message):
    s = Elasticity(Mesh.cuboid(1.0, 0.1, 0.1, 2, 1, 1, "hex8"), E, NU)
    s.clamp("left")
    with pytest.raises(ValueError, match=message):
        call(s)


@pytest.mark.parametrize("dt, n", [(1e308, 2), (1e301, 10 ** 8)])
def test_a_run_in_time_that_would_end_past_every_number_is_refused(dt, n):
    # 200 steps of 1e308 s once ran, its times inf from the second step on.
    s = Elasticity(Mesh.cuboid(1.0, 0.1, 0.1, 2, 1, 1, "hex8"), E, NU)
    s.clamp("left")
    with pytest.raises(ValueError, match="^the time step times the number of steps must be a finite time$"):
        s.transient(dt, n, density=RHO)


def test_a_stiffness_that_underflows_is_refused():
    # Once crashed the factorisation: run in a process of its own, with the default
    # floating-point modes, and ask for the refusal.
    code = (
        "from kelmora.model import Elasticity, Mesh\n"
        "m = Mesh.rectangle(1.0, 0.1, 4, 1, 'quad4', 0.0)\n"
        "for t in (1e-320, 5e-324):\n"
        "    s = Elasticity(m, 2e11, 0.3, model='plane_stress', thickness=t)\n"
        "    s.clamp('left')\n"
        "    s.traction('right', [0.0, -1e6])\n"
        "    try:\n"
        "        s.solve()\n"
        "    except ValueError as e:\n"
        "        print(e)\n"
    )
    import kelmora
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(kelmora.__file__)))
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120, env=env)
    assert done.returncode == 0, done.stderr
    assert done.stdout.count("zero or not finite to working precision") == 2


def test_callback_errors_pass_through_unchanged():
    mesh, s = cantilever_2d(density=RHO)
    error = Stop("from the field")

    def field(x, y, z):
        raise error

    s.traction("top", field)
    with pytest.raises(Stop) as caught:
        s.solve()
    assert caught.value is error

    mesh, s = cantilever_2d(density=RHO)
    s.traction("top", lambda x, y, z: [0.0])
    with pytest.raises(ValueError, match="traction on 'top'"):
        s.solve()

    def history(t):
        if t > 0.0005:
            raise Stop("late")
        return 1.0

    mesh, s = cantilever_2d(density=RHO)
    with pytest.raises(Stop, match="late"):
        s.transient(1e-4, 50, load=history)


def test_long_work_releases_the_lock_and_stops_on_a_signal():
    """A signal sent by another Python thread (which can only run while the solver has let go
    of the interpreter) stops a long transient run through its handler's exception; that
    thread cannot change the model meanwhile."""
    mesh = Mesh.rectangle(1.0, 1.0, 1, 1, "quad4", 0.0)
    s = Elasticity(mesh, E, NU, model="plane_stress", density=RHO)
    s.clamp("left")
    s.traction("right", [1e3, 0.0])
    seen = interrupted(s, lambda: s.transient(1e-5, 50_000_000))
    assert seen == ["the model is busy solving in another thread"]
    assert s.solve().reaction("left")[0] == pytest.approx(-1e3)  # usable again


def counting_stop(after):
    """A stop test that answers true from its call number `after` on; counts its calls."""
    calls = []

    def stop():
        calls.append(1)
        return len(calls) >= after
    return stop, calls


@pytest.mark.parametrize("run", [
    lambda s: s.solve(),
    lambda s: s.modal(2),
    lambda s: s.transient(1e-4, 10_000_000),
    lambda s: s.plastic(250e6, [0.5, 1.0]),
    lambda s: s.large_deformation([0.5, 1.0]),
])
def test_a_stop_test_that_answers_true_ends_every_run(run):
    from kelmora.model import Stopped
    mesh = Mesh.rectangle(1.0, 0.1, 40, 4, "quad9", 0.0)
    s = Elasticity(mesh, E, NU, model="plane_strain", thickness=0.05, density=RHO)
    s.solver(method="iterative")  # CG asks the stop test as it goes
    s.clamp("left")
    s.traction("right", [0.0, -1e3])
    s.stop, calls = counting_stop(3)
    with pytest.raises(Stopped, match="stopped before it finished"):
        run(s)
    assert len(calls) == 3
    s.stop = None
    assert s.stop is None and s.solve().converged  # usable again, and no longer stopped


def test_the_stop_member_takes_callables_and_is_not_changed_while_running():
    mesh, s = cantilever_2d(density=RHO)
    with pytest.raises(TypeError, match="stop must be a callable"):
        s.stop = 3
    seen = []

    def stop():
        try:
            s.stop = None  # from the run's own thread: refused, the run goes on
        except RuntimeError as e:
            seen.append(str(e))
        return False

    s.stop = stop
    assert s.stop is stop
    s.transient(1e-4, 3)
    assert seen and all("callback of the run cannot change the model" in m for m in seen)


# Ctrl+C reaches the child as it does a script started from a terminal: a test run started in
# the background ignores SIGINT (and python3-gmsh's finalize() puts back whatever it found at
# its import), and a child inherits that.
CTRL_C_AS_FROM_A_TERMINAL = "import signal\nsignal.signal(signal.SIGINT, signal.default_int_handler)\n"


@pytest.mark.alone  # the time the interrupt takes is measured
def test_ctrl_c_is_seen_during_a_long_direct_factorisation():
    """A direct factorisation of some 5 s (on eight idle cores; longer on fewer) runs on a
    helper thread while the calling thread asks for signals: Ctrl+C 1 s into it ends the solve
    at once (it used to wait for the factorisation to end). The mesh is sized so that even an
    idle machine is still factorising when the Ctrl+C comes."""
    import os
    import signal
    import sys
    import time
    code = (
        CTRL_C_AS_FROM_A_TERMINAL +
        "from kelmora import Mesh, Elasticity\n"
        "m = Mesh.cuboid(1, 1, 1, 18, 18, 18, 'tet10')\n"
        "s = Elasticity(m, 2e11, 0.3)\n"
        "s.solver('direct')\n"
        "s.clamp('left')\n"
        "s.traction('right', [0, 1e6, 0])\n"
        "print('solving', flush=True)\n"
        "s.solve()\n"
        "print('finished', flush=True)\n")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    child = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, env=env)
    try:
        assert child.stdout.readline() == "solving\n"
        time.sleep(1.0)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=60)
        took = time.monotonic() - sent
    finally:
        if child.poll() is None:
            child.kill()
    assert "KeyboardInterrupt" in err and "finished" not in out
    assert took < 3.0  # generous: the factorisation alone lasts several times longer


def test_ctrl_c_while_the_matrix_is_assembled_stops_the_solve_there():
    """Ctrl+C 0.15 s into a solve whose loads and assembly take a second or more on one
    thread: the solve stops, and the run's stop test was asked before the interrupt came (the
    assembly asks it as it goes; it used to be asked first when the factorisation began, where
    the pending interrupt was seen before it)."""
    import os
    import signal
    import sys
    import time
    code = (
        CTRL_C_AS_FROM_A_TERMINAL +
        "from kelmora import Mesh, Elasticity\n"
        "m = Mesh.cuboid(1, 0.2, 0.2, 40, 8, 8, 'tet10')\n"
        "s = Elasticity(m, 2e11, 0.3, density=7850)\n"
        "s.solver('direct')\n"
        "s.clamp('left')\n"
        "s.body_force([0, 0, -9.81 * 7850])\n"
        "asked = []\n"
        "s.stop = lambda: asked.append(1) or False\n"
        "print('solving', flush=True)\n"
        "try:\n"
        "    s.solve()\n"
        "    print('finished', flush=True)\n"
        "except KeyboardInterrupt:\n"
        "    print('stopped', len(asked), flush=True)\n")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p), KELMORA_THREADS="1")
    child = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, env=env)
    try:
        assert child.stdout.readline() == "solving\n"
        time.sleep(0.15)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=120)
    finally:
        if child.poll() is None:
            child.kill()
    said = out.split()
    assert said[:1] == ["stopped"], (out, err)
    assert int(said[1]) >= 1


def test_a_change_holds_the_model_while_it_reads_its_arguments():
    """Reading an argument may run Python code that lets another thread in: that thread cannot
    start a run on the half-changed model."""
    import threading
    mesh, s = cantilever_2d()
    seen = []

    class Slow:
        def __float__(self):
            def other():
                try:
                    s.solve()
                except RuntimeError as e:
                    seen.append(str(e))
            t = threading.Thread(target=other)
            t.start()
            t.join()
            return 0.0

    s.fix("left", x=Slow())
    assert seen == ["the model is busy solving in another thread"]
    assert s.solve().converged


CAPPED_SOLVE = """import json, resource
from kelmora.model import Elasticity, Mesh
mesh = Mesh.cuboid(1.0, 0.2, 0.1, 40, 8, 4, "tet10")
used = int(next(l for l in open("/proc/self/status") if l.startswith("VmSize")).split()[1]) * 1024
if {room}:
    resource.setrlimit(resource.RLIMIT_AS, (used + {room}, resource.RLIM_INFINITY))
s = Elasticity(mesh, 200e9, 0.3)
s.clamp("left")
s.traction("right", [0, 0, -1e5])
s.solver(method={method!r})
try:
    r = s.solve()
    print(json.dumps(["solved", r.iterations, float(r.u.min())]))
except MemoryError as e:
    print(json.dumps(["MemoryError", str(e), 0]))
"""


def capped_cantilever_answer():
    s = Elasticity(Mesh.cuboid(1.0, 0.2, 0.1, 40, 8, 4, "tet10"), 200e9, 0.3)
    s.clamp("left")
    s.traction("right", [0, 0, -1e5])
    s.solver(method="direct")
    return s.solve().u.min()


def test_auto_solves_in_a_process_started_under_a_2_gb_address_space_limit():
    """OpenBLAS's pool, a thread for each processor, mapped a 128 MiB buffer for each thread as
    it started, 2 GB of address space on 16 processors: every solve under `ulimit -v 2000000`
    failed with a bare MemoryError, or waited for ever in the BLAS."""
    import resource

    def cap():
        resource.setrlimit(resource.RLIMIT_AS, (2_000_000_000, 2_000_000_000))
    # as a user starts it: no thread setting of the test run's own
    env = {k: v for k, v in os.environ.items() if k not in ("KELMORA_THREADS", "OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS")}
    env["PYTHONPATH"] = os.pathsep.join(sys.path)
    code = CAPPED_SOLVE.format(room=0, method="auto") + "import os; print(os.environ['OPENBLAS_NUM_THREADS'])"
    out = subprocess.run([sys.executable, "-c", code], env=env, preexec_fn=cap, capture_output=True, text=True,
                         timeout=120)
    assert out.returncode == 0, out.stderr[-2000:]
    *_, result, pool = out.stdout.splitlines()
    kind, _, u_min = json.loads(result)
    assert kind == "solved" and u_min == pytest.approx(capped_cantilever_answer(), rel=1e-6)
    assert 1 <= int(pool) <= 0.25 * 2e9 / 134.3e6


@pytest.mark.parametrize("asked", ["3", "8"])
def test_a_pool_the_environment_asks_of_openblas_is_bounded_by_the_address_space_limit(asked):
    """Under a limit of 150 MB the pool of OPENBLAS_NUM_THREADS threads found no room: with 3,
    a thread tried for ever to map its buffer, and the process, its answer printed, never
    ended; with 8, OpenBLAS found no stack for one and raised SIGINT, a KeyboardInterrupt in
    the import of kelmora.model. The count asked for may lower the pool, not raise it past
    what the limit holds."""
    from user_support import run_capped
    code = """if True:
        import json, os
        from kelmora.model import Elasticity, Mesh
        s = Elasticity(Mesh.cuboid(1.0, 0.1, 0.1, 10, 2, 2, "hex8"), 200e9, 0.3)
        s.clamp("left")
        s.traction("right", [0, 0, -1e5])
        print(json.dumps([float(s.solve().u[:, 2].min()), os.environ["OPENBLAS_NUM_THREADS"]]))
    """
    out = run_capped(code, env={"OPENBLAS_NUM_THREADS": asked, "KELMORA_THREADS": "8"}, memory=150_000_000,
                     timeout=60)
    assert out.returncode == 0, out.stderr[-2000:]
    u_min, pool = json.loads(out.stdout.splitlines()[-1])
    s = Elasticity(Mesh.cuboid(1.0, 0.1, 0.1, 10, 2, 2, "hex8"), 200e9, 0.3)
    s.clamp("left")
    s.traction("right", [0, 0, -1e5])
    assert u_min == pytest.approx(s.solve().u[:, 2].min(), rel=1e-9) and pool == "1"


@pytest.mark.parametrize("method", ["auto", "direct"])
def test_a_factor_the_address_space_limit_cannot_hold_is_left_to_the_iterative_solver(method):
    """Under a limit of 300 MB beside what the process holds, the factor of these 36,720
    unknowns (279 MB, of which the run leaves some 225 MB; beside it a BLAS buffer of 128 MiB
    a thread that OpenBLAS waited for ever to map) does not fit where the iterative solver
    does: `auto` chose the direct solver by the computer's free memory and hung in the BLAS,
    or failed with a MemoryError; asked for, the direct solver is refused, naming the limit."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path), KELMORA_THREADS="2", OPENBLAS_NUM_THREADS="1")
    out = subprocess.run([sys.executable, "-c", CAPPED_SOLVE.format(room=300_000_000, method=method)], env=env,
                         capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr[-2000:]
    kind, detail, u_min = json.loads(out.stdout.splitlines()[-1])
    expected = capped_cantilever_answer()
    if method == "auto":
        assert kind == "solved" and detail > 0, detail  # iterations: the iterative solver ran
        assert u_min == pytest.approx(expected, rel=1e-6)
    else:
        assert kind == "MemoryError" and "address-space limit (RLIMIT_AS) leaves" in detail, detail


CAPPED_RUN = """import json, resource
from kelmora.model import Elasticity, Mesh
mesh = Mesh.cuboid(2.0, 0.5, 0.5, *{cells}, {kind!r})
used = int(next(l for l in open("/proc/self/status") if l.startswith("VmSize")).split()[1]) * 1024
if {room}:
    resource.setrlimit(resource.RLIMIT_AS, (used + {room}, resource.RLIM_INFINITY))
try:
    s = Elasticity(mesh, 200e9, {nu}, density=7850.0)
    s.clamp("left")
    s.traction("right", [0, 0, -1e5])
    s.solver(method="direct")
    if {run!r} == "modal":
        print(json.dumps(["solved", list(s.modal(3).frequencies)]))
    else:
        r = s.transient(1e-4, 5, monitor=[(mesh.n_nodes - 1, 2)])
        print(json.dumps(["solved", list(r.history[(mesh.n_nodes - 1, 2)])]))
except MemoryError as e:
    print(json.dumps(["MemoryError", str(e)]))
"""


def capped_run(run, nu, room, cells=(32, 8, 8), kind="tet4", threads=2):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path), KELMORA_THREADS=str(threads), OPENBLAS_NUM_THREADS="1")
    code = CAPPED_RUN.format(run=run, nu=nu, room=room, cells=cells, kind=kind)
    out = subprocess.run([sys.executable, "-W", "ignore", "-c", code],
                         env=env, capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr[-2000:]
    return json.loads(out.stdout.splitlines()[-1])


# Rooms beside what the process holds, each some 35 MB or more from where the outcome changes
# (on 32 x 8 x 8 cells nothing is made below 245 MB; on 40 x 10 x 10 the cells' factor from
# about 245 MB, the assembled one from about 400 MB).
@pytest.mark.parametrize("run, nu, room, cells, solves", [
    ("modal", 0.45, 315_000_000, (40, 10, 10), True),  # the assembled factor does not fit, the cells' does
    ("modal", 0.49, 190_000_000, (32, 8, 8), False),   # too many iterations for an eigen solve: assembled or nothing
    ("transient", 0.45, 385_000_000, (32, 8, 8), True),
    ("transient", 0.45, 190_000_000, (32, 8, 8), False),  # not even the cells' factor fits
])
def test_a_direct_run_of_split_volume_change_under_an_address_space_limit(run, nu, room, cells, solves):
    """Under method "direct" the assembled factor of tet4 above Poisson 0.4 that the limit
    cannot hold leaves the run to the cells' own factor, with the assembled answer; where
    nothing fits, the refusal names the limit."""
    kind, detail = capped_run(run, nu, room, cells)
    if not solves:
        assert kind == "MemoryError" and "address-space limit (RLIMIT_AS) leaves" in detail, detail
        return
    assert kind == "solved", detail
    whole = np.array(capped_run(run, nu, 0, cells)[1])
    np.testing.assert_allclose(detail, whole, rtol=0, atol=1e-8 * np.abs(whole).max())


def test_a_factor_that_passes_the_room_check_is_made_within_the_address_space_limit():
    """250 MB beside what the process held passed the room check of this factor and its BLAS
    buffer, but the thread that factorised then took a heap of its own (64 MiB of address
    space) and a stack, and OpenBLAS retried for ever to map its 128 MiB buffer in dpotrf.
    Rooms from 190 MB to 340 MB solve; the run must end within the timeout either way."""
    kind, detail = capped_run("modal", 0.45, 250_000_000, cells=(24, 6, 6))
    if kind == "MemoryError":
        assert "address-space limit (RLIMIT_AS) leaves" in detail, detail
        return
    whole = np.array(capped_run("modal", 0.45, 0, cells=(24, 6, 6))[1])
    np.testing.assert_allclose(detail, whole, rtol=1e-10)


@pytest.mark.parametrize("room", [20_000_000, 30_000_000, 40_000_000, 50_000_000, 60_000_000])
def test_no_room_for_the_ordering_under_the_address_space_limit_is_a_memory_error(room):
    """METIS ends the process where it cannot allocate: with 30-50 MB left beside what the
    process held, the nested dissection of these 14,520 unknowns aborted it inside CHOLMOD's
    analysis. Every room here ends in a MemoryError naming the limit; where the analysis itself
    finds no room (20-30 MB) the factor's size is not known, and the refusal gave it as 0 MB."""
    kind, detail = capped_run("modal", 0.3, room, cells=(40, 10, 10), kind="hex8", threads=1)
    assert kind == "MemoryError" and "address-space limit (RLIMIT_AS) leaves" in detail, detail
    need = re.search(r"needs about (\d+) MB", detail)
    assert need is None or int(need.group(1)) > 0, detail


def test_memory_short_of_the_sum_of_the_stiffness_matrices_names_the_address_space_limit():
    """Under 80 MB beside what the process held, the sum of the cells' stiffness and the
    nodal volume term cannot be assembled: the MemoryError was bare (std::bad_alloc); it
    names the limit and what it leaves (30-90 MB rooms raise the same)."""
    kind, detail = capped_run("modal", 0.45, 80_000_000, cells=(40, 10, 10))
    assert kind == "MemoryError" and "address-space limit (RLIMIT_AS) leaves" in detail, detail


@pytest.mark.parametrize("room", [10_000_000, 165_000_000, 170_000_000, 175_000_000])
def test_a_run_that_leaves_no_room_to_load_numpy_names_the_address_space_limit(room):
    """The modal run loads NumPy for its mode shapes once it has solved: with 165-175 MB beside
    what the process held, the solve took the room that NumPy's shared objects needed, and
    their import failed ("ImportError: ... failed to map segment from shared object"). With
    10 MB NumPy cannot be loaded at all: that too is the limit's MemoryError."""
    kind, detail = capped_run("modal", 0.45, room, cells=(24, 6, 6))
    if kind == "MemoryError":
        assert "address-space limit (RLIMIT_AS) leaves" in detail, detail
        return
    whole = np.array(capped_run("modal", 0.45, 0, cells=(24, 6, 6))[1])
    np.testing.assert_allclose(detail, whole, rtol=1e-10)
