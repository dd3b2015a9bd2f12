"""The library as a script misuses it: tables of bad calls per module, each refused with the
library's own error, and copies and pickles of its objects that either work on their own
state or are refused in plain words (a copy that shares its original's native state would
change the original). tests/kelmora/api_fuzz.py tries every public call with hostile
arguments in child processes; its scenarios run here too."""

import copy
import os
import pickle
import subprocess
import sys

import numpy as np
import pytest

import api_fuzz
from kelmora import constraints as C
from kelmora import drawing, sketch
from kelmora.geometry import Geometry
from kelmora.structure import BeamSection, Structure


@pytest.fixture
def fx(tmp_path):
    return api_fuzz.Fixtures(str(tmp_path))


def refused(fx, code, exc, words):
    """Runs code against the fixtures and checks that it raises exc with words in its message."""
    with pytest.raises(exc) as info:
        exec(code, {"fx": fx, "np": np, "copy": copy, "pickle": pickle, "sketch": sketch, "drawing": drawing,
              "Geometry": Geometry, "C": C, "BeamSection": BeamSection})
    assert words in str(info.value)


# ---- copies and pickles ----------------------------------------------------------------------

@pytest.mark.parametrize("name, cls", [
    ("elasticity", "Elasticity"), ("conduction", "Conduction"), ("flow", "Flow"),
    ("compressible", "CompressibleFlow"), ("twophase", "TwoPhaseFlow"),
])
@pytest.mark.parametrize("how", ["copy.copy(o)", "copy.deepcopy(o)", "pickle.dumps(o)"])
def test_models_refuse_copies(fx, name, cls, how):
    refused(fx, f"o = fx.get({name!r}); {how}", TypeError, f"{cls} objects cannot be copied or pickled: make another")


def test_a_refused_copy_leaves_the_model_alone(fx):
    e = fx.get("elasticity")
    before = e.solve().u.copy()
    with pytest.raises(TypeError):
        copy.copy(e)
    assert np.array_equal(e.solve().u, before)


def test_mesh_copies_have_members_of_their_own(fx):
    m = fx.get("mesh2")
    for c in (copy.copy(m), copy.deepcopy(m)):
        assert c is not m and c.n_nodes == m.n_nodes and np.array_equal(c.nodes, m.nodes)
        c.dim = 3
        assert m.dim == 2
        assert np.array_equal(c.facets("left")["line2"][0], m.facets("left")["line2"][0])
    refused(fx, "pickle.dumps(fx.get('mesh2'))", TypeError, "Mesh objects cannot be pickled: save the mesh file")


def test_structure_deep_copies_and_pickles_are_independent(fx):
    s = fx.get("structure")
    tip = s.solve().max_displacement
    d = copy.deepcopy(s)
    d.load(1, (0.0, 0.0, -2e3))
    assert np.isclose(d.solve().max_displacement, 3 * tip) and s.solve().max_displacement == tip
    p = pickle.loads(pickle.dumps(s))
    assert p.solve().max_displacement == tip and p.modal(2).frequency_hz.tolist() == s.modal(2).frequency_hz.tolist()
    r = pickle.loads(pickle.dumps(s.solve()))
    assert r.max_displacement == tip and r.beam_stress().shape == s.solve().beam_stress().shape
    # a copy has a busy mark of its own: the original solving does not hold it
    c = copy.copy(s)
    assert c.__dict__.get("_kx_busy") is not s.__dict__.get("_kx_busy")
    assert c.solve().max_displacement == tip


# ---- bad calls, by module ----------------------------------------------------------------------

