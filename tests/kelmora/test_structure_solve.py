"""kelmora.structure on the real kernel: the validation cases (cantilevers, a simply supported
plate), kernel errors, Ctrl+C, results that keep their geometry, and the plots (Agg)."""
import math
import signal
import threading
import warnings

import matplotlib
import numpy as np
import pytest

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import kelmora as kx  # noqa: E402
from kelmora.model import Mesh  # noqa: E402

E, NU, RHO = 210e9, 0.3, 7850.0
G = E / (2 * (1 + NU))


@pytest.fixture(autouse=True)
def close_figures():
    yield
    plt.close("all")


def cantilever(n, L, section, **kw):
    s = kx.Structure()
    ids = s.beam_line((0, 0, 0), (L, 0, 0), n, section, E, NU, **kw)
    s.fix(ids[0], "all")
    return s, ids


@pytest.mark.parametrize("n, L", [(1, 1.0), (50_000, 10.0)])
def test_cantilever_with_shear_however_finely_cut(n, L):
    h, b, P = 0.2, 0.1, 1e4
    sec = kx.BeamSection.rectangle(h, b)
    s, ids = cantilever(n, L, sec)
    r = s.load(ids[-1], force=(0, 0, -P)).solve()
    exact = P * L ** 3 / (3 * E * sec.iz) + P * L / (5 / 6 * G * sec.area)
    assert -r.displacement[ids[-1], 2] == pytest.approx(exact, rel=1e-6)
    assert r.reactions[ids[0], 2] == pytest.approx(P, rel=1e-9)
    assert abs(r.beam_forces[0, 0, 5]) == pytest.approx(P * L, rel=1e-9)  # root moment, local z
    assert r.beam_stress()[0] == pytest.approx(6 * P * L / (b * h * h), rel=1e-9)


def test_cantilever_uniform_load():
    h, L, q = 0.02, 2.0, 300.0
    sec = kx.BeamSection.rectangle(h, h)
    s, ids = cantilever(10, L, sec, load=(0, 0, -q))
    r = s.solve()
    assert -r.displacement[ids[-1], 2] == pytest.approx(q * L ** 4 / (8 * E * sec.iz), rel=5e-3)
    assert r.reactions[:, 2].sum() == pytest.approx(q * L, rel=1e-9)


def test_cantilever_frequencies():
    h, L = 0.01, 1.0  # L / h = 100; flat bar 8 h wide, so the weak plane's two modes come first
    sec = kx.BeamSection.rectangle(h, 8 * h)
    s, ids = cantilever(20, L, sec, density=RHO)
    m = s.modal(4)
    assert m.converged and len(m.shapes) == 4 and m.shapes[0].shape == (21, 6)
    base = math.sqrt(E * sec.iz / (RHO * sec.area)) / (2 * math.pi * L ** 2)
    assert m.frequency_hz[:2] == pytest.approx([1.8751 ** 2 * base, 4.6941 ** 2 * base], rel=1e-2)
    assert np.all(np.diff(m.frequency_hz) >= 0)


def test_every_mode_of_a_flat_strip_is_found_without_its_massless_rotations():
    # Two shells clamped at one end: 24 unknowns, of which the four rotations about the
    # plate's normal carry no mass, so 20 modes are all there are and all of them converge.
    s = kx.Structure()
    for p in [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (2, 0, 0), (2, 1, 0)]:
        s.add_node(p)
    s.add_shell([0, 1, 2, 3], 0.01, E, NU, RHO)
    s.add_shell([1, 4, 5, 2], 0.01, E, NU, RHO)
    s.fix([0, 3], "all")
    for n in (20, 24):
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            m = s.modal(n)
        assert m.converged and len(m.frequency_hz) == 20
        assert np.all(np.isfinite(m.frequency_hz)) and np.all(np.diff(m.frequency_hz) >= 0)


BETA_CLAMPED = [1.875104, 4.694091, 7.854757, 10.995541, 14.137168, 17.278760, 20.420352]


