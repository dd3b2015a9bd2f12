"""The virtual tunnel: settings, enclosure, sizes, names, boundary conditions, frontal
area, force coefficients and the shedding analysis."""

import math

import numpy as np
import pytest

from kelmora import tunnel
from kelmora.model import Mesh


# ---- settings and enclosure ------------------------------------------------------------

def test_defaults_and_settings():
    assert list(tunnel.DEFAULTS) == ["on", "upstream", "downstream", "side", "floor", "moving_floor", "speed",
                                     "intensity", "body_size", "wake_size", "wake_length", "grow", "area"]
    for g in ({}, {"tunnel": None}, {"tunnel": {}}):
        t = tunnel.settings(g)
        assert t == tunnel.DEFAULTS and t is not tunnel.DEFAULTS
    t["speed"] = 99
    assert tunnel.DEFAULTS["speed"] == 10.0
    t = tunnel.settings({"tunnel": {"on": True, "speed": 25, "extra": "kept"}})
    assert t["on"] is True and t["speed"] == 25 and t["extra"] == "kept" and t["side"] == 3.0
    assert list(t)[:13] == list(tunnel.DEFAULTS)


@pytest.mark.parametrize("speed, message", [
    (10, None), ("12", None), (0, "greater than zero"), (-3, "greater than zero"),
    (float("nan"), "greater than zero"), (None, "a number"), ("fast", "a number"), ([1], "a number"),
])
def test_check(speed, message):
    result = tunnel.check({"speed": speed})
    if message is None:
        assert result is None
    else:
        assert result.startswith("KelTunnel: the speed must be") and result.endswith(message)


def test_check_without_speed_is_a_key_error():
    with pytest.raises(KeyError):
        tunnel.check({})


def test_box_2d_and_3d_with_and_without_floor():
    t = tunnel.settings({})
    lo_in, hi_in = [0, 0, 0.3], (1, 0.5, 0.7)
    lo, hi, L = tunnel.box(lo_in, hi_in, t, 2)
    assert L == 1.0 and isinstance(L, float)
    assert lo.tolist() == [-3, -3, 0] and hi.tolist() == [9, 3.5, 0]
    assert lo_in == [0, 0, 0.3]
    lo, hi, L = tunnel.box(lo_in, hi_in, dict(t, floor=True), 2)
    assert lo.tolist() == [-3, 0, 0] and hi.tolist() == [9, 3.5, 0]

    lo, hi, L = tunnel.box((0, 0, 0), (2, 1, 0.5), t, 3)
    assert L == 2.0 and lo.tolist() == [-6, -6, -6] and hi.tolist() == [18, 7, 6.5]
    lo, hi, L = tunnel.box((0, 0, 0), (2, 1, 0.5), dict(t, floor=True), 3)
    assert lo.tolist() == [-6, -6, 0] and hi.tolist() == [18, 7, 6.5]
    # the input arrays are never changed
    a = np.array([0.0, 0.0, 0.0])
    tunnel.box(a, np.ones(3), t, 3)
    assert a.tolist() == [0, 0, 0]
    # a plate flat along one axis is a body
    assert tunnel.box((0, 0, 0), (1, 1, 0), t, 3)[2] == 1.0


def test_box_errors():
    t = tunnel.settings({})
    with pytest.raises(ValueError, match="^the body has zero size$"):
        tunnel.box((1, 1, 0), (1, 1, 5), dict(t, side=0), 2)  # z does not count in 2D
    with pytest.raises(ValueError, match="^the body has zero size$"):
        tunnel.box((0, 0, 0), (float("nan"), 1, 1), t, 3)
    with pytest.raises(ValueError, match="^KelTunnel: the side distance must be greater than zero$"):
        tunnel.box((0, 0, 0), (1, 1, 1), dict(t, side=0), 3)
    with pytest.raises(ValueError, match="^KelTunnel: the upstream distance must be greater than zero$"):
        tunnel.box((0, 0, 0), (1, 1, 1), dict(t, upstream=-1, side=0), 3)
    with pytest.raises(ValueError, match="downstream"):
        tunnel.box((0, 0, 0), (1, 1, 1), dict(t, downstream=float("nan")), 3)
    with pytest.raises(KeyError):
        tunnel.box((0, 0, 0), (1, 1, 1), {"upstream": 1}, 3)
    with pytest.raises(IndexError):
        tunnel.box((0, 0), (1, 1), t, 2)


