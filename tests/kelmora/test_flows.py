"""kelmora.flows: the exact kernel calls and bytes of CompressibleFlow and TwoPhaseFlow
(with a recording kernel), and the validation cases on the real kernel: Sod's tube, Mach 2
past a 10 degree ramp, Couette flow, water at rest under air and the dam break."""

import math
import os
import runpy
import signal
import struct
import subprocess
import sys
import threading
import types
import warnings

import numpy as np
import pytest

import kelmora as kx
from kelmora import flows
from kelmora.model import ConvergenceWarning

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from flows_support import RecordingCore, ramp_msh  # noqa: E402

EXAMPLES = os.path.join(os.path.dirname(flows.__file__), "examples")
AIR = {"density": 1.2, "viscosity": 1.8e-5}
WATER = {"density": 1000.0, "viscosity": 1.0e-3}


def f64(*values):
    return struct.pack("<%dd" % len(values), *values)


@pytest.fixture
def rec(monkeypatch):
    r = RecordingCore()
    monkeypatch.setattr(flows, "_core", r)
    monkeypatch.setattr(flows, "_mesh_core", lambda mesh: ("handle", mesh))
    return r


MESH2 = types.SimpleNamespace(dim=2)
MESH3 = types.SimpleNamespace(dim=3)


# ---- module and conversions ---------------------------------------------------------------

def test_package_root_resolves_the_classes_lazily():
    code = ("import sys, kelmora\n"
            "assert 'kelmora._core' not in sys.modules and 'kelmora.flows' not in sys.modules\n"
            "assert kelmora.CompressibleFlow is kelmora.flows.CompressibleFlow\n"
            "assert kelmora.TwoPhaseFlow is kelmora.flows.TwoPhaseFlow\n")
    subprocess.run([sys.executable, "-c", code], check=True, env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))


def test_module_takes_the_kernel_from_sys_modules_and_fails_without_it():
    code = ("import sys, types\n"
            "fake = types.ModuleType('kelmora._core')\n"
            "sys.modules['kelmora._core'] = fake\n"
            "import kelmora.flows as f\n"
            "assert f._core is fake\n"
            "names = [k for k in vars(f) if not k.startswith('__')]\n"
            "assert names == ['Callable', 'Dict', 'Optional', 'Sequence', 'np', '_core', '_mesh_core', '_f64', '_vec',\n"
            "                 'CompressibleFlow', 'TwoPhaseFlow'], names\n")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    subprocess.run([sys.executable, "-c", code], check=True, env=env)
    broken = "import sys\nsys.modules['kelmora._core'] = None\nimport kelmora.flows\n"
    r = subprocess.run([sys.executable, "-c", broken], env=env, capture_output=True, text=True)
    assert r.returncode != 0 and "import of kelmora._core halted" in r.stderr


def test_documentation():
    assert flows.__doc__.startswith("Compressible gas flow and two-phase (volume of fluid) flow.")
    assert 'velocity=(694.4, 0)' in flows.__doc__ and "g.solve()" in flows.__doc__
    assert flows.CompressibleFlow.__doc__.startswith("Compressible flow of an ideal gas on any 2D or 3D mesh.")
    assert flows.TwoPhaseFlow.__doc__.startswith("Two immiscible incompressible fluids; alpha = 1 is the first.")
    assert flows.TwoPhaseFlow.__doc__.rstrip().endswith("patches not listed are no-slip walls.")
    assert flows.CompressibleFlow.force.__doc__ == "Pressure force of the gas on a patch."
    assert flows.TwoPhaseFlow.volume_of_first.__doc__ == "Volume (area in 2D) of the first fluid."


@pytest.mark.parametrize("value, expected", [
    ((1, 2), [1.0, 2.0, 0.0]), ((1, 2, 3, 4), [1.0, 2.0, 3.0]), ((), [0.0, 0.0, 0.0]),
    (np.array([0.5, -9.81]), [0.5, -9.81, 0.0]), (iter(["1.5", 2]), [1.5, 2.0, 0.0]),
])
def test_vec(value, expected):
    out = flows._vec(value)
    assert out == expected and type(out) is list and all(type(x) is float for x in out)


def test_f64_copies_and_shapes():
    buf = f64(1, 2, 3, 4, 5, 6)
    for cols in (None, 0):
        a = flows._f64(buf, cols)
        assert a.shape == (6,) and a.dtype == np.float64 and a.flags.owndata
    a = flows._f64(buf, 3)
    assert a.tolist() == [[1, 2, 3], [4, 5, 6]]
    a[0, 0] = 99.0
    assert a.flags.writeable and buf == f64(1, 2, 3, 4, 5, 6) and not isinstance(a.base, bytes)
    with pytest.raises(ValueError):
        flows._f64(buf[:-1])
    with pytest.raises(ValueError):
        flows._f64(buf, 4)