@pytest.mark.parametrize("n", [2_000, 10_000])
def test_finely_cut_cantilever_without_shear_deformation(n):
    # A section of four values (no shear areas, as users type a profile from a table): the
    # highest frequencies grow as the fourth power of the cut, some 1e18 times the lowest.
    area, i = 1e-4, 8.33e-10
    s, ids = cantilever(n, 1.0, kx.BeamSection(area, i, i, 2 * i), density=RHO)
    for k in ids[1:]:
        s.fix(k, ("ux", "uy", "rx", "rz"))  # bending in one plane
    m = s.modal(7)
    base = math.sqrt(E * i / (RHO * area)) / (2 * math.pi)
    assert m.converged
    assert m.frequency_hz == pytest.approx([b * b * base for b in BETA_CLAMPED], rel=2.5e-3)  # rotary inertia


@pytest.mark.parametrize("n", [5_000, 20_000])
def test_finely_cut_cantilever_free_in_every_direction(n):
    # Bending in both planes, stretch and twist all free: rounding in the assembled stiffness
    # moved the first pair of frequencies 1.4 % at 5,000 beams and 10 % at 20,000, marked
    # converged. The same member cut into 200 beams is free of that rounding.
    sec = kx.BeamSection(1e-4, 8.33e-10, 8.33e-10, 1.67e-9)
    coarse = cantilever(200, 1.0, sec, density=RHO)[0].modal(6)
    m = cantilever(n, 1.0, sec, density=RHO)[0].modal(6)
    assert m.converged
    assert list(m.frequency_hz) == pytest.approx(list(coarse.frequency_hz), rel=1e-6)


def test_finely_cut_shell_strip_is_converged_where_its_frequencies_are_right():
    # A 1 m x 10 mm x 1 mm strip in 1,000 quads, clamped at one end: the rounding of its
    # assembled stiffness, mapped through the solves, was taken for a wrong residual and the
    # right frequencies came with a warning. Beam theory: 1.8751^2 / 2 pi sqrt(E t^2 / 12 rho).
    def strip(n):
        s = kx.Structure()
        for i in range(n + 1):
            s.add_node((i / n, 0, 0))
            s.add_node((i / n, 0.01, 0))
        for i in range(n):
            s.add_shell([2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1], 0.001, E, NU, RHO)
        s.fix([0, 1], "all")
        return s
    coarse = strip(100).modal(4)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        m = strip(1000).modal(4)
    assert m.converged and coarse.converged
    assert m.frequency_hz[0] == pytest.approx(1.8751 ** 2 / (2 * math.pi) * math.sqrt(E * 1e-6 / (12 * RHO)), rel=1e-3)
    assert list(m.frequency_hz) == pytest.approx(list(coarse.frequency_hz), rel=2e-3)


def soft_mounted_bar(ratio):
    """A free 1 m steel bar of 60 beams held at its middle by one beam `ratio` times as stiff
    (in E) to a clamped node 0.1 m below: six modes near 0 Hz, then the free-free ones."""
    area, i = 1e-4, 8.33e-10
    sec = kx.BeamSection(area, i, i, 2 * i)
    s = kx.Structure()
    ids = s.beam_line((0, 0, 0), (1.0, 0, 0), 60, sec, E, NU, density=RHO)
    ground = s.add_node((0.5, 0, -0.1))
    s.add_beam(ids[30], ground, sec, E * ratio, NU, up=(1, 0, 0))
    s.fix(ground, "all")
    return s, math.sqrt(E * i / (RHO * area)) / (2 * math.pi)


@pytest.mark.parametrize("ratio", [1e-7, 1e-8])
def test_soft_mount_gives_rigid_modes_then_the_free_ones(ratio):
    s, base = soft_mounted_bar(ratio)
    m = s.modal(10)
    assert m.converged
    assert np.all(m.frequency_hz[:6] < 0.1 * 4.73 ** 2 * base)
    # free-free bending in both planes: 4.7300^2 and 7.8532^2 times the base (rotary inertia
    # lowers them a little); the mount's stiffness leaves them unchanged
    assert list(m.frequency_hz[6:]) == pytest.approx([4.73 ** 2 * base] * 2 + [7.8532 ** 2 * base] * 2, rel=1.5e-3)


def test_free_and_rounding_soft_mounts_are_refused_in_plain_words():
    s = kx.Structure()
    s.beam_line((0, 0, 0), (1.0, 0, 0), 60, kx.BeamSection(1e-4, 8.33e-10, 8.33e-10, 1.67e-9), E, NU, density=RHO)
    with pytest.raises(ValueError, match="^the stiffness matrix is singular: the model is not held"):
        s.modal(3)
    # a mount below what double precision tells from none is refused alike
    with pytest.raises(ValueError, match="^the stiffness matrix is singular"):
        soft_mounted_bar(1e-12)[0].modal(3)