def test_sizes_and_wake_box():
    assert tunnel.sizes({"body_size": 0, "wake_size": 0.05}, 2) == (0.05, 0.05)
    assert tunnel.sizes({"body_size": None}, 2) == (2 / 40, 2 / 15)
    assert tunnel.sizes({"body_size": "", "wake_size": False}, 3.0) == (3 / 40, 3 / 15)
    assert tunnel.sizes({"body_size": "0.2"}, 1) == (0.2, 1 / 15)
    assert math.isnan(tunnel.sizes({"body_size": float("nan")}, 1)[0])

    t = tunnel.settings({})
    lo, hi, L = tunnel.box((0, 0, 0), (1, 0.5, 0), t, 2)
    assert tunnel.wake_box((0, 0, 0), (1, 0.5, 0), t, 2, L, hi) == [-0.25, -0.25, -1.0, 4.0, 0.75, 1.0]
    assert tunnel.wake_box((0, 0, 0), (1, 0.5, 0), dict(t, wake_length=20), 2, L, hi)[3] == 9.0
    assert tunnel.wake_box((0, 0, 0), (1, 0.5, 0), {}, 2, L, hi)[3] == 4.0  # wake_length absent: 3
    box3 = tunnel.wake_box((0, 0, 0), (2, 1, 0.5), t, 3, 2.0, (18, 7, 6.5))
    assert box3 == [-0.5, -0.5, -0.5, 8.0, 1.5, 1.0]


def test_name_list():
    assert tunnel.name_list({"on": False}) == ["inlet", "outlet", "sides", "body"]
    assert tunnel.name_list({"floor": True}) == ["inlet", "outlet", "sides", "floor", "body"]


def test_boundary_conditions():
    t = tunnel.settings({})
    bcs = tunnel.boundary_conditions(t, 3)
    assert list(bcs) == ["inlet", "outlet", "sides", "body"]
    assert list(bcs["inlet"].items()) == [("type", "inlet"), ("vx", "10.0"), ("vy", "0"), ("vz", "0"), ("t", ""),
                                          ("intensity", "0.01"), ("profile", "uniform")]
    assert bcs["outlet"] == {"type": "outlet", "p": "0"}
    assert bcs["sides"] == {"type": "symmetry"}
    assert list(bcs["body"].items()) == [("type", "wall"), ("vx", ""), ("vy", ""), ("vz", ""), ("t", ""), ("q", "")]
    assert tunnel.boundary_conditions(t, 2) == bcs == tunnel.boundary_conditions(dict(t, on=True), 3)

    floor = tunnel.boundary_conditions({"speed": 25, "floor": True}, 3)
    assert list(floor) == ["inlet", "outlet", "sides", "body", "floor"]
    assert floor["inlet"]["vx"] == "25.0" and floor["inlet"]["intensity"] == "0.01"
    assert list(floor["floor"].items()) == [("type", "wall"), ("vx", "25.0"), ("vy", ""), ("vz", ""), ("t", ""),
                                            ("q", "")]
    still = tunnel.boundary_conditions({"speed": 1e16, "intensity": 0.00001, "floor": True, "moving_floor": False}, 2)
    assert still["floor"]["vx"] == "" and still["inlet"]["vx"] == "1e+16" and still["inlet"]["intensity"] == "1e-05"
    with pytest.raises(KeyError):
        tunnel.boundary_conditions({}, 2)
    with pytest.raises(ValueError):
        tunnel.boundary_conditions({"speed": "fast"}, 2)


# ---- coefficients and shedding ------------------------------------------------------------

def test_coefficients():
    c = tunnel.coefficients((2, 1), 1, 2, 0.5)
    assert list(c.items()) == [("Cd", 2.0), ("Cl", 1.0)] and type(c["Cd"]) is float
    c = tunnel.coefficients(np.array([2.0, 1.0, 4.0, 99.0]), 1, 2, 0.5)
    assert list(c.items()) == [("Cd", 2.0), ("Cs", 1.0), ("Cl", 4.0)]
    with pytest.raises(IndexError):
        tunnel.coefficients([1.0], 1, 2, 0.5)


@pytest.mark.parametrize("rho, U, area, what", [
    (1.2, 10.0, 0.0, "reference area is zero"),
    (1.2, 0.0, 0.5, "dynamic pressure is zero"),
    (0.0, 10.0, 0.5, "dynamic pressure is zero"),
    (1e-200, 1e-60, 1e-200, "dynamic pressure times the reference area is zero"),
])
def test_coefficients_refuse_a_zero_denominator(rho, U, area, what):
    with pytest.raises(ValueError, match=what):
        tunnel.coefficients((1.0, 2.0, 3.0), rho, U, area)


