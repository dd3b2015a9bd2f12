"""The second half of the runs with recording models: the solver-process messages, the load
history and transient run, the elastoplastic run, heat conduction, boundary integrals, inlet
profiles, the flow run's set-up and the tunnel report."""

import math
import types
import warnings

import numpy as np
import pytest

import kelmora
from kelmora.gui import project, runner, translations
from kelmora.units import UnitSystem

SI = UnitSystem()
RECT = {"kind": "rectangle", "lx": 1.0, "ly": 0.5, "nx": 4, "ny": 2, "element": "quad4", "grading": 0.0}
BOX = {"kind": "cuboid", "lx": 1.0, "ly": 1.0, "lz": 1.0, "nx": 2, "ny": 2, "nz": 2, "element": "hex8"}


@pytest.fixture(scope="module")
def rect():
    return runner.load_mesh(RECT)


# ---- solver process messages ----------------------------------------------------------------

class ListQueue(list):
    def put(self, item):
        self.append(item)


def run_worker(monkeypatch, solve):
    monkeypatch.setattr(runner, "solve", solve)
    q = ListQueue()
    runner.worker({}, {}, q, types.SimpleNamespace(is_set=lambda: False))
    return q


FOLDED = ("A cell of the mesh is folded (inverted) where the solver integrates over it. Mesh again with quadratic "
          "tetrahedra (tet10) or a smaller element size.")


@pytest.mark.parametrize("exc, expected", [
    (ValueError("  Force on 'tip': 'x' is not a number \n"), "  Force on 'tip': 'x' is not a number \n"),
    (ValueError("/tmp/m\udce9sh.msh: broken"), "/tmp/m\\udce9sh.msh: broken"),   # an undecodable file name
    (RuntimeError("  non-positive Jacobian in cell 4 (folded or inverted element)\n"),
     FOLDED + "\n(non-positive Jacobian in cell 4 (folded or inverted element))"),
])
def test_worker_error_texts(monkeypatch, exc, expected):
    def solve(*a):
        raise exc
    assert run_worker(monkeypatch, solve) == [("error", expected)]


# The library's English messages as the window shows them in German and Japanese: whole
# messages of any kind, a name or a signal carried over, a leading count, and a known text
# at the head of output that is not the library's own (Gmsh's, kept as it is).
SINGULAR = "the stiffness matrix is singular: the model is not held against rigid-body motion (add supports)"


@pytest.mark.parametrize("lang, exc, expected", [
    ("de", ValueError(SINGULAR),
     "Die Steifigkeitsmatrix ist singulär: Das Modell ist nicht gegen Starrkörperbewegung gehalten (Lager hinzufügen)"),
    ("ja", ValueError(SINGULAR), "剛性行列が特異です: モデルが剛体運動に対して拘束されていません（拘束を追加してください）"),
    ("de", ValueError("Poisson's ratio must lie between -1 and 0.5"),
     "Die Querkontraktionszahl muss zwischen -1 und 0.5 liegen"),
    ("de", ValueError("contact face 'lid top' is not a boundary (facet set) of the mesh"),
     "Die Kontaktfläche 'lid top' ist kein Rand (Facettenmenge) des Netzes"),
    ("ja", RuntimeError("gmsh was ended by signal 9 (SIGKILL)"), "gmsh はシグナル 9 (SIGKILL) で終了しました"),
    ("de", RuntimeError("Gmsh failed:\nError   : Unable to recover the edge 12 on curve 3"),
     "Gmsh ist fehlgeschlagen:\nError   : Unable to recover the edge 12 on curve 3"),
    ("de", ValueError("12 quadratic elements were folded by curving them onto tight curves (fillets, small holes); "
                      "their edges were made straight so they stay valid. A finer mesh there keeps more of the "
                      "curvature."),
     "12 quadratische Elemente wurden beim Anschmiegen an enge Rundungen (Verrundungen, kleine Bohrungen) gefaltet; "
     "ihre Kanten wurden gerade gemacht, damit sie gültig bleiben. Ein feineres Netz dort bewahrt mehr von der "
     "Krümmung."),
    ("de", ValueError("open part.stl is not a closed surface (3 open edges, 0 non-manifold edges); repair it in a "
                      "CAD or mesh tool first"),
     "open part.stl ist keine geschlossene Oberfläche (3 offene Kanten, 0 nicht-mannigfaltige Kanten); zuerst in "
     "einem CAD- oder Netzwerkzeug reparieren"),
    # a feature's picks the part no longer has, the feature carried over as the library named it
    ("de", RuntimeError("Gmsh failed:\nError   : fillet 'Round': edge 2 was not found where it was picked; edit the "
                        "fillet 'Round' and pick the edges again"),
     "Gmsh ist fehlgeschlagen:\nError   : fillet 'Round': Kante 2 wurde dort, wo sie gewählt wurde, nicht gefunden; "
     "bearbeiten Sie fillet 'Round' und wählen Sie die Kanten erneut"),
    ("ja", RuntimeError("could not read bad.step:\nError   : Could not read file 'part_1.step'\n"
                        "Error   : bad.step contains no volumes"),
     "bad.step を読み込めませんでした:\nError   : Could not read file 'part_1.step'\n"
     "Error   : bad.step にはボリュームが含まれていません"),
    ("de", RuntimeError("the flow solution diverged (momentum): lower alpha_u or refine the mesh; the upwind scheme "
                        "converges more easily but is only first-order accurate"),
     "Die Strömungslösung ist divergiert. Verringern Sie im Schritt Lösen die Geschwindigkeitsrelaxation, oder "
     "verfeinern Sie das Netz. Das Upwind-Verfahren konvergiert leichter, ist aber nur von erster Ordnung genau: "
     "Kräfte und Druckverluste können deutlich abweichen.\n(the flow solution diverged (momentum): lower alpha_u or "
     "refine the mesh; the upwind scheme converges more easily but is only first-order accurate)"),
    ("ja", RuntimeError("  non-positive Jacobian in cell 4 (folded or inverted element)\n"),
     "ソルバーが積分する位置でメッシュのセルが折れ返って（反転して）います。2次四面体（tet10）またはより小さい要素サイズで"
     "再メッシュしてください。\n(non-positive Jacobian in cell 4 (folded or inverted element))"),
])
def test_worker_says_library_messages_in_the_window_language(monkeypatch, lang, exc, expected):
    def solve(*a):
        raise exc
    translations.set_language(lang)
    try:
        assert run_worker(monkeypatch, solve) == [("error", expected)]
    finally:
        translations.set_language("en")