BAD_CALLS = {
    "model": [
        ("fx.get('elasticity').transient(1e-4, 2, monitor=[(24, 2 ** 32 + 1)])", ValueError,
         "monitored point (24, 4294967297) is not a node component of the mesh"),
        ("fx.get('elasticity').transient(1e-4, 2, monitor=[(24, -1)])", ValueError, "is not a node component"),
    ],
    "constraints": [
        # blocks of another sketch, or with unknowns beyond the vector: the kernel read and
        # wrote past it (a segmentation fault, a corrupted heap)
        ("big = sketch.new(); [sketch.rectangle(big, 10 * i, 0, 2, 1) for i in range(5)]; "
         "C.status(C.Model(fx.get('sketch')), C._blocks(C.Model(big)), None)",
         ValueError, "the equation blocks belong to another Model"),
        ("m = C.Model(fx.get('sketch')); b = C._blocks(m); b[0] = b[0][:3] + (np.array([0, 1, 2, -5]),); "
         "C.status(m, b, None)", ValueError, "an equation block names unknown -5 of 8"),
        ("m = C.Model(fx.get('sketch')); b = C._blocks(m); b[0] = b[0][:3] + (np.array([0, 1, 2, 10 ** 6]),); "
         "C.status(m, b, None)", ValueError, "names unknown 1000000 of 8"),
        ("m = C.Model(fx.get('sketch')); b = C._blocks(m); b[0] = b[0][:3] + (np.array([0, 1, 2, 2 ** 32 + 1]),); "
         "C.status(m, b, None)", ValueError, "names unknown 4294967297 of 8"),
        ("m = C.Model(fx.get('sketch')); C._residual(C._blocks(m), np.zeros(3))", ValueError, "names unknown 3 of 3"),
        ("m = C.Model(fx.get('sketch')); C._jacobian(C._blocks(m), np.zeros(2), 1e-6)", ValueError, "of 2"),
    ],
    "structure": [
        ("from kelmora.structure import Structure; Structure().nearest_node((0, 0, 0))",
         ValueError, "the structure has no nodes"),
        ("fx.get('structure').nearest_node((0, 0, 0, 1))", ValueError, "two or three finite coordinates"),
        ("fx.get('structure').nearest_node((np.nan, 0, 0))", ValueError, "two or three finite coordinates"),
        ("s = fx.get('structure'); s.beam_line((0, 0, 0), (1, 0, 0), 10 ** 12, fx.get('beam_section'), 2e11)",
         ValueError, "a beam line has at most 1000000 elements"),
        ("s = fx.get('structure'); s.beam_line((0, 0, 0), (1, 0, 0), 0, fx.get('beam_section'), 2e11)",
         ValueError, "at least one element"),
    ],
    "drawing": [
        ("drawing.view_axes((0, 0, 1), up=(0, 0, 2))", ValueError, "not along the view direction"),
        ("drawing.view_axes((0, 0, 0), up=(0, 1, 0))", ValueError, "the view direction must be finite and not zero"),
        ("drawing.view_axes((np.inf, 0, 0), up=(0, 1, 0))", ValueError, "must be finite"),
        ("drawing.view_axes((1, 0, 0), up=(np.nan, 1, 0))", ValueError, "the up vector must be finite"),
        ("drawing.view_axes((0, np.nan, 1), up=(0, 1, 0))", ValueError, "the view direction must be finite"),
        ("drawing.view_axes((0, 1, 1), up=(0, 1, np.inf))", ValueError, "the up vector must be finite"),
        ("drawing.project(fx.get('model_mesh'), (0, 0, 1), up=(0, 0, 1))", ValueError, "not along the view direction"),
        ("drawing.project(fx.get('model_mesh'), 'front', cut_plane=((0, 0, 0), (0, 0, 0)))",
         ValueError, "cut_plane needs a finite point and a finite normal"),
        ("drawing.project(fx.get('model_mesh'), 'front', cut_plane=((np.nan, 0, 0), (1, 0, 0)))",
         ValueError, "cut_plane needs a finite point"),
        # what a sheet holds goes to DXF, PDF and SVG files: "nan" there is a file other programs refuse
        ("fx.get('sheet').line([(0, 0), (np.nan, 1)])", ValueError, "a line's points must be finite numbers"),
        ("fx.get('sheet').line(np.array([[0, 0], [1, np.inf]]), 'hidden')", ValueError, "must be finite"),
        ("fx.get('sheet').line(np.ones((2, 3)))", ValueError, "a line's points must be an n x 2 array"),
        ("fx.get('sheet').line(np.ones(4))", ValueError, "n x 2"),
        ("fx.get('sheet').text('A', np.nan, 5)", ValueError, "a text's position and angle must be finite"),
        ("fx.get('sheet').text('A', 5, 5, angle=np.inf)", ValueError, "position and angle must be finite"),
        ("fx.get('sheet').text('A', 5, 5, h=np.inf)", ValueError, "a text's height must be a finite number above 0"),
        ("fx.get('sheet').text('A', 5, 5, h=0)", ValueError, "height must be a finite number above 0"),
        ("drawing.projection_symbol(fx.get('sheet'), np.nan, 5, 'first')", ValueError, "must be finite"),
        ("drawing.linear_dimension(fx.get('sheet'), (0, 0), (np.nan, 0), 'horizontal', 5, 10.0)",
         ValueError, "must be finite"),
    ],
    "geometry": [(code, ValueError, "the geometry's coordinates, sizes and angles must be finite numbers, not " + bad)
                 for code, bad in [
        ("Geometry(2).rectangle(np.nan, 0, 1, 1)", "nan"),
        ("Geometry(2).disk(0, 0, np.inf)", "inf"),
        ("Geometry(2).polygon([(0, 0), (1, np.nan), (1, 1)])", "nan"),
        ("Geometry(3).box(0, 0, 0, 1, -np.inf, 1)", "-inf"),
        ("Geometry(3).cylinder((0, 0, 0), (0, 0, np.nan), 1)", "nan"),
        ("Geometry(3).profile_rectangle(0, 0, 1e999, 1)", "inf"),
        ("g = fx.get('geometry3'); g.translate(g.box(0, 0, 0, 1, 1, 1), (np.nan, 0, 0))", "nan"),
        ("g = fx.get('geometry'); g.name_boundary('a', x=np.nan)", "nan"),
        ("Geometry(2, tolerance=np.inf)", "inf"),
        ("Geometry(3, select_tolerance=np.nan)", "nan"),
    ]],
    "sizes": [
        ("fx.get('elasticity').plastic(250e6, [1.0] * 5000001)", ValueError, "at most 5000000 load factors"),
        ("fx.get('flow').advance(0.1, 2 ** 62)", ValueError, "steps must be at most 1000000000"),
        ("fx.get('compressible').advance(1e308)", ValueError, "t_end must be at most 1000000000 time steps ahead, not 1e+308"),
        ("fx.get('twophase').advance(1e308)", ValueError, "t_end must be at most 1000000000 time steps ahead, not 1e+308"),
        ("fx.get('structure').fix([0] * 10 ** 6)", ValueError, "nodes given, more than the structure's"),
    ],
    "sketch": [
        ("sketch.regular_polygon(fx.get('sketch'), 0, 0, 1, 10001)", ValueError, "regular polygon: at most 10000 sides"),
        ("sketch.regular_polygon(fx.get('sketch'), 0, 0, 1, 2)", ValueError, "at least 3 sides"),
        ("sk = fx.get('sketch'); sketch.linear_pattern(sk, [sketch.circle(sk, 5, 5, 1)], (3.0, 0.0), 1001)",
         ValueError, "a pattern makes at most 1000 instances"),
        ("sk = fx.get('sketch'); sketch.circular_pattern(sk, [sketch.circle(sk, 5, 5, 1)], (0.0, 0.0), 1001)",
         ValueError, "a pattern makes at most 1000 instances"),
        ("sk = fx.get('sketch'); sketch.segment_points(sk, sketch.entity(sk, sketch.circle(sk, 5, 5, 1)), 0)",
         ValueError, "n must be a number of points from 1 to 1000000, not 0"),
        ("sk = fx.get('sketch'); sketch.segment_points(sk, sketch.entity(sk, 'L1'), 10 ** 6 + 1)",
         ValueError, "from 1 to 1000000"),
        ("sketch.outline({'type': 'circle', 'xc': 0, 'yc': 0, 'r': 1}, -3)", ValueError, "from 1 to 1000000"),
    ],
    # the interpreter's and NumPy's own texts ("int too big to convert", "The truth value of an
    # array ... is ambiguous", "unhashable type", a bare KeyError) said neither what was given
    # nor what is wrong
    "plain words": [
        ("fx.get('structure').modal(2 ** 64)", OverflowError,
         "the integer 18446744073709551616 is out of range (a whole number between -2**63 and 2**63 - 1"),
        ("fx.get('structure').modal(10 ** 5000)", OverflowError, "the integer of 16610 bits is out of range"),
        ("fx.get('units').fmt(1.0, 'length', 2 ** 31)", OverflowError,
         "the integer 2147483648 is out of range (a whole number between -2**31 and 2**31 - 1"),
        ("fx.get('model_mesh').edge_kind(2 ** 64)", OverflowError,
         "a value is out of range for an array of int64: 18446744073709551616"),
        ("fx.get('model_mesh').edge_kind(10 ** 5000)", OverflowError, "array of int64: an integer too long to show"),
        ("BeamSection.tube(np.ones(3), 0.01)", TypeError, "a single value is expected here, not an array of shape (3,)"),
        ("import kelmora.partfile as P; P.empty(np.ones((2, 2)))", TypeError, "not an array of shape (2, 2)"),
        ("Geometry(2).rectangle(0, 0, 1, 1, corner_radius=np.ones(3))", TypeError, "not an array of shape (3,)"),
        ("import kelmora.memory as M; M.direct_budget_mb(cap=np.ones(3))", TypeError, "size-1 arrays"),
        ("drawing.Sheet([])", ValueError, "unknown sheet size '[]'"),
        ("fx.get('units').unit([])", TypeError, "a quantity kind or unit text is expected, not []"),
        ("fx.get('units').is_si(['zz'])", KeyError, "unknown quantity kind 'zz'"),
        ("from kelmora import section; section.cut(fx.get('mesh3'), 'q', 0.5)", KeyError,
         'axis must be "x", "y" or "z", not '),
        ("from kelmora import section; section.cut(fx.get('mesh3'), ['x'], 0.5)", KeyError, '"z", not ['),
        ("fx.get('elasticity').transient(1e-4, 3, monitor=[(0, 'x')])", TypeError,
         "a monitored component (0, 1 or 2) must be an integer, not 'x'"),
        ("fx.get('elasticity').transient(1e-4, 3, monitor=[('a', 0)])", TypeError,
         "a monitored node must be an integer, not 'a'"),
        ("fx.get('elasticity').point_load('a', (1.0, 0.0))", TypeError, "node must be an integer, not 'a'"),
    ],
}


