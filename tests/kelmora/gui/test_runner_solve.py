"""The solve entry and the structural runs, with a recording elasticity model in place of the
solver package's (the calls it receives and the result records made from its answers)."""

import copy
import math
import types
import warnings

import numpy as np
import pytest

import kelmora
from kelmora import Mesh
from kelmora.gui import project, runner, translations
from kelmora.units import UnitSystem

SI = UnitSystem()
RECT = {"kind": "rectangle", "lx": 1.0, "ly": 0.1, "nx": 10, "ny": 2, "element": "quad4", "grading": 0.0}
BOX = {"kind": "cuboid", "lx": 1.0, "ly": 0.1, "lz": 0.1, "nx": 4, "ny": 1, "nz": 1, "element": "hex8"}


class Fake:
    """Records every call on the model; runs answer with the solutions set on the class."""

    made = []
    answers = {}

    def __init__(self, mesh, E, nu, **kw):
        self.mesh, self.calls = mesh, [("init", E, nu, kw)]
        Fake.made.append(self)

    def __getattr__(self, name):
        def record(*args, **kw):
            self.calls.append((name, args, kw))
            answer = Fake.answers.get(name)
            return answer(*args) if callable(answer) else answer
        return record


@pytest.fixture
def fake(monkeypatch):
    Fake.made, Fake.answers = [], {}
    monkeypatch.setattr(kelmora, "Elasticity", Fake)
    yield Fake
    translations.set_language("en")


def proj(analysis="static", dim=2, bcs=None, **solver):
    p = project.new_project(analysis, dim)
    p["bcs"] = {"left": {"type": "fixed"}} if bcs is None else bcs
    p["solver"].update(solver)
    return p


def model(p, mesh):
    problems = []
    s, supports = runner._structural_model(p, mesh, problems)
    return s, supports, problems


def calls(s, name=None):
    return [c for c in s.calls[1:] if name is None or c[0] == name]


# ---- structural model -----------------------------------------------------------------------

def test_model_set_up_and_conditions_2d(fake):
    mesh = runner.load_mesh(RECT)
    p = proj(bcs={"left": {"type": "fixed"}, "bottom": {"type": "displacement", "ux": "0.001", "uy": ""},
                  "top": {"type": "displacement", "ux": "", "uy": " "},
                  "right": {"type": "force", "fx": 0, "fy": "-1000"}})
    p.update(thickness=0.01, model2d="plane_strain")
    p["material"]["density"] = ""
    s, supports, problems = model(p, mesh)
    assert s.calls[0] == ("init", 200e9, 0.3, {"model": "plane_strain", "thickness": 0.01, "density": None})
    name, args, kw = s.calls[1]
    assert name == "solver" and kw["method"] == "auto" and kw["incompatible_modes"] is True
    assert kw["direct_mb"] > 0 and kw["amg_mb"] > 0
    assert calls(s)[1:] == [("clamp", ("left",), {}), ("fix", ("bottom",), {"x": 0.001}), ("fix", ("top",), {}),
                            ("traction", ("right", [0.0, pytest.approx(-1e6)]), {})]
    # The clamp holds x at 0 where bottom, given after it, prescribes 1 mm: refused.
    assert supports == ["left", "bottom"] and len(problems) == 1
    assert problems[0].startswith("'left' and 'bottom' prescribe different displacements in x at the nodes they share")


def test_modal_model_fixes_given_directions_and_ignores_loads(fake):
    mesh = runner.load_mesh(RECT)
    p = proj("modal", bcs={"bottom": {"type": "displacement", "ux": "0.5", "uy": ""},
                           "right": {"type": "pressure", "p": ""}, "top": {"type": "force", "fy": "x"}})
    p["body"]["gravity_on"] = True
    p["material"]["density"] = None
    s, supports, problems = model(p, mesh)
    assert calls(s)[1:] == [("fix", ("bottom",), {"x": 0.0})] and supports == ["bottom"] and problems == []
    s, supports, problems = model(proj("modal", bcs={}), mesh)
    assert problems == ["Add at least one support (fixed or prescribed displacement); otherwise the body is free "
                        "to move and the solution is undefined"]