def _diameter_of_a_line():
    import kelmora.constraints as C
    sk = {"entities": [{"id": "a", "type": "point", "x": 0.0, "y": 0.0}, {"id": "b", "type": "point", "x": 1.0, "y": 0.0},
                       {"id": "l", "type": "line", "p1": "a", "p2": "b"}]}
    C.measure(C.Model(sk), {"type": "diameter", "items": ["l"]})


def _open_stl_part(tmp_path):
    from kelmora import partfile
    path = tmp_path / "shell.stl"
    path.write_text("solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\n"
                    "endfacet\nendsolid s\n")
    partfile.import_feature(str(path), 3)


# Messages the library puts together as it raises them (a kind of dimension, a set's number,
# a file's counts), raised for real and shown in French.
@pytest.mark.parametrize("raise_it, expected", [
    (lambda tmp: _diameter_of_a_line(), "Un diamètre nécessite un arc ou un cercle"),
    (lambda tmp: __import__("kelmora.geometry").geometry.Geometry._check_name("domain"),
     "« domain » est le nom d’un ensemble que le maillage crée lui-même (toutes les régions) ; choisissez un autre nom "
     "de frontière"),
    (lambda tmp: __import__("kelmora.geometry").geometry.Geometry._check_name("edge_12"),
     "« edge_12 » est le nom d’un ensemble que le maillage crée lui-même (arête numéro 12 de Gmsh) ; choisissez un "
     "autre nom de frontière"),
    (_open_stl_part, "shell.stl n'est pas une surface fermée (3 arêtes ouvertes, 0 arêtes non manifold) ; réparez-la "
                     "avant de l'importer"),
], ids=["dimension", "reserved", "numbered", "open-part"])
def test_worker_says_assembled_library_messages_in_french(monkeypatch, tmp_path, raise_it, expected):
    def solve(*a):
        raise_it(tmp_path)
    translations.set_language("fr")
    try:
        assert run_worker(monkeypatch, solve) == [("error", expected)]
    finally:
        translations.set_language("en")


@pytest.mark.parametrize("exc, expected", [
    (KeyError("density"), "KeyError: 'density'"), (KeyboardInterrupt(), "The solver stopped."),
    (SystemExit(3), "SystemExit: 3"), (ValueError(), "ValueError"), (ValueError("  "), "ValueError"),
    (OSError(2, "No such file or directory", "/x/m.msh"), "FileNotFoundError: [Errno 2] No such file or directory: "
                                                          "'/x/m.msh'"),
    (RuntimeError("first\n  second"), "RuntimeError: first second"),
])
def test_worker_reports_any_other_failure_in_one_line(monkeypatch, exc, expected):
    def solve(*a):
        raise exc
    assert run_worker(monkeypatch, solve) == [("error", expected)]


def test_worker_throttles_residuals_and_progress(monkeypatch):
    # Each kind keeps its own 0.1 s; the end of the progress always goes; logs are all sent.
    now = [0.0]
    monkeypatch.setattr("time.time", lambda: now[0])

    def solve(p, spec, emit, stop):
        assert stop() is False
        for i, t in enumerate([100.0, 100.05, 100.12, 100.13]):
            now[0] = t
            emit("residual", (i, 1.0, 1.0, 0.0))
            emit("log", "line %d" % i)
            emit("progress", i / 4)
        emit("progress", 1.0)
        return {"summary": "ok"}
    q = run_worker(monkeypatch, solve)
    assert [d[0] for k, d in q if k == "residual"] == [0, 2]
    assert [d for k, d in q if k == "progress"] == [0.0, 0.5, 1.0]
    assert [k for k, _ in q].count("log") == 4
    assert q[-1] == ("done", {"summary": "ok"})


# ---- transient --------------------------------------------------------------------------------

@pytest.mark.parametrize("sv, checks", [
    ({}, [(0.0, 1.0), (3.0, 1.0)]),
    ({"load_history": "ramp", "load_time": 2.0}, [(0.5, 0.25), (2.0, 1.0), (5.0, 1.0)]),
    ({"load_history": "sine", "load_time": 1.0}, [(0.25, 1.0), (0.5, 0.0), (0.75, -1.0)]),
    ({"load_history": "ramp", "load_time": ""}, [(0.5, 0.5)]),
    ({"load_history": "ramp", "load_time": 0}, [(0.5, 0.5)]),
    ({"load_history": "other"}, [(0.5, 1.0)]),
])
def test_load_history(sv, checks):
    h = runner._load_history(sv)
    for t, f in checks:
        assert h(t) == pytest.approx(f, abs=1e-12)


class Recorder:
    def __init__(self, **answers):
        self.calls, self.answers = [], answers

    def __getattr__(self, name):
        def record(*args, **kw):
            self.calls.append((name, args, kw))
            a = self.answers[name]
            return a(*args, **kw) if callable(a) else a
        return record


def test_transient_run(rect):
    n = rect.n_nodes
    smag = np.zeros(n)
    smag[[3, 7]] = 2e-3  # equal largest: the lower index is followed

    def transient(dt, steps, **kw):
        hist = {pair: np.array([0.0, 3e-3, 3e-3, 1e-3]) if pair[1] == 0 else np.zeros(4) for pair in kw["monitor"]}
        return types.SimpleNamespace(history=hist, times=np.array([0.1, 0.2, 0.3, 0.4]), u=np.ones((n, 2)),
                                     v=np.full((n, 2), 3.0))
    s = Recorder(solve=types.SimpleNamespace(displacement_magnitude=smag), transient=transient)
    p = project.new_project("transient", 2)
    p["solver"].update(t_dt=0.1, t_steps=4, rayleigh_a="", rayleigh_b=None)
    msgs = []
    res = runner._solve_transient(p, s, [], rect, lambda k, d: msgs.append((k, d)), SI)
    _, (dt, steps), kw = s.calls[1]
    assert (dt, steps, kw["density"], kw["rayleigh"], kw["monitor"]) == (0.1, 4, 7850.0, (0.0, 0.0), [(3, 0), (3, 1)])
    assert res["values"]["node"] == 3 and res["values"]["peak"] == 3e-3 and res["values"]["static"] == 2e-3
    lines = res["summary"].split("\n")
    assert lines[2] == "  peak displacement 0.003 m at t = 0.2 s" and lines[4] == "  dynamic amplification 1.500"
    assert lines[-1] == "Fields show the state at the last time step."
    assert res["fields"]["speed"]["values"] == pytest.approx(np.full(n, math.sqrt(18)))
    assert [m[0] for m in msgs] == ["log", "log"] and msgs[1][1] == "Advancing 4 time steps of 0.1 s ..."
    # Zero static displacement: node 0, no amplification line.
    s.answers["solve"] = types.SimpleNamespace(displacement_magnitude=np.zeros(n))
    res = runner._solve_transient(p, s, [], rect, lambda k, d: None, SI)
    assert res["values"]["node"] == 0 and "amplification" not in res["summary"]


