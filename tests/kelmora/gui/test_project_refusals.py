"""Broken projects: what meshing or solving would refuse is listed by the project checks
first, in the same words, and project files of the wrong shape are refused with their file
and entry named."""

import copy
import json
import random

import pytest

from kelmora.gui import project as P
from kelmora.gui import runner as R

RECT = {"kind": "rectangle", "lx": 1.0, "ly": 0.2, "nx": 10, "ny": 2, "element": "quad4", "grading": 0.0}
SUPPORT = ("Add at least one support (fixed or prescribed displacement); otherwise the body is free to move and "
           "the solution is undefined")


def beam():
    """A 2D static beam that meshes and solves."""
    p = P.new_project("static", 2)
    p["geometry"]["simple"].update(lx=1.0, ly=0.2)
    p["mesh"].update(nx=10, ny=2, element="quad4")
    p["bcs"] = {"left": {"type": "fixed"}, "right": {"type": "force", "fx": "0", "fy": "-100"}}
    return p


def built(dim, feature):
    p = beam() if dim == 2 else P.new_project("static", 3)
    p["bcs"] = {"left": {"type": "fixed"}}
    p["geometry"]["source"] = "build"
    p["geometry"]["features"] = [feature]
    return p


def put(path, value):
    """An edit that sets the entry at a dotted path (None as the value deletes it)."""
    def edit(p):
        *head, last = path.split(".")
        d = p
        for k in head:
            d = d[k]
        if value is None:
            del d[last]
        else:
            d[last] = copy.deepcopy(value)
    return edit


def thermal(bcs):
    def edit(p):
        p.clear()
        p.update(P.new_project("thermal", 2), bcs=bcs)
        p["mesh"].update(nx=10, ny=2, element="quad4")
    return edit


def flow(bcs, **solver):
    def edit(p):
        p.clear()
        p.update(P.new_project("cfd", 2), bcs=bcs)
        p["mesh"].update(nx=10, ny=2, element="quad4")
        p["solver"].update(solver)
    return edit


INLET = {"left": {"type": "inlet", "vx": "1"}}
PLATE = {"name": "Plate", "kind": "rectangle", "params": {"x": 0, "y": 0, "width": 1, "height": 0.2}}


def source(p):
    p.update(built(2, {"name": "Plate", "kind": "rectangle", "op": "add",
                       "params": {"x": 0, "y": 0, "width": 1, "height": 0.2, "radus": 0.05}}))


def disk(p):
    p.update(built(2, {"name": "Disk", "kind": "disk", "params": {"xc": 0, "yc": 0, "radius": 0.1}}))


def tunnel_flow(inlet):
    def edit(p):
        flow({"inlet": inlet, "outlet": {"type": "outlet"}})(p)
        p["geometry"].update(built(2, PLATE)["geometry"])
        p["geometry"]["tunnel"]["on"] = True
    return edit


def fine_box(p):
    p.clear()
    p.update(built(3, {"name": "Box", "kind": "box", "params": {"x": 0, "y": 0, "z": 0, "dx": 1, "dy": 0.2,
                                                               "dz": 0.1}}))
    p["mesh"]["size"] = 1e-4


def cut_first(p):
    p.update(built(3, {"name": "Rod", "kind": "cylinder", "op": "subtract",
                       "params": {"x": 0, "y": 0, "z": 0, "ax": 0, "ay": 0, "az": 1, "r": 0.1}}))
    p["dim"] = 3
    p["mesh"]["element"] = "tet10"