def test_model_problems_in_order(fake):
    mesh = runner.load_mesh(BOX)
    p = proj(dim=3, bcs={"left": {"type": "fixed"}, "top": {"type": "force", "fx": "abc", "fz": "inf"},
                         "edge_1": {"type": "traction", "tx": 1}, "right": {"type": "pressure", "p": " "}})
    p["body"]["gravity_on"] = True
    p["material"]["density"] = 0
    s, supports, problems = model(p, mesh)
    assert problems == ["Force on 'top' fx: 'abc' is not a number", "Force on 'top' fz: must be finite",
                        "'edge_1' is an edge or a point: tractions and pressures need a face",
                        "Pressure on 'right': enter a number", "Density (needed for gravity): must be greater than zero"]
    assert [c[0] for c in calls(s)] == ["solver", "clamp", "traction"]


def test_forces_on_node_sets_gravity_and_pressure(fake):
    mesh = runner.load_mesh(BOX)
    corner = [n for n in mesh.node_set("right")][:4]
    mesh_sets = types.SimpleNamespace(**{k: getattr(mesh, k) for k in ["dim", "nodes", "facet_set_names"]})
    mesh_sets.node_set = lambda name: corner
    mesh_sets.facets = mesh.facets
    mesh_sets.cells_by_type = mesh.cells_by_type
    mesh_sets.cell_centres = mesh.cell_centres
    p = proj(dim=3, bcs={"left": {"type": "fixed"}, "edge_9": {"type": "force", "fx": 100},
                         "right": {"type": "pressure", "p": "1e5"}})
    p["body"].update(gravity_on=True, gravity=[0, 0, -10, 5])
    p["material"]["density"] = "1000"
    s, supports, problems = model(p, mesh_sets)
    assert problems == []
    loads = calls(s, "point_load")
    assert [c[1] for c in loads] == [(int(n), [25.0, 0.0, 0.0]) for n in corner]
    assert all(type(c[1][0]) is int for c in loads)
    (traction,) = calls(s, "traction")
    t = traction[1][1]
    assert t(1.0, 0.05, 0.05) == pytest.approx([-1e5, 0, 0]) and t(1.0, 0.0, 0.0) == pytest.approx([-1e5, 0, 0])
    assert calls(s, "body_force") == [("body_force", ([0.0, 0.0, -10000.0],), {})]


def test_force_on_a_boundary_without_measure_or_nodes_is_a_problem(fake, monkeypatch):
    # Both facets of the edge "right" have collapsed to a point: it has nodes but no length.
    flat = types.SimpleNamespace(dim=2, facet_set_names=("left", "right"), node_set=lambda name: [0, 1],
                                 nodes=np.zeros((3, 3)), facets=lambda name: {"line2": np.array([[0, 1], [1, 2]])})
    s, supports, problems = model(proj(bcs={"left": {"type": "fixed"}, "right": {"type": "force", "fx": 1}}), flat)
    assert problems == ["Force on 'right': the boundary has no length or area to spread the force over"]
    shim = types.SimpleNamespace(dim=2, facet_set_names=(), node_set=lambda name: [0, 1] if name == "left" else [])
    s, supports, problems = model(proj(bcs={"left": {"type": "fixed"}, "p": {"type": "force", "fx": 1}}), shim)
    assert problems == ["Force on 'p': the boundary has no nodes to carry the force"]


def test_vec_and_facet_sets():
    problems = []
    assert runner._vec({"fx": "10", "fy": "", "fz": "5"}, ("fx", "fy", "fz"), "F", problems, 2) == [10.0, 0.0]
    assert runner._vec({"fx": "10"}, ("fx", "fy", "fz"), "F", problems, 2, blank_as_none=True) == [10.0, None]
    assert runner._vec({"fx": "a", "fy": "b", "fz": "c"}, ("fx", "fy", "fz"), "Force on 'top'", problems, 3) == [0.0] * 3
    assert problems == [f"Force on 'top' f{c}: '{v}' is not a number" for c, v in zip("xyz", "abc")]
    mesh = runner.load_mesh(RECT)
    assert runner._is_facet_set(mesh, "left") and not runner._is_facet_set(mesh, "domain")
    assert not runner._is_facet_set(mesh, "nowhere")