@pytest.mark.parametrize("code, exc, words", [row for rows in BAD_CALLS.values() for row in rows],
                         ids=[f"{mod}-{i}" for mod, rows in BAD_CALLS.items() for i in range(len(rows))])
def test_bad_calls_are_refused(fx, code, exc, words):
    refused(fx, code, exc, words)


@pytest.mark.parametrize("code, exc", [
    ("fx.get('elasticity').fix(S, x=0)", ValueError), ("fx.get('conduction').fix(S, 20.0)", ValueError),
    ("fx.get('flow').wall(S)", ValueError), ("fx.get('static').reaction(S)", ValueError),
    ("fx.get('mesh2').facets(S)", ValueError), ("kelmora.Mesh.rectangle(1, 1, 2, 2, S)", ValueError),
    ("fx.get('structure').fix(0, S)", ValueError), ("drawing.Sheet(S)", ValueError),
    ("Geometry(3).boundary_layer(S, 0.01, 0.1)", ValueError),
])
def test_a_lone_surrogate_in_a_name_gets_the_call_s_own_answer(fx, code, exc):
    """A name of undecodable bytes ("\\udcff") gave UnicodeEncodeError from 34 calls: it is a
    name of nothing, and each call says so as for any unknown name."""
    import kelmora
    for name in ("\udcff", "a\ud800"):
        with pytest.raises(exc) as info:
            exec(code, {"fx": fx, "S": name, "drawing": drawing, "Geometry": Geometry, "kelmora": kelmora})
        assert not isinstance(info.value, UnicodeError), info.value