# (case, edit, step, problem, meshing refuses it too)
CASES = [
    ("unknown condition type", put("bcs.right.type", "forse"), "loads",
     "Loads and supports: 'right' has the condition type 'forse', which this analysis does not know", False),
    ("condition of another analysis", put("bcs.right", {"type": "temperature", "t": "20"}), "loads",
     "Loads and supports: 'right' has the condition type 'temperature', which this analysis does not know", False),
    ("unknown analysis", put("analysis", "statics"), "analysis", "unknown analysis type 'statics'", True),
    ("force with a unit", put("bcs.right.fy", "-1 kN"), "loads", "Force on 'right' fy: '-1 kN' is not a number",
     False),
    ("pressure left blank", put("bcs.right", {"type": "pressure", "p": ""}), "loads",
     "Pressure on 'right': enter a number", False),
    ("displacement not a number", put("bcs.left", {"type": "displacement", "ux": "0", "uy": "zero"}), "loads",
     "Displacement on 'left' uy: 'zero' is not a number", False),
    ("no support", put("bcs.left", None), "loads", SUPPORT, False),
    ("support with no direction given", put("bcs.left", {"type": "displacement", "ux": "", "uy": " "}), "loads",
     SUPPORT, False),
    ("gravity without density", lambda p: (p["body"].update(gravity_on=True), p["material"].update(density=None)),
     "loads", "Density (needed for gravity): enter a number", False),
    ("gravity not a number", lambda p: p["body"].update(gravity_on=True, gravity=[0, "down", 0]), "loads",
     "Gravity: 'down' is not a number", False),
    ("zero divisions", put("mesh.nx", 0), "mesh", "Divisions along x: must be greater than zero", True),
    ("division below one", put("mesh.ny", 0.5), "mesh", "Divisions along y: must be at least 1", True),
    ("divisions beyond any float count", put("mesh.nx", 1e308), "mesh", "Divisions along x: must be at most 10000000",
     True),
    ("division z read in 2D too", put("mesh.nz", "4x"), "mesh", "Divisions along z: '4x' is not a number", True),
    ("too many cells", lambda p: p["mesh"].update(nx=4000, ny=4000), "mesh",
     "Divisions: the mesh would have 16000000 cells, more than 10000000; use fewer divisions", True),
    ("element of the other dimension", put("mesh.element", "hex8"), "mesh",
     "Element type: 'hex8' cannot be used for this 2D mesh", True),
    ("prisms in a structured block", lambda p: (flow(INLET)(p), p.update(dim=3), p["mesh"].update(element="prism6")),
     "mesh", "Element type: 'prism6' cannot be used for this 3D mesh", True),
    ("element size far below the part", fine_box, "mesh",
     "Element size: the mesh would have about 20000000000 cells, more than 10000000; choose a larger element size",
     True),
    ("missing material", put("material", None), "material", "The project entry 'material' is missing", True),
    ("material without properties", put("material", {"name": "Mine"}), "material",
     "Young's modulus: enter a number", False),
    ("unknown geometry source", put("geometry.source", "bild"), "geometry",
     "Geometry: unknown source 'bild'; choose a simple block, a built part or a mesh file", True),
    ("misspelt parameter", source, "geometry", "Feature 'Plate': unknown parameter 'radus'", True),
    ("parameter under another name", disk, "geometry", "Feature 'Disk' r: enter a number", True),
    ("negative radius", lambda p: (disk(p), p["geometry"]["features"][0]["params"].update(r=-1)), "geometry",
     "Feature 'Disk' r: must be greater than zero", True),
    ("disk beyond 1000 km", lambda p: (disk(p), p["geometry"]["features"][0]["params"].update(r=1e300)), "geometry",
     "Feature 'Disk' r: must be at most 1000000 m", True),
    ("unknown operation", cut_first, "geometry", "Feature 'Rod': unknown operation 'subtract'", True),
    ("unknown kind", lambda p: p.update(built(2, {"name": "B", "kind": "box", "params": {}})), "geometry",
     "Feature 'B': 'box' is not a feature kind of this part", True),
    ("thickness that moves nothing", put("thickness", 1e-200), "analysis", "Thickness: must be at least 1e-9 m",
     False),
    ("conditions as a list", put("bcs", []), "loads",
     "The project entry 'bcs' must be a table of named entries, not []", True),
    ("condition as a text", put("bcs.right", "fixed"), "loads",
     "The project entry 'bcs.right' must be a table of named entries, not \"fixed\"", True),
    ("dimension 4", put("dim", 4), "analysis", "The project entry 'dim' must be 2 or 3, not 4", True),
    ("features not a list", lambda p: (source(p), p["geometry"].update(features="box")), "geometry",
     "The project entry 'geometry.features' must be a list, not \"box\"", True),
    ("heat without a fixed temperature", thermal({"right": {"type": "heat_flux", "q": "10"}}), "loads",
     "Add a fixed temperature or a convection boundary; with only insulated or heat-flux boundaries the "
     "temperature level is undefined", False),
    ("film coefficient of zero", thermal({"right": {"type": "convection", "h": "0", "t_inf": "20"}}), "loads",
     "Film coefficient on 'right': must be greater than zero", False),
    ("heat source blank", lambda p: (thermal({"left": {"type": "temperature", "t": "0"}})(p),
                                     p["body"].update(heat_source="")), "loads", "Heat source: enter a number",
     False),
    ("flow with nothing driving it", flow({"left": {"type": "outlet"}}), "loads",
     "Nothing drives the flow: add a velocity inlet, a moving wall, or gravity with the energy equation and "
     "heated walls (Loads and supports, Solve)", False),
    ("wall with temperature and heat flux", flow({"left": {"type": "inlet", "vx": "1"},
                                                  "top": {"type": "wall", "t": "20", "q": "5"}}), "loads",
     "Wall 'top': give a temperature or a heat flux, not both", False),
    ("inlet velocity with a unit", flow({"left": {"type": "inlet", "vx": "1 m/s"}}), "loads",
     "Inlet velocity on 'left' vx: '1 m/s' is not a number", False),
    ("flow iterations as text", flow(INLET, max_iter="many"), "analysis",
     "Maximum iterations: 'many' is not a number", False),
    ("relaxation above one", flow(INLET, alpha_u=1.5), "analysis", "Velocity relaxation: must be at most 1", False),
    ("negative reference velocity", flow(INLET, reference_velocity="-2"), "analysis",
     "Reference velocity: must be zero or more", False),
    ("convection scheme of the wrong kind", flow(INLET, scheme=5), "analysis",
     "The project entry 'solver.scheme' must be one of \"linear_upwind\", \"central\", \"upwind\", not 5", False),
    ("unknown turbulence model", flow(INLET, turbulence="ke"), "analysis",
     "The project entry 'solver.turbulence' must be one of \"laminar\", \"sst\", not \"ke\"", False),
    ("block beyond 1000 km", lambda p: p["geometry"]["simple"].update(lx=1e308), "geometry",
     "Length (x): must be at most 1000000 m", True),
    ("time steps beyond any count", flow(INLET, steady=False, steps=1e20), "analysis",
     "Number of steps: must be at most 1000000000", False),
    ("initial velocity as text", lambda p: (flow(INLET)(p), p["initial"].update(velocity=[0, "still", 0])),
     "analysis", "Initial velocity: 'still' is not a number", False),
    ("no modes", lambda p: p.update(analysis="modal", solver=dict(p["solver"], modes=0)), "analysis",
     "Number of modes: must be greater than zero", False),
    ("modes not whole", lambda p: p.update(analysis="modal", solver=dict(p["solver"], modes="2.5")), "analysis",
     "Number of modes: enter a whole number", False),
    # More modes than the model has once computed every one: 1e9 took all the memory of a large part.
    ("a billion modes", lambda p: p.update(analysis="modal", solver=dict(p["solver"], modes="1e9")), "analysis",
     "Number of modes: must be at most 1000", False),
    ("buckling modes beyond the limit", lambda p: p.update(analysis="buckling", solver=dict(p["solver"], modes=1001)),
     "analysis", "Number of modes: must be at most 1000", False),
    ("flow iterations not whole", flow(INLET, max_iter=100.5), "analysis",
     "Maximum iterations: enter a whole number", False),
    ("large deflection steps as text", lambda p: p["solver"].update(large_deflection=True, load_steps="ten"),
     "analysis", "Load steps: 'ten' is not a number", False),
    ("unknown 2D model", put("model2d", "plane"), "analysis",
     "The project entry 'model2d' must be one of \"plane_stress\", \"plane_strain\", not \"plane\"", False),
    ("unknown equation solver", put("solver.method", "fast"), "analysis",
     "The project entry 'solver.method' must be one of \"auto\", \"direct\", \"iterative\", not \"fast\"", False),
    ("density as text in a static run", put("material.density", "heavy"), "material",
     "Density: 'heavy' is not a number", False),
    ("fluid heat value read with the energy equation off",
     lambda p: (flow(INLET)(p), p["fluid"].update(specific_heat="4.2 kJ")), "material",
     "Fluid specific heat: '4.2 kJ' is not a number", False),
    # The flow model refuses these with the energy equation off too, in its own English words.
    ("negative fluid conductivity with the energy equation off",
     lambda p: (flow(INLET)(p), p["fluid"].update(conductivity=-0.6)), "material",
     "Fluid thermal conductivity: must be zero or more", False),
    ("negative fluid specific heat with the energy equation off",
     lambda p: (flow(INLET)(p), p["fluid"].update(specific_heat="-4179")), "material",
     "Fluid specific heat: must be greater than zero", False),
    ("gravity that is no list", lambda p: p["body"].update(gravity_on=True, gravity=None), "loads",
     "The project entry 'body.gravity' must be a list, not null", False),
    ("negative grading", put("mesh.grading", -1), "mesh", "Wall clustering: must be zero or more", True),
    # Beyond it the cells next to the walls have no width: the grid folds and no solve takes it.
    ("grading that folds the grid", put("mesh.grading", 40), "mesh", "Wall clustering: must be at most 10", True),
    ("refinement without a name", lambda p: (source(p), p["mesh"].update(refine=[{"size": 0.01, "distance": 0.1}])),
     "mesh", "The project entry 'mesh.refine[0].name' is missing", True),
    ("boundary layer height as text", lambda p: (flow(INLET)(p), p.update(geometry=built(2, PLATE)["geometry"]),
                                                 p["mesh"].update(layer={"on": True, "name": "Wall", "first": "thin",
                                                                         "thickness": 0.01})),
     "mesh", "First layer: 'thin' is not a number", True),
    ("tunnel distance refused", lambda p: (fine_box(p), p["mesh"].update(size=0.05),
                                           p["geometry"]["tunnel"].update(on=True, upstream=-1)), "mesh",
     "KelTunnel: the upstream distance must be greater than zero", True),
    # The tunnel's coefficients are those of a flow blowing from its inlet along +x.
    *[("tunnel inlet " + what, tunnel_flow(inlet), "loads", "Inlet velocity on 'inlet' vx: must be greater than zero",
       False) for what, inlet in [("reversed", {"type": "inlet", "vx": "-1"}), ("blank", {"type": "inlet", "vx": ""}),
                                  ("across", {"type": "inlet", "vy": "2"}), ("a wall", {"type": "wall", "vx": "1"})]],
]