# ---- CompressibleFlow with a recording kernel ----------------------------------------------

def test_compressible_construction(rec):
    g = flows.CompressibleFlow(MESH2)
    assert rec.calls == [("CompressibleFlow", (("handle", MESH2), 1.4, 287.05, 0.0, 0.72, []))]
    assert g.mesh is MESH2 and g.gamma == 1.4 and g.gas_constant == 287.05
    assert abs(g.speed_of_sound(300) - 347.22) < 0.01 and abs(694.4 / g.speed_of_sound(300) - 2) < 1e-3
    assert type(g.speed_of_sound(300)) is float
    flows.CompressibleFlow(MESH2, 1.3, "300", 1, 0.7, periodic=[["left", "right"], ("a", "b")])
    assert rec.last("CompressibleFlow") == (("handle", MESH2), 1.3, 300.0, 1.0, 0.7, [("left", "right"), ("a", "b")])
    assert all(type(x) is float for x in rec.last("CompressibleFlow")[1:5])


@pytest.mark.parametrize("method, args, kw, kernel_args", [
    ("supersonic_inlet", ("inlet", 1e5, 300), {"velocity": (694.4, 0)}, ("inlet", 1e5, 300.0, [694.4, 0.0, 0.0])),
    ("farfield", ("far", "1e5", 300, (1, 2, 0)), {}, ("far", 1e5, 300.0, [1.0, 2.0, 0.0])),
    ("inlet", ("in", (10, 0), 290), {}, ("in", [10.0, 0.0, 0.0], 290.0)),
    ("outlet", ("out", 101325), {}, ("out", 101325.0)),
    ("extrapolate", ("out",), {}, ("out",)),
    ("slip_wall", ("wall",), {}, ("wall",)),
    ("wall", ("wall",), {}, ("wall", [0.0, 0.0, 0.0], None)),
    ("wall", ("lid",), {"velocity": (5, 0), "temperature": 300}, ("lid", [5.0, 0.0, 0.0], 300.0)),
    ("initial", (1e5, 300), {"velocity": (10, 0)}, (1e5, 300.0, [10.0, 0.0, 0.0])),
    ("settings", (), {}, (None, None)),
    ("settings", (0.5,), {"second_order": False}, (0.5, False)),
])
def test_compressible_set_up_calls_and_chains(rec, method, args, kw, kernel_args):
    g = flows.CompressibleFlow(MESH2)
    assert getattr(g, method)(*args, **kw) is g
    assert rec.calls[-1] == (method, kernel_args)
    assert [type(x) for x in rec.calls[-1][1]] == [type(x) for x in kernel_args]


def test_compressible_conversion_errors_reach_the_script_before_the_kernel(rec):
    g = flows.CompressibleFlow(MESH2)
    n = len(rec.calls)
    with pytest.raises(TypeError):
        g.initial()
    with pytest.raises(ValueError):
        g.outlet("out", "high")
    assert len(rec.calls) == n


def _centres(n):
    return f64(*[v for i in range(n) for v in (i + 0.5, 0.25 * i, 0.0)])