def reference_shedding(t, cd, cl, U, L, settle=0.5):
    """The analysis written with NumPy, for bit-for-bit comparison."""
    t, cd, cl = (np.asarray(x, float) for x in (t, cd, cl))
    if len(t) < 8:
        return None
    keep = t >= t[0] + settle * (t[-1] - t[0])
    t, cd, cl = t[keep], cd[keep], cl[keep]
    c = cl - cl.mean()
    i = np.nonzero((c[:-1] < 0) & (c[1:] >= 0))[0]
    if len(i) < 3:
        return None
    tc = t[i] - c[i] * (t[i + 1] - t[i]) / (c[i + 1] - c[i])
    gaps = np.diff(tc)
    period = float(np.mean(gaps))
    win = (t >= tc[0]) & (t <= tc[-1])
    w = np.gradient(t[win])

    def swing(a, b):
        part = cl[(t >= a) & (t <= b)]
        return float((part.max() - part.min()) / 2) if len(part) >= 2 else 0.0
    first, last = swing(tc[0], tc[1]), swing(tc[-2], tc[-1])
    return {"strouhal": L / (U * period), "period": period,
            "cd_mean": float(np.sum(cd[win] * w) / np.sum(w)),
            "cl_amplitude": float((cl[win].max() - cl[win].min()) / 2),
            "cd_amplitude": float((cd[win].max() - cd[win].min()) / 2), "periods": len(i) - 1,
            "period_spread": float((gaps.max() - gaps.min()) / period),
            "amplitude_change": abs(last - first) / last if last > 0 else 1.0}


def sine_history(n=1001, dt=0.01):
    t = np.arange(n) * dt
    return t, np.full(n, 1.2), 0.3 * np.sin(2 * np.pi * (t - 0.123) / 0.5)


def test_shedding_of_a_sine_lift():
    t, cd, cl = sine_history()
    s = tunnel.shedding(t, cd, cl, 1.0, 0.1)
    assert list(s) == ["strouhal", "period", "cd_mean", "cl_amplitude", "cd_amplitude", "periods", "period_spread",
                       "amplitude_change"]
    assert s["periods"] == 9 and type(s["periods"]) is int
    assert s["period"] == pytest.approx(0.5, abs=1e-9) and s["strouhal"] == pytest.approx(0.2, abs=1e-8)
    assert s["cd_mean"] == pytest.approx(1.2) and s["cd_amplitude"] == 0.0
    assert 0.299 < s["cl_amplitude"] < 0.3
    assert s == reference_shedding(t, cd, cl, 1.0, 0.1)
    # lists work as well as arrays
    assert tunnel.shedding(list(t), list(cd), list(cl), 1.0, 0.1) == s


def test_shedding_settle_and_exactly_three_crossings():
    t, cd, cl = sine_history()
    assert tunnel.shedding(t, cd, cl, 1, 0.1, settle=0)["periods"] == 19
    assert tunnel.shedding(t, cd, cl, 1, 0.1, settle=0.9) is None  # the last second: two crossings
    assert tunnel.shedding(t, cd, cl, 1, 0.1, settle=0.8) == reference_shedding(t, cd, cl, 1, 0.1, 0.8)
    assert tunnel.shedding(t, cd, cl, 1, 0.1, settle=0.8)["periods"] == 3
    t3 = np.linspace(0, 1.2, 121)
    s = tunnel.shedding(t3, np.ones_like(t3), np.sin(2 * np.pi * (t3 - 0.05) / 0.5), 2.0, 1.0, settle=0)
    assert s["periods"] == 2


def test_shedding_none():
    t, cd, cl = sine_history()
    assert tunnel.shedding(t[:7], cd[:7], cl[:7], 1, 0.1) is None
    assert tunnel.shedding(t, cd, np.full_like(t, 0.4), 1, 0.1) is None
    assert tunnel.shedding(t, cd, t.copy(), 1, 0.1) is None  # never crosses its mean upwards