@pytest.fixture(scope="module")
def spec():
    """The mesh of the sound beam: every broken copy is handed to the solve with it."""
    return R.build_mesh(beam(), "unused")[1]


def test_the_sound_projects_pass():
    p = beam()
    mesh, _ = R.build_mesh(p, "unused")
    assert P.check_steps(p, mesh.sets) == []
    for edit, sets in [(thermal({"left": {"type": "temperature", "t": "0"}}), {"left", "right", "top", "bottom"}),
                       (flow({"left": {"type": "inlet", "vx": "1"}}), {"left", "right", "top", "bottom"}),
                       (tunnel_flow({"type": "inlet", "vx": "1", "vy": ""}), {"inlet", "outlet", "sides", "body"})]:
        q = beam()
        edit(q)
        assert P.check_steps(q, sets) == []


def test_the_strongest_wall_clustering_meshes_a_grid_that_solves():
    p = beam()
    p["mesh"].update(grading=10, element="quad9", ny=40)
    mesh, spec = R.build_mesh(p, "unused")
    assert P.check_steps(p, mesh.sets) == []
    assert R.solve(p, spec)["fields"]["von_mises"]["values"].max() > 0


@pytest.mark.parametrize("case, edit, step, problem, meshing", CASES, ids=[c[0] for c in CASES])
def test_listed_first_and_refused_in_the_same_words(case, edit, step, problem, meshing, spec, monkeypatch, tmp_path):
    p = beam()
    edit(p)
    before = copy.deepcopy(p)
    assert (step, problem) in P.check_steps(p)
    assert p == before
    # Meshing refuses what is filed under the geometry and mesh steps before any geometry is built.
    monkeypatch.setattr(R, "geometry_from_project", lambda *a, **k: pytest.fail("the part was built"))
    if meshing:
        with pytest.raises(ValueError) as e:
            R.build_mesh(p, str(tmp_path / "w"))
        assert problem in str(e.value).splitlines()
        assert str(e.value).splitlines() == P.meshing_problems(p)
    else:
        assert P.meshing_problems(p) == []
    with pytest.raises(ValueError) as e:
        R.solve(p, spec)
    assert problem in str(e.value).splitlines()
    assert str(e.value).splitlines() == P.check(p, R.load_mesh(spec).sets)


