"""Misuse fuzzing of the scripting library: every public function and method is called with
one argument at a time replaced by a hostile value (None, NaN, inf, huge and negative
counts, texts, empty arrays, arrays of the wrong shape, dtype or memory order, ...), in child
processes, so that a crash, an abort or a hang is caught instead of ending the run.

    PYTHONPATH=build/python /usr/bin/python3 tests/kelmora/api_fuzz.py [module ...] [--hostile N]
        [--value LABEL,LABEL]   (only those hostile values, as hostile_values labels them)

reports, one line each, the calls that crashed, hung, raised MemoryError (an absurd size that
should have been refused), raised an interpreter-level error (SystemError, a Unicode error),
or raised with a text of the C++ library (std::..., vector::_M_range_check, Eigen's asserts)
or an interpreter's text that names neither the value nor what is wrong ("int too big to
convert", NumPy's "truth value of an array") instead of a message of the library's own.
Devices, endless system files and a FIFO stand in for paths, and scenarios put them behind
every file the library keeps a copy of (the child's files are capped in size). The fixtures are small (a 4 x 4 rectangle, a 2 x 2 x 2 cube),
so every call that is not refused is quick.
"""

import atexit
import inspect
import json
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

TIMEOUT = 30          # seconds a single call may take before it counts as hung
MEMORY = 4 << 30      # the child's address space: an absurd allocation fails fast

# Texts that show a C++ exception or assertion reached the user unchanged.
RAW = re.compile(r"std::|vector::|_M_|basic_string|bad_alloc|bad_array|map::at|stoi|stod|Eigen|"
                 r"unknown C\+\+ exception|a Python exception is pending|error reported without|"
                 r"Assertion|assert|invalid_argument|length_error|out_of_range|cholmod|CHOLMOD|"
                 # the interpreter's and NumPy's own texts, which name neither the value nor the bound
                 r"int too big to convert|too large to convert to C|Error: The truth value of an array|Error: unhashable type|"
                 r"codec can't")
BAD_TYPES = {"MemoryError", "SystemError", "SystemExit", "RecursionError", "UnicodeEncodeError", "UnicodeDecodeError", "Finding"}
FILE_SIZE = 256 << 20  # the child's largest file: copying a device ends it (SIGXFSZ) instead of filling the disk


def hostile_values():
    """(label, value) pairs: one argument at a time is replaced by each of them."""
    import numpy as np
    c = np.arange(24, dtype=float).reshape(4, 6)
    return [
        ("None", None), ("nan", float("nan")), ("inf", float("inf")), ("-inf", float("-inf")),
        ("-1", -1), ("0", 0), ("0.0", 0.0), ("2**62", 2 ** 62), ("2**64", 2 ** 64), ("1e12", 10 ** 12),
        ("1e308", 1e308), ("-1e9", -10 ** 9), ("True", True),
        ("''", ""), ("'zz'", "zz"), ("'\\0'", "a\0b"), ("bytes", b"x"), ("surrogate", "\udcff"),
        ("[]", []), ("()", ()), ("{}", {}), ("[nan]*3", [float("nan")] * 3), ("[None]*3", [None] * 3),
        ("object", object()), ("lambda", lambda *a, **k: None),
        ("arr[]", np.array([])), ("arr(0,3)", np.zeros((0, 3))), ("arr(3,)", np.ones(3)),
        ("arr(2,2)", np.ones((2, 2))), ("arr(5,7)", np.ones((5, 7))), ("arr(2,3,4)", np.ones((2, 3, 4))),
        ("int32(3,)", np.ones(3, np.int32)), ("int64(3,3)", np.ones((3, 3), np.int64)),
        ("F(6,4)", np.asfortranarray(c.T)), ("view[:, ::2]", c[:, ::2]), ("float32(3,)", np.ones(3, np.float32)),
        ("complex(3,)", np.ones(3, complex)), ("obj(3,)", np.array([1, "a", None], object)),
        ("nan(3,)", np.full(3, np.nan)), ("arr0d", np.array(1.0)), ("bool(3,)", np.ones(3, bool)),
        ("-1(4,)", np.full(4, -1, np.int64)), ("big(4,)", np.full(4, 2 ** 40, np.int64)),
        # devices and special files in place of a path (the child makes the FIFO in its folder)
        ("/dev/zero", "/dev/zero"), ("/proc/self/pagemap", "/proc/self/pagemap"), ("fifo", FIFO),
    ]


FIFO = "fifo.kx"
# What can stand behind a file the library reads or keeps a copy of: endless devices, an
# endless system file that reports a size of 0, and a FIFO nobody writes to.
DEVICES = ("/dev/zero", "/dev/urandom", "/proc/self/pagemap", "fifo")


# The smallest STEP file the importer takes (its length unit, no shapes).
STEP = ("ISO-10303-21;\nDATA;\n#1 = ( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) );\nENDSEC;\n"
        "END-ISO-10303-21;\n")


class Finding(Exception):
    """A scenario's own check failed (raised where no exception shows the fault)."""


def behind_devices(path, act, folder):
    """Puts each device behind path (a link to it, or a FIFO there) and runs act(); a refusal
    must name the file, and nothing in folder may be larger than a real file of the test
    (a copy of the device's content) or a device copied by its content."""
    for dev in DEVICES:
        if os.path.lexists(path):
            os.unlink(path)
        if dev == "fifo":
            os.mkfifo(path)
        else:
            os.symlink(dev, path)
        try:
            act()
        except (ValueError, OSError) as e:
            if os.path.basename(path) not in str(e) and dev not in str(e):
                raise Finding(f"{dev} behind {path}: {type(e).__name__} without the file: {e}") from None
        for root, _, names in os.walk(folder):
            for n in names:
                f = os.path.join(root, n)
                if not os.path.islink(f) and os.path.isfile(f) and os.path.getsize(f) > (1 << 20):
                    raise Finding(f"{dev} behind {path}: {f} holds {os.path.getsize(f)} bytes")
        os.unlink(path)


# ---- fixtures: small valid objects of the library's classes ---------------------------------

class Fixtures:
    """Fresh small objects by name (each call gets its own: a mutated call may spoil one)."""

    def __init__(self, tmp):
        self.tmp = tmp

    def get(self, name):
        return getattr(self, "f_" + name)()

    def f_mesh2(self):
        from kelmora.model import Mesh
        return Mesh.rectangle(1.0, 1.0, 4, 4)

    def f_mesh2tri(self):
        from kelmora.model import Mesh
        return Mesh.rectangle(1.0, 1.0, 3, 3, "tri3")

    def f_mesh3(self):
        from kelmora.model import Mesh
        return Mesh.cuboid(1.0, 1.0, 1.0, 2, 2, 2)

    def f_elasticity(self):
        from kelmora.model import Elasticity
        e = Elasticity(self.f_mesh2(), 2e11, 0.3, "plane_stress", density=7800.0)
        e.clamp("left")
        e.traction("right", (0.0, -1e5))
        return e

    def f_static(self):
        return self.f_elasticity().solve()

    def f_conduction(self):
        from kelmora.model import Conduction
        c = Conduction(self.f_mesh2(), 50.0)
        c.fix("left", 100.0)
        c.fix("right", 0.0)
        return c

    def f_heat(self):
        return self.f_conduction().solve()

    def f_flow(self):
        from kelmora.model import Flow
        f = Flow(self.f_mesh2(), 1.0, 0.01)
        f.wall("top", velocity=(1.0, 0.0))
        f.settings(max_iter=5)
        return f

    def f_solved_flow(self):
        f = self.f_flow()
        f.solve()
        return f

    def f_structure(self):
        from kelmora.structure import BeamSection, Structure
        s = Structure()
        a = s.add_node((0.0, 0.0, 0.0))
        b = s.add_node((1.0, 0.0, 0.0))
        s.add_beam(a, b, BeamSection.rectangle(0.1, 0.1), 2e11, density=7800.0)
        s.fix([a])
        s.load(b, (0.0, 0.0, -1e3))
        return s

    def f_section(self):
        return self.f_beam_section()

    def f_beam_section(self):
        from kelmora.structure import BeamSection
        return BeamSection.rectangle(0.1, 0.1)

    def f_structure_result(self):
        return self.f_structure().solve()

    def f_structure_modes(self):
        return self.f_structure().modal(2)

    def f_compressible(self):
        from kelmora.flows import CompressibleFlow
        f = CompressibleFlow(self.f_mesh2())
        f.initial(1e5, 300.0)
        return f

    def f_twophase(self):
        from kelmora.flows import TwoPhaseFlow
        return TwoPhaseFlow(self.f_mesh2(), {"density": 1000.0, "viscosity": 1e-3},
                            {"density": 1.0, "viscosity": 1e-5})

    def f_cut(self):
        from kelmora import section
        return section.cut(self.f_mesh3(), "x", 0.5)

    def f_units(self):
        from kelmora.units import UnitSystem
        return UnitSystem.preset("mm")

    def f_sheet(self):
        from kelmora.drawing import Sheet
        return Sheet("A4")

    def f_sketch(self):
        from kelmora import sketch
        sk = sketch.new()
        sketch.rectangle(sk, 0.0, 0.0, 2.0, 1.0)
        return sk

    def f_geometry(self):
        from kelmora.geometry import Geometry
        g = Geometry(2)
        g.rectangle(0.0, 0.0, 1.0, 1.0)
        return g

    def f_geometry3(self):
        from kelmora.geometry import Geometry
        g = Geometry(3)
        g.box(0.0, 0.0, 0.0, 1.0, 1.0, 1.0)
        return g

    def f_triangles(self):
        import numpy as np
        return np.array([[[0, 0, 0], [1, 0, 0], [0, 1, 0]], [[0, 0, 0], [0, 1, 0], [0, 0, 1]]], float)

    def f_model_mesh(self):
        import numpy as np
        from kelmora.drawing import ModelMesh
        nodes = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]], float)
        return ModelMesh(nodes, {1: np.array([0, 1]), 2: np.array([1, 2])},
                         {1: np.array([[0, 1, 2]]), 2: np.array([[0, 1, 3]])})

    def f_constraint_model(self):
        from kelmora.constraints import Model
        return Model(self.f_sketch())

    def f_stl(self):
        from kelmora import triangles
        path = os.path.join(self.tmp, "part.stl")
        triangles.write_stl(path, self.f_triangles())
        return path