# ---- result pieces ----------------------------------------------------------------------------

def test_fields_points_and_display():
    assert runner._field("Displacement {c}", "displacement", "node", 1, c="x") == {
        "label": "Displacement {c}", "args": {"c": "x"}, "kind": "displacement", "loc": "node", "values": 1}
    u = np.array([[3.0, 4.0], [0, 0], [1, 0]])
    fields, mag = runner._displacement_fields(u, 2)
    assert list(fields) == ["displacement", "ux", "uy"] and mag.tolist() == [5, 0, 1]
    assert fields["ux"]["values"].tolist() == [3, 0, 1] and fields["uy"]["args"] == {"c": "y"}
    assert list(runner._displacement_fields(np.zeros((2, 3)), 3)[0])[-1] == "uz"
    mm = UnitSystem({"length": "mm"})
    assert runner._fmt_xyz([0.5, 0.1, 0.0], 2, SI) == "0.5, 0.1 m"
    assert runner._fmt_xyz([0.5, 0.1, 0.0], 2, mm) == "500, 100 mm"
    assert runner._fmt_xyz([12345.0, 0, -0.25], 3, SI) == "1.234e+04, 0, -0.25 m"
    assert [runner._converged(v) for v in (True, 0, [], None)] == ["converged"] + ["not converged"] * 3
    U = runner._display({"_display": {"language": "xx", "units": {"length": "mm", "force": "lightyears"}}})
    assert U.unit("length") == "mm" and U.unit("force") == "N"
    assert runner._display({}).unit("length") == "m"


# ---- runs -------------------------------------------------------------------------------------

def static_solution(n, dim, iterations=0):
    u = np.zeros((n, dim))
    u[:, 1] = -np.linspace(0, 1e-3, n)
    comps = {c: np.full(n, float(i)) for i, c in enumerate(["xx", "yy", "zz", "yz", "xz", "xy"])}
    return types.SimpleNamespace(
        u=u, displacement_magnitude=np.abs(u[:, 1]), von_mises=np.linspace(0, 2.5e8, n),
        stress_component=lambda c: comps[c], principal_stresses=lambda: np.tile([3.0, 2.0, 1.0], (n, 1)),
        reaction=lambda name: np.array([-1200.0, 450.0, 7.0][:dim]), iterations=iterations, residual=3.2e-13,
        stress=np.zeros((n, 3)))


def test_static_run_result_2d(fake):
    mesh = runner.load_mesh(RECT)
    fake.answers["solve"] = static_solution(mesh.n_nodes, 2)
    log = []
    res = runner._solve_structural(proj(), mesh, lambda k, d: log.append((k, d)), UnitSystem({"force": "kN"}))
    assert log == [("log", "Solving the linear static problem ...")]
    assert list(res) == ["fields", "displacement", "stress", "default", "summary", "summary_lines", "modes", "values"]
    assert list(res["fields"]) == ["displacement", "ux", "uy", "von_mises", "sxx", "syy", "sxy", "s1", "s3"]
    assert res["fields"]["sxy"]["args"] == {"c": "xy"} and res["fields"]["s3"]["values"].tolist()[0] == 1.0
    last = mesh.n_nodes - 1
    where = runner._fmt_xyz(mesh.nodes[last], 2, SI)
    assert res["summary"].splitlines() == [
        f"Maximum displacement: 0.001 m at ({where})", "Maximum von Mises stress: 2.5e+08 Pa",
        "Reactions at supports (kN):", "  left: Rx = -1.2000e+00, Ry = 4.5000e-01",
        "Linear solver: direct, relative residual 3.2e-13"]
    v = res["values"]
    assert v["max_displacement"] == 1e-3 and type(v["max_von_mises"]) is float and list(v["reactions"]) == ["left"]
    assert res["default"] == "von_mises" and res["modes"] == []