def zero_length_mesh(tmp_path):
    """A square whose boundary 'right' is one line of no length."""
    path = tmp_path / "zero.msh"
    path.write_text(
        "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$PhysicalNames\n3\n1 1 \"left\"\n1 2 \"right\"\n2 3 \"domain\"\n"
        "$EndPhysicalNames\n$Nodes\n5\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n5 1 0 0\n$EndNodes\n"
        "$Elements\n3\n1 1 2 1 1 4 1\n2 1 2 2 2 2 5\n3 3 2 3 1 1 2 3 4\n$EndElements\n")
    return {"kind": "file", "path": str(path)}


@pytest.mark.parametrize("analysis, bcs", [
    ("static", {"left": {"type": "fixed"}, "right": {"type": "traction", "tx": "1e5", "ty": "0"}}),
    ("static", {"left": {"type": "fixed"}, "right": {"type": "pressure", "p": "1e5"}}),
    ("static", {"right": {"type": "fixed"}, "left": {"type": "force", "fx": "1", "fy": "0"}}),
    ("thermal", {"left": {"type": "temperature", "t": "0"}, "right": {"type": "heat_flux", "q": "10"}}),
    ("thermal", {"right": {"type": "temperature", "t": "0"}}),
])
def test_conditions_on_a_boundary_of_no_extent_are_refused_by_the_solve(tmp_path, analysis, bcs):
    # The checks only know the set names; the solve measures the set and refuses, not a silent zero.
    spec = zero_length_mesh(tmp_path)
    p = P.new_project(analysis, 2)
    p["bcs"] = bcs
    p["geometry"].update(source="file", file=spec["path"])
    assert P.check(p, R.load_mesh(spec).sets) == []
    with pytest.raises(ValueError) as e:
        R.solve(p, spec)
    assert "'right' has no length or area in this mesh, so its condition would act on nothing" in str(e.value)