# Instances of each class by its name; classes with none are fuzzed through their
# constructors and class methods only.
INSTANCES = {
    "Mesh": "mesh2", "Elasticity": "elasticity", "Conduction": "conduction", "Flow": "flow",
    "StaticSolution": "static", "ConductionSolution": "heat", "Structure": "structure",
    "BeamSection": "beam_section", "StructureResult": "structure_result", "StructureModes": "structure_modes",
    "CompressibleFlow": "compressible", "TwoPhaseFlow": "twophase", "Section": "cut", "UnitSystem": "units",
    "Sheet": "sheet", "Geometry": "geometry", "ModelMesh": "model_mesh", "Model": "constraint_model",
}

# A valid value by parameter name, for the arguments not being replaced.
BY_NAME = {
    "mesh": "@mesh2", "m": "@mesh2", "sk": "@sketch", "sketch": "@sketch", "sheet": "@sheet",
    "geo": "@geometry", "g": "@geometry", "triangles": "@triangles", "mm": "@model_mesh",
    "name": "left", "patch": "left", "slave": "left", "master": "right", "kind": "length", "path": "@stl",
    "src": "@stl", "dst": "out.msh", "element": "quad4", "axis": "x", "plane": "XY",
    "section": "@beam_section", "structure": "@structure",
    "E": 2e11, "nu": 0.3, "k": 50.0, "t": 1.0, "q": 1.0, "h": 10.0, "t_inf": 20.0, "density": 1.0,
    "viscosity": 1e-3, "n": 2, "nx": 2, "ny": 2, "nz": 2, "count": 2, "steps": 2, "dt": 0.01,
    "value": 1.0, "x": 0.0, "y": 0.0, "z": 0.0, "r": 1.0, "lx": 1.0, "ly": 1.0, "lz": 1.0,
    "xyz": (0.0, 0.0, 0.0), "point": (0.5, 0.5, 0.5), "normal": (1.0, 0.0, 0.0), "vector": (0.0, 0.0),
    "force": (0.0, -1.0), "velocity": (1.0, 0.0, 0.0), "v": (1.0, 0.0), "p": 1e5, "T": 300.0,
    "node": 0, "nodes": [0, 1, 2, 3], "ids": [], "pts": [(0.0, 0.0), (1.0, 0.0), (1.0, 1.0)],
    "field": "@nodal", "values": "@nodal", "factors": [0.5, 1.0], "sy": 2.5e8, "text": "steel",
    "size": 0.5, "tags": [1], "faces": [1], "edges": [1], "s": 1, "a": 1, "b": 2, "profile": 1,
    "t_end": 1e-6, "inside": "@inside", "condition": "@inside", "alpha": "@cellular", "fluid1": "@fluid",
    "fluid2": "@fluid", "dim": 2, "spec": "@spec", "mesh_or_path": "@mesh2", "U": 1.0, "L": 1.0, "rho": 1.0,
    "area": 1.0, "code": "tri6", "P": "@tri6pts", "start": (0.0, 0.0, 0.0), "end": (1.0, 0.0, 0.0),
    "n1": 0, "n2": 1, "thickness": 0.01, "ident": "L1", "pid": "P1", "d": 0.1, "material": "@material",
}


def plain_value(fx, token):
    if isinstance(token, str) and token.startswith("@"):
        key = token[1:]
        import numpy as np
        if key == "nodal":
            return np.zeros(25)
        if key == "cellular":
            return np.zeros(16)
        if key == "inside":
            return lambda *a: True
        if key == "fluid":
            return {"density": 1.0, "viscosity": 1e-3}
        if key == "spec":
            from kelmora import drawing
            return drawing.new_spec("t")
        if key == "tri6pts":
            return np.array([[0, 0], [1, 0], [0, 1], [.5, 0], [.5, .5], [0, .5]], float)
        if key == "material":
            return {"name": "Mine", "kind": "solid", "E": 2e11, "nu": 0.3, "density": 7800.0}
        return fx.get(key)
    return token


# Calls that would start gmsh or another program, draw, open windows, run examples, change the
# user's files or hand the library the window's translator or language for every later call:
# they have tests of their own and are slow or lasting here.
SKIP = re.compile(r"(^|\.)(mesh|save_geo|script|model_mesh|render|part_geometry|figure|draw_on|save|save_dxf|"
                  r"run_command|set_translator|set_interface_language|"
                  r"show|run_example|show_example|examples|cheatsheet|references|open_geometry|import_feature|"
                  r"load_kxgeo|save_kxgeo|geometry_from_spec|cad_info|plot|field|history|vectors|mesh_edges|"
                  r"find_gmsh|gmsh_command|gmsh_api_available|stop_on|save_custom|add_custom|remove_custom|"
                  r"Optional|Callable|Dict|Sequence|plot_gallery|output_path)$")

MODULES = ["model", "structure", "flows", "section", "quality", "triangles", "units", "materials", "sketch",
           "constraints", "drawing", "tunnel", "partfile", "meshmend", "memory", "geometry", "plot"]


def targets(modules):
    """(qualified name, how to get the callable, parameter list) of every public callable."""
    import importlib
    out = []
    for mn in modules:
        if mn == "scenarios":
            continue
        mod = importlib.import_module("kelmora." + mn)
        for name in sorted(dir(mod)):
            if name.startswith("_"):
                continue
            obj = getattr(mod, name)
            if inspect.ismodule(obj) or getattr(obj, "__module__", "").split(".")[0] not in ("kelmora", mn):
                if not (inspect.isclass(obj) and obj.__module__.startswith("kelmora")):
                    continue
            if inspect.isclass(obj):
                if issubclass(obj, BaseException) or obj.__module__ != mod.__name__:
                    continue
                for meth, raw in vars(obj).items():
                    if meth.startswith("_") and meth != "__init__":
                        continue
                    q = f"{mn}.{name}.{meth}"
                    if SKIP.search(q):
                        continue
                    if isinstance(raw, property):
                        out.append((q, ("prop", mn, name, meth), []))
                        continue
                    f = getattr(obj, meth)
                    try:
                        params = list(inspect.signature(f).parameters.values())
                    except (TypeError, ValueError):
                        continue
                    if meth == "__init__":
                        out.append((q, ("new", mn, name, None), params[1:]))
                    elif isinstance(raw, classmethod):
                        out.append((q, ("cls", mn, name, meth), params))
                    elif isinstance(raw, staticmethod):
                        out.append((q, ("cls", mn, name, meth), params))
                    else:
                        out.append((q, ("meth", mn, name, meth), params[1:]))
            elif callable(obj) and not SKIP.search(f"{mn}.{name}"):
                try:
                    params = list(inspect.signature(obj).parameters.values())
                except (TypeError, ValueError):
                    continue
                out.append((f"{mn}.{name}", ("func", mn, name, None), params))
    return out


def make_calls(modules, n_hostile=None, only=None):
    """Every (target index, parameter name or None, hostile index) to try; only: the labels of
    the hostile values to try (all when None)."""
    calls = []
    hv = hostile_values()
    if n_hostile:
        hv = hv[:n_hostile]
    wanted = [hi for hi in range(len(hv)) if only is None or hv[hi][0] in only]
    if "scenarios" in modules:
        calls += [("S", k, None) for k in range(len(SCENARIOS))]
    for ti, (q, how, params) in enumerate(targets(modules)):
        calls.append((ti, None, None))
        for p in params:
            if p.kind in (p.VAR_POSITIONAL, p.VAR_KEYWORD):
                continue
            for hi in wanted:
                calls.append((ti, p.name, hi))
    return calls