def test_static_run_3d_iterative(fake):
    mesh = runner.load_mesh(BOX)
    fake.answers["solve"] = static_solution(mesh.n_nodes, 3, iterations=35)
    res = runner._solve_structural(proj(dim=3), mesh, lambda k, d: None, SI)
    assert list(res["fields"]) == ["displacement", "ux", "uy", "uz", "von_mises", "sxx", "syy", "szz", "syz", "sxz",
                                   "sxy", "s1", "s3"]
    lines = res["summary"].splitlines()
    assert lines[3] == "  left: Rx = -1.2000e+03, Ry = 4.5000e+02, Rz = 7.0000e+00"
    assert lines[4] == "Linear solver: 35 iterations, relative residual 3.2e-13"
    assert len(lines) == 5 and res["values"]["locking_cells"] == 0
    # cells that lock are said in the summary, in the language of the moment
    answer = static_solution(mesh.n_nodes, 3)
    answer.locking_cells = 4
    fake.answers["solve"] = answer
    res = runner._solve_structural(proj(dim=3), mesh, lambda k, d: None, SI)
    assert res["summary"].splitlines()[-1].startswith("4 cells (quad4 or hex8 without incompatible modes) lock at")
    assert res["values"]["locking_cells"] == 4
    translations.set_language("de")
    assert runner.summary_text(res["summary_lines"], SI).splitlines()[-1].startswith("4 Zellen (quad4 oder hex8")
    # so is a part that bends on linear simplices
    translations.set_language("en")
    answer = static_solution(mesh.n_nodes, 3)
    answer.stiff_in_bending = True
    fake.answers["solve"] = answer
    res = runner._solve_structural(proj(dim=3), mesh, lambda k, d: None, SI)
    assert res["summary"].splitlines()[-1].startswith("The part bends, and linear cells (tri3, tet4) carry bending")
    assert res["values"]["stiff_in_bending"] is True
    # and linear cells too coarse for their stresses, with the measure in per cent
    answer = static_solution(mesh.n_nodes, 3)
    answer.too_coarse, answer.stress_jump = True, 0.253
    fake.answers["solve"] = answer
    res = runner._solve_structural(proj(dim=3), mesh, lambda k, d: None, SI)
    assert res["summary"].splitlines()[-1].startswith("The stresses of neighbouring linear cells (tri3, tet4) differ "
                                                      "by 25 % of the stresses: the mesh is too coarse for them")
    assert res["values"]["too_coarse"] is True and res["values"]["stiff_in_bending"] is False
    translations.set_language("de")
    assert "um 25 % der Spannungen" in runner.summary_text(res["summary_lines"], SI).splitlines()[-1]
    translations.set_language("en")


def test_problems_stop_before_solving(fake):
    mesh = runner.load_mesh(RECT)
    with pytest.raises(ValueError, match="^Add at least one support"):
        runner._solve_structural(proj(bcs={}), mesh, lambda k, d: None, SI)
    assert calls(Fake.made[0], "solve") == []


def modal_solution(values, n, key):
    return types.SimpleNamespace(**{key: np.array(values)}, shapes=[np.full((n, 2), 3.0 + i) for i in range(len(values))],
                                 iterations=7, converged=True)