# ---- elastoplastic ------------------------------------------------------------------------------

def plastic_answer(mesh, converged=True, factors=None, eps0=0.0, reactions=None, shared=0, collapse=False,
                   overstressed=False):
    c = mesh.n_cells

    def plastic(sy, fac, hardening):
        eps = np.zeros(c)
        eps[0] = eps0
        return types.SimpleNamespace(load_factors=fac if factors is None else factors,
                                     u=np.ones((mesh.n_nodes, mesh.dim)), von_mises=np.arange(c, dtype=float),
                                     eq_plastic_strain=eps, stress=np.tile(np.arange(6.0), (c, 1)),
                                     converged=converged, collapse=collapse, steps=[(1, 2), (3, 4)],
                                     reactions={"left": [-3.0, 1.5]} if reactions is None else reactions,
                                     shared_holds=shared, overstressed=overstressed, mean_stress_ratio=612.345)
    return plastic


def plastic_project(**material):
    p = project.new_project("static", 2)
    p["material"].update(material)
    return p


def test_plastic_run_fields_values_and_reactions(rect):
    s = Recorder(plastic=plastic_answer(rect, eps0=0.01, reactions={"left": [-3.0, 1.5], "bottom": [0.0, 4.0]},
                                        shared=1))
    msgs = []
    p = plastic_project(hardening="")
    p["solver"].pop("load_steps")
    res = runner._solve_plastic(p, s, ["left", "bottom"], rect, lambda k, d: msgs.append((k, d)), SI)
    _, (sy, factors), kw = s.calls[0]
    assert sy == 250e6 and factors == pytest.approx([k / 10 for k in range(1, 11)]) and kw["hardening"] == 0.0
    assert msgs == [("log", "Solving the elastoplastic problem in 10 load steps (yield %s, hardening %s) ..."
                     % (SI.fmt(250e6, "stress"), SI.fmt(0.0, "stress")))]
    assert list(res["fields"]) == ["displacement", "ux", "uy", "von_mises", "eq_plastic_strain", "sxx", "syy",
                                   "szz", "sxy"]
    assert res["fields"]["sxy"]["values"] == pytest.approx(np.full(rect.n_cells, 5.0))
    assert res["default"] == "eq_plastic_strain" and res["stress"] is None
    # The reactions are the solver's, each support's in the order of the supports, with three
    # components in the values; two supports that share a held direction say by which rule.
    assert set(kw) == {"hardening"}
    assert res["values"]["reactions"] == {"left": [-3.0, 1.5, 0.0], "bottom": [0.0, 4.0, 0.0]}
    lines = res["summary"].split("\n")
    assert lines[1] == "Load reached: 100% of the applied loads (converged)."
    assert lines[5] == "Cells that have yielded: 1 of %d" % rect.n_cells
    assert lines[6:10] == ["Reactions at supports at the last step (N):", "  left: Rx = -3.0000e+00, Ry = 1.5000e+00",
                           "  bottom: Rx = 0.0000e+00, Ry = 4.0000e+00",
                           "Where two supports hold a node in the same direction, its reaction counts once, for the "
                           "support listed first, so that the reactions balance the loads."]
    assert res["values"]["steps"] == [[1.0, 2.0], [3.0, 4.0]] and res["values"]["load_reached"] == 1.0


@pytest.mark.parametrize("factors, shown", [([0.5, 0.995], "99%"), ([], "0%"), ([1.0], "99%")])
def test_plastic_run_that_stops_short_never_shows_the_full_load(rect, factors, shown):
    s = Recorder(plastic=plastic_answer(rect, converged=False, factors=factors))
    res = runner._solve_plastic(plastic_project(), s, ["left"], rect, lambda k, d: None, SI)
    lines = res["summary"].split("\n")
    assert lines[1] == "Load reached: %s of the applied loads (not converged)." % shown
    assert lines[-2].startswith("The solution stopped before the full load") and lines[-1].startswith("Stresses")
    assert res["values"]["load_reached"] == (factors[-1] if factors else 0.0) and res["default"] == "von_mises"


def test_a_plastic_run_that_collapses_says_so_instead_of_a_displacement(rect):
    s = Recorder(plastic=plastic_answer(rect, converged=False, factors=[0.5, 0.8333], collapse=True))
    res = runner._solve_plastic(plastic_project(), s, ["left"], rect, lambda k, d: None, SI)
    lines = res["summary"].split("\n")
    assert lines[1] == "Load reached: 83% of the applied loads (not converged)."
    assert lines[2] == ("Collapse at the load reached: the displacement is not determined beyond it, so no maximum "
                        "displacement is shown.")
    assert not any(line.startswith(("Maximum displacement", "The solution stopped")) for line in lines)


def test_plastic_run_without_recorded_reactions(rect):
    s = Recorder(plastic=plastic_answer(rect, reactions={}))
    res = runner._solve_plastic(plastic_project(), s, ["left"], rect, lambda k, d: None, SI)
    assert res["values"]["reactions"] == {} and "Reactions" not in res["summary"] and "listed first" not in res["summary"]


def test_a_plastic_run_on_mean_stresses_far_beyond_yield_says_it_is_not_to_be_trusted(rect):
    s = Recorder(plastic=plastic_answer(rect, overstressed=True))
    lines = runner._solve_plastic(plastic_project(), s, ["left"], rect, lambda k, d: None, SI)["summary"].split("\n")
    assert lines[1] == "Load reached: 100% of the applied loads (converged)."
    assert lines[2].startswith("Mean stresses reach 612 times the yield strength") and "tet10" in lines[2]


# ---- heat conduction and boundary integrals --------------------------------------------------------