def test_initial_from_a_function(rec):
    rec.answers["centres"] = _centres(4)
    g = flows.CompressibleFlow(MESH2)
    seen = []

    def uniform(x, y, z):
        seen.append((x.copy(), y.copy(), z.copy()))
        return 1e5, 300.0, (10.0, 0.0)

    assert g.initial(where=uniform) is g
    assert len(seen) == 1 and seen[0][0].tolist() == [0.5, 1.5, 2.5, 3.5] and seen[0][1].tolist() == [0, 0.25, 0.5, 0.75]
    data = rec.last("initial_cells")[0]
    assert type(data) is bytes and len(data) == 4 * 5 * 8
    rows = np.frombuffer(data, "<f8").reshape(4, 5)
    assert np.allclose(rows[:, 0], 1e5 / (287.05 * 300)) and abs(rows[0, 0] - 1.1612) < 1e-4
    assert rows[:, 1:].tolist() == [[10.0, 0.0, 0.0, 1e5]] * 4

    def per_cell(x, y, z):
        return 1e5 + x, np.full(4, 250.0) + y, np.stack([x, -x], axis=1)

    g.initial(where=per_cell)
    rows = np.frombuffer(rec.last("initial_cells")[0], "<f8").reshape(4, 5)
    x = np.array([0.5, 1.5, 2.5, 3.5])
    assert np.allclose(rows[:, 0], (1e5 + x) / (287.05 * (250 + 0.25 * np.arange(4))))
    assert rows[:, 1].tolist() == x.tolist() and rows[:, 2].tolist() == (-x).tolist()
    assert rows[:, 3].tolist() == [0.0] * 4 and rows[:, 4].tolist() == (1e5 + x).tolist()
    # the velocity's components as arrays, numbers allowed beside them
    for mesh, velocity, expect in [(MESH2, lambda x: (x, -x), [x, -x, 0 * x]),
                                   (MESH2, lambda x: [x, -x, 0.0], [x, -x, 0 * x]),
                                   (MESH3, lambda x: [x, 0.0, -x], [x, 0 * x, -x]),
                                   (MESH2, lambda x: (np.float64(3.0), x), [3 + 0 * x, x, 0 * x])]:
        g.mesh = mesh
        g.initial(where=lambda x, y, z: (1e5, 300.0, velocity(x)))
        rows = np.frombuffer(rec.last("initial_cells")[0], "<f8").reshape(4, 5)
        assert rows[:, 1:4].T.tolist() == [list(c) for c in expect]


@pytest.mark.parametrize("answer, error, message", [
    ((1e5, 300.0, (np.ones(3), np.ones(3))), ValueError,  # components of three values for four cells
     r"each component of the velocity \(component 1 is not\) as one number or 4 values .*shape \(3,\)"),
    ((1e5, 300.0), ValueError, "not enough values"),
    ((1e5, 300.0, (1, 0), 4), ValueError, "too many values"),
    ((1e5, 300.0, (1, 2, 3, 4)), ValueError, r"one vector of 2 or 3 components.*shape \(4,\)"),
    ((np.ones(3), 300.0, (1, 0)), ValueError, r"the pressure as one number or 4 values \(one per cell\).*\(3,\)"),
    ((1e5, np.ones((4, 2)), (1, 0)), ValueError, r"the temperature as one number or 4 values.*\(4, 2\)"),
    ((1e5, 300.0, np.ones((3, 2))), ValueError, r"an array of 4 rows of them.*shape \(3, 2\)"),
    ((1e5, 300.0, 5.0), ValueError, r"one vector of 2 or 3 components.*shape \(\)"),
])
def test_initial_from_a_function_refuses(rec, answer, error, message):
    rec.answers["centres"] = _centres(4)
    g = flows.CompressibleFlow(MESH2)
    with pytest.raises(error, match=message):
        g.initial(where=lambda x, y, z: answer)
    assert not [c for c in rec.calls if c[0] == "initial_cells"]


def test_compressible_runs_and_fields(rec):
    rec.answers.update({
        "solve": lambda tol, it, cb: [("converged", True), ("iterations", 12)],
        "advance": lambda t: np.int64(7),
        "centres": _centres(2),
        "field": lambda name: f64(1, 2, 3, 4, 5, 6) if name == "velocity" else f64(7, 8),
        "force": lambda patch: (1.0, 2.0, 0.0),
        "patches": ("inlet", "wall"),
        "time": 0.25,
    })
    g = flows.CompressibleFlow(MESH2)
    out = g.solve()
    assert out == {"converged": True, "iterations": 12} and type(out) is dict
    assert rec.last("solve") == (1e-6, 20000, None)
    cb = print
    g.solve(1e-3, 50.0, cb)
    assert rec.last("solve") == (1e-3, 50, cb) and type(rec.last("solve")[1]) is int
    n = g.advance(1)
    assert n == 7 and type(n) is int and rec.last("advance") == (1.0,)
    assert g.patches == ["inlet", "wall"] and type(g.patches) is list
    assert g.time == 0.25 and g.centres.shape == (2, 3)
    assert g.velocity.tolist() == [[1, 2], [4, 5]]
    g.mesh = MESH3
    assert g.velocity.tolist() == [[1, 2, 3], [4, 5, 6]]
    for name in ("density", "pressure", "temperature", "mach"):
        assert getattr(g, name).tolist() == [7, 8]
        assert rec.last("field") == (name,)
    f = g.force("wall")
    assert isinstance(f, np.ndarray) and f.tolist() == [1, 2, 0]


# ---- TwoPhaseFlow with a recording kernel --------------------------------------------------