# Runs `run` in a thread while the main thread keeps calling `other` on the same object.
THREADS = """import threading, kelmora.section, kelmora.quality
obj = {make}
errors = []
def work():
    try:
        for _ in range(3):
            {run}
    except Exception as e:
        errors.append(e)
th = threading.Thread(target=work)
th.start()
seen = set()
while th.is_alive():
    try:
        {other}
    except Exception as e:
        seen.add(type(e).__name__ + ': ' + str(e)[:80])
th.join()
if errors:
    raise errors[0]
if seen:
    raise RuntimeError(' | '.join(sorted(seen)))"""


def use(o):
    """Calls what a copy's user would call next on it."""
    name = type(o).__name__
    calls = {"Mesh": "o.facets('left'); o.cell_centres()", "Elasticity": "o.solve(); o.modal(2)",
             "StaticSolution": "o.reaction('left'); o.stress_component('xx')", "Conduction": "o.solve()",
             "ConductionSolution": "o.heat_in('left')", "Flow": "o.solve(); o.velocity; o.force('top')",
             "Structure": "o.solve(); o.modal(2); o.add_node((5, 0, 0))",
             "StructureResult": "o.displacement; o.beam_stress()", "StructureModes": "o.frequency_hz",
             "CompressibleFlow": "o.advance(1e-6); o.density", "TwoPhaseFlow": "o.advance(1e-3); o.alpha",
             "Section": "o.values(np.ones(27)); o.polygons", "UnitSystem": "o.fmt(1.0, 'length')",
             "Sheet": "m = o.mark(); o.line([(0, 0), (1, 1)]); o.items_bbox(o.since(m))", "ModelMesh": "o.triangles(); o.edge_normals()",
             "Geometry": "o.script(0.5)"}
    exec(calls.get(name, "str(o)"), {"o": o, "np": __import__("numpy")})



# ---- scenarios: calls out of order, objects shared between threads, copies and pickles --------
# Each is a statement run against the fixtures (fx), NumPy (np) and the library's modules.