def test_force_on_a_boundary_of_no_extent(tmp_path):
    spec = zero_length_mesh(tmp_path)
    p = P.new_project("static", 2)
    p["bcs"] = {"left": {"type": "fixed"}, "right": {"type": "force", "fx": "1", "fy": "0"}}
    with pytest.raises(ValueError, match="^Force on 'right': the boundary has no length or area to spread the "
                                         "force over$"):
        R.solve(p, spec)


@pytest.mark.parametrize("stored, message", [
    ({"dim": 4}, "The project entry 'dim' must be 2 or 3, not 4"),
    ({"dim": "three"}, "The project entry 'dim' must be 2 or 3, not \"three\""),
    ({"dim": None}, "The project entry 'dim' must be 2 or 3, not null"),
    ({"format": "two"}, "The project entry 'format' must be a whole number, not \"two\""),
    ({"bcs": []}, "The project entry 'bcs' must be a table of named entries, not []"),
    ({"bcs": {"top": ["fixed"]}}, "The project entry 'bcs.top' must be a table of named entries, not [\"fixed\"]"),
    ({"mesh": "fine"}, "The project entry 'mesh' must be a table of named entries, not \"fine\""),
    ({"geometry": {"source": "build", "features": [{"kind": "box", "params": 7}]}},
     "The project entry 'geometry.features[0].params' must be a table of named entries, not 7"),
    ({"mesh": {"refine": [3]}}, "The project entry 'mesh.refine[0]' must be a table of named entries, not 3"),
    ({"geometry": {"source": "simple", "names": "x"}}, "The project entry 'geometry.names' must be a list, not \"x\""),
    ({"name": "\ud800x"}, "The project entry 'name' holds a character that is not text (a lone surrogate)"),
    *[({"geometry": {"source": "simple", "tunnel": {key: value}}}, "The project entry 'geometry.tunnel.%s' must be %s, not %s"
       % (key, rule, json.dumps(value)))
      for key, value, rule in [("speed", "abc", "a number"), ("upstream", "abc", "a number"), ("area", "x", "a number"),
                               ("grow", None, "a number"), ("wake_length", True, "a number"),
                               ("area", -0.5, "zero or more"), ("wake_length", -1, "zero or more"),
                               ("intensity", "-0.01", "zero or more")]],
])
def test_files_of_the_wrong_shape_are_refused_with_file_and_entry(tmp_path, stored, message):
    path = tmp_path / "beam.kelmora"
    path.write_text(json.dumps({"analysis": "static", **stored}), encoding="utf-8")
    with pytest.raises(ValueError) as e:
        P.load(path)
    assert str(e.value) == "beam.kelmora: " + message