class FakeConduction(Recorder):
    def __init__(self, mesh, k):
        super().__init__(solve=types.SimpleNamespace(t=np.linspace(20, 40, mesh.n_nodes), heat_in=lambda n: 5.0))
        self.calls.append(("init", (k,), {}))
        FakeConduction.last = self

    def __getattr__(self, name):
        if name in ("fix", "heat_flux", "convection", "source", "solver"):
            return lambda *a, **kw: self.calls.append((name, a, kw))
        return super().__getattr__(name)


def thermal(monkeypatch, mesh, bcs, **extra):
    monkeypatch.setattr(kelmora, "Conduction", FakeConduction)
    p = project.new_project("thermal", mesh.dim)
    p["bcs"] = bcs
    p.update(extra)
    return runner._solve_thermal(p, mesh, lambda k, d: None, SI)


def test_thermal_problems_in_order(monkeypatch, rect):
    with pytest.raises(ValueError) as e:
        thermal(monkeypatch, rect, {"left": {"type": "temperature", "t": ""},
                                    "right": {"type": "convection", "h": "-1", "t_inf": "x"}})
    assert str(e.value).split("\n") == [
        "Temperature on 'left': enter a number", "Film coefficient on 'right': must be greater than zero",
        "Ambient temperature on 'right': 'x' is not a number",
        "Add a fixed temperature or a convection boundary; with only insulated or heat-flux boundaries the "
        "temperature level is undefined"]


def test_thermal_heat_balance_2d(monkeypatch, rect):
    res = thermal(monkeypatch, rect, {"left": {"type": "temperature", "t": "40"},
                                      "top": {"type": "heat_flux", "q": "100"},
                                      "right": {"type": "convection", "h": "10", "t_inf": "0"}}, thickness=0.01)
    calls = [c[0] for c in FakeConduction.last.calls][:5]
    assert calls == ["init", "solver", "fix", "heat_flux", "convection"]
    heat = res["values"]["heat_in"]
    assert list(heat) == ["left", "top", "right"]
    assert heat["left"] == pytest.approx(0.05) and heat["top"] == pytest.approx(100 * 1.0 * 0.01)
    t = np.linspace(20, 40, rect.n_nodes)
    assert heat["right"] == pytest.approx(-10 * runner._surface_mean(rect, "right", t) * 0.01)
    lines = res["summary"].split("\n")
    assert lines[-1] == "(2D: per 0.01 m of depth)"
    assert lines[-2] == "Heat lost by convection from 'right': %s" % SI.fmt(-heat["right"], "power", 6)


class FacetMesh:
    def __init__(self, nodes, facets):
        self.nodes, self._f = np.asarray(nodes, float), facets

    def facets(self, name):
        return self._f


@pytest.mark.parametrize("nodes, facets, values, expected", [
    ([[0, 0], [2, 0], [1, 0]], {"line3": np.array([[0, 1, 2]])}, [1.0, 3.0, 100.0], 4.0),
    ([[0, 0, 0], [2, 0, 0], [2, 1, 0], [0, 1, 0]], {"quad4": np.array([[0, 1, 2, 3]])}, [1, 1, 1, 1], 2.0),
    ([[0, 0, 0], [1, 0, 0], [1, 1, 1], [0, 1, 0]], {"quad4": np.array([[0, 1, 2, 3]])}, [1, 1, 1, 1],
     0.5 * np.linalg.norm(np.cross([1, 1, 1], [-1, 1, 0]))),
    ([[0, 0, 0], [1, 0, 0], [0, 1, 0]], {"tri3": np.array([[0, 1, 2]])}, [0, 3, 6], 1.5),
    ([[0, 0]], {}, [1.0], 0.0),
])
def test_surface_mean(nodes, facets, values, expected):
    assert runner._surface_mean(FacetMesh(nodes, facets), "b", np.asarray(values, float)) == pytest.approx(expected)


def test_surface_mean_refuses_an_unknown_facet_type():
    with pytest.raises(KeyError, match="hex8"):
        runner._surface_mean(FacetMesh([[0, 0, 0]], {"hex8": np.zeros((1, 8), int)}), "b", np.zeros(1))


# ---- inlet profile --------------------------------------------------------------------------------

class InletMesh:
    def __init__(self, nodes, dim):
        self.nodes, self.dim = np.asarray(nodes, float), dim

    def node_set(self, name):
        return np.arange(len(self.nodes))


def test_inlet_profiles():
    vel = [2.0, 0.0]
    for profile in ("uniform", "other"):
        assert runner._inlet_profile(None, "in", vel, profile) is vel
    slanted = runner._inlet_profile(InletMesh([[0, 0], [0.5, 2.0]], 2), "in", vel, "parabolic")
    assert slanted(0.0, 1.0, 0.0) == [2.0, 0.0] and slanted(0.4, 0.5, 0.0) == [1.5, 0.0]
    assert slanted(9.0, -1.0, 0.0) == [0.0, 0.0]
    point = runner._inlet_profile(InletMesh([[1, 1, 1], [1, 1, 1]], 3), "in", [0, 0, 3.0], "parabolic")
    assert point(5.0, 5.0, 5.0) == [0.0, 0.0, 3.0]
    square = runner._inlet_profile(InletMesh([[0, 0, 0], [0, 2, 1]], 3), "in", [4.0, 0, 0], "parabolic")
    assert square(0, 1.0, 0.5) == [4.0, 0, 0] and square(0, 0.5, 0.25)[0] == pytest.approx(4 * 0.75 * 0.75)


# ---- flow set-up ----------------------------------------------------------------------------------

class FakeFlow(Recorder):
    def __init__(self, mesh, rho, mu, **kw):
        super().__init__()
        self.patches = mesh.facet_set_names
        self.calls.append(("init", (rho, mu), kw))
        FakeFlow.last = self

    def __getattr__(self, name):
        return lambda *a, **kw: self.calls.append((name, a, kw))


def flow_setup(monkeypatch, mesh, bcs, **body):
    monkeypatch.setattr(kelmora, "Flow", FakeFlow)
    p = project.new_project("cfd", mesh.dim)
    p["bcs"] = bcs
    p["body"].update(body)
    return p