def test_a_unit_text_is_shown_as_given():
    """A unit text the system does not know is shown as it is; one holding a lone surrogate
    gave UnicodeDecodeError."""
    from kelmora.units import UnitSystem
    assert UnitSystem.preset("mm").fmt(250.0, "\udcff") == "250 \udcff"


@pytest.mark.parametrize("digits, text", [(4, "1000 mm"), (60, "1000 mm"), (100, "1000 mm"), (10 ** 6, "1000 mm"),
                                          (17, "1234.5678 mm")])
def test_unit_texts_with_many_digits(digits, text):
    """60 digits wrote '1 mm' for a metre, 100 and more crashed the interpreter."""
    from kelmora.units import UnitSystem
    value = 1.2345678 if text.startswith("1234") else 1.0
    assert UnitSystem.preset("mm").fmt(value, "length", digits=digits) == text


def test_limits_keep_what_fits():
    sk = sketch.new()
    corners, sides = sketch.regular_polygon(sk, 0, 0, 1, 12)
    assert len(corners) == len(sides) == 12
    c = sketch.circle(sk, 5, 5, 1)
    assert len(sketch.linear_pattern(sk, [c], (3.0, 0.0), 2)) == 1
    assert len(sketch.segment_points(sk, sketch.entity(sk, c), 1)) >= 2
    s = Structure()
    ids = s.beam_line((0, 0, 0), (1, 0, 0), 3, BeamSection.rectangle(0.1, 0.1), 2e11)
    assert ids == [0, 1, 2, 3] and s.nearest_node((0.7, 0.1)) == 2 and s.nearest_node(np.array([[1.0, 0, 0]])) == 3
    e = api_fuzz.Fixtures(".").get("elasticity")
    every = len(e.modal(10 ** 6).frequencies)  # as many as the model has
    assert [len(e.modal(n).frequencies) for n in (3, 2 ** 31 - 1, 2 ** 32 + 3)] == [3, every, every]
    assert len(e.buckling(2 ** 31 - 1).load_factors) == len(e.buckling(10 ** 6).load_factors) > 2
    right, up, towards = drawing.view_axes((0, 0, 5), up=(0, 3, 1))
    assert np.allclose([right, up, towards], np.eye(3))
    assert np.allclose(drawing.view_axes((0, 0, 1e-320), up=(0, 1e-300, 0)), np.eye(3))