SCENARIOS = [
    # models: results before a solve, solving twice, settings after a solve
    "f = fx.get('flow'); f.velocity",
    "f = fx.get('flow'); f.pressure; f.temperature; f.k; f.eddy_viscosity; f.history; f.converged",
    "f = fx.get('flow'); f.force('top')",
    "f = fx.get('flow'); f.mass_flow()",
    "f = fx.get('flow'); f.heat_flow('top')",
    "f = fx.get('solved_flow'); f.solve(); f.solve()",
    "f = fx.get('solved_flow'); f.settings(max_iter=3, alpha_u=0.5); f.solve()",
    "f = fx.get('solved_flow'); f.wall('bottom', velocity=(0.5, 0.0)); f.solve()",
    "f = fx.get('solved_flow'); f.turbulence(); f.solve()",
    "f = fx.get('solved_flow'); f.settings(energy=True); f.solve(); f.temperature",
    "f = fx.get('solved_flow'); f.advance(0.01, 2); f.solve()",
    "f = fx.get('solved_flow'); f.initial(velocity=np.ones((16, 3)))",
    "f = fx.get('solved_flow'); f.initial(velocity=np.ones((3, 16)))",
    "f = fx.get('solved_flow'); f.initial(velocity=np.ones((15, 2)))",
    "f = fx.get('solved_flow'); f.initial(temperature=np.ones(15))",
    "f = fx.get('solved_flow'); f.initial(temperature=np.full(16, np.nan))",
    "f = fx.get('flow'); f.inlet('left', (1.0, 0.0)); f.outlet('left'); f.solve()",
    "f = fx.get('flow'); f.symmetry('top'); f.wall('top'); f.inlet('top', (1, 0)); f.solve()",
    "f = fx.get('flow'); f.advance(0.01, 2, monitor_forces=['nope'])",
    "f = fx.get('flow'); f.advance(0.01, 2, monitor_forces=[None])",
    "f = fx.get('flow'); f.advance(0.01, 0)",
    "f = fx.get('flow'); f.advance(0.01, -1)",
    "f = fx.get('flow'); f.advance(0.01, 2, max_outer=0)",
    "f = fx.get('flow'); f.advance(0.01, 2, max_outer=2**62)",
    "f = fx.get('flow'); f.solve(report_every=-1)",
    "f = fx.get('flow'); f.solve(callback=lambda *a: 1 / 0)",
    "f = fx.get('flow'); f.solve(callback=lambda *a: f.solve())",
    "f = fx.get('flow'); f.solve(callback=lambda *a: f.settings(max_iter=1))",
    "f = fx.get('flow'); f.solve(callback=lambda *a: f.velocity)",
    "f = fx.get('flow'); f.advance(0.01, 2, callback=lambda *a: f.advance(0.01, 1))",
    "f = fx.get('flow'); f.settings(gravity=(0.0, -9.81, 0.0, 1.0))",
    "f = fx.get('flow'); f.settings(gravity=np.ones((2, 2)))",
    "f = fx.get('flow'); f.wall('top', velocity=np.ones((2, 2)))",
    "f = fx.get('flow'); f.wall('top', velocity=(1.0,))",
    "f = fx.get('flow'); f.wall('top', velocity=())",
    "f = fx.get('flow'); f.wall('top', velocity=(1.0, 0.0, 0.0, 0.0))",
    "f = fx.get('flow'); f.settings(max_iter=0); f.solve()",
    "from kelmora.model import Flow; f = Flow(fx.get('mesh3'), 1.0, 0.01); f.wall('top', velocity=(1.0, 0.0)); f.settings(max_iter=3); f.solve()",
    "e = fx.get('elasticity'); e.solve(); e.solve(); e.modal(2); e.solve()",
    "e = fx.get('elasticity'); e.modal(0)",
    "e = fx.get('elasticity'); e.modal(10 ** 6)",
    "e = fx.get('elasticity'); e.modal(40)",
    "e = fx.get('elasticity'); e.modal(49)",
    "e = fx.get('elasticity'); e.modal(50)",
    "e = fx.get('elasticity'); e.buckling(0)",
    "e = fx.get('elasticity'); e.buckling(10 ** 6)",
    "e = fx.get('elasticity'); e.buckling(45)",
    "from kelmora.model import Elasticity; e = Elasticity(fx.get('mesh2'), 2e11, 0.3, 'plane_stress'); e.solve()",
    "from kelmora.model import Elasticity; e = Elasticity(fx.get('mesh2'), 2e11, 0.3, 'plane_stress'); e.modal(2)",
    "from kelmora.model import Elasticity; e = Elasticity(fx.get('mesh2'), 2e11, 0.3, 'plane_stress'); e.clamp('left'); e.buckling(2)",
    "from kelmora.model import Elasticity; e = Elasticity(fx.get('mesh2'), 2e11, 0.3, 'plane_stress'); e.clamp('left'); e.modal(2)",
    "e = fx.get('elasticity'); e.point_load(25, (1.0, 0.0))",
    "e = fx.get('elasticity'); e.point_load(-1, (1.0, 0.0))",
    "e = fx.get('elasticity'); e.point_load(2 ** 62, (1.0, 0.0))",
    "e = fx.get('elasticity'); e.point_load(np.int32(3), (1.0, 0.0)); e.solve()",
    "e = fx.get('elasticity'); e.point_load(3.5, (1.0, 0.0))",
    "e = fx.get('elasticity'); e.point_load(3, (1.0, 0.0, 0.0, 0.0))",
    "e = fx.get('elasticity'); e.point_load(3, np.ones((2, 2)))",
    "e = fx.get('elasticity'); e.traction('right', (1.0,))",
    "e = fx.get('elasticity'); e.traction('right', np.ones((2, 2)))",
    "e = fx.get('elasticity'); e.traction('domain', (1.0, 0.0))",
    "e = fx.get('elasticity'); e.clamp('domain'); e.solve()",
    "e = fx.get('elasticity'); e.fix('right', x=0.0); e.fix('right', x=1e-3); e.solve()",
    "e = fx.get('elasticity'); e.body_force((0.0,))",
    "e = fx.get('elasticity'); e.body_force(np.ones((2, 2)))",
    "e = fx.get('elasticity'); e.transient(1e-4, 3, monitor=[25])",
    "e = fx.get('elasticity'); e.transient(1e-4, 3, monitor=[-1])",
    "e = fx.get('elasticity'); e.transient(1e-4, 3, monitor=[(0, 'q')])",
    "e = fx.get('elasticity'); e.transient(1e-4, 3, monitor=[(2 ** 62, 'x')])",
    "e = fx.get('elasticity'); e.transient(1e-4, 3, monitor=[(24, 'z')])",
    "e = fx.get('elasticity'); e.transient(1e-4, 3, load=lambda t: 'x')",
    "e = fx.get('elasticity'); e.transient(1e-4, 3, load=lambda t: 1 / 0)",
    "e = fx.get('elasticity'); e.transient(1e-4, 3, load=lambda t: float('nan'))",
    "e = fx.get('elasticity'); e.transient(1e-4, 3, load=np.ones(2))",
    "e = fx.get('elasticity'); e.transient(1e-4, 3, load=np.ones(10 ** 6))",
    "e = fx.get('elasticity'); e.transient(1e-4, 3, load=[])",
    "e = fx.get('elasticity'); e.transient(1e-4, 0)",
    "e = fx.get('elasticity'); e.transient(1e-4, 2 ** 40)",
    "e = fx.get('elasticity'); e.transient(1e-4, 3, rayleigh=(1.0,))",
    "e = fx.get('elasticity'); e.transient(1e-4, 3, rayleigh=(np.nan, 0.0))",
    "e = fx.get('elasticity'); e.plastic(2.5e8, [])",
    "e = fx.get('elasticity'); e.plastic(2.5e8, [np.nan])",
    "e = fx.get('elasticity'); e.plastic(2.5e8, np.ones((2, 2)))",
    "e = fx.get('elasticity'); e.plastic(2.5e8, [1.0], monitor=[(25, 'x')])",
    "e = fx.get('elasticity'); e.plastic(2.5e8, [1.0], monitor=[(-1, 'x')])",
    "e = fx.get('elasticity'); e.plastic(2.5e8, [1.0], monitor=[(0, 'z')])",
    "e = fx.get('elasticity'); e.plastic(2.5e8, [1.0], monitor=[0])",
    "e = fx.get('elasticity'); e.plastic(2.5e8, [1.0] * 10 ** 7)",
    "e = fx.get('elasticity'); e.large_deformation([])",
    "e = fx.get('elasticity'); e.large_deformation([np.inf])",
    "e = fx.get('elasticity'); e.solve_contact()",
    "e = fx.get('elasticity'); e.add_contact('right', 'right'); e.solve_contact()",
    "e = fx.get('elasticity'); e.add_contact('top', 'bottom'); e.solve_contact(steps=0)",
    "e = fx.get('elasticity'); e.add_contact('top', 'bottom'); e.solve_contact(steps=-5)",
    "e = fx.get('elasticity'); e.add_contact('top', 'bottom'); e.solve_contact(steps=2 ** 40)",
    "e = fx.get('elasticity'); e.add_contact('top', 'bottom'); e.solve_contact(adjust_to_touch=np.nan)",
    "e = fx.get('elasticity'); e.add_contact('domain', 'bottom'); e.solve_contact()",
    "e = fx.get('elasticity'); e.add_contact('top', 'bottom', friction=np.nan); e.solve_contact()",
    "e = fx.get('elasticity'); e.add_contact('top', 'bottom', friction=-1.0); e.solve_contact()",
    "e = fx.get('elasticity'); e.solver(method='cg'); e.solve()",
    "e = fx.get('elasticity'); e.solver(method='cg', amg_mb=1e-9); e.solve()",
    "e = fx.get('elasticity'); e.solver(method='direct', direct_mb=1e-9); e.solve()",
    "e = fx.get('elasticity'); e.solver(method='direct', direct_mb=1e-9); e.modal(2)",
    "e = fx.get('elasticity'); e.stop = 5; e.solve()",
    "e = fx.get('elasticity'); e.stop = lambda: 1 / 0; e.solve()",
    "e = fx.get('elasticity'); e.stop = lambda: True; e.solve()",
    "e = fx.get('elasticity'); e.stop = lambda: True; e.modal(2)",
    "e = fx.get('elasticity'); e.stop = lambda: True; e.transient(1e-4, 3)",
    "s = fx.get('static'); s.stress_component('zz')",
    "s = fx.get('static'); s.stress_component(None)",
    "s = fx.get('static'); s.reaction('nope')",
    "s = fx.get('static'); s.reaction('domain')",
    "s = fx.get('static'); s.principal_stresses()",
    "h = fx.get('heat'); h.heat_in('domain')",
    "from kelmora.model import Conduction; c = Conduction(fx.get('mesh2'), 1.0); c.solve()",
    "from kelmora.model import Conduction; c = Conduction(fx.get('mesh2'), 1.0); c.convection('left', 0.0, 20.0); c.solve()",
    "c = fx.get('conduction'); c.fix('domain', 5.0); c.solve()",
    "c = fx.get('conduction'); c.stop = lambda: 1 / 0; c.solve()",
    # meshes
    "from kelmora.model import Mesh; Mesh.rectangle(1, 1, 2 ** 31, 1)",
    "from kelmora.model import Mesh; Mesh.rectangle(1, 1, 10 ** 5, 10 ** 4, 'quad9')",
    "from kelmora.model import Mesh; Mesh.cuboid(1, 1, 1, 2 ** 21, 2 ** 21, 1, 'tet10')",
    "from kelmora.model import Mesh; Mesh.rectangle(1, 1, 2, 2, 'quad4', grading=1e308)",
    "from kelmora.model import Mesh; Mesh.rectangle(1e-320, 1, 2, 2)",
    "from kelmora.model import Mesh; Mesh.rectangle(1e308, 1e308, 2, 2).cell_centres()",
    "from kelmora.model import Mesh; Mesh.cuboid(1e-320, 1, 1, 2, 2, 2)",
    "m = fx.get('mesh2'); m.facets('domain')",
    "m = fx.get('mesh2'); m.node_set('left')",
    "m = fx.get('mesh2'); m.write_vtk('a.vtk', point_data={'u': np.ones((25, 4))})",
    "m = fx.get('mesh2'); m.write_vtk('a.vtk', point_data={'u': np.ones((25, 0))})",
    "m = fx.get('mesh2'); m.write_vtk('a.vtk', point_data={'u': np.ones((25, 3), order='F')[:, ::2]})",
    "m = fx.get('mesh2'); m.write_vtk('a.vtk', point_data={'u': np.ones(25, np.int32)})",
    "m = fx.get('mesh2'); m.write_vtk('a.vtk', point_data={'u': np.full(25, np.nan)})",
    "m = fx.get('mesh2'); m.write_vtk('a.vtk', point_data={'a b\\nc': np.ones(25)})",
    "m = fx.get('mesh2'); m.write_vtk('a.vtk', point_data={1: np.ones(25)})",
    "m = fx.get('mesh2'); m.write_vtk('a.vtk', point_data={'': np.ones(25)})",
    "m = fx.get('mesh2'); m.write_vtk('a.vtk', cell_data={'u': np.ones(25)})",
    "m = fx.get('mesh2'); m.write_vtk('a.vtk', point_data=[('u', np.ones(25))])",
    "m = fx.get('mesh2'); m.write_vtk('a.vtk', point_data=5)",
    "m = fx.get('mesh2'); m.write_vtk('.', point_data=None)",
    "m = fx.get('mesh2'); m.write_vtk('/proc/self/status')",
    "m = fx.get('mesh2'); m.nodes[0, 0] = 5.0",
    "m = fx.get('mesh2'); conn, ids = m.cells_by_type()['quad4']; conn[0, 0] = 10 ** 6; m.cell_centres(); m.cells_by_type()",
    "m = fx.get('mesh2'); m.cells[0][0] = 10 ** 6; m.cell_centres()",
    "m = fx.get('mesh2'); m.facets('left')[0][0] = 10 ** 6; from kelmora.model import Elasticity; e = Elasticity(m, 2e11, 0.3, 'plane_stress'); e.clamp('left'); e.solve()",
    "m = fx.get('mesh2'); m.dim = 3; from kelmora.model import Elasticity; Elasticity(m, 2e11, 0.3).solve()",
    "m = fx.get('mesh2'); m.n_nodes = 10 ** 9; from kelmora import quality; quality.cell_quality(m)",
    "m = fx.get('mesh2'); m.nodes = np.ones((3, 3)); from kelmora import quality; quality.cell_quality(m)",
    "m = fx.get('mesh2'); m.nodes = np.ones((3, 3)); from kelmora.model import Elasticity; e = Elasticity(m, 2e11, 0.3, 'plane_stress'); e.clamp('left'); e.solve()",
    "m = fx.get('mesh2'); m.nodes = np.ones((3, 3)); from kelmora import section; section.cut(m, 'x', 0.5)",
    "m = fx.get('mesh2'); m.nodes = np.ones((3, 3)); from kelmora import plot; plot.boundary_faces(m)",
    "m = fx.get('mesh2'); m.nodes = np.ones((3, 3)); from kelmora.structure import Structure; Structure().shells_from_mesh(m, 0.01, 2e11)",
    "m = fx.get('mesh3'); m.nodes = np.ones((3, 3)); from kelmora import tunnel; tunnel.frontal_area(m, 'left')",
    "m = fx.get('mesh3'); m.n_cells = -1; from kelmora import quality; quality.cell_quality(m)",
    "m = fx.get('mesh3'); m.n_cells = 2; from kelmora import quality; quality.cell_quality(m)",
    "m = fx.get('mesh3'); m.n_cells = 2; from kelmora import section; section.cut(m, 'x', 0.5)",
    "m = fx.get('mesh3'); m.n_cells = 2; from kelmora import plot; plot.boundary_faces(m)",
    "m = fx.get('mesh3'); m.dim = 7; from kelmora import section; section.cut(m, 'x', 0.5)",
    "m = fx.get('mesh3'); m.dim = 2; from kelmora import plot; plot.boundary_faces(m)",
    "m = fx.get('mesh3'); m.dim = 2; from kelmora import quality; quality.report(m)",
    "from kelmora.model import Flow; m = fx.get('mesh2'); m.nodes = np.ones((3, 3)); Flow(m, 1.0, 0.01)",
    "from kelmora.model import Flow; m = fx.get('mesh2'); m.n_cells = 2; Flow(m, 1.0, 0.01).solve()",
    "from kelmora.flows import CompressibleFlow; m = fx.get('mesh2'); m.nodes = np.ones((3, 3)); CompressibleFlow(m)",
    "from kelmora.flows import CompressibleFlow; m = fx.get('mesh2'); m.n_cells = 2; CompressibleFlow(m)",
    "from kelmora.flows import TwoPhaseFlow; m = fx.get('mesh2'); m.nodes = np.ones((3, 3)); TwoPhaseFlow(m, {'density': 1.0, 'viscosity': 1e-3}, {'density': 1.0, 'viscosity': 1e-3})",
    # sections
    "c = fx.get('cut'); c.values(np.ones(3))",
    "c = fx.get('cut'); c.values(np.ones(27 * 3))",
    "c = fx.get('cut'); c.values(np.ones((27, 3)))",
    "c = fx.get('cut'); c.values(np.ones((27, 3), order='F'))",
    "c = fx.get('cut'); c.values(np.ones((3, 27)).T)",
    "c = fx.get('cut'); c.values(np.ones(8))",
    "c = fx.get('cut'); c.values(np.ones((8, 2, 2)))",
    "c = fx.get('cut'); c.values(np.ones(27, np.int32))",
    "c = fx.get('cut'); c.values(np.ones(27, complex))",
    "c = fx.get('cut'); c.integral(np.ones(8))",
    "c = fx.get('cut'); c.integral(np.ones((8, 3)))",
    "c = fx.get('cut'); c.plane_coords('q')",
    "c = fx.get('cut'); c.plane_coords(5)",
    "from kelmora import section; section.cut(fx.get('mesh3'), 'x', 5.0).values(np.ones(27))",
    "from kelmora import section; section.cut(fx.get('mesh3'), 'x', 5.0).integral(np.ones(27))",
    "from kelmora import section; section.cut(fx.get('mesh3'), 'x', 5.0).plane_coords()",
    "from kelmora import section; section.cut(fx.get('mesh3'), 'x', 5.0).triangles()",
    "from kelmora import section; section.cut(fx.get('mesh3'), point=(0.5, 0.5, 0.5), normal=(0, 0, 0))",
    "from kelmora import section; section.cut(fx.get('mesh3'), point=(0.5, 0.5), normal=(1, 0, 0))",
    "from kelmora import section; section.cut(fx.get('mesh3'), point=np.ones((3, 3)), normal=(1, 0, 0))",
    "from kelmora import section; section.cut(fx.get('mesh3'), 'x', 0.5, point=(0, 0, 0), normal=(1, 0, 0))",
    "from kelmora import section; section.cut(fx.get('mesh3'), 'x', 0.0)",
    "from kelmora import section; section.cut(fx.get('mesh3'), 'x', 1.0)",
    "from kelmora import section; section.cut(fx.get('mesh2'), 'x', 0.5)",
    "from kelmora import section; section.Section(fx.get('mesh3'), (0.5, 0.5, 0.5), (1, 0, 0))",
    "from kelmora import section; section.Section(None, None, None)",
    "from kelmora import section; section.Section(fx.get('mesh3'), (np.nan, 0.5, 0.5), (1, 0, 0)).area",
    # structures
    "s = fx.get('structure'); s.solve(); s.solve(); s.modal(2); s.solve()",
    "s = fx.get('structure'); r = s.solve(); s.add_node((2, 0, 0)); r.displacement; r.beam_stress(); r.shell_von_mises",
    "s = fx.get('structure'); r = s.solve(); s._nodes.clear(); r.displacement; r.beam_stress()",
    "s = fx.get('structure'); s._beams.append(5); s.solve()",
    "s = fx.get('structure'); s._beams[0] = None; s.solve()",
    "s = fx.get('structure'); s._nodes.append('x'); s.solve()",
    "s = fx.get('structure'); s._nodes[0] = (np.nan, 0, 0); s.solve()",
    "s = fx.get('structure'); s._fixed[99] = 'all'; s.solve()",
    "s = fx.get('structure'); s._loads[99] = (1, 0, 0, 0, 0, 0); s.solve()",
    "s = fx.get('structure'); s._gravity = (1, 2); s.solve()",
    "s = fx.get('structure'); s._solver['method'] = 5; s.solve()",
    "s = fx.get('structure'); s.modal(0)",
    "s = fx.get('structure'); s.modal(-3)",
    "s = fx.get('structure'); s.modal(10 ** 6)",
    "s = fx.get('structure'); s.modal(12)",
    "s = fx.get('structure'); s.modal(6)",
    "s = fx.get('structure'); s.modal(5)",
    "from kelmora.structure import Structure; Structure().solve()",
    "from kelmora.structure import Structure; Structure().modal(2)",
    "from kelmora.structure import Structure; s = Structure(); s.add_node((0, 0, 0)); s.solve()",
    "from kelmora.structure import Structure; s = Structure(); s.add_node((0, 0, 0)); s.fix([0]); s.solve()",
    "s = fx.get('structure'); s.fix([5])",
    "s = fx.get('structure'); s.fix([0], dofs='q')",
    "s = fx.get('structure'); s.fix([0], dofs=[7])",
    "s = fx.get('structure'); s.fix([0], dofs=[-1])",
    "s = fx.get('structure'); s.fix(np.array([0, 1], np.int32)); s.solve()",
    "s = fx.get('structure'); s.fix(np.array([[0, 1]])); s.solve()",
    "s = fx.get('structure'); s.load(-1, (1, 0, 0))",
    "s = fx.get('structure'); s.load(2 ** 63, (1, 0, 0))",
    "s = fx.get('structure'); s.load(1, (1, 0))",
    "s = fx.get('structure'); s.load(1, (1, 0, 0, 0))",
    "s = fx.get('structure'); s.add_beam(0, 0, fx.get('beam_section'), 2e11); s.solve()",
    "s = fx.get('structure'); s.add_shell([0, 1, 1, 0], 0.01, 2e11); s.solve()",
    "s = fx.get('structure'); s.add_shell([0, 1], 0.01, 2e11)",
    "s = fx.get('structure'); s.add_shell([0, 1, 0, 1, 0], 0.01, 2e11)",
    "s = fx.get('structure'); s.add_shell(np.array([[0, 1], [0, 1]]), 0.01, 2e11)",
    "s = fx.get('structure'); s.add_nodes(np.ones((2, 4)))",
    "s = fx.get('structure'); s.add_nodes(np.ones((0, 3)))",
    "s = fx.get('structure'); s.add_nodes(np.ones((2, 3, 1)))",
    "s = fx.get('structure'); s.add_nodes(np.ones((3, 2), order='F'))",
    "s = fx.get('structure'); s.add_nodes(np.ones((3, 6))[:, ::2])",
    "s = fx.get('structure'); s.add_nodes(np.ones((2, 1)))",
    "s = fx.get('structure'); s.add_nodes([[1, 2, 3], [1, 2]])",
    "s = fx.get('structure'); s.add_nodes(np.full((2, 3), np.nan)); s.solve()",
    "s = fx.get('structure'); s.nodes_where(lambda x, y, z: 1 / 0)",
    "s = fx.get('structure'); s.nodes_where(lambda x, y, z: np.ones(5, bool))",
    "s = fx.get('structure'); s.nodes_where(lambda x, y, z: 'a')",
    "s = fx.get('structure'); s.nodes_where(lambda x, y, z: None)",
    "from kelmora.structure import Structure; Structure().nearest_node((0, 0, 0))",
    "from kelmora.structure import Structure; Structure().nodes_where(lambda x, y, z: x > 0)",
    "s = fx.get('structure'); s.beam_line((0, 0, 0), (0, 0, 0), 3, fx.get('beam_section'), 2e11); s.solve()",
    "s = fx.get('structure'); s.beam_line((0, 0, 0), (1, 0), 3, fx.get('beam_section'), 2e11)",
    "s = fx.get('structure'); s.beam_line(np.ones((2, 3)), (1, 0, 0), 3, fx.get('beam_section'), 2e11)",
    "s = fx.get('structure'); s.beam_line((0, 0, 0), (1, 0, 0), 10 ** 8, fx.get('beam_section'), 2e11)",
    "s = fx.get('structure'); s.beam_line((0, 0, 0), (1, 0, 0), 2.5, fx.get('beam_section'), 2e11)",
    "s = fx.get('structure'); s.beam_line((0, 0, 0), (1, 0, 0), np.int32(3), fx.get('beam_section'), 2e11)",
    "s = fx.get('structure'); s.shells_from_mesh(fx.get('mesh2tri'), 0.01, 2e11)",
    "s = fx.get('structure'); s.shells_from_mesh(fx.get('mesh3'), 0.01, 2e11)",
    "s = fx.get('structure'); s.set_solver('q')",
    "s = fx.get('structure'); s.set_solver('direct', direct_mb=1e-9); s.solve()",
    "s = fx.get('structure'); s.set_solver('direct', direct_mb=1e-9); s.modal(2)",
    "s = fx.get('structure'); s.set_solver('cg'); s.solve()",
    "s = fx.get('structure'); s.set_solver('cg'); s.modal(2)",
    "r = fx.get('structure_result'); r.plot(scale=np.nan)",
    "from kelmora.structure import BeamSection; BeamSection.tube(0.1, 0.2)",
    "from kelmora.structure import BeamSection; BeamSection.tube(0.1, 0.1)",
    "from kelmora.structure import BeamSection; BeamSection.i_section(0.1, 0.1, 0.2, 0.2)",
    "from kelmora.structure import BeamSection; BeamSection.i_section(0.1, 0.1, 0.06, 0.01)",
    "from kelmora import sketch; sk = fx.get('sketch'); sketch.regular_polygon(sk, 0, 0, 1, 2 ** 40)",
    "from kelmora import sketch; sk = fx.get('sketch'); sketch.linear_pattern(sk, ['L1'], (3.0, 0.0), 10 ** 12)",
    "from kelmora import sketch; sk = fx.get('sketch'); sketch.circular_pattern(sk, ['L1'], (0.0, 0.0), 10 ** 12)",
    "from kelmora import sketch; sk = fx.get('sketch'); sketch.segment_points(sk, sketch.entity(sk, 'L1'), 2 ** 40)",
    "from kelmora import sketch; sketch.outline({'type': 'circle', 'xc': 0, 'yc': 0, 'r': 1}, 2 ** 40)",
    "from kelmora import constraints as C, sketch; big = sketch.new(); sketch.rectangle(big, 5, 5, 1, 1); "
    "sketch.rectangle(big, 9, 9, 1, 1); C.status(C.Model(fx.get('sketch')), C._blocks(C.Model(big)), None)",
    "from kelmora import constraints as C; m = C.Model(fx.get('sketch')); b = C._blocks(m); "
    "b[0] = b[0][:3] + (np.array([0, 1, 2, -5]),); C.status(m, b, None)",
    "from kelmora import constraints as C; m = C.Model(fx.get('sketch')); C._residual(C._blocks(m), np.zeros(3))",
    "e = fx.get('elasticity'); e.transient(1e-4, 2, monitor=[(24, 2 ** 32 + 1)])",
    "e = fx.get('elasticity'); e.buckling(2 ** 31 - 1)",
    # compressible and two-phase flows
    "from kelmora.flows import CompressibleFlow; CompressibleFlow(fx.get('mesh2')).advance(1e-6)",
    "from kelmora.flows import CompressibleFlow; CompressibleFlow(fx.get('mesh2')).solve(max_iter=3)",
    "from kelmora.flows import CompressibleFlow; CompressibleFlow(fx.get('mesh2')).density",
    "from kelmora.flows import CompressibleFlow; CompressibleFlow(fx.get('mesh2')).force('left')",
    "f = fx.get('compressible'); f.advance(np.inf)",
    "f = fx.get('compressible'); f.advance(np.nan)",
    "f = fx.get('compressible'); f.advance(-1.0)",
    "f = fx.get('compressible'); f.advance(1e-6); f.advance(1e-7)",
    "f = fx.get('compressible'); f.solve(max_iter=0)",
    "f = fx.get('compressible'); f.solve(max_iter=-1)",
    "f = fx.get('compressible'); f.solve(max_iter=3, callback=lambda *a: 1 / 0)",
    "f = fx.get('compressible'); f.solve(max_iter=3, callback=lambda *a: f.advance(1e-6))",
    "f = fx.get('compressible'); f.solve(max_iter=3, callback=lambda *a: f.initial(1e5, 300.0))",
    "f = fx.get('compressible'); f.force('nope')",
    "f = fx.get('compressible'); f.force('domain')",
    "f = fx.get('compressible'); f.initial(1e5, 300.0, where=lambda *a: 1 / 0)",
    "f = fx.get('compressible'); f.initial(1e5, 300.0, where=lambda *a: 'x')",
    "f = fx.get('compressible'); f.initial(1e5, 300.0, where=lambda *a: np.ones(3, bool))",
    "f = fx.get('compressible'); f.initial(np.ones(16) * 1e5, 300.0)",
    "f = fx.get('compressible'); f.initial(np.ones(3) * 1e5, 300.0)",
    "f = fx.get('compressible'); f.initial(1e5, np.ones((16, 2)))",
    "f = fx.get('compressible'); f.initial(1e5, 300.0, velocity=np.ones((16, 3)))",
    "f = fx.get('compressible'); f.initial(1e5, 300.0, velocity=np.ones((3, 16)))",
    "f = fx.get('compressible'); f.initial(1e5, 300.0, velocity=np.ones(2))",
    "f = fx.get('compressible'); f.initial(-1e5, 300.0); f.advance(1e-6)",
    "f = fx.get('compressible'); f.initial(1e5, -300.0); f.advance(1e-6)",
    "f = fx.get('compressible'); f.settings(cfl=0); f.advance(1e-6)",
    "f = fx.get('compressible'); f.settings(cfl=1e308); f.advance(1e-6)",
    "f = fx.get('compressible'); f.supersonic_inlet('left', 1e5, 300.0, (1e3, 0.0)); f.outlet('left', 1e5); f.advance(1e-6)",
    "f = fx.get('compressible'); f.supersonic_inlet('left', 1e5, 300.0, np.ones((2, 2)))",
    "f = fx.get('compressible'); f.farfield('left', 1e5, 300.0, (1.0,))",
    "f = fx.get('compressible'); f.wall('left', temperature=0.0); f.advance(1e-6)",
    "f = fx.get('compressible'); f.speed_of_sound(-1.0)",
    "from kelmora.flows import CompressibleFlow; CompressibleFlow(fx.get('mesh2'), periodic=[('left', 'left')])",
    "from kelmora.flows import CompressibleFlow; CompressibleFlow(fx.get('mesh2'), periodic=[('left', 'top')])",
    "from kelmora.flows import CompressibleFlow; CompressibleFlow(fx.get('mesh2'), periodic=[('left', 'nope')])",
    "from kelmora.flows import CompressibleFlow; CompressibleFlow(fx.get('mesh2'), periodic=[('left',)])",
    "from kelmora.flows import CompressibleFlow; CompressibleFlow(fx.get('mesh2'), periodic=['left'])",
    "from kelmora.flows import CompressibleFlow; CompressibleFlow(fx.get('mesh2'), periodic=[('left', 'right'), ('left', 'right')])",
    "from kelmora.flows import CompressibleFlow; f = CompressibleFlow(fx.get('mesh2'), periodic=[('left', 'right')]); f.initial(1e5, 300.0); f.advance(1e-6)",
    "from kelmora.flows import CompressibleFlow; f = CompressibleFlow(fx.get('mesh2'), periodic=[('left', 'right')]); f.initial(1e5, 300.0); f.outlet('left', 1e5); f.advance(1e-6)",
    "from kelmora.flows import CompressibleFlow; f = CompressibleFlow(fx.get('mesh3')); f.initial(1e5, 300.0); f.advance(1e-6)",
    "from kelmora.flows import CompressibleFlow; f = CompressibleFlow(fx.get('mesh2tri')); f.initial(1e5, 300.0); f.advance(1e-6)",
    "t = fx.get('twophase'); t.set_alpha(np.ones(3))",
    "t = fx.get('twophase'); t.set_alpha(np.ones((16, 2)))",
    "t = fx.get('twophase'); t.set_alpha(np.full(16, np.nan)); t.advance(1e-3)",
    "t = fx.get('twophase'); t.set_alpha(np.full(16, 5.0)); t.advance(1e-3)",
    "t = fx.get('twophase'); t.set_alpha(np.ones(16, np.int32)); t.advance(1e-3)",
    "t = fx.get('twophase'); t.fill(lambda x, y, z: 1 / 0)",
    "t = fx.get('twophase'); t.fill(lambda x, y, z: 'x')",
    "t = fx.get('twophase'); t.fill(lambda x, y, z: y < 0.5, samples=0)",
    "t = fx.get('twophase'); t.fill(lambda x, y, z: y < 0.5, samples=10 ** 6)",
    "t = fx.get('twophase'); t.fill(lambda x, y, z: y < 0.5, samples=-1)",
    "t = fx.get('twophase'); t.advance(np.inf)",
    "t = fx.get('twophase'); t.advance(np.nan)",
    "t = fx.get('twophase'); t.advance(-1.0)",
    "t = fx.get('twophase'); t.advance(1e-3, callback=lambda t_: 1 / 0)",
    "t = fx.get('twophase'); t.advance(1e-3, callback=lambda t_: t.advance(1e-3))",
    "t = fx.get('twophase'); t.advance(1e-3, callback=lambda t_: t.set_alpha(np.zeros(16)))",
    "t = fx.get('twophase'); t.settings(max_dt=0); t.advance(1e-3)",
    "t = fx.get('twophase'); t.settings(max_courant=0); t.advance(1e-3)",
    "from kelmora.flows import TwoPhaseFlow; TwoPhaseFlow(fx.get('mesh2'), {}, {})",
    "from kelmora.flows import TwoPhaseFlow; TwoPhaseFlow(fx.get('mesh2'), {'density': -1.0, 'viscosity': 1e-3}, {'density': 1.0, 'viscosity': 1e-3}).advance(1e-3)",
    "from kelmora.flows import TwoPhaseFlow; TwoPhaseFlow(fx.get('mesh2'), {'density': 1.0, 'viscosity': 1e-3}, {'density': 1.0, 'viscosity': 1e-3}, bcs={'left': 'q'})",
    "from kelmora.flows import TwoPhaseFlow; TwoPhaseFlow(fx.get('mesh2'), {'density': 1.0, 'viscosity': 1e-3}, {'density': 1.0, 'viscosity': 1e-3}, bcs={'nope': 'wall'})",
    "from kelmora.flows import TwoPhaseFlow; TwoPhaseFlow(fx.get('mesh2'), {'density': 1.0, 'viscosity': 1e-3}, {'density': 1.0, 'viscosity': 1e-3}, bcs={'left': ('inlet', 5)})",
    "from kelmora.flows import TwoPhaseFlow; TwoPhaseFlow(fx.get('mesh2'), {'density': 1.0, 'viscosity': 1e-3}, {'density': 1.0, 'viscosity': 1e-3}, bcs={'left': None})",
    "from kelmora.flows import TwoPhaseFlow; t = TwoPhaseFlow(fx.get('mesh3'), {'density': 1.0, 'viscosity': 1e-3}, {'density': 1.0, 'viscosity': 1e-3}); t.advance(1e-3)",
    # objects used from two threads
    THREADS.format(make="fx.get('elasticity')", run="obj.solve()", other="obj.solve()"),
    THREADS.format(make="fx.get('elasticity')", run="obj.modal(4)", other="obj.traction('right', (0.0, 1.0))"),
    THREADS.format(make="fx.get('flow')", run="obj.solve()", other="obj.velocity"),
    THREADS.format(make="fx.get('flow')", run="obj.solve()", other="obj.settings(max_iter=2)"),
    THREADS.format(make="fx.get('structure')", run="obj.solve()", other="obj.add_node((3, 0, 0))"),
    THREADS.format(make="fx.get('structure')", run="obj.modal(2)", other="obj._nodes.clear()"),
    THREADS.format(make="fx.get('compressible')", run="obj.advance(1e-5)", other="obj.density"),
    THREADS.format(make="fx.get('compressible')", run="obj.advance(1e-5)", other="obj.initial(1e5, 300.0)"),
    THREADS.format(make="fx.get('twophase')", run="obj.advance(1e-2)", other="obj.set_alpha(np.zeros(16))"),
    THREADS.format(make="fx.get('conduction')", run="obj.solve()", other="obj.fix('left', 5.0)"),
    THREADS.format(make="fx.get('cut')", run="obj.values(np.ones(27))", other="obj.polygons"),
    THREADS.format(make="fx.get('mesh3')", run="kelmora.section.cut(obj, 'x', 0.5)", other="kelmora.quality.report(obj)"),
    # copies and pickles, then the copy used
]