def test_modal_and_buckling_runs(fake):
    mesh = runner.load_mesh(RECT)
    fake.answers["modal"] = lambda n: modal_solution([5.0, 12.5], mesh.n_nodes, "frequencies")
    log = []
    res = runner._solve_structural(proj("modal"), mesh, lambda k, d: log.append(d), SI)
    assert calls(Fake.made[-1], "modal")[0][1] == (6,) and log == ["Computing 6 natural frequencies ..."]
    assert res["summary"] == ("Natural frequencies:\n  mode 1: 5 Hz  (31.4159 rad/s)\n"
                              "  mode 2: 12.5 Hz  (78.5398 rad/s)\nSubspace iterations: 7 (converged)")
    assert [m["label"] for m in res["modes"]] == ["Mode 1: 5 Hz", "Mode 2: 12.5 Hz"]
    assert res["values"] == {"frequencies": [5.0, 12.5], "converged": True}
    assert type(res["values"]["frequencies"][0]) is float
    assert res["displacement"] is None and "stress" not in res and res["default"] == "amplitude"
    assert res["fields"]["amplitude"]["kind"] is None
    assert res["fields"]["amplitude"]["values"] == pytest.approx(np.full(mesh.n_nodes, 3 * math.sqrt(2)))

    fake.answers["buckling"] = lambda n: modal_solution([2.5], mesh.n_nodes, "load_factors")
    res = runner._solve_structural(proj("buckling", modes="3", plastic=True), mesh, lambda k, d: None, SI)
    assert calls(Fake.made[-1], "buckling")[0][1] == (3,)
    assert res["summary"].splitlines() == [
        "Buckling load factors (critical load = factor x applied load):", "  mode 1: 2.5",
        "Subspace iterations: 7 (converged)"]
    assert res["modes"][0]["label"] == "Mode 1: factor 2.5" and res["values"] == {"load_factors": [2.5], "converged": True}
    # linear simplices: their modes that bend are said to be too stiff
    stiff = modal_solution([2.5], mesh.n_nodes, "load_factors")
    stiff.stiff_in_bending = True
    fake.answers["buckling"] = lambda n: stiff
    res = runner._solve_structural(proj("buckling"), mesh, lambda k, d: None, SI)
    assert res["summary"].splitlines()[-1].startswith("Linear cells (tri3, tet4) carry bending far too stiffly: the "
                                                      "frequencies and buckling load factors")

    fake.answers["modal"] = lambda n: types.SimpleNamespace(frequencies=[], shapes=[], iterations=3, converged=False)
    with pytest.raises(ValueError, match="no mode shapes"):
        runner._solve_structural(proj("modal", modes=3.0), mesh, lambda k, d: None, SI)
    # loads that only pull: refused in words that say so, not as a solver failure
    fake.answers["buckling"] = lambda n: types.SimpleNamespace(
        load_factors=[], shapes=[], iterations=2, converged=True, notes=["no load compresses the structure"])
    with pytest.raises(ValueError, match="^No load compresses the structure, so it has no buckling load"):
        runner._solve_structural(proj("buckling"), mesh, lambda k, d: None, SI)


class Dispatched(Exception):
    """Raised by the model at the first call that only one run makes."""


def test_dispatch_order(fake):
    mesh = runner.load_mesh(RECT)
    fake.answers["solve"] = static_solution(mesh.n_nodes, 2)
    for call in ["plastic", "add_contact", "large_deformation", "transient"]:
        fake.answers[call] = lambda *a, call=call: (_ for _ in ()).throw(Dispatched(call))
    for analysis, solver, call in [("static", {"plastic": True, "contact_on": True}, "plastic"),
                                   ("static", {"contact_on": True, "large_deflection": True}, "add_contact"),
                                   ("static", {"large_deflection": 1}, "large_deformation"),
                                   ("transient", {"plastic": True}, "transient")]:
        p = proj(analysis, **solver)
        p["material"]["yield_stress"] = 250e6
        p["solver"].update(t_dt=0.01, t_steps=10, contact_slave="left", contact_master="right")
        with pytest.raises(Dispatched, match=f"^{call}$"):
            runner._solve_structural(p, mesh, lambda k, d: None, SI)