def test_tunnel_numbers_the_dialog_takes_open(tmp_path):
    path = tmp_path / "wing.kelmora"
    t = {"upstream": "4", "grow": 0, "wake_length": 0.0, "area": None, "body_size": "", "wake_size": " 0.1 "}
    path.write_text(json.dumps({"analysis": "cfd", "geometry": {"source": "simple", "tunnel": t}}), encoding="utf-8")
    assert {k: P.load(path)["geometry"]["tunnel"][k] for k in t} == t


@pytest.mark.parametrize("text, message", [
    # the interpreter's own limit text came without the file
    ('{"analysis": "static",\n "dim": ' + "2" * 4301 + "}", "line 2 column 9: a whole number of more than 4300 digits"),
    ('{"analysis": "static", "name": "' + "2" * 5000 + '", "n": 1}', None),
    ('{"analysis": "static"}\x00', "line 1 column 23: a control character (0x00) that JSON text cannot hold"),
    ('{"analysis": "st\xc3atic"}', "byte 16: not UTF-8 text"),
])
def test_text_json_cannot_hold_is_refused_with_the_place(tmp_path, text, message):
    path = tmp_path / "beam.kelmora"
    path.write_bytes(text.encode("latin-1") if "\xc3" in text else text.encode())
    if message is None:
        assert P.load(path)["name"] == "2" * 5000
        return
    with pytest.raises(ValueError) as e:
        P.load(path)
    said = str(e.value)
    assert said.startswith("beam.kelmora is not a Kelmora project: ") and said.endswith(" (" + message + ")")