@pytest.mark.parametrize("mesh, kw, spec, gravity", [
    (MESH2, {}, {}, [0.0, -9.81, 0.0]),
    (MESH3, {}, {}, [0.0, -9.81, 0.0]),
    (MESH2, {"bcs": {}, "gravity": (0, -9.81)}, {}, [0.0, -9.81, 0.0]),
    (MESH3, {"bcs": {"top": ("pressure", 0, 1), "side": "slip", "floor": "wall"}, "gravity": (0, 0, -9.81)},
     {"top": ("pressure", 0.0, 1.0), "side": ("slip", 0.0, 0.0), "floor": ("wall", 0.0, 0.0)}, [0.0, 0.0, -9.81]),
])
def test_two_phase_construction(rec, mesh, kw, spec, gravity):
    v = flows.TwoPhaseFlow(mesh, WATER, {"density": "1.2", "viscosity": 1.8e-5, "colour": "clear"}, **kw)
    name, args = rec.calls[-1]
    assert name == "TwoPhaseFlow" and v.mesh is mesh
    assert args == (("handle", mesh), 1000.0, 1e-3, 1.2, 1.8e-5, gravity, spec)
    assert list(args[-1]) == list(spec) and type(args[-1]) is dict


@pytest.mark.parametrize("fluid1, bcs, error", [
    ({"density": 1000.0}, None, KeyError),
    (WATER, {"top": ("pressure", 0)}, ValueError),
    (WATER, {"top": ("pressure", "low", 0)}, ValueError),
    (WATER, {"top": 5}, TypeError),
])
def test_two_phase_construction_refuses(rec, fluid1, bcs, error):
    with pytest.raises(error) as e:
        flows.TwoPhaseFlow(MESH2, fluid1, AIR, bcs=bcs)
    if error is KeyError:
        assert e.value.args == ("viscosity",)
    if error is TypeError:
        assert str(e.value) == "cannot unpack non-iterable int object"
    assert not [c for c in rec.calls if c[0] == "TwoPhaseFlow"]


def test_two_phase_calls_and_fields(rec):
    rec.answers.update({"advance": lambda t, cb: 3.0, "time": 0.5, "volume_of_first": 0.2, "clipped_volume": -1e-9,
                        "field": lambda name: f64(*range(6)) if name in ("velocity", "centres") else f64(0.5, 1.0)})
    v = flows.TwoPhaseFlow(MESH2, WATER, AIR)

    def inside(x, y, z):
        return y < 0.5

    assert v.fill(inside) is v and rec.calls[-1] == ("set_alpha_by", (inside, 6))
    v.fill(inside, 3.0)
    assert rec.calls[-1] == ("set_alpha_by", (inside, 3)) and type(rec.calls[-1][1][1]) is int
    assert v.set_alpha([0, 1]) is v and rec.calls[-1] == ("set_alpha", (f64(0.0, 1.0),))
    assert v.settings() is v and rec.calls[-1] == ("settings", (None, None))
    v.settings(max_dt=1e-3)
    assert rec.calls[-1] == ("settings", (None, 1e-3))
    n = v.advance(1)
    assert n == 3 and type(n) is int and rec.calls[-1] == ("advance", (1.0, None))
    assert v.time == 0.5 and v.volume_of_first == 0.2 and v.clipped_volume == -1e-9
    assert v.alpha.tolist() == [0.5, 1.0] and v.pressure.tolist() == [0.5, 1.0]
    assert v.centres.shape == (2, 3) and v.velocity.tolist() == [[0, 1], [3, 4]]
    v.mesh = MESH3
    assert v.velocity.shape == (2, 3)


# ---- the real kernel -----------------------------------------------------------------------

def load_example(name):
    return runpy.run_path(os.path.join(EXAMPLES, name + ".py"))


@pytest.mark.parametrize("name", ["shock_tube", "dam_break"])
def test_examples_run_and_check_themselves(name, capsys):
    runpy.run_path(os.path.join(EXAMPLES, name + ".py"), run_name="__main__")
    assert capsys.readouterr().out


def test_sod_shock_tube_against_the_exact_solution():
    r = load_example("shock_tube")["run"](400)
    assert abs(r["p_star"] / 0.30313 - 1) < 0.01
    assert abs(r["u_star"] / 0.92745 - 1) < 0.01
    assert abs(r["shock"] - 0.8504) < 0.01
    assert r["l1_density"] < 0.004
    assert r["mass_change"] < 1e-10