def timoshenko_cantilever_hz(L, EI, kGA, rhoA, rhoI, count):
    """The lowest natural frequencies of a clamped-free Timoshenko beam (shear and rotary
    inertia), from its frequency equation: the transfer matrix of (w, psi, M, V) over the
    length, clamped at x = 0 and free at x = L, is singular in its (M, V) block."""
    def block(w):
        A = np.array([[0, 1, 0, 1 / kGA], [0, 0, 1 / EI, 0], [0, -rhoI * w * w, 0, -1], [-rhoA * w * w, 0, 0, 0]])
        vals, vecs = np.linalg.eig(A * L)
        T = (vecs @ np.diag(np.exp(vals)) @ np.linalg.inv(vecs)).real
        return np.linalg.det(T[2:, 2:])
    out, w, step = [], 1.0, 2.0
    d = block(w)
    while len(out) < count:
        w1 = w + step
        d1 = block(w1)
        if np.sign(d1) != np.sign(d):
            lo, hi = w, w1
            for _ in range(80):
                mid = 0.5 * (lo + hi)
                if np.sign(block(mid)) == np.sign(block(lo)):
                    lo = mid
                else:
                    hi = mid
            out.append(0.5 * (lo + hi) / (2 * math.pi))
        w, d = w1, d1
    return out


@pytest.mark.parametrize("slenderness", [5, 10])
def test_stocky_cantilever_frequencies_have_shear_and_rotary_inertia(slenderness):
    # Square section: each bending frequency comes twice; axial and twisting modes between.
    h = 0.1
    L = slenderness * h
    sec = kx.BeamSection.rectangle(h, h)
    s, ids = cantilever(40, L, sec, density=RHO)
    m = s.modal(12)
    exact = timoshenko_cantilever_hz(L, E * sec.iz, 5 / 6 * G * sec.area, RHO * sec.area, RHO * sec.iz, 3)
    for f in exact:
        near = sorted(m.frequency_hz, key=lambda g: abs(g - f))[:2]
        assert near == pytest.approx([f, f], rel=2e-3), (slenderness, f, m.frequency_hz)
    twist = [g for g in m.frequency_hz if abs(g - 1 / (4 * L) * math.sqrt(G * sec.j / (RHO * 2 * sec.iz))) < 0.01 * g]
    axial = [g for g in m.frequency_hz if abs(g - 1 / (4 * L) * math.sqrt(E / RHO)) < 0.01 * g]
    assert len(twist) == 1 and len(axial) == 1, m.frequency_hz


def test_gravity_on_a_cantilever():
    h, L = 0.05, 1.0
    sec = kx.BeamSection.rectangle(h, h)
    s, ids = cantilever(8, L, sec, density=RHO)
    r = s.gravity().solve()
    q = RHO * sec.area * 9.81
    assert -r.displacement[ids[-1], 2] == pytest.approx(q * L ** 4 / (8 * E * sec.iz), rel=1e-2)


def plate(ratio, n=16, a=1.0, q=1e3):
    t = a / ratio
    s = kx.Structure()
    s.shells_from_mesh(Mesh.rectangle(a, a, n, n, "quad4"), t, E, NU, pressure=q)
    edge = s.nodes_where(lambda x, y, z: min(x, y, a - x, a - y) < 1e-9)
    s.fix(edge, "uz").fix(s.nearest_node((0, 0)), ["ux", "uy"]).fix(s.nearest_node((a, 0)), "uy")
    return s, t, s.solve()


@pytest.mark.parametrize("ratio", [100, 1000])
def test_simply_supported_plate(ratio):
    a, q = 1.0, 1e3
    s, t, r = plate(ratio)
    D = E * t ** 3 / (12 * (1 - NU ** 2))
    centre = s.nearest_node((a / 2, a / 2))
    assert r.displacement[centre, 2] == pytest.approx(0.00406 * q * a ** 4 / D, rel=0.02)
    assert r.reactions[:, 2].sum() == pytest.approx(-q * a * a, rel=1e-9)
    middle = np.linalg.norm(np.array([s.nodes[sh[0]].mean(0) for sh in s._shells])[:, :2] - a / 2, axis=1)
    inner = np.argsort(middle)[:4]
    sigma = 6 * 0.0479 * q * a ** 2 / t ** 2
    assert 6 * r.shell_moment[inner, 0] / t ** 2 == pytest.approx([sigma] * 4, rel=0.03)
    assert r.shell_von_mises[inner] == pytest.approx([sigma] * 4, rel=0.03)