# A device behind every file the library keeps a copy of, or copies into a folder of its own.
DEVICE_SCENARIOS = [
    # the user materials file that cannot be read is kept before it is replaced
    "import kelmora.materials as M; home = os.environ['KELMORA_HOME']; os.makedirs(home, exist_ok=True); "
    "behind_devices(os.path.join(home, 'materials.json'), "
    "lambda: M.add_custom({'name': 'Mine', 'kind': 'solid', 'E': 2e11, 'nu': 0.3, 'density': 7800.0}), home)",
    "import kelmora.materials as M; home = os.environ['KELMORA_HOME']; os.makedirs(home, exist_ok=True); "
    "behind_devices(os.path.join(home, 'materials.json'), lambda: M.save_custom([]), home)",
    "import kelmora.materials as M; home = os.environ['KELMORA_HOME']; os.makedirs(home, exist_ok=True); "
    "behind_devices(os.path.join(home, 'materials.json'), lambda: M.remove_custom('Mine', 'solid'), home)",
    # the settings file that cannot be read is moved aside
    "import kelmora.gui.settings as S; home = os.environ['KELMORA_HOME']; os.makedirs(home, exist_ok=True); "
    "behind_devices(os.path.join(home, 'settings.json'), lambda: S.save(S.load()), home)",
    "import kelmora.gui.settings as S; home = os.environ['KELMORA_HOME']; os.makedirs(home, exist_ok=True); "
    "behind_devices(os.path.join(home, 'settings.json'), lambda: S.add_recent(S.load(), 'a.kelmora'), home)",
    # an imported part copied into a run's folder, after its file was replaced
    "from kelmora.geometry import Geometry; os.makedirs('run', exist_ok=True); "
    "open('part.step', 'w').write(STEP); g = Geometry(3); g.import_cad('part.step'); "
    "behind_devices('part.step', lambda: g._write_assets('run'), 'run')",
    # a part embedded in a geometry file, and the cache it is unpacked into
    "from kelmora import partfile; os.makedirs('parts', exist_ok=True); os.environ['KELMORA_CACHE'] = 'cache'; "
    "sp = partfile.empty(3); sp['features'] = [{'name': 'P', 'kind': 'stl', 'op': 'add', "
    "'params': {'file': os.path.abspath('parts/p.stl')}}]; "
    "behind_devices('parts/p.stl', lambda: partfile.save_kxgeo('parts/g.kxgeo', sp, 3), 'parts')",
    # a mesh file regrouped into a copy
    "import kelmora.geometry as G; os.makedirs('m', exist_ok=True); "
    "behind_devices('m/a.msh', lambda: G.regroup_msh('m/a.msh', 'm/b.msh', {}, 3), 'm')",
]
SCENARIOS += DEVICE_SCENARIOS