@pytest.mark.parametrize("lid, driven", [
    ({"vx": "1"}, True), ({"vx": "0"}, False), ({"vx": "0.0"}, False), ({"vx": ""}, False),
    ({"vx": "0.00"}, False), ({"vx": "1e-9"}, False), ({"vx": " -0.5 "}, True),
    ({"vx": "0", "vy": "0", "vz": "1"}, False),  # a z velocity has no effect in 2D
])
@pytest.mark.parametrize("typed", [True, False])  # a boundary without a type is a wall, as the checks read it
def test_flow_drive_check_reads_numbers(monkeypatch, rect, lid, driven, typed):
    p = flow_setup(monkeypatch, rect, {"top": dict(type="wall", **lid) if typed else dict(lid)})
    stop = RuntimeError("set-up passed")

    def settings(self, **kw):
        raise stop
    monkeypatch.setattr(FakeFlow, "settings", settings, raising=False)
    with pytest.raises((ValueError, RuntimeError)) as e:
        runner._solve_cfd(p, rect, lambda k, d: None, lambda: False, SI)
    if driven:
        assert e.value is stop
        assert [c for c in FakeFlow.last.calls if c[0] == "wall"][0][1] == ("top",)
    else:
        assert str(e.value).startswith("Nothing drives the flow: add a velocity inlet")
    assert (project.check(p, set(rect.sets)) == []) == driven


def test_flow_set_up_problems_in_order(monkeypatch, rect):
    p = flow_setup(monkeypatch, rect, {
        "left": {"type": "inlet", "vx": "abc", "vy": "", "intensity": "abc"},
        "top": {"type": "wall", "vx": "", "vy": "", "t": "20", "q": "5"},
        "right": {"type": "outlet", "p": " "}, "nowhere": {"type": "wall", "vx": "x"}})
    with pytest.raises(ValueError) as e:
        runner._solve_cfd(p, rect, lambda k, d: None, lambda: False, SI)
    assert str(e.value).split("\n") == [
        "Inlet velocity on 'left' vx: 'abc' is not a number",
        "Turbulence intensity on 'left': 'abc' is not a number",
        "Wall 'top': give a temperature or a heat flux, not both",
        "Outlet pressure on 'right': enter a number"]
    calls = FakeFlow.last.calls
    assert calls[1] == ("inlet", ("left", [0.0, 0.0]), {"temperature": None, "turbulence_intensity": 0.05})
    assert calls[2] == ("outlet", ("right", 0.0), {})



@pytest.mark.parametrize("body, gravity", [
    ({"gravity_on": True, "gravity": [0, -9.81, 2]}, [0.0, -9.81]),  # a z left from a 3D entry
    ({"gravity_on": False}, [0.0, 0.0]),
])
def test_a_2d_flow_is_given_gravity_of_two_components(monkeypatch, rect, body, gravity):
    # The flow model refuses a 2D vector with a nonzero z; the window takes the plane's part, as
    # the structural run does.
    p = flow_setup(monkeypatch, rect, {"left": {"type": "inlet", "vx": "1"}}, **body)
    got = []

    def settings(self, **kw):
        got.append(kw["gravity"])
        raise RuntimeError("set-up passed")
    monkeypatch.setattr(FakeFlow, "settings", settings, raising=False)
    with pytest.raises(RuntimeError, match="set-up passed"):
        runner._solve_cfd(p, rect, lambda k, d: None, lambda: False, SI)
    assert got == [gravity]

# ---- tunnel report --------------------------------------------------------------------------------

def tunnel_project(dim, inlet, up=None, area=0.0, speed=10.0):
    p = project.new_project("cfd", dim)
    g = p["geometry"]
    g["source"] = "build"
    if up:
        g["up"] = up
    g["tunnel"].update(on=True, area=area, speed=speed)
    p["bcs"] = {"inlet": {"type": "inlet", **inlet}} if inlet is not None else {}
    return p


@pytest.fixture
def body(monkeypatch):
    import kelmora.partfile
    import kelmora.tunnel
    monkeypatch.setattr(kelmora.partfile, "body_bbox", lambda g, dim: ([0.0, 0.0, 0.0], [1.0, 0.5, 0.25]))
    monkeypatch.setattr(kelmora.tunnel, "frontal_area", lambda mesh, name: 0.5)


def report(p, force, history=None, steps_converged=True):
    import kelmora.tunnel as tunnel
    mesh = types.SimpleNamespace(dim=p["dim"])
    f = types.SimpleNamespace(pressure=np.array([50.0, -25.0]))
    lines, fields = [], {}
    out = runner._tunnel_report(p, mesh, f, force, {"density": 1.0, "viscosity": 1e-5},
                                tunnel.settings(p["geometry"]), lines, fields, history, steps_converged)
    return out, runner.summary_text(lines, SI).split("\n"), fields


@pytest.mark.parametrize("inlet, speed", [({"vx": "12.5", "vy": "0"}, 12.5), ({"vx": "3", "vy": "4"}, 5.0)])
def test_tunnel_report_uses_the_inlet_speed(body, inlet, speed):
    p = tunnel_project(2, inlet, area=0.5)
    out, lines, fields = report(p, [10.0, -1.0])
    q = 0.5 * speed ** 2
    assert out["coefficients"] == pytest.approx({"Cd": 10.0 / (q * 0.5), "Cl": -1.0 / (q * 0.5)})
    assert fields["cp"]["values"] == pytest.approx(np.array([50.0, -25.0]) / q) and fields["cp"]["kind"] is None
    assert lines[0] == "KelTunnel (flow along +x at %s):" % SI.fmt(speed, "velocity")
    assert out["reynolds"] == pytest.approx(speed * 1.0 / 1e-5)


# A fluid at rest or blowing from the outlet has no drag coefficient to quote, whatever the
# tunnel's own speed setting says.
@pytest.mark.parametrize("inlet", [{"vx": "-12.5", "vy": "0"}, {"vx": "0"}, {"vx": ""}, {"vy": "2"}, None,
                                   {"type": "wall", "vx": "10"}])
def test_tunnel_report_refuses_an_inlet_not_blowing_along_x(body, inlet):
    p = tunnel_project(2, inlet, area=0.5)
    lines = []
    with pytest.raises(ValueError, match=r"^Inlet velocity on 'inlet' vx: must be greater than zero$"):
        import kelmora.tunnel as tunnel
        runner._tunnel_report(p, types.SimpleNamespace(dim=2), types.SimpleNamespace(pressure=np.array([1.0])),
                              [1.0, 0.0], {"density": 1.0, "viscosity": 1e-5}, tunnel.settings(p["geometry"]),
                              lines, {}, None)
    assert lines == []