def test_large_deflection_run(fake):
    mesh = runner.load_mesh(RECT)
    n = mesh.n_nodes
    u = np.zeros((n, 2))
    u[[3, 5], 0] = 0.02
    fake.answers["large_deformation"] = lambda f: types.SimpleNamespace(u=u, steps=list(f), converged=len(f) != 4)
    log = []
    p = proj()
    del p["solver"]["load_steps"]
    res = runner._solve_large(p, Fake(mesh, 1, 0), [], mesh, lambda k, d: log.append(d), SI)
    (factors,) = calls(Fake.made[-1], "large_deformation")[0][1]
    assert factors == pytest.approx([0.1 * k for k in range(1, 11)]) and factors[-1] == 1.0
    assert log == ["Solving with large deflections in 10 load steps ..."]
    where = runner._fmt_xyz(mesh.nodes[3], 2, SI)
    assert res["summary"].splitlines() == [
        "Large-deflection solution (large rotations, small strains; Saint Venant-Kirchhoff material).",
        f"Maximum displacement: 0.02 m at ({where})", "Load steps: 10 (converged)",
        "Stresses are not shown for large-deflection runs."]
    assert res["values"] == {"max_displacement": 0.02, "converged": True, "reactions": {}} and list(res["fields"]) == [
        "displacement", "ux", "uy"]
    # the reactions the run reports, as the static runs give them
    fake.answers["large_deformation"] = lambda f: types.SimpleNamespace(
        u=u, steps=list(f), converged=True, reactions={"left": [-3.0, 1500.0]}, shared_holds=0, locking_cells=12)
    res = runner._solve_large(proj(), Fake(mesh, 1, 0), ["left"], mesh, lambda k, d: None, SI)
    assert res["summary"].splitlines()[3:6] == ["Reactions at supports at the last step (N):",
                                                "  left: Rx = -3.0000e+00, Ry = 1.5000e+03",
                                                "12 linear cells lock at this Poisson's ratio (above 0.45): the "
                                                "displacements are far too small; use quadratic cells (quad9, tri6, "
                                                "tet10)"]
    assert res["values"]["reactions"] == {"left": [-3.0, 1500.0, 0.0]}
    fake.answers["large_deformation"] = lambda f: types.SimpleNamespace(u=u, steps=list(f), converged=len(f) != 4)
    res = runner._solve_large(proj(load_steps=4.0), Fake(mesh, 1, 0), [], mesh, lambda k, d: None, SI)
    assert calls(Fake.made[-1], "large_deformation")[0][1] == ([0.25, 0.5, 0.75, 1.0],)
    assert len(res["summary"].splitlines()) == 5 and "not converged" in res["summary"]
    # cells squashed flat or turned inside out: the state is no solution, in the solver's words
    fake.answers["large_deformation"] = lambda f: types.SimpleNamespace(u=u, steps=list(f), converged=False,
                                                                        inverted_cells=3)
    res = runner._solve_large(proj(), Fake(mesh, 1, 0), [], mesh, lambda k, d: None, SI)
    assert res["summary"].splitlines()[3] == ("3 cells turn inside out or are squashed flat: Saint Venant-Kirchhoff "
                                              "material does not hold there, and the state reached is not a solution")
    # A count the checks refuse is refused by the run in their words, not cut to a whole number.
    with pytest.raises(ValueError, match="^Load steps: enter a whole number from 1 to 1000$"):
        runner._solve_large(proj(load_steps=4.7), Fake(mesh, 1, 0), [], mesh, lambda k, d: None, SI)
    for steps in [0, -3, 0.5]:
        with pytest.raises(ValueError, match="Load steps"):
            runner._solve_large(proj(load_steps=steps), Fake(mesh, 1, 0), [], mesh, lambda k, d: None, SI)


def contact_solution(n, converged=True, notes=(), failure=""):
    return types.SimpleNamespace(failure=failure,
        u=np.ones((n, 2)) * [0.003, 0.004], point_data=lambda: {"contact_pressure": np.ones(n), "contact_shear": np.zeros(n)},
        status=["stick", "slip", "stick", "open"], converged=converged, augmentations=4, total_normal_force=1500.0,
        pressure=np.array([1.0, 2e6]), total_friction_force=np.array([30.0, 40.0]), notes=list(notes))