# ---- a script that ends while a daemon thread is inside the library ------------------------------

DAEMON = """
import threading, time
from kelmora.model import Mesh, Elasticity
from kelmora import section, quality
m = Mesh.cuboid(1, 1, 1, 20, 20, 20, "tet4")
def work():
    while True:
        section.cut(m, "x", 0.5)
        quality.cell_quality(m)
        e = Elasticity(Mesh.cuboid(1, 1, 1, 4, 4, 4), 2e11, 0.3)
        e.clamp("left")
        e.stop = lambda: False
        e.solve()
threading.Thread(target=work, daemon=True).start()
time.sleep(0.5)
print("done", flush=True)
"""


def test_a_script_ends_cleanly_while_a_daemon_thread_computes():
    """The thread took the interpreter lock back as the interpreter ended it: std::terminate,
    the process aborted (exit 134) at the end of every such script."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    for _ in range(3):
        r = subprocess.run([sys.executable, "-c", DAEMON], capture_output=True, text=True, env=env, timeout=120)
        assert (r.returncode, r.stdout, r.stderr) == (0, "done\n", "")


# The exit handler registered before the import runs after the library's own, with the lock let
# go meanwhile: the daemon thread drops models whose C++ state keeps a callback, and solves.
DAEMON_AT_EXIT = """
import atexit, threading, time
atexit.register(time.sleep, 0.2)
from kelmora.model import Mesh, Elasticity
mesh = Mesh.cuboid(1, 1, 1, 2, 2, 2)
def work():
    while True:
        e = Elasticity(mesh, 2e11, 0.3)
        e.stop = lambda: False
        {solve}
threading.Thread(target=work, daemon=True).start()
time.sleep(0.1)
print("done", flush=True)
"""


@pytest.mark.parametrize("solve", ["pass", "e.clamp('left'); e.solve()"])
def test_a_script_ends_while_a_daemon_thread_drops_models_at_exit(solve):
    """Dropping a model took the interpreter lock it already held: the thread was parked for
    good holding it and the script never ended."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    r = subprocess.run([sys.executable, "-c", DAEMON_AT_EXIT.format(solve=solve)], capture_output=True,
                       text=True, env=env, timeout=30)
    assert (r.returncode, r.stdout, r.stderr) == (0, "done\n", "")


# ---- the fuzz driver's scenarios, in child processes -------------------------------------------

def test_scenarios_neither_crash_nor_leak_native_errors():
    """Results before a solve, runs twice, settings after a run, objects used from two threads,
    copies and pickles, broken mesh objects: none crashes, hangs or shows a C++ error."""
    findings, calls = api_fuzz.run(["scenarios"])
    assert calls == len(api_fuzz.SCENARIOS) and findings == []