@pytest.mark.parametrize("up, lift", [("z", 3.0), ("y", 2.0)])
def test_tunnel_report_lift_follows_the_up_axis_in_3d(body, up, lift):
    p = tunnel_project(3, {"vx": "10"}, up=up, area=0.5)
    out, lines, _ = report(p, [1.0, 2.0, 3.0])
    q = 0.5 * 100
    assert out["coefficients"]["Cl"] == pytest.approx(lift / (q * 0.5))
    assert lines[2] == "  reference: frontal area 0.5 m²"
    assert lines[3].startswith("  Cd = 0.0400, Cs = ")


def test_tunnel_report_history_and_blockage(body):
    p = tunnel_project(2, {"vx": "10"}, area=0.0)
    out, lines, _ = report(p, [1.0, 0.0], history=[(0.1, 5.0, 1.0), (0.2, 5.0, -1.0)])
    assert out["force_history"]["Cd"] == pytest.approx([5.0 / (50 * out["reference_area"])] * 2)
    assert "shedding" not in out and lines[-1].startswith("  No periodic shedding found")
    assert any(line.startswith("  blockage (frontal area / tunnel section): ") for line in lines)


def shedding_history(growth, periods=8, steps=40):
    """A lift that swings at period 0.1 s with its swing growing by growth per second, and a
    steady drag."""
    t = np.arange(periods * steps + 1) * (0.1 / steps)
    return [(ti, 5.0, np.exp(growth * ti) * np.sin(2 * np.pi * ti / 0.1)) for ti in t]


@pytest.mark.parametrize("growth, periods, converged, said", [
    (0.0, 8, True, "  Shedding over the last 3 periods: Strouhal number"),
    (3.0, 8, True, "  The run is too short to measure the shedding: over the 3 periods of its second half"),
    (0.0, 5, True, "  The run is too short to measure the shedding: over the 2 periods of its second half"),
    (0.0, 8, False, "  The shedding is not measured: time steps ended unconverged"),
])
def test_a_shedding_is_quoted_only_once_settled(body, growth, periods, converged, said):
    p = tunnel_project(2, {"vx": "10"}, area=0.0)
    out, lines, _ = report(p, [1.0, 0.0], history=shedding_history(growth, periods), steps_converged=converged)
    assert lines[-1].startswith(said), lines[-1]
    assert ("shedding" in out) == said.startswith("  Shedding")


class SolvedFlow(FakeFlow):
    """A flow model that records its set-up and answers like a solved one."""

    steady_answer = {"converged": False, "iteration": 37}

    def __init__(self, mesh, rho, mu, **kw):
        super().__init__(mesh, rho, mu, **kw)
        self.patches = ("inlet", "outlet", "sides", "body")
        c = 3
        self.speed, self.velocity = np.array([1.0, 2.0, 4.0]), np.ones((c, mesh.dim))
        self.pressure, self.temperature = np.array([50.0, 0.0, -50.0]), np.zeros(c)
        self.k = self.eddy_viscosity = np.zeros(c)
        self.centres, self.time, self.converged = np.zeros((c, mesh.dim)), 0.3, False

    def __getattr__(self, name):
        return lambda *a, **kw: self.calls.append((name, a, kw))

    def solve(self, report_every, callback):
        for i in range(1, 4):
            if not callback({"iteration": i, "continuity": 0.1 / i, "momentum": 0.2 / i, "energy": 0.0}):
                break
        return dict(self.steady_answer)

    def advance(self, dt, steps, scheme, max_outer, callback, monitor_forces):
        self.calls.append(("advance", (dt, steps), {"scheme": scheme, "max_outer": max_outer,
                                                    "monitor_forces": monitor_forces}))
        for i in range(1, steps + 1):
            callback(i, i * dt)
        rows = [[i * dt, 2.0, 0.5, -1.0] for i in range(1, steps + 1)]
        return {"forces": {"body": rows}}

    def mass_flow(self):
        return {"outlet": 1.5, "inlet": -1.5, "sides": 0.0, "body": 0.0}

    def force(self, name):
        return {"total": [2.0, 0.5, -1.0][:3]}

    def heat_flow(self, name):
        return 12.0


def tunnel_flow(monkeypatch, dim, **solver):
    import kelmora.partfile
    monkeypatch.setattr(kelmora, "Flow", SolvedFlow)
    monkeypatch.setattr(kelmora.partfile, "body_bbox", lambda g, d: ([0.0, 0.0, 0.0], [1.0, 0.5, 0.25]))
    p = tunnel_project(dim, {"type": "inlet", "vx": "10", "vy": "0", "vz": "0", "intensity": "0"}, area=0.5)
    p["geometry"]["up"] = "z"
    p["bcs"]["outlet"] = {"type": "outlet", "p": ""}
    p["bcs"]["sides"] = {"type": "symmetry"}
    p["fluid"].update(density=1.0, viscosity=1e-5)
    p["solver"].update(solver)
    mesh = types.SimpleNamespace(dim=dim, facet_set_names=("inlet", "outlet", "sides", "body"))
    return p, mesh


def test_flow_run_steady_stopped_with_the_tunnel_report(monkeypatch):
    p, mesh = tunnel_flow(monkeypatch, 2)
    msgs, asked = [], []

    def stop():
        asked.append(1)
        return len(asked) >= 2
    res = runner._solve_cfd(p, mesh, lambda k, d: msgs.append((k, d)), stop, SI)
    f = SolvedFlow.last
    assert f.calls[1:4] == [("inlet", ("inlet", [10.0, 0.0]), {"temperature": None, "turbulence_intensity": 0.05}),
                            ("outlet", ("outlet", 0.0), {}), ("symmetry", ("sides",), {})]
    assert [k for k, _ in msgs] == ["log", "residual", "residual", "log"]
    assert res["residuals"].shape == (2, 4) and res["residuals"][1].tolist() == [2, 0.05, 0.1, 0.0]
    lines = res["summary"].split("\n")
    assert lines[:3] == ["Solution stopped by the user after 37 iterations.",
                         "Velocity magnitude: maximum %s" % SI.fmt(4.0, "velocity"),
                         "Mass flow out of each boundary (%s per unit depth; negative = in):" % SI.unit("mass_flow")]
    assert lines[3:5] == ["  inlet: -1.5000e+00", "  outlet: 1.5000e+00"]
    assert lines[6] == "  body: Fx = 2.0000e+00, Fy = 5.0000e-01" and lines[7] == "KelTunnel (flow along +x at 10 m/s):"
    assert list(res["fields"]) == ["speed", "vx", "vy", "pressure", "cp"]