@pytest.mark.parametrize("build, message", [
    (lambda s: s.add_beam(0, 2, kx.BeamSection.circle(0.01), E), "beam 0 has zero length"),
    (lambda s: s.add_beam(0, 1, kx.BeamSection.circle(0.01), E, up=(3, 0, 0)), "up vector lies along the member"),
    (lambda s: s.add_beam(0, 1, kx.BeamSection.circle(0.01), E, up=(0, 1)), "up needs three components"),
    (lambda s: s.add_beam(0, 1, kx.BeamSection.circle(0.01), E), "not held"),
])
def test_kernel_refuses(build, message):
    s = kx.Structure(nodes=[(0, 0, 0), (1, 0, 0), (0, 0, 0)])
    build(s)
    with pytest.raises(ValueError, match=message):
        s.set_solver(method="direct").solve()


def test_an_iterative_solve_that_stops_short_is_said():
    # A simply supported plate of 12 x 12 shells at a/t 100,000 under a central load: conjugate
    # gradients end at their last iteration with a residual of a fifth, the supports taking 0.966
    # of the load, and that came back as the answer without a word; the direct solve says nothing.
    def plate(method):
        s = kx.Structure()
        s.shells_from_mesh(Mesh.rectangle(1, 1, 12, 12, "quad4"), 1e-5, E, NU)
        X = s.nodes
        edge = [k for k, p in enumerate(X) if min(p[0], p[1], 1 - p[0], 1 - p[1]) < 1e-9]
        s.fix(edge, "uz").fix(edge[:3], "all")
        s.load(s.nearest_node((0.5, 0.5, 0)), (0, 0, -1))
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            r = s.set_solver(method).solve()
        return r, [str(w.message) for w in seen if issubclass(w.category, RuntimeWarning)]

    direct, quiet = plate("direct")
    assert direct.notes == [] and quiet == []
    short, said = plate("iterative")
    assert len(short.notes) == 1 and said == short.notes
    assert short.notes[0].startswith("Structure.solve: the iterative solver did not converge (relative residual ")
    assert "iterations)" in short.notes[0]
    assert direct.reactions[:, 2].sum() == pytest.approx(1.0, rel=1e-5)
    assert abs(short.reactions[:, 2].sum() - 1.0) > 0.01  # what was handed over unsaid


def long_cantilever(n=60000):
    from kelmora import _core
    xyz = np.zeros((n + 1, 3))
    xyz[:, 0] = np.arange(n + 1) * 0.01
    k = _core.Structure(xyz.tobytes())
    sec = kx.BeamSection.rectangle(0.01, 0.01).as_tuple()
    for i in range(n):
        k.add_beam(i, i + 1, sec, E, NU, 0.0, [0.0, 0.0, 1.0], [0.0, 0.0, -1.0])
    for d in range(6):
        k.fix(0, d, 0.0)
    for i in range(1, n + 1):  # a support on every node: no run of members folds into one element
        k.fix(i, 3, 0.0)
    k.set_solver(method="iterative")
    return k


def test_ctrl_c_stops_a_long_solve():
    k = long_cantilever()
    old = signal.signal(signal.SIGALRM, lambda *a: signal.raise_signal(signal.SIGINT))
    # Python's own Ctrl+C handler, whatever another part of the process installed.
    old_int = signal.signal(signal.SIGINT, signal.default_int_handler)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.3)
        with pytest.raises(KeyboardInterrupt):
            k.solve()
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, old)
        signal.signal(signal.SIGINT, old_int)


def test_a_solving_structure_refuses_other_threads():
    k = long_cantilever()
    worker = threading.Thread(target=k.solve)
    worker.start()
    refused = None
    try:
        # A support that is already there changes nothing: tried until the solve has begun.
        while worker.is_alive() and refused is None:
            try:
                k.fix(0, 0, 0.0)
            except RuntimeError as e:
                refused = str(e)
    finally:
        worker.join()
    assert refused is not None and "busy solving in another thread" in refused
    k.fix(1, 0, 0.0)