def test_contact_run(fake):
    mesh = runner.load_mesh(RECT)
    fake.answers["solve_contact"] = contact_solution(mesh.n_nodes)
    log = []
    p = proj(contact_on=True, contact_slave="top", contact_master="bottom", friction="", contact_steps=0,
             contact_adjust="")
    res = runner._solve_contact(p, Fake(mesh, 1, 0), [], mesh, lambda k, d: log.append(d), SI)
    s = Fake.made[-1]
    assert calls(s) == [("add_contact", ("top", "bottom"), {"friction": 0.0}),
                        ("solve_contact", (), {"steps": 1, "adjust_to_touch": 0.0})]
    assert log == ["Solving with contact between 'top' and 'bottom' (friction 0) ..."]
    assert list(res["fields"]) == ["displacement", "ux", "uy", "contact_pressure"]
    assert res["summary"].splitlines() == [
        "Contact solution (converged, 4 augmentations).",
        f"Maximum displacement: 0.005 m at ({runner._fmt_xyz(mesh.nodes[0], 2, SI)})",
        "Total contact force: 1500 N per unit depth", "Peak contact pressure: 2e+06 Pa",
        "Contact points: 2 sticking, 1 sliding, 1 open", "Stresses are not shown for contact runs; the contact pressure is."]
    assert res["values"] == {"max_displacement": pytest.approx(0.005), "contact_force": 1500.0,
                             "peak_pressure": 2e6, "converged": True}
    fake.answers["solve_contact"] = contact_solution(mesh.n_nodes, converged=False)
    p["solver"]["friction"] = 0.3
    res = runner._solve_contact(p, Fake(mesh, 1, 0), [], mesh, lambda k, d: None, SI)
    lines = res["summary"].splitlines()
    assert len(lines) == 8 and lines[5] == "Total friction force: 50 N per unit depth"
    assert list(res["fields"])[-2:] == ["contact_pressure", "contact_shear"]
    # a zone the solver finds too small is said, with the nodes that touch
    fake.answers["solve_contact"] = contact_solution(mesh.n_nodes, notes=["the contact zone holds only 3 nodes ..."])
    lines = runner._solve_contact(p, Fake(mesh, 1, 0), [], mesh, lambda k, d: None, SI)["summary"].splitlines()
    assert lines[-2] == ("The contact zone holds only 3 nodes, too few to resolve its pressure: the peak may be far "
                         "off. Refine both faces where they touch.")
    # why the iterations failed, in the solver's words in the interface language
    fake.answers["solve_contact"] = contact_solution(
        mesh.n_nodes, converged=False, failure="the contact iterations cycled: 3 points kept changing state")
    lines = runner._solve_contact(p, Fake(mesh, 1, 0), [], mesh, lambda k, d: None, SI)["summary"].splitlines()
    assert lines[-3:-1] == ["The contact iterations did not fully converge; check that every body is supported.",
                            "the contact iterations cycled: 3 points kept changing state"]
    translations.set_language("de")
    lines = runner._solve_contact(p, Fake(mesh, 1, 0), [], mesh, lambda k, d: None, SI)["summary"].splitlines()
    assert lines[-2] == "die Kontaktiterationen sind in einen Zyklus geraten: 3 Punkte wechselten ständig ihren Zustand"


# ---- solve entry --------------------------------------------------------------------------------

def test_solve_entry(fake, monkeypatch):
    mesh_spec = dict(RECT)
    fake.answers["solve"] = static_solution(33, 2)
    log = []
    p = proj()
    p["_display"] = {"language": "en", "units": {"length": "mm"}}
    res = runner.solve(p, mesh_spec, lambda k, d: log.append((k, d)))
    assert log[0] == ("log", "Mesh: 33 nodes, 20 cells (quad4).") and log[-1][1].startswith("Finished in ")
    assert (res["analysis"], res["dim"]) == ("static", 2) and res["elapsed"] >= 0
    assert list(res)[-3:] == ["analysis", "dim", "elapsed"] and " mm)" in res["summary"]
    assert runner.solve(p, mesh_spec)["analysis"] == "static"
    bad = proj()
    bad["material"].update(E=-1, nu=0.7)
    with pytest.raises(ValueError) as e:
        runner.solve(bad, mesh_spec)
    assert len(str(e.value).splitlines()) == 2 and not str(e.value).endswith("\n")
    from kelmora import quality
    monkeypatch.setattr(quality, "cell_quality", lambda m: np.array([-1.0, 0.0, -0.5, 0.5]))
    with pytest.raises(ValueError, match="^3 cells of the mesh are folded"):
        runner.solve(p, mesh_spec)
    # Folded cells are refused for every analysis, a flow as much as a structure.
    for analysis in ["thermal", "cfd"]:
        with pytest.raises(ValueError, match=r"^3 cells of the mesh are folded \(inverted\), so it cannot be solved"):
            runner.solve(project.new_project(analysis, 2), mesh_spec, checked=True)