# Lone surrogates in names held in lists and dictionaries (the hostile values put them in
# every argument itself).
SURROGATE = "'\\udcff'"
SCENARIOS += [s.replace("@S", SURROGATE) for s in [
    "f = fx.get('flow'); f.advance(0.01, 2, monitor_forces=[@S])",
    "from kelmora.flows import CompressibleFlow; CompressibleFlow(fx.get('mesh2'), periodic=[('left', @S)])",
    "from kelmora.flows import TwoPhaseFlow; TwoPhaseFlow(fx.get('mesh2'), {'density': 1.0, 'viscosity': 1e-3}, {'density': 1.0, 'viscosity': 1e-3}, bcs={@S: 'wall'})",
    "from kelmora.flows import TwoPhaseFlow; TwoPhaseFlow(fx.get('mesh2'), {'density': 1.0, 'viscosity': 1e-3}, {'density': 1.0, 'viscosity': 1e-3}, bcs={'left': @S})",
    "m = fx.get('mesh2'); m.write_vtk('a.vtk', point_data={@S: np.ones(25)})",
    "m = fx.get('mesh2'); m.write_vtk(@S + '.vtk')",
    "import kelmora.materials as M; M.add_custom({'name': @S, 'kind': 'solid', 'E': 2e11, 'nu': 0.3, 'density': 7800.0})",
    "import kelmora.materials as M; M.add_custom({'name': 'A', 'kind': @S, 'E': 2e11})",
    "import kelmora.materials as M; M.add_custom({'name': 'A', @S: 1.0, 'kind': 'solid', 'E': 2e11})",
    "e = fx.get('elasticity'); e.transient(1e-4, 3, monitor=[(0, @S)])",
    "e = fx.get('elasticity'); e.plastic(2.5e8, [1.0], monitor=[(0, @S)])",
    "s = fx.get('static'); s.stress_component(@S)",
    "u = fx.get('units'); u.fmt(1.0, @S)",
    "from kelmora.units import UnitSystem; UnitSystem.preset(@S)",
    "from kelmora.drawing import Sheet; Sheet(@S)",
    "from kelmora import drawing; drawing.new_spec(@S)",
    "from kelmora import partfile; sp = partfile.empty(3); sp['features'] = [{'name': @S, 'kind': 'box', 'op': 'add', 'params': {'x': 0, 'y': 0, 'z': 0, 'dx': 1, 'dy': 1, 'dz': 1}}]; partfile.save_kxgeo('s.kxgeo', sp, 3)",
    "from kelmora import partfile; sp = partfile.empty(3); sp['features'] = [{'name': 'B', 'kind': 'stl', 'op': 'add', 'params': {'file': @S + '.stl'}}]; partfile.save_kxgeo('s.kxgeo', sp, 3)",
    "from kelmora.structure import Structure; s = Structure(); s.fix([@S])",
    "from kelmora import section; section.cut(fx.get('mesh3'), @S, 0.5)",
]]