def test_mach_2_past_a_10_degree_ramp(tmp_path):
    nx, ny = 48, 36
    g = kx.CompressibleFlow(kx.Mesh.read(ramp_msh(str(tmp_path / "ramp.msh"), nx, ny)))
    u = 2 * g.speed_of_sound(300.0)
    g.supersonic_inlet("inlet", 1e5, 300.0, (u, 0)).extrapolate("outlet").slip_wall("wall").slip_wall("top")
    g.initial(1e5, 300.0, (u, 0))
    res = g.solve(tol=1e-4)
    assert res["converged"] and 0 < res["iterations"] < 20000
    c, p, mach = g.centres, g.pressure, g.mach
    angle = np.degrees(np.arctan2(c[:, 1], c[:, 0] - 0.25))
    behind = (c[:, 0] > 0.45) & (angle > 14) & (angle < 34)
    p2, m2 = p[behind].mean() / 1e5, mach[behind].mean()
    assert abs(p2 / 1.7066 - 1) < 0.015 and abs(m2 / 1.6405 - 1) < 0.02
    # The shock: where each column's pressure rises through the middle of the jump.
    pm = 1e5 * (1 + p2) / 2
    P, C = p.reshape(ny, nx), c.reshape(ny, nx, 3)
    pts = []
    for i in range(nx):
        if C[0, i, 0] < 0.45:
            continue
        col = P[:, i]
        j = max(k for k in range(1, ny) if col[k] < pm <= col[k - 1])
        y = C[j, i, 1] + (pm - col[j]) / (col[j - 1] - col[j]) * (C[j - 1, i, 1] - C[j, i, 1])
        pts.append((C[j, i, 0] - 0.25, y))
    pts = np.array(pts)
    beta = math.degrees(math.atan(np.sum(pts[:, 0] * pts[:, 1]) / np.sum(pts[:, 0] ** 2)))
    assert abs(beta - 39.31) < 0.5
    # The gas pushes the ramp back with p2 times its height (per metre of depth).
    fx, fy, fz = g.force("wall")
    assert abs(fx / (p2 * 1e5 * 0.75 * math.tan(math.radians(10))) - 1) < 0.02 and fz == 0.0


def test_a_steady_start_is_converged_and_a_run_that_is_not_is_warned_of():
    # A channel at Mach 0.3 started at its exact uniform state moves by its rounding only.
    g = kx.CompressibleFlow(kx.Mesh.rectangle(4.0, 1.0, 16, 4, "quad4"))
    u = 0.3 * g.speed_of_sound(300.0)
    g.inlet("left", velocity=(u, 0), T=300.0).outlet("right", p=1e5).slip_wall("top").slip_wall("bottom")
    g.initial(1e5, 300.0, (u, 0))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert g.solve(max_iter=50)["converged"]
    g.initial(1e5, 300.0, (0.5 * u, 0))
    with pytest.warns(ConvergenceWarning, match=r"^CompressibleFlow.solve: .* max_iter = 20 iterations .*tol = 1e-06$"):
        assert not g.solve(max_iter=20)["converged"]
    # stopped by its callback: no warning
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert g.solve(max_iter=20, callback=lambda it, res: it < 3)["iterations"] == 3


@pytest.mark.parametrize("start", [dict(p=5e4, T=300.0, moving=True), dict(p=1e5, T=600.0, moving=False)])
def test_a_subsonic_inlet_holds_its_inflow_after_a_start_that_pushes_the_gas_out_through_it(start):
    # An outlet above the cells' pressure, or cells hotter than the inflow, first drive the
    # gas out through the inlet: the steady flow is still the inlet's, not one running backwards.
    g = kx.CompressibleFlow(kx.Mesh.rectangle(4.0, 1.0, 16, 4, "quad4"))
    u = 0.3 * g.speed_of_sound(300.0)
    g.inlet("left", velocity=(u, 0), T=300.0).outlet("right", p=1e5).slip_wall("top").slip_wall("bottom")
    g.initial(start["p"], start["T"], (u if start["moving"] else 0.0, 0))
    assert g.solve(tol=1e-6, max_iter=10000)["converged"]
    assert np.allclose(g.velocity[:, 0], u, rtol=1e-3) and np.allclose(g.temperature, 300.0, rtol=1e-3)