def test_distorted_cells_are_said_before_a_structural_run_and_in_its_summary(fake, monkeypatch):
    mesh_spec = dict(RECT)
    fake.answers["solve"] = static_solution(33, 2)
    assert "tapered" not in runner.solve(proj(), mesh_spec)["summary"]  # rectangles
    from kelmora import quality
    real = quality.report
    monkeypatch.setattr(quality, "report", lambda m: dict(real(m), max_taper=15.2, max_skew=3.0, distorted_cells=7))
    log = []
    res = runner.solve(proj(), mesh_spec, lambda k, d: log.append(d))
    said = ("7 cells are tapered (up to 15 degrees) or skewed (up to 3 degrees) beyond what their element type "
            "bears: they carry bending far too stiffly")
    assert log[1].startswith(said) and log[2] == "Solving the linear static problem ..."
    assert res["summary"].splitlines()[-1].startswith(said) and res["summary_lines"][-1][1]["n"] == 7
    thermal = project.new_project("thermal", 2)
    thermal["bcs"] = {"left": {"type": "temperature", "t": "20"}}
    assert "tapered" not in runner.solve(thermal, mesh_spec, checked=True)["summary"]


def test_a_checked_solve_is_not_checked_again(fake, monkeypatch):
    mesh_spec = dict(RECT)
    fake.answers["solve"] = static_solution(33, 2)
    checks = []
    real = project.check
    monkeypatch.setattr(project, "check", lambda *x: checks.append(x) or real(*x))
    runner.solve(proj(), mesh_spec)
    runner.solve(proj(), mesh_spec, checked=True)
    assert len(checks) == 1
    # A setting the run cannot take still stops it, in the words of the checks.
    for modes, message in [("many", "Number of modes: 'many' is not a number"),
                           (2.5, "Number of modes: enter a whole number"),
                           (1001, "Number of modes: must be at most 1000")]:
        with pytest.raises(ValueError) as e:
            runner.solve(proj("modal", modes=modes), mesh_spec, checked=True)
        assert str(e.value) == message and [message] == project.check(proj("modal", modes=modes))
    assert calls(Fake.made[-1], "modal") == []


def test_summary_follows_display_language(fake):
    fake.answers["modal"] = lambda n: modal_solution([5.0], 33, "frequencies")
    p = proj("modal")
    p["_display"] = {"language": "de"}
    res = runner.solve(p, RECT)
    assert res["summary"].splitlines()[0] == "Eigenfrequenzen:"
    assert res["fields"]["amplitude"]["label"] == "Mode shape magnitude"


def test_a_contact_run_that_warns_logs_the_warning_and_its_cause_in_the_window_language(fake):
    # The warning carries the reason the iterations failed, which is a message of its own.
    cycled = "the contact iterations cycled: 3 points kept changing state"

    def unconverged():
        warnings.warn("Elasticity.solve_contact: the contact iterations did not converge after 4 augmentations: " +
                      cycled, kelmora.model.ConvergenceWarning)
        return contact_solution(runner.load_mesh(RECT).n_nodes, converged=False, failure=cycled)

    fake.answers["solve_contact"] = unconverged
    p = proj(contact_on=True, contact_slave="top", contact_master="bottom")
    p["_display"] = {"language": "de"}
    log = []
    res = runner.solve(p, dict(RECT), lambda k, d: log.append(d))
    assert [d for d in log if d.startswith("Löser-Warnung: ")] == [
        "Löser-Warnung: Elasticity.solve_contact: die Kontaktiterationen haben nach 4 Augmentierungen nicht "
        "konvergiert: die Kontaktiterationen sind in einen Zyklus geraten: 3 Punkte wechselten ständig ihren Zustand"]
    assert res["warnings"][0].endswith("after 4 augmentations: " + cycled) and not res["converged"]