for _name in ("mesh2", "elasticity", "static", "conduction", "heat", "flow", "solved_flow", "structure",
              "structure_result", "structure_modes", "beam_section", "compressible", "twophase", "cut", "units",
              "sheet", "sketch", "geometry", "model_mesh"):
    SCENARIOS.append(f"import copy; o = fx.get('{_name}'); c = copy.copy(o); use(c); use(o)")
    SCENARIOS.append(f"import copy; o = fx.get('{_name}'); c = copy.deepcopy(o); use(c); use(o)")
    SCENARIOS.append(f"import pickle; o = fx.get('{_name}'); c = pickle.loads(pickle.dumps(o)); use(c); use(o)")


# ---- the child: runs calls in order and reports each ----------------------------------------

def child(modules, start, calls_file):
    import resource
    import warnings
    warnings.simplefilter("ignore")
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY, MEMORY))
    resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_SIZE, FILE_SIZE))
    tmp = tempfile.mkdtemp(prefix="kx_api_fuzz_")
    atexit.register(shutil.rmtree, tmp, True)   # left behind only by a crash
    os.chdir(tmp)
    os.mkfifo(FIFO)
    os.environ["KELMORA_HOME"] = os.path.join(tmp, "home")
    os.environ["KELMORA_OUT"] = os.path.join(tmp, "out")
    import importlib
    fx = Fixtures(tmp)
    tl = targets(modules)
    hv = hostile_values()
    with open(calls_file) as f:
        calls = json.load(f)
    out = os.fdopen(os.dup(1), "w")   # the reports; anything the calls print goes to stderr
    os.dup2(2, 1)
    for i in range(start, len(calls)):
        ti, pname, hi = calls[i]
        out.write(f"S {i}\n")
        out.flush()
        if ti == "S":
            import numpy as np
            import kelmora
            try:
                exec(SCENARIOS[pname], {"fx": fx, "np": np, "use": use, "kelmora": kelmora, "os": os,
                                        "behind_devices": behind_devices, "STEP": STEP})
                result = "ok"
            except BaseException as e:  # noqa: BLE001
                result = f"{type(e).__name__}: " + str(e).replace("\n", " ")[:300]
            out.write(f"E {i} {result}\n")
            out.flush()
            continue
        q, how, params = tl[ti]
        try:
            kind, mn, cname, meth = how
            mod = importlib.import_module("kelmora." + mn)
            if kind == "prop":
                inst = fx.get(INSTANCES[cname]) if cname in INSTANCES else None
                if inst is None:
                    raise LookupError("no instance")
                getattr(inst, meth)
                result = "ok"
            else:
                if kind == "func":
                    f = getattr(mod, cname)
                elif kind == "new":
                    f = getattr(mod, cname)
                elif kind == "cls":
                    f = getattr(getattr(mod, cname), meth)
                else:
                    if cname not in INSTANCES:
                        raise LookupError("no instance")
                    f = getattr(fx.get(INSTANCES[cname]), meth)
                args, kwargs = [], {}
                for p in params:
                    if p.kind in (p.VAR_POSITIONAL, p.VAR_KEYWORD) or p.name in ("self", "cls"):
                        continue
                    if p.name == pname:
                        val = hv[hi][1]
                    elif p.default is not p.empty:
                        continue
                    else:
                        val = plain_value(fx, BY_NAME.get(p.name, 1.0))
                    if p.kind == p.KEYWORD_ONLY:
                        kwargs[p.name] = val
                    else:
                        kwargs[p.name] = val
                f(**kwargs)
                result = "ok"
        except BaseException as e:  # noqa: BLE001 - every outcome is reported
            msg = str(e).replace("\n", " ")[:300]
            result = f"{type(e).__name__}: {msg}"
        out.write(f"E {i} {result}\n")
        out.flush()