def test_a_file_with_a_bad_typed_value_loads_and_is_then_refused(tmp_path):
    path = tmp_path / "beam.kelmora"
    p = beam()
    p["mesh"]["nx"] = 1e308
    P.save(p, path)
    q = P.load(path)
    assert P.check_steps(q) == [("mesh", "Divisions along x: must be at most 10000000")]
    with pytest.raises(ValueError, match="^Divisions along x: must be at most 10000000$"):
        R.build_mesh(q, str(tmp_path / "w"))


def test_two_problems_of_one_file_name_the_file_on_each_line(tmp_path):
    path = tmp_path / "p.kelmora"
    path.write_text(json.dumps({"analysis": "static", "solver": [], "body": 0}), encoding="utf-8")
    with pytest.raises(ValueError) as e:
        P.load(path)
    assert str(e.value).splitlines() == [
        "p.kelmora: The project entry 'solver' must be a table of named entries, not []",
        "p.kelmora: The project entry 'body' must be a table of named entries, not 0"]


JUNK = [None, True, 0, -1, 4, 1e308, float("nan"), "", "x", "-1 kN", [], [1, "a"], {}, {"type": "x"}, {"a": [None]}]


def mutate(p, rng):
    """Replaces, deletes or adds one entry somewhere in the record."""
    d = p
    while True:
        keys = list(d) if isinstance(d, dict) else list(range(len(d)))
        if not keys:
            return
        k = rng.choice(keys)
        if isinstance(d[k], (dict, list)) and d[k] and rng.random() < 0.6:
            d = d[k]
            continue
        roll = rng.random()
        if roll < 0.2 and isinstance(d, dict):
            del d[k]
        elif roll < 0.3 and isinstance(d, dict):
            d["extra"] = copy.deepcopy(rng.choice(JUNK))
        else:
            d[k] = copy.deepcopy(rng.choice(JUNK))
        return


def test_checks_never_fail_on_mutated_projects_and_meshing_refuses_their_problems(tmp_path, monkeypatch):
    rng = random.Random(21)
    monkeypatch.setattr(R, "geometry_from_project", lambda *a, **k: pytest.fail("the part was built"))
    plate = built(2, {"name": "Plate", "kind": "rectangle", "params": {"x": 0, "y": 0, "width": 1, "height": 0.2}})
    plate["geometry"]["features"] += [
        {"name": "Hole", "kind": "disk", "op": "cut", "params": {"xc": 0.5, "yc": 0.1, "r": 0.05}},
        {"name": "Poly", "kind": "polygon", "params": {"points": "0 0, 1 0, 0.5 0.5"}},
        {"name": "M", "kind": "mirror", "op": "pattern", "params": {"source": "", "plane": "YZ", "offset": 0}},
        {"name": "C", "kind": "cad", "params": {"file": "/nonexistent.step", "bbox": [0, 0, 0, 1, 1, 0]}}]
    box = built(3, {"name": "Box", "kind": "box", "params": {"x": 0, "y": 0, "z": 0, "dx": 1, "dy": 0.2, "dz": 0.1}})
    box["geometry"]["tunnel"]["on"] = True
    box["mesh"].update(refine=[{"name": "a", "size": 0.01, "distance": 0.1}], boxes=[{"box": [0, 0, 0, 1, 1, 1],
                       "size": 0.1}], local=[{"type": "divisions", "tags": [1], "n": 3}])
    bases = [beam(), plate, box]
    for analysis in ("modal", "transient", "thermal", "cfd"):
        bases.append(P.new_project(analysis, rng.choice([2, 3])))
    for i in range(600):
        p = copy.deepcopy(rng.choice(bases))
        for _ in range(rng.randint(1, 3)):
            mutate(p, rng)
        before = json.dumps(p)
        pairs = P.check_steps(p, rng.choice([None, {"left", "right"}]))
        assert all(isinstance(s, str) and isinstance(m, str) and m for s, m in pairs), (i, p)
        assert json.dumps(p) == before, i
        refused = P.meshing_problems(p)
        if refused:
            with pytest.raises(ValueError) as e:
                R.build_mesh(p, str(tmp_path / "w"))
            assert str(e.value).splitlines() == refused, i