@pytest.mark.parametrize("answer, line", [
    ({"converged": True, "iteration": 1}, "Solution converged after 1 iteration."),
    ({"converged": False, "iteration": 2}, "Solution not converged after 2 iterations."),
])
def test_flow_run_headline_counts_its_iterations(monkeypatch, answer, line):
    p, mesh = tunnel_flow(monkeypatch, 2)
    monkeypatch.setattr(SolvedFlow, "steady_answer", answer)
    msgs = []
    res = runner._solve_cfd(p, mesh, lambda k, d: msgs.append((k, d)), lambda: False, SI)
    assert res["summary"].split("\n")[0] == line
    assert ("log", "Steady solution" + line[len("Solution"):]) in msgs
    v = res["values"]
    assert list(v)[:4] == ["forces", "mass_flow", "heat_flow", "converged"] and v["forces"] == {"body": [2.0, 0.5]}
    assert v["coefficients"] == pytest.approx({"Cd": 2.0 / (50 * 0.5), "Cl": 0.5 / (50 * 0.5)})
    assert "force_history" not in v


RECOVERED = {"converged": True, "iteration": 1273, "notes": ["..."] * 2, "recoveries": [
    {"iteration": 223, "back_to": 135, "alpha_u": 0.8 * 0.75, "limited": False},
    {"iteration": 1110, "back_to": 1039, "alpha_u": 0.8 * 0.75, "limited": True}]}


@pytest.mark.parametrize("lang, said", [
    ("en", ["The residuals grew: at iteration 223 the solution went back to that of iteration 135 and went on with "
            "the velocity relaxation lowered to 0.6.",
            "The residuals grew: at iteration 1110 the solution went back to that of iteration 1039 and went on with "
            "the convected velocities' gradients limited (bounded linear upwind) and the velocity relaxation 0.6."]),
    ("de", ["Die Residuen sind gestiegen: Bei Iteration 223 ging die Lösung auf die von Iteration 135 zurück und lief "
            "mit der auf 0.6 verringerten Geschwindigkeitsrelaxation weiter.",
            "Die Residuen sind gestiegen: Bei Iteration 1110 ging die Lösung auf die von Iteration 1039 zurück und lief "
            "mit begrenzten Gradienten der konvektierten Geschwindigkeiten (beschränktes Linear-Upwind-Verfahren) und "
            "der Geschwindigkeitsrelaxation 0.6 weiter."]),
])
def test_flow_run_says_how_a_diverging_run_recovered(monkeypatch, lang, said):
    p, mesh = tunnel_flow(monkeypatch, 2)
    monkeypatch.setattr(SolvedFlow, "steady_answer", RECOVERED)
    msgs = []
    translations.set_language(lang)
    try:
        runner._solve_cfd(p, mesh, lambda k, d: msgs.append((k, d)), lambda: False, SI)
    finally:
        translations.set_language("en")
    logs = [d for k, d in msgs if k == "log"]
    assert logs[1:3] == said and len(logs) == 4


CHANNEL = {"kind": "rectangle", "lx": 2.0, "ly": 0.2, "nx": 20, "ny": 4, "element": "quad4", "grading": 0.0}


def channel_flow(**solver):
    """Air at 10 m/s between walls 0.2 m apart (on the CHANNEL mesh)."""
    p = project.new_project("cfd", 2)
    p["bcs"].update(left={"type": "inlet", "vx": "10", "vy": "0", "vz": "0"}, right={"type": "outlet", "p": "0"})
    p["fluid"].update(density=1.2, viscosity=1.8e-5)
    p["solver"].update(solver)
    return p


@pytest.mark.parametrize("wall_functions, steady, lang, said", [
    (False, True, "en", "The first cells on a wall lie too far from it for the resolved wall treatment of the SST "
                        "model (y+ above 5)"),
    (True, False, "de", "Die ersten Zellen an einer Wand passen nicht zu den Wandfunktionen (y+ außerhalb von etwa 30 "
                        "bis 300)"),
])
def test_a_flow_whose_first_cells_do_not_suit_the_wall_treatment_says_so(wall_functions, steady, lang, said):
    # Air at 10 m/s between walls 0.2 m apart on four rows of cells: y+ about 130 (resolved) and
    # 700 (wall functions), which the solver package notes; the window says it once for the two
    # walls, in its language, with each wall's figures after it.
    p = channel_flow(turbulence="sst", wall_functions=wall_functions, max_iter=300, steady=steady, steps=2, dt=0.01)
    mesh = runner.load_mesh(CHANNEL)
    msgs = []
    translations.set_language(lang)
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", kelmora.model.ConvergenceWarning)  # the two steps from rest
            res = runner._solve_cfd(p, mesh, lambda k, d: msgs.append((k, d)), lambda: False, SI)
    finally:
        translations.set_language("en")
    lines = res["summary"].split("\n")
    at = [i for i, x in enumerate(lines) if x.startswith(said)]
    assert len(at) == 1 and lines[at[0] + 1].startswith("(y+ of the first cells on wall 'bottom' ")
    assert lines[at[0] + 2].startswith("(y+ of the first cells on wall 'top' ")
    assert [d for k, d in msgs if k == "log" and d.startswith(said)] == ["\n".join(lines[at[0]:at[0] + 3])]


def cantilever_yielding(**solver):
    """A plane-strain cantilever (on a mesh 1 m by 0.1 m) whose tip load its yield stress (10 kPa) cannot carry."""
    p = project.new_project("static", 2)
    p["model2d"] = "plane_strain"
    p["bcs"] = {"left": {"type": "fixed"}, "top": {"type": "force", "fx": "0", "fy": "-1000"}}
    p["material"]["yield_stress"] = 1e4
    p["solver"].update(plastic=True, **solver)
    return p