def test_shedding_uneven_samples_weigh_drag_by_time_and_match_numpy():
    rng = np.random.default_rng(7)
    for n in (50, 300, 5000):
        t = np.cumsum(rng.uniform(0.001, 0.02, n))
        cl = np.sin(2 * np.pi * t / 0.37) + 0.05 * rng.standard_normal(n)
        cd = 1 + 0.2 * rng.random(n)
        assert tunnel.shedding(t, cd, cl, 3.0, 0.2) == reference_shedding(t, cd, cl, 3.0, 0.2)
    # a long time step counts more than a short one
    t = np.concatenate([np.linspace(0, 4, 401), [4.5]])
    cl = np.sin(2 * np.pi * t)
    cd = np.where(np.arange(len(t)) % 2 == 0, 1.0, 2.0)
    s = tunnel.shedding(t, cd, cl, 1, 1, settle=0)
    assert s == reference_shedding(t, cd, cl, 1, 1, settle=0)


# ---- frontal area ---------------------------------------------------------------------------

class FakeMesh:
    """The four members of a mesh that the frontal area reads."""

    def __init__(self, dim, nodes, facets, node_sets=None):
        self.dim = dim
        self.nodes = np.asarray(nodes, float)
        self._facets = facets
        self._node_sets = node_sets or {}

    def node_set(self, name):
        if name in self._node_sets:
            return np.asarray(self._node_sets[name])
        if name not in self._facets:
            raise KeyError(name)
        return np.unique(np.concatenate([np.asarray(c).ravel() for c in self._facets[name].values()] or [[]])
                         .astype(int))

    def facets(self, name):
        return self._facets[name]


def plate(width, height, kind="quad4", order=(0, 1, 2, 3)):
    """A plate facing the flow: corners (y, z) in cyclic order, any extra nodes after them."""
    corners = [(0.0, 0.0), (width, 0.0), (width, height), (0.0, height)]
    nodes = [(0.5, y, z) for y, z in corners] + [(0.5, width / 2, height / 2)] * 5
    extra = {"tri3": 0, "quad4": 0, "quad8": 4, "quad9": 5}[kind]
    row = [list(order) + [4 + k for k in range(extra)]]
    return nodes, row


@pytest.mark.parametrize("kind", ["quad4", "quad8", "quad9"])
def test_frontal_area_of_a_plate(kind):
    nodes, row = plate(1.0, 1.0, kind)
    assert tunnel.frontal_area(FakeMesh(3, nodes, {"body": {kind: np.array(row)}})) == pytest.approx(1.0, rel=1e-12)
    nodes, row = plate(2.0, 0.5, kind, order=(3, 2, 1, 0))
    assert tunnel.frontal_area(FakeMesh(3, nodes, {"body": {kind: row}}), "body") == pytest.approx(1.0, rel=1e-12)


def test_facet_triangles():
    mesh = FakeMesh(3, np.zeros((10, 3)), {"s": {"quad4": [[0, 1, 2, 3]], "tri6": [[4, 5, 6, 7, 8, 9]],
                                               "line2": [[1, 2]], "quad9": np.zeros((0, 9), int)}})
    tri = tunnel._facet_triangles(mesh, "s")
    assert tri.shape == (3, 3) and tri.dtype.kind == "i"
    assert tri.tolist() == [[0, 1, 2], [0, 2, 3], [4, 5, 6]]
    empty = tunnel._facet_triangles(FakeMesh(3, np.zeros((2, 3)), {"s": {"line2": [[0, 1]]}}), "s")
    assert empty.shape == (0, 3)


def closed_box_mesh(ly, lz):
    """A real structured mesh of a box with all six sides gathered in one 'body' set."""
    m = Mesh.cuboid(1.0, ly, lz, 2, 3, 2)

    class Body:
        dim, nodes = m.dim, m.nodes

        def facets(self, name):
            out = {}
            for side in ("left", "right", "bottom", "top", "back", "front"):
                for kind, conn in m.facets(side).items():
                    out.setdefault(kind, []).extend(conn.tolist())
            return out

        def node_set(self, name):
            return m.node_set("domain")
    return Body(), m


def test_frontal_area_of_a_closed_box_counts_the_cross_section_once():
    body, m = closed_box_mesh(0.4, 0.3)
    assert tunnel.frontal_area(body) == pytest.approx(0.12, rel=1e-3)
    # the inlet face alone of the real mesh gives the same silhouette
    assert tunnel.frontal_area(m, "left") == pytest.approx(tunnel.frontal_area(body), rel=1e-12)
    with pytest.raises(Exception):
        tunnel.frontal_area(m, "no such set")