def test_a_subsonic_nozzle_between_an_inlet_and_an_outlet_settles(tmp_path):
    # Half of the channel h(x) = 1 - 0.15 (1 - cos(2 pi x / 4)) at Mach 0.3 and 300 K into
    # 1e5 Pa: quasi-one-dimensional theory gives the throat Mach 0.4602 and the exit the inlet's.
    nx, ny = 40, 10
    top = lambda x: 1 - 0.15 * (1 - math.cos(2 * math.pi * x / 4))  # noqa: E731
    g = kx.CompressibleFlow(kx.Mesh.read(ramp_msh(str(tmp_path / "nozzle.msh"), nx, ny, 4.0, 4.0, 1.0, 0.0, top)))
    u = 0.3 * g.speed_of_sound(300.0)
    g.inlet("inlet", velocity=(u, 0), T=300.0).outlet("outlet", p=1e5).slip_wall("wall").slip_wall("top")
    g.initial(1e5, 300.0, (u, 0))
    assert g.solve(tol=1e-3, max_iter=20000)["converged"]
    x, mach = g.centres[:, 0], g.mach
    assert mach[np.abs(x - 2.0) < 4.0 / nx].mean() == pytest.approx(0.4602, rel=0.01)
    for end in (x < 4.0 / nx, x > 4.0 - 4.0 / nx):
        assert mach[end].mean() == pytest.approx(0.3, rel=0.01)
    assert mach.max() < 0.55


def test_couette_flow_between_a_resting_and_a_moving_wall():
    # Viscous fluxes, moving walls and a periodic pair: a linear profile at steady state.
    mesh = kx.Mesh.rectangle(0.01, 0.01, 4, 12, "quad4")
    g = kx.CompressibleFlow(mesh, viscosity=1e-2, periodic=[("left", "right")])
    g.wall("bottom").wall("top", velocity=(60.0, 0.0))
    g.initial(1e5, 300.0)
    assert g.solve(tol=1e-7, max_iter=20000)["converged"]
    y, u = g.centres[:, 1], g.velocity
    assert np.allclose(u[:, 0], 60.0 * y / 0.01, atol=0.3) and np.abs(u[:, 1]).max() < 1e-3


def test_periodic_pairs_must_match():
    mesh = kx.Mesh.rectangle(1.0, 0.5, 4, 2, "quad4")
    with pytest.raises(ValueError, match="different numbers of faces"):
        kx.CompressibleFlow(mesh, periodic=[("left", "top")])
    with pytest.raises(ValueError, match="no boundary patch 'front'"):
        kx.CompressibleFlow(mesh, periodic=[("left", "front")])


def _resting_box():
    mesh = kx.Mesh.rectangle(1.0, 1.0, 10, 20, "quad4")
    v = kx.TwoPhaseFlow(mesh, WATER, AIR)
    v.fill(lambda x, y, z: y < 0.45)
    return v


def test_water_at_rest_under_air_stays_at_rest():
    v = _resting_box()
    v0 = v.volume_of_first
    assert abs(v0 - 0.45) < 1e-12
    steps = v.advance(0.5)
    assert steps > 0 and v.time == 0.5
    assert np.abs(v.velocity).max() < 1e-6
    assert abs(v.volume_of_first - v0) < 1e-12 and abs(v.clipped_volume) < 1e-12
    c, p = v.centres, v.pressure
    column = c[:, 0] < 0.1
    yb, yt = c[column, 1].min(), c[column, 1].max()
    pb, pt = p[column][c[column, 1] == yb][0], p[column][c[column, 1] == yt][0]
    expected = 9.81 * (1000.0 * (0.45 - yb) + 1.2 * (yt - 0.45))
    assert abs((pb - pt) / expected - 1) < 0.005


def test_dam_break_front_against_martin_and_moyce():
    # Within 10 % for 1.5 <= Z <= 3.5, but the first point (T 1.43, Z 1.67) within 12 %:
    # there the measurements lag at the release, and interFoam runs 14 % ahead (bench/flows).
    r = load_example("dam_break")["run"](16)
    fronts = [(T, Z, z) for T, Z, z in r["fronts"] if 1.5 <= Z <= 3.5]
    assert len(fronts) == 9
    for T, Z, z in fronts:
        assert abs(z / Z - 1) < (0.12 if T < 1.5 else 0.10), (T, Z, z)
    assert r["volume_change"] < 1e-9