@pytest.mark.parametrize("make, mesh, english, said, end", [
    # Two steps from rest end unconverged at the outer iterations allowed.
    (lambda: channel_flow(max_iter=5, steady=False, steps=2, dt=0.01), CHANNEL,
     "Flow.advance: 2 of 2 time steps ended unconverged at max_outer = 20 outer iterations",
     "Löser-Warnung: Flow.advance: 2 von 2 Zeitschritten endeten bei max_outer = 20 äußeren Iterationen "
     "unkonvergiert (der erste bei Schritt 1; der schlechteste endete bei Kontinuität ", "; tol = 1e-06)"),
    (lambda: channel_flow(max_iter=5, steady=True), CHANNEL,
     "Flow.solve: the steady flow did not converge within max_iter = 5 iterations",
     "Löser-Warnung: Flow.solve: die stationäre Strömung hat innerhalb von max_iter = 5 Iterationen nicht "
     "konvergiert (letzte Residuen: Kontinuität ", "; tol = 1e-06)"),
    # The elastoplastic run carries the first of its two load steps, not the second.
    (lambda: cantilever_yielding(load_steps=2), {**RECT, "ly": 0.1, "nx": 8},
     "Elasticity.plastic: the load could not be carried to the end; the last factor reached is 0.5",
     "Löser-Warnung: Elasticity.plastic: die Last konnte nicht bis zum Ende getragen werden; der zuletzt erreichte "
     "Faktor ist ", "ist 0.5"),
])
def test_a_run_whose_solver_warns_logs_the_warning_in_the_window_language(make, mesh, english, said, end):
    p = make()
    p["_display"] = {"language": "de"}
    msgs = []
    try:
        res = runner.solve(p, mesh, lambda k, d: msgs.append((k, d)))
    finally:
        translations.set_language("en")
    warned = [d for k, d in msgs if k == "log" and d.startswith("Löser-Warnung: ")]
    assert len(warned) == 1 and warned[0].startswith(said) and end in warned[0], warned
    # The result keeps the library's English, which scripts read.
    assert len(res["warnings"]) == 1 and res["warnings"][0].startswith(english) and not res["converged"]


def test_a_large_deflection_run_on_locking_cells_gives_the_librarys_note_in_the_window_language():
    # Plane-strain tri3 at Poisson 0.49: all 16 cells lock. Scripts read the note in English;
    # the summary says the same note in the interface language, and in the next one after a change.
    p = cantilever_yielding()
    p["material"]["nu"] = 0.49
    p["solver"].update(plastic=False, large_deflection=True, load_steps=2)
    p["_display"] = {"language": "de"}
    try:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            res = runner.solve(p, {**RECT, "ly": 0.1, "element": "tri3"}, lambda k, d: None)
        french = (translations.set_language("fr"), runner.summary_text(res["summary_lines"], SI))[1]
    finally:
        translations.set_language("en")
    assert [str(w.message) for w in caught if w.category is UserWarning] == [
        "Elasticity.large_deformation: 16 linear cells lock at this Poisson's ratio (above 0.45): the displacements "
        "are far too small; use quadratic cells (quad9, tri6, tet10)"]
    assert ("16 lineare Zellen versteifen bei dieser Querkontraktionszahl (über 0.45, Locking): die Verschiebungen "
            "sind viel zu klein; quadratische Zellen verwenden (quad9, tri6, tet10)") in res["summary"].split("\n")
    assert ("16 cellules linéaires se verrouillent à ce coefficient de Poisson (au-dessus de 0.45) : les "
            "déplacements sont bien trop faibles ; utilisez des cellules quadratiques (quad9, tri6, tet10)"
            ) in french.split("\n")


def test_flow_run_in_time_follows_the_lift_along_the_up_axis(monkeypatch):
    p, mesh = tunnel_flow(monkeypatch, 3, steady=False, steps=3, dt=0.1)
    msgs = []
    res = runner._solve_cfd(p, mesh, lambda k, d: msgs.append((k, d)), lambda: False, SI)
    f = SolvedFlow.last
    adv = [c for c in f.calls if c[0] == "advance"][0]
    assert adv[2] == {"scheme": "bdf2", "max_outer": 20, "monitor_forces": ["body"]}
    assert [d for k, d in msgs if k == "progress"] == pytest.approx([1 / 3, 2 / 3, 1.0])
    assert res["summary"].startswith("Solution advanced to t = 0.3 s.") and res["residuals"].shape == (0, 4)
    hist = res["values"]["force_history"]
    q = 50 * 0.5
    assert hist["Cl"] == pytest.approx([-1.0 / q] * 3) and hist["Cd"] == pytest.approx([2.0 / q] * 3)
    assert res["values"]["coefficients"]["Cl"] == pytest.approx(-1.0 / q)


@pytest.mark.parametrize("steps, step, line", [(100, 50, True), (100, 51, False), (39, 7, True), (10, 3, True)])
def test_transient_callback(steps, step, line):
    msgs = []
    go = runner._transient_cb(lambda k, d: msgs.append((k, d)), lambda: True, steps, SI, step, 0.5)
    assert go is False and msgs[0] == ("progress", step / steps)
    assert (msgs[1:] == [("log", "  step %d/%d, t = 0.5 s" % (step, steps))]) == line and len(msgs) == 1 + line


@pytest.mark.parametrize("spec", [RECT, BOX])
def test_thermal_heat_balance_with_the_solver_package(spec):
    # Steady state without a source: what flows in through the fixed temperature leaves by
    # convection, and a 3D model has no depth line.
    mesh = runner.load_mesh(spec)
    p = project.new_project("thermal", mesh.dim)
    p["bcs"] = {"left": {"type": "temperature", "t": "100"}, "right": {"type": "convection", "h": "25", "t_inf": "20"}}
    res = runner._solve_thermal(p, mesh, lambda k, d: None, SI)
    heat = res["values"]["heat_in"]
    assert heat["left"] > 0 and heat["left"] + heat["right"] == pytest.approx(0.0, abs=1e-6 * heat["left"])
    assert res["summary"].endswith("of depth)") == (mesh.dim == 2)


@pytest.mark.parametrize("plastic", [False, True])
def test_reactions_of_supports_that_share_a_node_balance_the_load_with_the_solver_package(plastic):
    # "left" is fixed and "bottom" a roller in y: the corner node is held in y by both and
    # counts once, for "left" (listed first), and the roller carries nothing along x.
    p = project.new_project("static", 2)
    p["model2d"] = "plane_strain"
    p["bcs"] = {"left": {"type": "fixed"}, "bottom": {"type": "displacement", "ux": "", "uy": "0"},
                "top": {"type": "force", "fx": "300", "fy": "-1000"}}
    p["solver"].update(plastic=plastic, load_steps=2)
    res = runner.solve(p, {**RECT, "nx": 8, "ny": 2})
    r = res["values"]["reactions"]
    assert r["left"][0] == pytest.approx(-300.0, rel=1e-6) and r["bottom"][0] == 0.0
    assert r["left"][1] + r["bottom"][1] == pytest.approx(1000.0, rel=1e-6) and r["bottom"][1] > 0
    assert "its reaction counts once, for the support listed first" in res["summary"]
    if plastic:
        assert res["values"]["load_reached"] == 1.0 and "(converged)" in res["summary"]