# ---- the parent: restarts the child after a crash or a hang ----------------------------------

def run(modules, n_hostile=None, verbose=False, only=None):
    calls = make_calls(modules, n_hostile, only)
    tl = targets(modules)
    hv = hostile_values()
    fd, calls_file = tempfile.mkstemp(suffix=".json")
    with os.fdopen(fd, "w") as f:
        json.dump(calls, f)
    findings = []
    outcomes = {}
    start = 0
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1",
               PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    while start < len(calls):
        errf = tempfile.TemporaryFile("w+")
        proc = subprocess.Popen([sys.executable, __file__, "--child", str(start), calls_file] + modules,
                                stdout=subprocess.PIPE, stderr=errf, env=env)
        current = None
        last = time.monotonic()
        fd = proc.stdout.fileno()
        buf = b""
        ended = False
        while not ended:
            r, _, _ = select.select([fd], [], [], 1.0)
            if r:
                chunk = os.read(fd, 65536)
                if not chunk:
                    ended = True
                buf += chunk
                *lines, buf = buf.split(b"\n")
                for line in lines:
                    tag, rest = line.decode().split(" ", 1)
                    if tag == "S":
                        current, last = int(rest), time.monotonic()
                    else:
                        i, result = rest.split(" ", 1)
                        outcomes[int(i)] = result
                        current = None
            elif current is not None and time.monotonic() - last > TIMEOUT:
                proc.kill()
                ended = True
        proc.wait()
        errf.seek(0)
        err = errf.read()
        errf.close()
        if current is None:
            break
        if proc.returncode == -9 and time.monotonic() - last > TIMEOUT:
            outcomes[current] = f"HANG after {TIMEOUT} s"
        else:
            tail = " | ".join(err.strip().splitlines()[-3:])[:300]
            outcomes[current] = f"CRASH (exit {proc.returncode}) {tail}"
        start = current + 1
    os.unlink(calls_file)
    for i, result in sorted(outcomes.items()):
        ti, pname, hi = calls[i]
        if ti == "S":
            label = "scenario: " + SCENARIOS[pname].replace("\n", "; ")[:160]
        else:
            label = f"{tl[ti][0]}({pname}={hv[hi][0]})" if pname else f"{tl[ti][0]}(plain)"
        kind = result.split(":", 1)[0]
        bad = result.startswith(("CRASH", "HANG")) or kind in BAD_TYPES or bool(RAW.search(result))
        if bad or verbose:
            findings.append(f"{label}: {result}")
    return findings, len(calls)


def main(argv):
    if argv and argv[0] == "--child":
        child(argv[3:], int(argv[1]), argv[2])
        return
    verbose = "-v" in argv
    n_hostile = None
    if "--hostile" in argv:
        n_hostile = int(argv[argv.index("--hostile") + 1])
    only = None
    if "--value" in argv:
        only = argv[argv.index("--value") + 1].split(",")
    modules = [a for a in argv if a in MODULES + ["scenarios"]] or MODULES + ["scenarios"]
    findings, n = run(modules, n_hostile, verbose, only)
    for line in findings:
        print(line)
    print(f"{n} calls, {len(findings)} reported", file=sys.stderr)


if __name__ == "__main__":
    main(sys.argv[1:])