def test_callbacks_read_the_flow_and_stop_it():
    v = _resting_box()
    times = []

    def watch(t):
        times.append((t, v.time, v.alpha.sum()))
        return False if len(times) == 3 else None

    n = v.advance(1.0, watch)
    assert n == 3 and [t for t, _, _ in times] == [s for _, s, _ in times] and v.time < 1.0
    mesh = kx.Mesh.rectangle(1.0, 0.1, 10, 1, "quad4")
    g = kx.CompressibleFlow(mesh).initial(1e5, 300.0, (100.0, 0.0))
    g.supersonic_inlet("left", 1e5, 300.0, (100.0, 0.0)).outlet("right", 0.9e5)
    seen = []
    out = g.solve(callback=lambda it, res: seen.append((it, res, g.density.mean())) or it < 4)
    assert out["iterations"] == 4 and not out["converged"] and [s[0] for s in seen] == [1, 2, 3, 4]


@pytest.fixture
def sigint_raises():
    """Ctrl+C raises KeyboardInterrupt, as in an interactive session, while the test runs."""
    old = signal.signal(signal.SIGINT, signal.default_int_handler)
    yield
    signal.signal(signal.SIGINT, old)


def test_ctrl_c_stops_a_run_keeping_what_it_reached(sigint_raises):
    v = _resting_box()

    def interrupt(t):
        if v.time > 0.05:
            signal.raise_signal(signal.SIGINT)

    with pytest.raises(KeyboardInterrupt):
        v.advance(10.0, interrupt)
    assert 0.05 < v.time < 10.0
    t = v.time
    v.advance(t + 0.01)
    assert v.time == t + 0.01


def test_a_failed_step_keeps_the_state_it_started_from():
    # Streams parting at Mach 5.8 each way open a vacuum that no step can hold.
    g = kx.CompressibleFlow(kx.Mesh.rectangle(1.0, 0.01, 100, 1, "quad4")).settings(cfl=2.0)
    g.initial(where=lambda x, y, z: (1e5, 300.0, np.stack([np.where(x < 0.5, -2000.0, 2000.0), 0 * x], axis=1)))
    before = g.density
    with pytest.raises(RuntimeError, match="lower cfl"):
        g.advance(1e-3)
    assert g.time == 0.0 and np.array_equal(g.density, before)


def test_a_running_model_refuses_other_threads():
    v = _resting_box()
    errors = []

    def other():
        try:
            v.alpha
        except RuntimeError as e:
            errors.append(str(e))

    def from_callback(t):
        th = threading.Thread(target=other)
        th.start()
        th.join()
        return False

    v.advance(1.0, from_callback)
    assert errors == ["the model is busy solving in another thread"]


