"""kelmora.Conduction on the finite-element kernel: exact one-dimensional solutions through
Mesh.rectangle and Mesh.cuboid, boundary conditions, input errors and pickled results."""
import pickle

import numpy as np
import pytest

from kelmora.model import Conduction, Mesh


def slab(element="quad9"):
    """Slab 0.1 x 0.05 m, k = 50 W/(m K)."""
    mesh = Mesh.rectangle(0.1, 0.05, 10, 4, element, 0.0)
    c = Conduction(mesh, 50.0)
    c.solver(method="auto", direct_mb=100.0, amg_mb=None)
    return mesh, c


@pytest.mark.parametrize("element", ["quad9", "tri3"])
def test_slab_heat_through_fixed_temperatures(element):
    mesh, c = slab(element)
    c.fix("left", 100.0)
    c.fix("right", 0.0)
    r = c.solve()
    # k dT/dx times the 0.05 m height: 2500 W per metre of depth.
    assert r.heat_in("left") == pytest.approx(2500.0, rel=1e-10)
    assert r.heat_in("right") == pytest.approx(-2500.0, rel=1e-10)
    np.testing.assert_allclose(r.t, 100.0 * (1 - mesh.nodes[:, 0] / 0.1), atol=1e-9)
    assert r.converged and r.iterations == 0
    with pytest.raises(ValueError, match="no set named"):
        r.heat_in("nowhere")
    back = pickle.loads(pickle.dumps(r))
    assert back.heat_in("left") == r.heat_in("left")
    np.testing.assert_array_equal(back.t, r.t)


def test_source_peak():
    mesh, c = slab()
    c.fix("left", 0.0)
    c.fix("right", 0.0)
    c.source(1e6)
    r = c.solve()
    assert r.t.max() == pytest.approx(25.0, rel=1e-9)  # q L^2 / (8 k)
    assert r.heat_in("left") + r.heat_in("right") == pytest.approx(-1e6 * 0.1 * 0.05, rel=1e-9)


def test_flux_and_convection_in_3d():
    """1000 W/m2 in on the left, convection to 20 degrees with h = 10 on the right: the right face
    sits at 20 + q / h and the left 2 degrees above (q L / k)."""
    mesh = Mesh.cuboid(0.1, 0.02, 0.02, 5, 1, 1, "hex8")
    c = Conduction(mesh, 50.0)
    c.heat_flux("left", 1000.0)
    c.convection("right", 10.0, 20.0)
    c.solver(method="iterative")
    r = c.solve()
    assert r.iterations > 0 and r.converged
    np.testing.assert_allclose(r.t, 122.0 - 20.0 * mesh.nodes[:, 0], rtol=1e-8)
    # The heat through the flux and convection faces; none through an insulated side.
    assert r.heat_in("left") == pytest.approx(0.4, rel=1e-9)
    assert r.heat_in("right") == pytest.approx(-0.4, rel=1e-7)
    assert r.heat_in("top") == 0.0


@pytest.mark.parametrize("element", ["quad4", "tri6"])
def test_heat_leaving_by_convection_balances_the_fixed_side(element):
    """Left held at 100 degrees, convection to 0 degrees with h = 50 on the right of a 0.1 m
    slab with k = 50: q = 100 / (L/k + 1/h), over the 0.05 m height 5000 / 22 W per metre."""
    mesh, c = slab(element)
    c.fix("left", 100.0)
    c.convection("right", 50.0, 0.0)
    r = c.solve()
    assert r.heat_in("left") == pytest.approx(5000 / 22, rel=1e-9)
    assert r.heat_in("right") == pytest.approx(-5000 / 22, rel=1e-9)


def test_input_problems():
    mesh, c = slab()
    for call in (lambda: Conduction(mesh, 0.0), lambda: c.fix("nowhere", 1.0),
                 lambda: c.fix("left", float("nan")), lambda: c.heat_flux("nowhere", 1.0),
                 lambda: c.convection("left", -1.0, 20.0), lambda: c.solver(method="x")):
        with pytest.raises(ValueError):
            call()
    c.heat_flux("left", 10.0)
    with pytest.raises(ValueError, match="undefined"):
        c.solve()


def test_a_stop_test_ends_the_solve():
    from kelmora.model import Stopped
    mesh = Mesh.rectangle(0.1, 0.05, 40, 20, "quad4", 0.0)
    c = Conduction(mesh, 50.0)
    c.solver(method="iterative")
    c.fix("left", 100.0)
    c.fix("right", 0.0)
    asked = []
    c.stop = lambda: asked.append(1) or len(asked) >= 2
    with pytest.raises(Stopped):
        c.solve()
    assert len(asked) == 2
    c.stop = None
    assert c.solve().converged
    with pytest.raises(TypeError, match="stop must be a callable"):
        c.stop = "stop"