def test_a_solving_script_structure_refuses_changes_from_other_threads():
    sec = kx.BeamSection.rectangle(0.01, 0.01)
    s = kx.Structure()
    ids = s.beam_line((0, 0, 0), (600, 0, 0), 40000, sec, E, load=(0, 0, -1))
    s.fix(ids[0]).set_solver(method="iterative")
    calls = {"load": lambda: s.load(ids[-1], force=(0, 0, -1)), "fix": lambda: s.fix(ids[1]),
             "gravity": lambda: s.gravity(), "add_node": lambda: s.add_node((1, 1, 1)),
             "add_beam": lambda: s.add_beam(0, 1, sec, E), "set_solver": lambda: s.set_solver("direct"),
             "solve": s.solve, "modal": lambda: s.modal(1)}
    seen = {}
    worker = threading.Thread(target=s.solve)
    worker.start()
    try:
        while worker.is_alive() and not seen:   # until the solve has begun
            try:
                s.gravity((0, 0, 0))
            except RuntimeError:
                for name, call in calls.items():
                    try:
                        call()
                    except RuntimeError as e:
                        seen[name] = str(e)
    finally:
        worker.join()
    assert seen == dict.fromkeys(calls, "the model is busy solving in another thread")
    assert len(s.nodes) == 40001 and s._loads == {} and s._solver == {"method": "iterative"}
    s.gravity()   # idle again


def test_result_keeps_its_geometry():
    sec = kx.BeamSection.rectangle(0.1, 0.05)
    s, ids = cantilever(2, 2.0, sec, density=RHO)
    s.load(ids[-1], force=(0, 0, -1e3))
    r, m = s.solve(), s.modal(2)
    s.beam_line((0, 1, 0), (2, 1, 0), 3, sec, E)  # changed after solving
    assert len(r.beam_stress()) == 2
    ax = r.plot()
    assert len(ax.lines) == 4
    assert len(m.plot(1).lines) == 4


def test_plots():
    s = kx.Structure()
    ids = s.beam_line((0, 0, 0), (1, 0, 0), 2, kx.BeamSection.rectangle(0.1, 0.05), E)
    s.fix(ids[0]).load(ids[-1], force=(0, 0, -1e4))
    r = s.solve()
    ax = r.plot()
    scale = 0.1 * 1.0 / r.max_displacement
    assert ax.get_title() == "Deformed shape (x%s)" % format(scale, ".3g")
    assert len(ax.lines) == 4 and len(ax.collections) == 0
    assert ax.figure.get_size_inches().tolist() == [7, 5.5]
    assert [ax.get_xlabel(), ax.get_ylabel(), ax.get_zlabel()] == ["x", "y", "z"]
    lo, hi = ax.get_xlim3d()
    assert ax.get_zlim3d()[1] - ax.get_zlim3d()[0] == pytest.approx(hi - lo)
    assert r.plot(scale=0).get_title() == "Deformed shape (x0)"
    r.u[:] = 0
    ax = r.plot()
    assert ax.get_title() == "Deformed shape (x1)"
    lowest = plt.get_cmap("viridis")(0.0)
    assert all(tuple(line.get_color()) == lowest for line in ax.lines[1::2])

    sh = kx.Structure()
    sh.shells_from_mesh(Mesh.rectangle(1, 1, 2, 2, "quad4"), 0.01, E, density=RHO)
    sh.fix(sh.nodes_where(lambda x, y, z: x == 0))
    m = sh.modal(2)
    fig = plt.figure()
    ax3 = fig.add_subplot(projection="3d")
    assert m.plot(ax=ax3) is ax3
    assert len(ax3.lines) == 0 and len(ax3.collections) == 2
    assert ax3.get_title().startswith("Mode 1: %s Hz (x" % format(m.frequency_hz[0], ".4g"))
    with pytest.raises(IndexError):
        m.plot(5)


def test_plot_of_coincident_nodes():
    s = kx.Structure(nodes=[(1, 1, 1), (1, 1, 1)])
    s.add_beam(0, 1, kx.BeamSection(1, 1, 1, 1), E)
    ax = s._plot(np.zeros((2, 3)), None, None, False, "t")
    assert ax.get_xlim3d() == pytest.approx((1 - 1e-12, 1 + 1e-12))
    ax = s._plot(np.array([[0, 0, 0.5], [0, 0, 0]]), None, None, False, "t")
    assert ax.get_title() == "t (x0.2)"