def uv_sphere(r, rings=40, k=48, squash=1.0):
    """A sphere about the x axis faceted in rings that miss its equator: nodes and triangles."""
    xs = r * np.cos(np.linspace(0, np.pi, rings + 2)[1:-1] + 0.03)
    nodes = [(r, 0, 0), (-r, 0, 0)]
    for x in xs:
        rho = math.sqrt(r * r - x * x)
        nodes += [(x, rho * math.cos(t), squash * rho * math.sin(t)) for t in np.arange(k) * 2 * np.pi / k]
    ring = lambda j, i: 2 + j * k + i % k  # noqa: E731
    tri = [[0, ring(0, i), ring(0, i + 1)] for i in range(k)]
    tri += [[1, ring(rings - 1, i + 1), ring(rings - 1, i)] for i in range(k)]
    for j in range(rings - 1):
        tri += [[ring(j, i), ring(j + 1, i), ring(j + 1, i + 1)] for i in range(k)]
        tri += [[ring(j, i), ring(j + 1, i + 1), ring(j, i + 1)] for i in range(k)]
    return nodes, {"body": {"tri3": np.array(tri)}}


def test_frontal_area_of_a_body_of_revolution_is_its_round_section():
    nodes, facets = uv_sphere(0.5)
    assert tunnel.frontal_area(FakeMesh(3, nodes, facets)) == pytest.approx(math.pi / 4, rel=1e-9)
    # an ellipsoid is no body of revolution: the projected facets stand
    nodes, facets = uv_sphere(0.5, squash=0.8)
    assert tunnel.frontal_area(FakeMesh(3, nodes, facets)) == pytest.approx(0.8 * math.pi / 4, rel=2e-2)
    assert tunnel.frontal_area(FakeMesh(3, nodes, facets)) < 0.8 * math.pi / 4


def test_frontal_area_2d_and_degenerate_sets():
    nodes = [(5.0, -0.2, 0), (0.0, 0.3, 0), (9.0, 0.1, 0)]
    mesh = FakeMesh(2, nodes, {}, {"body": [0, 1, 2], "none": []})
    assert tunnel.frontal_area(mesh) == pytest.approx(0.5)
    with pytest.raises(ValueError):
        tunnel.frontal_area(mesh, "none")
    with pytest.raises(KeyError):
        tunnel.frontal_area(mesh, "missing")
    flat = FakeMesh(3, [(0, 0, 1), (0, 2, 1), (1, 1, 1)], {"body": {"tri3": [[0, 1, 2]]}})
    assert tunnel.frontal_area(flat) == 0.0
    with pytest.raises(ValueError):
        tunnel.frontal_area(FakeMesh(3, [(0, 0, 0)], {"body": {"line2": [[0, 0]]}}))
    with pytest.raises(ValueError):
        tunnel.frontal_area(FakeMesh(3, [(0, 1, 1), (1, 1, 1), (2, 1, 1)], {"body": {"tri3": [[0, 1, 2]]}}))


def test_frontal_area_centres_on_the_window_edges():
    # one sliver too thin to hold a cell centre adds nothing
    nodes = [(0, 0, 0), (0, 1, 0), (0, 1, 1), (0, 0, 1), (0, 0.3, 0.2), (0, 0.3 + 1e-6, 0.2), (0, 0.3, 0.8)]
    square = {"quad4": [[0, 1, 2, 3]]}
    with_sliver = {"quad4": [[0, 1, 2, 3]], "tri3": [[4, 5, 6]]}
    assert tunnel.frontal_area(FakeMesh(3, nodes, {"body": with_sliver})) == \
        tunnel.frontal_area(FakeMesh(3, nodes, {"body": square}))


def test_script_helpers_of_the_package_root():
    import kelmora as kx

    assert kx.reynolds(2.0, 0.5, 1e-6) == pytest.approx(1e6)
    y = np.array([0.0, 0.25, 0.5, 1.0])
    np.testing.assert_allclose(kx.parabolic(y, 1.0, 2.0), [0.0, 1.5, 2.0, 0.0])
    assert kx.drag_lift([3.0, 0.0, 1.5], 1.0, 2.0, 0.5) == pytest.approx((3.0, 1.5))
    for bad in (lambda: kx.reynolds(1, 1, 0), lambda: kx.parabolic(0.5, 0.0, 1.0)):
        with pytest.raises(ValueError):
            bad()