@pytest.mark.parametrize("make, error, text", [
    (lambda m: kx.TwoPhaseFlow(m, WATER, AIR, bcs={"top": ("open", 0, 0)}), ValueError, "unknown kind 'open'"),
    (lambda m: kx.TwoPhaseFlow(m, WATER, AIR, bcs={"top": ("pressure", 0, 1.5)}), ValueError, r"within \[0, 1\]"),
    (lambda m: kx.TwoPhaseFlow(m, WATER, AIR, bcs={"roof": "slip"}), ValueError, "no boundary patch 'roof'"),
    (lambda m: kx.TwoPhaseFlow(m, WATER, AIR).set_alpha([0.5] * 7), ValueError, "needs 64 bytes"),
    (lambda m: kx.TwoPhaseFlow(m, WATER, AIR).set_alpha([0.5] * 7 + [2]), ValueError, "within"),
    (lambda m: kx.TwoPhaseFlow(m, WATER, AIR)._v.set_alpha(8), TypeError, "must be bytes"),
    (lambda m: kx.CompressibleFlow(m).initial(-1.0, 300.0), ValueError, "pressure must be greater than zero"),
    (lambda m: kx.CompressibleFlow(m)._g.initial_cells(b"\0" * 24), ValueError, "needs 320 bytes"),
    (lambda m: kx.CompressibleFlow(m).slip_wall("roof"), ValueError, "no boundary patch 'roof'"),
    # Velocities have the mesh's dimension (in 2D a third component of zero is allowed).
    (lambda m: kx.CompressibleFlow(m).inlet("left", (100.0,), 300.0), ValueError, "needs 2 components, not 1"),
    (lambda m: kx.CompressibleFlow(m).farfield("left", 1e5, 300.0, (1, 0, 0, 0)), ValueError,
     "needs 2 components, not 4"),
    (lambda m: kx.CompressibleFlow(m).wall("top", (1.0, 0.0, 5.0)), ValueError, "a 2D model has no z component"),
    (lambda m: kx.CompressibleFlow(m).initial(1e5, 300.0, "ab"), ValueError, "not a text"),
    (lambda m: kx.CompressibleFlow(kx.Mesh.cuboid(1.0, 1.0, 1.0, 2, 1, 1, "hex8")).supersonic_inlet(
        "left", 1e5, 300.0, (700.0, 0.0)), ValueError, "needs 3 components, not 2"),
    (lambda m: kx.CompressibleFlow(m).initial(where=lambda x, y, z: (1e5, 300.0, (1.0, 0.0, 2.0))), ValueError,
     "velocity: a 2D model has no z component"),
    (lambda m: kx.CompressibleFlow(m).initial(where=lambda x, y, z: (1e5, 300.0, (x, 0.0, x - x[0]))), ValueError,
     "velocity: a 2D model has no z component"),
    (lambda m: kx.CompressibleFlow(kx.Mesh.cuboid(1.0, 1.0, 1.0, 2, 1, 1, "hex8")).initial(
        where=lambda x, y, z: (1e5, 300.0, np.ones((2, 2)))), ValueError, "velocity needs 3 components, not 2"),
    # so has the gravity of a two-phase flow
    (lambda m: kx.TwoPhaseFlow(m, WATER, AIR, gravity=(0.0, 0.0, -9.81)), ValueError,
     "gravity: a 2D model has no z component"),
    (lambda m: kx.TwoPhaseFlow(m, WATER, AIR, gravity=(0.0, -9.81, 0.0, 0.0)), ValueError,
     "gravity needs 2 components, not 4"),
    (lambda m: kx.TwoPhaseFlow(m, WATER, AIR, gravity="up"), ValueError, "gravity needs 2 components, not a text"),
    (lambda m: kx.TwoPhaseFlow(kx.Mesh.cuboid(1.0, 1.0, 1.0, 2, 1, 1, "hex8"), WATER, AIR, gravity=(0.0, -9.81)),
     ValueError, "gravity needs 3 components, not 2"),
    (lambda m: kx.CompressibleFlow(m).density.tolist() and kx.CompressibleFlow(m)._g.field("vorticity"),
     ValueError, "no field 'vorticity'"),
    (lambda m: kx.CompressibleFlow(m, gamma=1.0), ValueError, "gamma"),
    (lambda m: kx.CompressibleFlow(m).solve(tol=0.0), ValueError, "tol must be greater than zero"),
    (lambda m: kx.CompressibleFlow(m).solve(max_iter=0), ValueError, "max_iter must be at least 1"),
    (lambda m: kx.CompressibleFlow(m).speed_of_sound(-1.0), ValueError, "temperature must be greater than zero"),
    (lambda m: flows._core.CompressibleFlow(m, 1.4, 287.0, 0.0, 0.72, []), TypeError, "native handle of a Mesh"),
])
def test_kernel_refuses_bad_input(make, error, text):
    mesh = kx.Mesh.rectangle(1.0, 1.0, 4, 2, "quad4")
    with pytest.raises(error, match=text):
        make(mesh)


@pytest.mark.parametrize("mesh", [
    lambda: kx.Mesh.rectangle(1.0, 0.5, 6, 3, "tri3"),
    lambda: kx.Mesh.cuboid(1.0, 0.5, 0.5, 3, 2, 2, "tet4"),
])
def test_a_free_stream_stays_uniform_on_any_cell_shape(mesh):
    m = mesh()
    u = (400.0, 100.0, 50.0)[:m.dim]
    g = kx.CompressibleFlow(m).initial(1e5, 300.0, u)
    for name in g.patches:
        g.farfield(name, 1e5, 300.0, u)
    assert g.advance(1e-4) > 0 and g.time == 1e-4
    assert np.allclose(g.velocity, u, rtol=0, atol=1e-6)
    assert np.allclose(g.pressure, 1e5, rtol=1e-10)


def test_fields_on_a_3d_mesh():
    mesh = kx.Mesh.cuboid(1.0, 0.5, 0.5, 4, 2, 2, "hex8")
    g = kx.CompressibleFlow(mesh).initial(1e5, 300.0, (10.0, 5.0, 2.0))
    assert g.velocity.shape == (16, 3) and g.centres.shape == (16, 3) and np.allclose(g.velocity, [10, 5, 2])
    assert np.allclose(g.temperature, 300.0) and np.allclose(g.mach, math.sqrt(129) / g.speed_of_sound(300))
    v = kx.TwoPhaseFlow(mesh, WATER, AIR, gravity=(0, 0, -9.81))
    v.fill(lambda x, y, z: z < 0.25, samples=3)
    assert abs(v.volume_of_first - 0.125) < 1e-9 and v.velocity.shape == (16, 3)