def finer(**mesh):
    """The 1 x 0.2 x 0.1 box part at an element size it can carry, with the given controls."""
    def edit(p):
        fine_box(p)
        p["mesh"].update(size=0.05, **mesh)
    return edit


def local(kind, size):
    return {"local": [{"type": "size", "kind": kind, "tags": [1], "size": size, "distance": 0.05}]}


@pytest.mark.parametrize("mesh, problem", [
    ({"refine": [{"name": "Box", "size": 1e-7, "distance": 0.1}]},
     "Refinement size near Box: the mesh would have about 736806299728"),  # (0.02^(1/3) / 1e-7)^2
    (local("faces", 1e-6), "Local mesh control 1: size: the mesh would have about 73680629973 cells"),
    (local("edges", 1e-9), "Local mesh control 1: size: the mesh would have about 271441762 cells"),
    ({"boxes": [{"box": [0, 0, 0, 0.1, 0.1, 0.1], "size": 1e-4}]},
     "Refinement box 1 size: the mesh would have about 1000000000 cells"),
    ({"local": [{"type": "divisions", "tags": [1], "n": 1e9}]},
     "Local mesh control 1: divisions: must be at most 10000000"),
    # What the part can carry passes: a point (sizes grow away from it), a box mostly outside the part.
    ({"refine": [{"name": "Box", "size": 1e-3, "distance": 0.1}]}, None),
    (local("points", 1e-12), None),
    ({"boxes": [{"box": [-10, -10, -10, 10, 10, 10], "size": 0.005}]}, None),
], ids=["refinement", "local-faces", "local-edges", "box", "divisions", "sound-refinement", "point", "box-outside"])
def test_refinement_and_local_sizes_beyond_the_cell_limit(mesh, problem, tmp_path, monkeypatch):
    p = beam()
    finer(**mesh)(p)
    found = [m for s, m in P.check_steps(p) if s == "mesh"]
    if problem is None:
        assert found == []
        return
    assert len(found) == 1 and found[0].startswith(problem)
    monkeypatch.setattr(R, "geometry_from_project", lambda *a, **k: pytest.fail("the part was built"))
    with pytest.raises(ValueError, match="^" + found[0].replace("(", r"\(") + "$"):
        R.build_mesh(p, str(tmp_path / "w"))


def test_the_check_knows_every_key_the_design_workspace_writes_and_refuses_a_slip():
    from kelmora import partfile
    from kelmora.gui import design
    kinds = [c[0] for c in design.COMMANDS.values()]
    for kind in kinds:
        rec = design.new_feature(kind, "add", [{"name": "Base", "kind": "extrude", "op": "add", "params": {}}], None)
        assert set(rec["params"]) <= set(partfile.PARAMS[kind]), kind
        assert set(partfile.REQUIRED_PARAMS[kind]) <= set(rec["params"]), kind
    p = P.new_project("static", 3)
    feats = [design.new_feature("extrude", "add", [], None), design.new_feature("plane", "ref", [], None),
             design.new_feature("fillet", "modify", [], None)]
    feats[1]["params"]["face"] = True                   # a plane laid on a face
    feats[2]["params"]["edge_traits"] = [None]          # edges picked in the view
    p["geometry"].update(source="build", features=feats)
    assert not [m for m in P.check(p) if "unknown parameter" in m]
    feats[2]["params"]["edge_trait"] = [None]           # a hand-edited slip
    assert "Feature 'Fillet 1': unknown parameter 'edge_trait'" in P.check(p)
