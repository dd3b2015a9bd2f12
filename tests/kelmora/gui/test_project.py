"""The project model: defaults, vocabulary, choices, project files, typed numbers, checks."""
import copy
import json
import math
import os

import pytest

import kelmora.gui.project as P
import kelmora.gui.translations as T
import kelmora.materials as M


STEEL = "Structural steel (A36 type)"
ALU = "Aluminium alloy 6061-T6"
WATER = "Water at 27 °C"


# Conditions that hold (or drive) the model of each analysis.
HELD = {"static": {"left": {"type": "fixed"}}, "modal": {"left": {"type": "fixed"}},
        "buckling": {"left": {"type": "fixed"}}, "transient": {"left": {"type": "fixed"}},
        "thermal": {"left": {"type": "temperature", "t": "20"}}, "cfd": {"left": {"type": "inlet", "vx": "1"}}}


def minimal(analysis="static", dim=2, **solver):
    """The entries that the checks read, valid, without the tunnel defaults."""
    mat = ALU if analysis == "thermal" else STEEL
    p = {"analysis": analysis, "dim": dim, "thickness": 1.0,
         "geometry": {"source": "simple", "simple": {"lx": 1.0, "ly": 0.2, "lz": 0.1},
                      "features": [], "extrude": {"on": False, "depth": 0.1, "layers": 0}, "file": ""},
         "material": {"name": mat, **P.SOLIDS[mat]}, "fluid": {"name": WATER, **P.FLUIDS[WATER]},
         "mesh": {"element": "tet10" if dim == 3 else "quad9", "nx": 10, "ny": 2, "nz": 2, "size": 0.05},
         "bcs": HELD[analysis], "body": {"gravity_on": False},
         "solver": {"plastic": False, "load_steps": 10, "contact_on": False, "t_dt": 1e-4, "t_steps": 200,
                    "rayleigh_a": 0.0, "rayleigh_b": 0.0, "load_history": "step", "load_time": 0.005,
                    "energy": False, "contact_slave": "", "contact_master": "", "friction": 0.0,
                    "contact_adjust": 0.0}}
    p["solver"].update(solver)
    return copy.deepcopy(p)


@pytest.fixture
def french(monkeypatch):
    """A small French catalogue in place of the current one."""
    monkeypatch.setattr(T, "_catalogue", {"{name}: enter a number": "{name} : saisissez un nombre",
                                          "Thickness": "Épaisseur",
                                          "Mass damping coefficient": "Amortissement de masse",
                                          "{what}: must be zero or more": "{what} : doit être positif ou nul",
                                          "unknown analysis type '{name}'": "type d'analyse inconnu « {name} »"})


# ---- vocabulary ----------------------------------------------------------------------

def test_analysis_tables():
    assert [r[0] for r in P.ANALYSES] == ["static", "modal", "buckling", "transient", "thermal", "cfd"]
    assert all(len(r) == 4 for r in P.ANALYSES)
    assert {r[0]: r[2] for r in P.ANALYSES}["transient"] == "modal"
    assert all(r[0] == r[2] for r in P.ANALYSES if r[0] != "transient")
    assert list(P.ANALYSIS_LABEL.items()) == [(r[0], r[1]) for r in P.ANALYSES]
    assert P.ANALYSIS_LABEL["cfd"] == "Fluid flow (CFD)" and P.ANALYSIS_LABEL["static"] == "Static structural"
    assert tuple(P.STRUCTURAL) == ("static", "modal", "buckling", "transient")
    assert list(P.LOAD_HISTORIES) == ["step", "ramp", "sine"]
    assert P.INLET_PROFILES == {"uniform": "Uniform", "parabolic": "Parabolic (peak value given)"}
    assert P.FORMAT_VERSION == 3


def test_element_and_meshing_tables():
    assert P.ELEMENTS == {(2, "fem"): ["quad9", "quad4", "tri6", "tri3"], (3, "fem"): ["tet10", "hex8", "tet4"],
                          (2, "cfd"): ["quad4", "tri3"], (3, "cfd"): ["hex8", "tet4", "prism6"]}
    assert list(P.ELEMENT_LABEL) == ["tri3", "tri6", "quad4", "quad9", "quad_dominant", "tet4", "tet10", "hex8",
                                     "prism6"]
    assert P.GMSH_ONLY == {"quad_dominant"}
    assert not any("quad_dominant" in v for v in P.ELEMENTS.values())
    assert list(P.METHODS) == list(P.METHOD_TIPS) == ["free", "mapped", "swept"]
    assert list(P.ALGORITHM_LABEL) == ["auto", "frontal_delaunay", "delaunay", "meshadapt", "frontal_quads",
                                       "packing", "frontal", "hxt"]
    assert P.ALGORITHMS == {2: ["auto", "frontal_delaunay", "delaunay", "meshadapt", "frontal_quads", "packing"],
                            3: ["auto", "delaunay", "frontal", "hxt"]}
    for table in (P.ELEMENTS, P.ALGORITHMS):
        with pytest.raises(KeyError):
            table[(4, "fem")] if table is P.ELEMENTS else table[1]


def test_shape_tables():
    assert list(P.SHAPE_LABEL) == ["rectangle", "disk", "ellipse", "polygon", "box", "cylinder", "cone", "sphere",
                                   "torus", "cad", "stl"]
    assert list(P.SHAPES_2D) == ["rectangle", "disk", "ellipse", "polygon"]
    assert list(P.SHAPES_3D) == ["box", "cylinder", "cone", "sphere", "torus"]
    assert [r[0] for r in P.SHAPES_3D["cylinder"]] == ["x", "y", "z", "ax", "ay", "az", "r"]
    assert P.SHAPES_3D["cylinder"][2] == ("z", "Base centre z", -0.01)
    assert P.SHAPES_2D["polygon"] == [("points", "Points x1 y1, x2 y2, ...", "0 0, 1 0, 0.5 0.5")]
    rows = [r for shape in (*P.SHAPES_2D.values(), *P.SHAPES_3D.values()) for r in shape]
    assert all(len(r) == 3 and (isinstance(r[2], float) or r[0] == "points") for r in rows)
    assert {"dz", "r1", "width"} <= P.POSITIVE and P.NON_NEGATIVE == {"radius", "r2"}
    assert not P.POSITIVE & P.NON_NEGATIVE


def test_library_materials():
    assert list(P.SOLIDS) == [m["name"] for m in M.solids(False)]
    assert list(P.FLUIDS) == [m["name"] for m in M.fluids(False)]
    assert list(P.SOLIDS[STEEL]) == list(M.SOLID_KEYS) and list(P.FLUIDS[WATER]) == list(M.FLUID_KEYS)
    assert ALU in P.SOLIDS and P.SOLID_NOTE.startswith("Typical") and P.FLUID_NOTE.startswith("Library")


def test_library_ignores_user_materials(tmp_path):
    import subprocess
    import sys
    home = tmp_path / "home"
    home.mkdir()
    code = ("import kelmora.materials as M; M.add_custom({'name': 'My alloy', 'kind': 'solid', 'E': 1.0});"
            "import kelmora.gui.project as P; print('My alloy' in P.SOLIDS, any(m['name'] == 'My alloy' "
            "for m in M.solids()))")
    env = dict(os.environ, KELMORA_HOME=str(home), PYTHONPATH=os.pathsep.join(sys.path))
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=60)
    assert out.stdout.split() == ["False", "True"], out.stderr


def test_boundary_condition_tables():
    assert list(P.BC_TYPES) == ["structural", "modal", "thermal", "cfd"]
    assert list(P.BC_TYPES["structural"]) == ["free", "fixed", "displacement", "force", "traction", "pressure"]
    assert list(P.BC_TYPES["modal"]) == ["free", "fixed", "displacement"]
    assert list(P.BC_TYPES["thermal"]) == ["insulated", "temperature", "heat_flux", "convection"]
    assert list(P.BC_TYPES["cfd"]) == ["wall", "inlet", "outlet", "symmetry"]
    s, t, c = P.BC_TYPES["structural"], P.BC_TYPES["thermal"], P.BC_TYPES["cfd"]
    for fam, key in [("structural", "free"), ("structural", "fixed"), ("thermal", "insulated"), ("cfd", "symmetry")]:
        assert P.BC_TYPES[fam][key][1] == []
    assert s["force"][1] == [("fx", "Fx", "force", "0"), ("fy", "Fy", "force", "0"), ("fz", "Fz", "force", "0")]
    assert s["pressure"] == ("Pressure (normal, pushing on the surface)", [("p", "p", "stress", "1e5")])
    assert s["displacement"][1][0] == ("ux", "ux", "displacement", "")
    assert P.BC_TYPES["modal"]["displacement"][0] == "Support in some directions (enter 0 to fix)"
    assert t["temperature"][1] == [("t", "T", "temperature", "100")]
    assert t["convection"][1][1] == ("t_inf", "T ambient", "temperature", "20")
    assert c["inlet"][1][0] == ("vx", "Velocity x", "velocity", "1")
    assert c["inlet"][1][-1] == ("intensity", "Turbulence intensity", "", "0.05")
    assert [f[0] for f in c["wall"][1]] == ["vx", "vy", "vz", "t", "q"]
    assert P.FACE_ONLY == {"traction", "pressure", "heat_flux", "convection", "wall", "inlet", "outlet", "symmetry"}


def test_tables_are_module_attributes_in_order():
    names = ["FORMAT_VERSION", "ANALYSES", "ANALYSIS_LABEL", "STRUCTURAL", "LOAD_HISTORIES", "SOLIDS", "FLUIDS",
             "SOLID_NOTE", "FLUID_NOTE", "ELEMENTS", "METHODS", "METHOD_TIPS", "ALGORITHM_LABEL", "ALGORITHMS",
             "GMSH_ONLY", "ELEMENT_LABEL", "SHAPE_LABEL", "SHAPES_2D", "SHAPES_3D", "POSITIVE", "NON_NEGATIVE",
             "BC_TYPES", "FACE_ONLY", "INLET_PROFILES", "bc_family", "default_bc", "element_family",
             "element_choices", "method_choices", "new_project", "upgrade", "save", "load", "num", "check_steps",
             "check"]
    order = [n for n in vars(P) if n in names]
    assert order == names


# ---- defaults ------------------------------------------------------------------------

TOP = ["format", "name", "analysis", "dim", "model2d", "thickness", "geometry", "mesh", "material", "fluid", "bcs",
       "body", "solver", "initial"]


def test_new_static_project():
    import kelmora.tunnel as tunnel
    p = P.new_project()
    assert list(p) == TOP and p["format"] == 3 and p["name"] == "Untitled" and p["dim"] == 2
    g = p["geometry"]
    assert list(g) == ["source", "simple", "features", "names", "auto_names", "separate_faces", "extrude",
                       "entity_sets", "file", "tunnel"]
    assert g["simple"] == {"lx": 1.0, "ly": 0.2, "lz": 0.1} and "up" not in g
    assert g["tunnel"] == tunnel.DEFAULTS and list(g["tunnel"]) == list(tunnel.DEFAULTS)
    m = p["mesh"]
    assert (m["element"], m["nx"], m["ny"], m["nz"]) == ("quad9", 40, 8, 4)
    assert list(m)[-1] == "layer" and m["layer"] == {"on": False, "name": "", "first": 0.001, "thickness": 0.01,
                                                     "ratio": 1.15}
    assert p["material"] == {"name": STEEL, **P.SOLIDS[STEEL]} and list(p["material"])[0] == "name"
    assert p["fluid"] == {"name": WATER, **P.FLUIDS[WATER]}
    assert p["bcs"] == {} and "drawing" not in p
    assert p["body"] == {"gravity_on": False, "gravity": [0.0, -9.81, 0.0], "heat_source": 0.0}
    s = p["solver"]
    assert list(s)[:3] == ["method", "incompatible_modes", "modes"] and list(s)[-1] == "load_time" and len(s) == 30
    assert (s["modes"], s["tol"], s["t_dt"], s["load_history"]) == (6, 1e-6, 1e-4, "step")
    assert p["initial"] == {"velocity": [0.0, 0.0, 0.0], "temperature": None}
    assert isinstance(p["thickness"], float) and isinstance(m["curvature"], int)


@pytest.mark.parametrize("analysis, dim, element", [
    ("static", 3, "tet10"), ("modal", 2, "quad9"), ("buckling", 3, "tet10"), ("transient", 2, "quad9"),
    ("thermal", 3, "tet10"), ("cfd", 2, "quad4"), ("cfd", 3, "hex8")])
def test_default_element(analysis, dim, element):
    assert P.new_project(analysis, dim)["mesh"]["element"] == element


def test_defaults_per_analysis():
    static = P.new_project("static", 2)
    for kind in ("modal", "buckling", "transient", "other"):
        p = P.new_project(kind, 2)
        assert p["analysis"] == kind and {**p, "analysis": "static"} == static
    thermal = P.new_project("thermal", 2)
    assert thermal["material"]["name"] == ALU and list(thermal) == TOP
    assert {**thermal, "analysis": "static", "material": static["material"]} == static
    cfd = P.new_project("cfd", 2)
    assert cfd["geometry"]["simple"] == {"lx": 1.0, "ly": 1.0, "lz": 1.0}
    assert (cfd["mesh"]["nx"], cfd["mesh"]["ny"], cfd["mesh"]["nz"]) == (40, 40, 10)
    assert list(cfd["mesh"]) == list(static["mesh"]) and cfd["material"]["name"] == STEEL
    assert cfd["solver"] == static["solver"]


def test_projects_share_nothing():
    import kelmora.tunnel as tunnel
    before = copy.deepcopy(tunnel.DEFAULTS)
    a, b = P.new_project(), P.new_project()
    a["geometry"]["features"].append({"kind": "box"})
    a["geometry"]["tunnel"]["on"] = True
    a["material"]["E"] = 1.0
    a["body"]["gravity"][1] = 0.0
    assert b["geometry"]["features"] == [] and tunnel.DEFAULTS == before and b["body"]["gravity"][1] == -9.81
    assert P.SOLIDS[STEEL]["E"] == 2e11


@pytest.mark.parametrize("dim", [1, 4, "2"])
def test_bad_dimension(dim):
    with pytest.raises(KeyError):
        P.new_project("static", dim)


def test_element_family():
    assert P.element_family("cfd") == "cfd"
    assert [P.element_family(a) for a in ("static", "thermal", "x", None)] == ["fem"] * 4


# ---- choices -------------------------------------------------------------------------

def test_condition_families():
    assert [P.bc_family(a) for a in ("static", "buckling", "transient", "modal", "thermal", "cfd")] == [
        "structural", "structural", "structural", "modal", "thermal", "cfd"]
    assert P.default_bc("buckling") == {"type": "free"} and P.default_bc("modal") == {"type": "free"}
    assert P.default_bc("thermal") == {"type": "insulated"} and P.default_bc("cfd") == {"type": "wall"}
    assert P.default_bc("static") is not P.default_bc("static")
    with pytest.raises(KeyError):
        P.default_bc("acoustic")


@pytest.mark.parametrize("analysis, dim, source, method, expected", [
    ("static", 2, "simple", "free", ["quad9", "quad4", "tri6", "tri3"]),
    ("static", 2, "build", "mapped", ["quad9", "quad4", "tri6", "tri3"]),
    ("static", 2, "build", "swept", []),
    ("thermal", 3, "file", "swept", ["tet10", "hex8", "tet4"]),
    ("thermal", 3, "build", "free", ["tet10", "hex8", "tet4"]),
    ("thermal", 3, "build", "mapped", ["hex8"]),
    ("modal", 3, "build", "swept", ["hex8"]),
    ("cfd", 2, "simple", "free", ["quad4", "tri3"]),
    ("cfd", 2, "build", "free", ["quad_dominant", "quad4", "tri3"]),
    ("cfd", 2, "build", "other", ["quad_dominant", "quad4", "tri3"]),
    ("cfd", 2, "build", "mapped", ["quad4", "tri3"]),
    ("cfd", 2, "build", "swept", []),
    ("cfd", 3, "simple", "free", ["hex8", "tet4"]),
    ("cfd", 3, "build", "free", ["hex8", "tet4"]),
    ("cfd", 3, "build", "mapped", ["hex8"]),
    ("cfd", 3, "build", "swept", ["hex8", "prism6"]),
])
def test_element_choices(analysis, dim, source, method, expected):
    got = P.element_choices(analysis, dim, source, method)
    assert got == expected
    got.append("x")
    assert P.ELEMENTS[(dim, P.element_family(analysis))][-1] != "x"


def test_element_choices_defaults_and_errors():
    assert P.element_choices("cfd", 2, "build") == ["quad_dominant", "quad4", "tri3"]
    with pytest.raises(KeyError):
        P.element_choices("static", 1, "simple")


def built(dim, extrude=None):
    g = {"source": "build"}
    if extrude is not None:
        g["extrude"] = extrude
    return {"dim": dim, "geometry": g}


@pytest.mark.parametrize("p, expected", [
    ({"dim": 3, "geometry": {"source": "simple"}}, []),
    ({"dim": 2, "geometry": {"source": "file"}}, []),
    (built(2, {"on": True, "layers": 3}), ["free", "mapped"]),
    (built(3), ["free", "mapped"]),
    (built(3, {"on": False, "layers": 3}), ["free", "mapped"]),
    (built(3, {"on": True, "layers": 0}), ["free", "mapped", "swept"]),
    (built(3, {"on": True, "layers": None}), ["free", "mapped", "swept"]),
    (built(3, {"on": True, "layers": ""}), ["free", "mapped", "swept"]),
    (built(3, {"on": True, "layers": 0.5}), ["free", "mapped", "swept"]),
    (built(3, {"on": True}), ["free", "mapped", "swept"]),
    (built(3, {"on": True, "layers": 3}), ["swept"]),
    (built(3, {"on": True, "layers": "4"}), ["swept"]),
])
def test_method_choices(p, expected):
    assert P.method_choices(p) == expected


def test_method_choices_errors():
    with pytest.raises(KeyError):
        P.method_choices({"dim": 3})
    with pytest.raises(ValueError):
        P.method_choices(built(3, {"on": True, "layers": "many"}))
    assert P.method_choices(built(2, {"on": True, "layers": "many"})) == ["free", "mapped"]


# ---- typed numbers -------------------------------------------------------------------

@pytest.mark.parametrize("value, expected", [
    (" 2.5 ", 2.5), (3, 3.0), ("1e-3", 0.001), (".5", 0.5), ("5.", 5.0), ("1_000", 1000.0), ("+4", 4.0),
    (-2, -2.0), ("-0.0", -0.0), (0, 0.0), (True, 1.0), ("\u00a07\u2003", 7.0)])
def test_num_reads(value, expected):
    problems = []
    got = P.num(value, "Size", problems)
    assert got == expected and type(got) is float and problems == []
    assert math.copysign(1, got) == math.copysign(1, expected)


@pytest.mark.parametrize("value, message", [
    ("", "Size: enter a number"), ("   ", "Size: enter a number"), (None, "Size: enter a number"),
    ("1,5", "Size: '1,5' is not a number. The decimal mark is a point: write 0.5, not 0,5."),
    (" ,5 ", "Size: ' ,5 ' is not a number. The decimal mark is a point: write 0.5, not 0,5."),
    ("1,000,000", "Size: '1,000,000' is not a number"), ("1,5 m", "Size: '1,5 m' is not a number"),
    ("2 m", "Size: '2 m' is not a number"),
    (" 0x10 ", "Size: ' 0x10 ' is not a number"), ("1__0", "Size: '1__0' is not a number"),
    ([1], "Size: '[1]' is not a number"), ({}, "Size: '{}' is not a number"),
    ("nan", "Size: must be finite"), ("inf", "Size: must be finite"), ("-Infinity", "Size: must be finite"),
    (float("nan"), "Size: must be finite"), (10 ** 400, "Size: must be finite")])
def test_num_problems(value, message):
    problems = ["earlier"]
    assert P.num(value, "Size", problems) is None
    assert problems == ["earlier", message]


def test_num_options():
    problems = []
    for value in (0, "0", "-0.0", -3):
        assert P.num(value, "Size", problems, positive=True) is None
    assert problems == ["Size: must be greater than zero"] * 4
    problems = []
    assert P.num("", "Size", problems, allow_blank=True) is None and problems == []
    assert P.num(None, "Size", problems, True, True) is None and problems == []
    assert P.num("inf", "Size", problems, positive=True) is None and problems == ["Size: must be finite"]
    assert P.num(value="2", name="Size", problems=problems, positive=True) == 2.0
    # problems that are no list were a SystemError
    for wrong in (None, (), "x"):
        with pytest.raises(TypeError, match="^problems must be a list, not "):
            P.num("x", "Size", wrong)


def test_num_translates_template_and_label(french):
    problems = []
    P.num("", "Thickness", problems)
    P.num("", "Unknown label", problems)
    assert problems == ["Épaisseur : saisissez un nombre", "Unknown label : saisissez un nombre"]


def test_a_decimal_comma_is_refused_with_the_hint_in_the_window_language():
    T.set_language("de")
    try:
        problems = []
        P.num("0,8", "Thickness", problems)
        assert problems == ["Dicke: „0,8“ ist keine Zahl. Das Dezimaltrennzeichen ist der Punkt: "
                            "Schreiben Sie 0.5, nicht 0,5."]
        T.set_language("ja")
        problems = []
        P.num("0,8", "Thickness", problems)
        assert problems[0].endswith("。小数点はピリオドです。0,5 ではなく 0.5 と入力してください。")
    finally:
        T.set_language("en")


# ---- project files -------------------------------------------------------------------

def sample():
    return {"format": 2, "name": "Pièce en « acier »", "analysis": "static", "dim": 3,
            "material": {"name": STEEL, "E": 2e11, "nu": 0.3, "density": None},
            "mesh": {"size": 0.05, "refine": [], "layer": {}},
            "body": {"gravity": [0.0, -9.81, 0.0], "tol": 1e-06, "t": 0.0001},
            "odd": [float("nan"), float("inf"), -float("inf")]}


def test_save_writes_python_json(tmp_path):
    path = tmp_path / "p.kelmora"
    p = sample()
    before = copy.deepcopy(p["mesh"])
    assert P.save(p, str(path)) is None
    raw = path.read_bytes()
    assert raw == json.dumps(p, indent=2, ensure_ascii=False).encode("utf-8")
    text = raw.decode("utf-8")
    assert not text.endswith("\n") and "Pièce en « acier »" in text and STEEL in text
    assert '"refine": [],' in text and '"layer": {}' in text and "1e-06" in text and "0.0001" in text
    assert "NaN" in text and "-Infinity" in text
    assert p["mesh"] == before
    P.save(p, path)  # a path object, replacing the file
    assert path.read_bytes() == raw
    assert os.listdir(tmp_path) == ["p.kelmora"]


def test_failed_save_keeps_the_old_file(tmp_path):
    path = tmp_path / "p.kelmora"
    P.save(sample(), str(path))
    old = path.read_bytes()
    bad = sample()
    bad["mesh"]["layer"] = {"on": object()}
    with pytest.raises(TypeError):
        P.save(bad, str(path))
    assert path.read_bytes() == old and os.listdir(tmp_path) == ["p.kelmora"]
    with pytest.raises(OSError):
        P.save(sample(), str(tmp_path / "missing" / "p.kelmora"))


@pytest.mark.parametrize("content", ["[1, 2]", '{"name": "x"}', '"static"', "3"])
def test_load_refuses_non_projects(tmp_path, content):
    folder = tmp_path / "deep"
    folder.mkdir()
    path = folder / "x.json"
    path.write_text(content, encoding="utf-8")
    with pytest.raises(ValueError) as e:
        P.load(str(path))
    assert str(e.value) == "x.json is not a Kelmora project: it names no analysis, as every project does"


def test_load_errors(tmp_path, french):
    path = tmp_path / "p.kelmora"
    path.write_text('{"analysis": "fluid"}', encoding="utf-8")
    with pytest.raises(ValueError, match="^type d'analyse inconnu « fluid »$"):
        P.load(path)
    path.write_text('{"analysis": ["cfd"]}', encoding="utf-8")
    with pytest.raises(ValueError, match="^type d'analyse inconnu « \\['cfd'\\] »$"):
        P.load(path)
    for raw, message in [
        (b"\xef\xbb\xbf{}", "p.kelmora is not a Kelmora project: its text is not written in the project format (line 1 column 1: Unexpected UTF-8 BOM (decode using utf-8-sig))"),
        (b'{"analysis": "cfd",}', "p.kelmora is not a Kelmora project: its text is not written in the project format (line 1 column 20: Expecting property name enclosed in double quotes)"),
        (b"// c\n{}", "p.kelmora is not a Kelmora project: its text is not written in the project format (line 1 column 1: Expecting value)"),
        (b'{"analysis": "caf\xe9"}', "p.kelmora is not a Kelmora project: it is not a text file (byte 17: not UTF-8 text)"),
        (b'{"analysis": "static", "geometry": ' + b'{"a": ' * 5000, "p.kelmora is not a Kelmora project: its text is not written in the project format (line 1 column 630: nested more than 100 levels deep)"),
    ]:
        path.write_bytes(raw)
        with pytest.raises(ValueError) as err:
            P.load(path)
        assert str(err.value) == message
    with pytest.raises(FileNotFoundError):
        P.load(tmp_path / "none.kelmora")


@pytest.mark.parametrize("version", [4, "4", 2.5e3])
def test_load_refuses_newer_files(tmp_path, version):
    path = tmp_path / "new.kelmora"
    path.write_text(json.dumps({"format": version, "analysis": "acoustic"}), encoding="utf-8")
    with pytest.raises(ValueError) as e:
        P.load(path)
    assert str(e.value) == f"new.kelmora was written by a newer Kelmora (format {version})"


def test_save_and_load_round_trip(tmp_path):
    p = P.new_project("cfd", 3)
    p["name"] = "Tragflügel"
    p["bcs"]["inlet"] = {"type": "inlet", "vx": "2", "profile": "parabolic"}
    path = tmp_path / "p.kelmora"
    P.save(p, str(path))
    text = path.read_text(encoding="utf-8")
    assert "Tragflügel" in text and STEEL in text
    assert [k for k in json.loads(text)] == TOP
    q = P.load(str(path))
    assert q == p and list(q) == list(p) and list(q["geometry"]) == list(p["geometry"])



def test_a_read_given_a_stop_takes_turns_and_gives_up_when_it_is_set(tmp_path):
    """A read on a thread other than the window's held the interpreter from its first byte to
    its last check, and nothing could end it early. Given a stop, it lets the other threads
    run every few milliseconds while it reads, reads the same project, and gives up once the
    stop is set."""
    import threading
    import time
    p = P.new_project("static", 3)
    p["geometry"]["names"] = [{"name": f"face {i}", "how": "faces", "faces": [i]} for i in range(100000)]
    path = tmp_path / "many.kelmora"
    P.save(p, str(path))
    stop, out, turns = threading.Event(), {}, []
    reader = threading.Thread(target=lambda: out.update(p=P.load(str(path), stop=stop)))
    reader.start()
    while reader.is_alive():
        turns.append(time.monotonic())
        time.sleep(0.001)
    assert out["p"] == P.load(str(path)) and len(turns) >= 5, len(turns)
    stop.set()
    with pytest.raises(InterruptedError):
        P.load(str(path), stop=stop)

def test_load_completes_a_bare_file(tmp_path):
    path = tmp_path / "p.kelmora"
    path.write_text('{"analysis": "cfd"}', encoding="utf-8")
    p = P.load(path)
    fresh = P.new_project("cfd", 2)
    assert p == fresh and list(p) == ["analysis"] + [k for k in fresh if k != "analysis"]
    assert "up" not in p["geometry"]


@pytest.mark.parametrize("stored, up", [(None, "y"), (1, "y"), (0, "y"), ("", "y"), (" 1 ", "y"), (1.9, "y"),
                                        (2, None), ("2", None)])
def test_upgrade_marks_old_parts_standing_on_y(stored, up):
    p = {"analysis": "static", "dim": 3, "geometry": {"source": "build"}}
    if stored is not None:
        p["format"] = stored
    assert P.upgrade(p) is p and p["format"] == 3
    assert p["geometry"].get("up") == up
    kept = {"format": 1, "analysis": "static", "geometry": {"up": "z"}}
    assert P.upgrade(kept)["geometry"]["up"] == "z"


def old_names_project(fmt):
    """A 3D part of a file written when boundary names kept ASCII letters only: its face names
    and cut features named in German, Chinese and Hindi, the conditions under the names of
    that time."""
    fixed, force = {"type": "fixed"}, {"type": "force", "fx": "0", "fy": "-10", "fz": "0"}
    return {"format": fmt, "analysis": "static", "dim": 3,
            "geometry": {"source": "build",
                         "names": [{"name": "Düse", "how": "x", "value": 0.0}, {"name": "top", "how": "faces",
                                                                                "faces": [3]}],
                         "features": [{"name": "Block", "kind": "box", "params": {}},
                                      {"name": "入口", "kind": "hole", "params": {}},
                                      {"name": "出口", "kind": "cylinder", "op": "cut", "params": {}},
                                      {"name": "छेद", "kind": "pattern_linear", "params": {}},
                                      {"name": "", "kind": "hole", "params": {}}]},
            "mesh": {"refine": [{"name": "d_se", "size": 0.001, "distance": 0.01},
                                {"name": "top", "size": 0.002, "distance": 0.01}]},
            "solver": {"contact_slave": "shape", "contact_master": "top"},
            "bcs": {"d_se": fixed, "shape": force, "shape_2": force, "top": fixed, "hole": fixed}}


def test_older_files_keep_their_boundary_names():
    """Names once lost their letters outside ASCII ("Düse" was d_se, "入口" and "出口" one
    "shape"); the part builder now keeps them, so a file of that time has its conditions,
    refinements and contact faces put under the names the same faces get now: under each of
    them where one old name stood for several boundaries."""
    from kelmora import partfile
    p = P.upgrade(old_names_project(2))
    fixed, force = {"type": "fixed"}, {"type": "force", "fx": "0", "fy": "-10", "fz": "0"}
    assert p["bcs"] == {"düse": fixed, "入口": force, "出口": force, "छेद": force, "top": fixed, "hole": fixed,
                        "入口_2": force, "出口_2": force, "छेद_2": force}
    assert p["mesh"]["refine"] == [{"name": "düse", "size": 0.001, "distance": 0.01},
                                   {"name": "top", "size": 0.002, "distance": 0.01}]
    assert p["solver"]["contact_slave"] == "入口" and p["solver"]["contact_master"] == "top"
    assert p["geometry"]["names"][0]["name"] == "Düse" and partfile.safe_name("Düse") == "düse"
    # A file of this format already holds the names as made now: nothing moves.
    kept = P.upgrade(old_names_project(3))
    assert kept["bcs"] == old_names_project(3)["bcs"] and kept["mesh"]["refine"] == old_names_project(3)["mesh"]["refine"]
    # A file whose names are all ASCII means the same as before.
    plain = old_names_project(2)
    plain["geometry"]["names"][0]["name"] = "nozzle"
    plain["geometry"]["features"] = plain["geometry"]["features"][:1]
    plain["bcs"] = {"nozzle": {"type": "fixed"}, "shape": {"type": "fixed"}}
    assert P.upgrade(copy.deepcopy(plain))["bcs"] == plain["bcs"]


def test_older_files_say_what_one_name_keeps_of_several():
    """The boundary layer and the contact faces hold one name: where the old name stands for
    several now, the first keeps it and the upgrade says so, where it kept the first unsaid."""
    old = old_names_project(2)
    old["mesh"]["layer"] = {"on": True, "name": "shape"}
    notes = []
    p = P.upgrade(old, notes)
    assert p["mesh"]["layer"]["name"] == "入口" and p["solver"]["contact_slave"] == "入口"
    assert notes == ["The boundary layer was on 'shape', which is now '入口', '出口', 'छेद': it is kept on '入口' only.",
                     "The contact face 'shape' is now '入口', '出口', 'छेद': the contact is kept on '入口' only."]
    # A name that stands for one boundary now moves without a word.
    quiet = []
    P.upgrade(old_names_project(2) | {"solver": {"contact_slave": "d_se", "contact_master": "top"}}, quiet)
    assert quiet == []


@pytest.mark.parametrize("name, code", [("in\x00let", "U+0000"), ("in\nlet", "U+000A"), ("in\x85let", "U+0085"),
                                        ("in\x7flet", "U+007F"), ("in\u2028let", "U+2028"), ("in\u2029let", "U+2029"),
                                        ("in\u202elet", "U+202E"), ("in\u2066let", "U+2066")])
def test_names_with_control_characters_are_refused_at_open(tmp_path, name, code):
    """A NUL cut the outline's row of the name, a line end split it in two; the line and
    paragraph separators split a log line, a bidirectional override turned the rest around."""
    for where in ("names", "bcs"):
        p = P.new_project("static", 2)
        if where == "names":
            p["geometry"]["names"] = [{"name": name, "how": "x", "value": 0.0}]
            key = "geometry.names[0].name"
        else:
            p["bcs"][name] = {"type": "fixed"}
            key = None   # shown as the name itself
        f = tmp_path / "n.kelmora"
        f.write_text(json.dumps(p))
        with pytest.raises(ValueError) as e:
            P.load(f)
        assert str(e.value).startswith("n.kelmora: The project entry '") and f"a control character ({code})" in str(e.value)
        if key:
            assert key in str(e.value)


def test_names_are_held_composed_when_read(tmp_path):
    """"café" written as one letter and as "e" with a combining accent stayed two conditions, one
    of them on no boundary (the mesh has one composed "café")."""
    decomposed, composed = "cafe\u0301", "caf\u00e9"
    p = P.new_project("static", 2)
    p["name"] = decomposed
    p["geometry"]["names"] = [{"name": decomposed, "how": "x", "value": 0.0}]
    p["bcs"] = {decomposed: {"type": "fixed"}, "left": {"type": "fixed"}, composed: {"type": "force", "fy": -1.0}}
    f = tmp_path / "n.kelmora"
    f.write_text(json.dumps(p))
    notes = []
    q = P.load(f, notes)
    assert q["name"] == composed and q["geometry"]["names"][0]["name"] == composed
    assert list(q["bcs"]) == [composed, "left"] and q["bcs"][composed] == {"type": "fixed"}
    assert notes == ["n.kelmora: the conditions on 'café' are written twice, in two forms of the same letters; "
                     "the first are kept."]


def test_a_link_in_the_project_folder_to_a_file_outside_it_is_said(tmp_path):
    folder = tmp_path / "work"
    folder.mkdir()
    (tmp_path / "secret.msh").write_text("x")
    (folder / "plate.msh").symlink_to(tmp_path / "secret.msh")
    p = P.new_project("static", 2)
    p["geometry"].update({"source": "file", "file": "plate.msh"})
    f = folder / "linked.kelmora"
    f.write_text(json.dumps(p))
    notes = []
    assert P.load(f, notes)["geometry"]["file"] == str(folder / "plate.msh")
    assert notes == [f"linked.kelmora: the entry 'geometry.file' names {folder / 'plate.msh'}, outside the project's "
                     "folder."]


def test_file_names_in_a_project_are_its_folder_s(tmp_path, monkeypatch):
    """A relative name stood for a file beside the program's working folder: a project beside
    its mesh was refused when opened from elsewhere, and "../../etc/passwd" read wherever the
    program ran. Names are the project folder's now, and one that leaves it is said."""
    folder = tmp_path / "work"
    folder.mkdir()
    p = P.new_project("static", 2)
    p["geometry"].update({"source": "file", "file": "plate.msh",
                          "features": [{"kind": "stl", "params": {"file": "../../../../../../etc/passwd"}},
                                       {"kind": "cad", "params": {"file": "parts/a.step"}}]})
    f = folder / "beside.kelmora"
    f.write_text(json.dumps(p))
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    monkeypatch.chdir(elsewhere)
    notes = []
    q = P.load(f, notes)
    g = q["geometry"]
    assert g["file"] == str(folder / "plate.msh") and g["features"][1]["params"]["file"] == str(folder / "parts" / "a.step")
    assert g["features"][0]["params"]["file"] == "/etc/passwd"
    assert notes == ["beside.kelmora: the entry 'geometry.features[0].params.file' names /etc/passwd, outside the "
                     "project's folder."]
    # Saved back, the files in the folder are named relative to it again, and the record is
    # not changed by the saving.
    P.save(q, folder / "again.kelmora")
    stored = json.loads((folder / "again.kelmora").read_text())["geometry"]
    assert stored["file"] == "plate.msh" and stored["features"][1]["params"]["file"] == "parts/a.step"
    assert stored["features"][0]["params"]["file"] == "/etc/passwd"
    assert g["file"] == str(folder / "plate.msh")
    # Moved as a whole, the folder's project still finds its files.
    moved = tmp_path / "moved"
    folder.rename(moved)
    assert P.load(moved / "again.kelmora")["geometry"]["file"] == str(moved / "plate.msh")


def test_upgrade_merges_defaults():
    p = {"format": 7, "analysis": "thermal", "name": "Old",
         "mesh": {"element": "tri3", "layer": {"on": True, "first": 0.002}, "refine": [{"name": "a"}]},
         "material": {"name": "Mine", "E": 1.0},
         "geometry": {"features": [], "extrude": 5},
         "bcs": {"left": {"type": "temperature"}},
         "drawing": {"sheet": "A3"}, "later": 1}
    P.upgrade(p)
    fresh = P.new_project("thermal", 2)
    assert p["format"] == 3 and p["name"] == "Old" and p["drawing"] == {"sheet": "A3"} and p["later"] == 1
    assert p["mesh"]["element"] == "tri3" and p["mesh"]["refine"] == [{"name": "a"}]
    assert p["mesh"]["layer"] == {"on": True, "first": 0.002, "name": "", "thickness": 0.01, "ratio": 1.15}
    assert p["material"]["name"] == "Mine" and p["material"]["E"] == 1.0
    assert p["material"]["density"] == P.SOLIDS[ALU]["density"]
    assert p["geometry"]["features"] == [] and p["geometry"]["extrude"] == 5
    assert p["geometry"]["tunnel"] == fresh["geometry"]["tunnel"]
    assert p["bcs"] == {"left": {"type": "temperature"}}
    p["body"]["gravity"].append(1.0)
    assert P.new_project("thermal", 2)["body"]["gravity"] == [0.0, -9.81, 0.0]


@pytest.mark.parametrize("dim", ["3", " 3 ", 3.0, 3])
def test_dimension_read_as_integer(tmp_path, dim):
    path = tmp_path / "p.kelmora"
    path.write_text(json.dumps({"analysis": "static", "dim": dim}), encoding="utf-8")
    p = P.load(path)
    assert p["dim"] == 3 and type(p["dim"]) is int and p["mesh"]["element"] == "tet10"


@pytest.mark.parametrize("p, error", [
    ({"format": "two"}, ValueError), ({"dim": None}, TypeError), ({"dim": [3]}, TypeError),
    ({"dim": "3.0"}, ValueError), ({"dim": 4}, ValueError)])
def test_upgrade_errors(p, error):
    p["geometry"] = {}
    before = copy.deepcopy(p)
    with pytest.raises(error):
        P.upgrade(p)
    assert {k: v for k, v in p.items() if k != "geometry"} == {k: v for k, v in before.items() if k != "geometry"}


# ---- checks --------------------------------------------------------------------------

def test_valid_projects_have_no_problems():
    for analysis in ("static", "modal", "buckling", "transient", "thermal", "cfd"):
        for dim in (2, 3):
            p = minimal(analysis, dim)
            assert P.check_steps(p) == [] and P.check(p, {"left"}) == []


def test_new_projects_lack_only_what_holds_them():
    for analysis in ("static", "modal", "buckling", "transient", "thermal", "cfd"):
        problems = P.check_steps(P.new_project(analysis, 3), sets={"left"})
        assert [step for step, _ in problems] == ["loads"], analysis
        assert problems[0][1].startswith(("Add at least one support", "Add a fixed temperature",
                                          "Nothing drives the flow"))


def test_simple_geometry():
    p = minimal("static", 2)
    p["geometry"]["simple"] = {"lx": "", "ly": 0.2, "lz": ""}
    assert P.check_steps(p) == [("geometry", "Length (x): enter a number")]
    p = minimal("static", 3)
    p["geometry"]["simple"] = {"lx": 1, "ly": -1}
    assert P.check(p) == ["Height (y): must be greater than zero", "Depth (z): enter a number"]


CYLINDER = {"x": 0, "y": 0, "z": 0, "ax": 0, "ay": 0, "az": 1, "r": 0.1}
RECTANGLE = {"x": 0, "y": 0, "width": 1, "height": 0.5}


def test_built_geometry(tmp_path):
    part = tmp_path / "part.step"
    part.write_text("x")
    p = minimal("static", 3)
    g = p["geometry"]
    g.update(source="build", features=[
        {"name": "Hole", "kind": "cylinder", "op": "cut", "params": dict(CYLINDER)},
        {"name": "A", "kind": "cad", "op": "cut", "params": {"file": str(tmp_path / "a.step")}},
        {"name": "B", "kind": "stl", "op": "cut", "params": {"file": str(tmp_path)}},
        {"name": "C", "kind": "cad", "op": "cut", "params": {"file": str(part)}},
        {"kind": "stl", "op": "cut", "params": {}}])
    assert P.check_steps(p) == [
        ("geometry", "Add at least one shape or import a CAD file"),
        ("geometry", f"The imported file for 'A' was not found: {tmp_path / 'a.step'}"),
        ("geometry", f"The imported file for 'B' was not found: {tmp_path}"),
        ("geometry", "The imported file for '' was not found: ")]
    # An extruded 3D part is drawn as a profile, with the 2D kinds.
    g["extrude"] = {"on": True, "depth": 0}
    g["features"] = [{"name": "Box", "kind": "box", "params": {}},
                     {"name": "Plate", "kind": "rectangle", "params": dict(RECTANGLE)}]
    assert P.check(p) == ["Feature 'Box': 'box' is not a feature kind of this part",
                          "Extrusion depth: must be greater than zero"]
    del g["features"][0]
    p["dim"] = 2
    p["mesh"]["element"] = "quad9"
    assert P.check(p) == []
    p["dim"] = 3
    p["mesh"]["element"] = "tet10"
    g["extrude"]["on"] = False
    assert P.check(p) == ["Feature 'Plate': 'rectangle' is not a feature kind of this part"]
    del g["extrude"]
    g["features"] = [{"name": "Rod", "kind": "cylinder", "params": dict(CYLINDER)}]
    assert P.check(p) == []


def test_mesh_file_geometry(tmp_path):
    mesh = tmp_path / "m.msh"
    mesh.write_text("$MeshFormat")
    p = minimal("static", 2)
    p["geometry"]["source"] = "file"
    for path in ("", str(tmp_path), str(tmp_path / "none.msh"), 3):
        p["geometry"]["file"] = path
        assert P.check_steps(p) == [("geometry", "Choose an existing Gmsh .msh file")]
    p["geometry"]["file"] = str(mesh)
    assert P.check(p) == []
    p["geometry"]["source"] = "cloud"
    p["geometry"]["file"] = ""
    assert P.check_steps(p) == [
        ("geometry", "Geometry: unknown source 'cloud'; choose a simple block, a built part or a mesh file")]


def test_plasticity_problems_come_first():
    p = minimal("static", 2, plastic=True, load_steps="ten")
    p["material"].update(yield_stress=0, hardening=-1, E="", nu=0.5)
    assert P.check_steps(p) == [
        ("material", "Plasticity needs a 3D model or plane strain; choose plane strain in the Analysis step"),
        ("material", "Yield strength: must be greater than zero"),
        ("material", "Hardening modulus: must be zero or more"),
        ("material", "Load steps: 'ten' is not a number"),
        ("material", "Young's modulus: enter a number"),
        ("material", "Poisson's ratio: must be greater than -1 and less than 0.5 (both excluded)")]
    p["model2d"] = "plane_strain"
    p["material"].update(yield_stress=2.5e8, hardening=None, E=2e11, nu=0.3)
    assert P.check(p) == ["Load steps: 'ten' is not a number"]


@pytest.mark.parametrize("steps, message", [
    (1000, None), (1, None), ("7", None), (1000.5, "Load steps: enter a whole number from 1 to 1000"),
    (1001, "Load steps: enter a whole number from 1 to 1000"), (0, "Load steps: must be greater than zero")])
def test_load_steps(steps, message):
    p = minimal("static", 3, plastic=True, load_steps=steps)
    assert P.check(p) == ([message] if message else [])


@pytest.mark.parametrize("nu, message", [
    (0.5, "Poisson's ratio: must be greater than -1 and less than 0.5 (both excluded)"), (-1, "Poisson's ratio: must be greater than -1 and less than 0.5 (both excluded)"),
    (0.4999, None), (-0.99, None), ("", "Poisson's ratio: enter a number"), (0, None)])
def test_poisson_ratio(nu, message):
    p = minimal("buckling", 3)
    p["material"]["nu"] = nu
    assert P.check(p) == ([message] if message else [])


PULLED = {"left": {"type": "fixed"}, "right": {"type": "force", "fx": "0", "fy": "-10"}}
E_HIGH = "Young's modulus is 2e+20 Pa, more than any real material has (about 1.5e+12 Pa at most): was it typed in " \
    "another unit?"
NO_LOAD = "No load acts: every force, traction and pressure is zero, no displacement other than zero is prescribed " \
    "and gravity is off, so every displacement and stress comes out zero."


@pytest.mark.parametrize("analysis, change, asked", [
    ("static", {}, []),
    ("static", {"material": {"E": "2e20"}}, [E_HIGH]),
    ("static", {"material": {"E": 500}}, ["Young's modulus is 500 Pa, less than any real material has (about 1000 Pa "
                                          "at least): was it typed in another unit?"]),
    ("static", {"bcs": {"right": {"type": "force", "fx": "0", "fy": ""}}}, [NO_LOAD]),
    ("static", {"bcs": {"right": {"type": "displacement", "ux": "1e-3"}}}, []),
    ("static", {"bcs": {"right": {"type": "pressure", "p": "0"}}, "material": {"E": 2e20}}, [E_HIGH, NO_LOAD]),
    ("static", {"bcs": {"right": {"type": "free"}}, "body": {"gravity_on": True}}, []),
    ("static", {"bcs": {"right": {"type": "free"}}, "body": {"gravity_on": True}, "material": {"density": 5e4}},
     ["Density is 5e+04 kg/m³, more than any real material has (about 3e+04 kg/m³ at most): was it typed in another "
      "unit?"]),
    ("static", {"material": {"density": 5e4}}, []),  # the static run needs no density without gravity
    ("static", {"solver": {"plastic": True}, "material": {"yield_stress": 2.5e14}},
     ["Yield strength is 2.5e+14 Pa, more than any real material has (about 1.5e+11 Pa at most): was it typed in "
      "another unit?"]),
    ("transient", {"bcs": {"right": {"type": "traction", "tx": "0", "ty": "0"}}}, [NO_LOAD]),
    ("modal", {"bcs": {"right": {"type": "free"}}}, []),
    ("thermal", {"material": {"conductivity": 1e5}},
     ["Thermal conductivity is 1e+05 W/(m K), more than any real material has (about 5000 W/(m K) at most): was it "
      "typed in another unit?"]),
    ("cfd", {"fluid": {"density": 1e6}}, ["Fluid density is 1e+06 kg/m³, more than any real material has (about "
                                          "3e+04 kg/m³ at most): was it typed in another unit?"]),
    ("static", {"material": {"E": "2e20", "nu": 0.6}}, []),  # the checks' problems come first
    # g/cm3 typed as kg/m3: no solid as stiff as steel is that light
    ("modal", {"bcs": {"right": {"type": "free"}}, "material": {"E": 2e11, "density": 7.85}},
     ["The density is 7.85 kg/m³, less than any solid as stiff as this one has (with Young's modulus 2e+11 Pa, about "
      "500 kg/m³ at least): was it typed in another unit? Natural frequencies would come out far too high."]),
    ("modal", {"bcs": {"right": {"type": "free"}}, "material": {"E": 2e11, "density": 600}}, []),
    ("modal", {"bcs": {"right": {"type": "free"}}, "material": {"E": 2e9, "density": 7.85}}, []),  # a foam
    ("static", {"material": {"E": 2e11, "density": 7.85}}, []),  # no density in a static run without gravity
    ("static", {"body": {"gravity_on": True}, "material": {"E": 2e11, "density": 7.85}},
     ["The density is 7.85 kg/m³, less than any solid as stiff as this one has (with Young's modulus 2e+11 Pa, about "
      "500 kg/m³ at least): was it typed in another unit? The part's weight would come out far too small."]),
])
def test_questions_before_a_solve(analysis, change, asked):
    p = minimal(analysis, 2)
    p["model2d"] = "plane_strain"
    if analysis in ("static", "transient", "modal"):
        p["bcs"] = copy.deepcopy(PULLED)
    for section, values in change.items():
        (p[section] if section != "bcs" else p["bcs"]).update(values)
    assert P.questions(p) == asked


@pytest.mark.parametrize("density, message", [
    (-5, "Density: must be greater than zero"), (0, None), ("", None), (None, None), (7850, None)])
def test_a_static_run_refuses_the_density_its_model_would(density, message):
    # The model takes a density whenever one is given, zero as none; -5 kg/m3 reached it.
    p = minimal("static", 3)
    p["material"]["density"] = density
    assert P.check(p) == ([message] if message else [])


def test_material_per_analysis():
    blank = {k: "" for k in P.SOLIDS[STEEL]}
    expect = {
        "static": ["Young's modulus", "Poisson's ratio"],
        "buckling": ["Young's modulus", "Poisson's ratio"],
        "modal": ["Young's modulus", "Poisson's ratio", "Density"],
        "transient": ["Young's modulus", "Poisson's ratio", "Density"],
        "thermal": ["Thermal conductivity"],
    }
    for analysis, labels in expect.items():
        p = minimal(analysis, 3)
        p["material"].update(blank)
        assert P.check_steps(p) == [("material", f"{label}: enter a number") for label in labels], analysis
    p = minimal("cfd", 2)
    p["material"] = {}
    p["fluid"] = {"name": "x"}
    assert P.check(p) == ["Fluid density: enter a number", "Fluid viscosity: enter a number"]
    p["solver"]["energy"] = True
    p["body"]["gravity_on"] = True
    assert P.check(p)[2:] == ["Fluid thermal conductivity: enter a number", "Fluid specific heat: enter a number",
                              "Expansion coefficient: enter a number"]
    for expansion in (0, -1e-4):
        p["fluid"] = {**P.FLUIDS[WATER], "expansion": expansion}
        assert P.check(p) == []
    p["analysis"] = "acoustic"
    p["fluid"] = {}
    assert P.check_steps(p) == [("analysis", "unknown analysis type 'acoustic'")]


def test_thickness_only_for_2d_solids():
    for analysis, dim, problems in [("cfd", 2, []), ("thermal", 2, [("analysis", "Thickness: enter a number")]),
                                    ("static", 3, [])]:
        p = minimal(analysis, dim)
        p["thickness"] = " "
        assert P.check_steps(p) == problems


def test_transient_settings(french):
    p = minimal("transient", 3, t_dt="0", t_steps=1000001, rayleigh_a=-0.1, rayleigh_b="", load_history="ramp",
                load_time=None)
    assert P.check_steps(p) == [
        ("analysis", "Time step: must be greater than zero"),
        ("analysis", "Number of steps: enter a whole number from 1 to 1000000"),
        ("analysis", "Amortissement de masse : doit être positif ou nul"),
        ("analysis", "Ramp time or sine period : saisissez un nombre")]
    p["solver"].update(t_dt=1e-3, t_steps=1000000, rayleigh_a=None, load_history="step")
    assert P.check(p) == []
    del p["solver"]["load_history"]
    assert P.check(p) == []
    p["solver"]["load_history"] = "sine"
    assert P.check(p) == ["Ramp time or sine period : saisissez un nombre"]


@pytest.mark.parametrize("slave, master, sets, message", [
    ("a", "", None, "Contact: choose both contact faces"),
    (None, "b", {"b"}, "Contact: choose both contact faces"),
    ("a", "a", set(), "Contact: the two contact faces must be different"),
    ("a", "b", set(), "Contact: the mesh has no boundary named 'a'"),
    ("a", "b", {"a"}, "Contact: the mesh has no boundary named 'b'"),
    ("a", "b", None, None),
    ("a", "b", ["a", "b"], None),
])
def test_contact_faces(slave, master, sets, message):
    p = minimal("static", 3, contact_on=True, contact_slave=slave, contact_master=master)
    if sets is not None:
        sets = set(sets) | {"left"}
    assert P.check(p, sets) == ([message] if message else [])


def test_contact_settings():
    p = minimal("static", 3, contact_on=True, contact_slave="a", contact_master="b", contact_adjust=-1,
                friction="x", large_deflection=True)
    assert P.check(p) == ["Close gaps up to: must be zero or more", "Friction coefficient: 'x' is not a number",
                          "Contact is solved with linear elastic material and small displacements; switch the "
                          "material behaviour to linear elastic"]
    p["analysis"] = "modal"
    assert P.check(p) == []


def test_boundary_names_against_the_mesh():
    p = minimal("static", 2)
    p["bcs"] = {"left": {"type": "fixed"}, "top": {"type": "force"}, "hole": {"type": "fixed"}}
    message = ("Loads and supports refer to boundaries that the current mesh does not have: {} (open the Loads "
               "and supports step to review)")
    assert P.check_steps(p) == []
    assert P.check_steps(p, set()) == [("loads", message.format("left, top, hole"))]
    assert P.check_steps(p, sets=("top", "bottom")) == [("loads", message.format("left, hole"))]
    assert P.check(p, {"left", "top", "hole"}) == []


def test_steps_in_order_and_check_matches():
    p = minimal("static", 2, plastic=True)
    p["bcs"] = {"gone": {"type": "fixed"}}
    p["thickness"] = 0
    p["geometry"]["simple"]["lx"] = "?"
    pairs = P.check_steps(p, sets=[])
    assert [s for s, _ in pairs] == ["geometry", "material", "analysis", "loads"]
    assert P.check(p, []) == [m for _, m in pairs]
    assert P.check(p=p, sets=[]) == [m for _, m in pairs]


def test_checks_change_nothing_and_need_a_project():
    p = minimal("cfd", 3, energy=True)
    p["fluid"]["density"] = "x"
    before = copy.deepcopy(p)
    P.check_steps(p, set())
    assert p == before
    for key, step in (("analysis", "analysis"), ("dim", "analysis"), ("solver", "analysis"),
                      ("geometry", "geometry"), ("mesh", "mesh"), ("fluid", "material"), ("bcs", "loads")):
        bad = copy.deepcopy(p)
        del bad[key]
        assert P.check_steps(bad) == [(step, f"The project entry '{key}' is missing")]
    with pytest.raises(TypeError):
        P.check([p])


def test_problems_in_the_interface_language():
    try:
        assert T.set_language("de") == "de"
        problems = []
        P.num("", "Thickness", problems)
        P.num("x", "Young's modulus", problems)
        assert problems == ["Dicke: geben Sie eine Zahl ein", "Elastizitätsmodul: „x“ ist keine Zahl"]
        assert P.check(minimal("static", 2, contact_on=True)) == ["Kontakt: wählen Sie beide Kontaktflächen"]
        assert P.ANALYSIS_LABEL["static"] == "Static structural" and T.tr(P.ANALYSIS_LABEL["static"]) != "Static structural"
    finally:
        T.set_language("en")


@pytest.mark.parametrize("n, said", [(6, False), (10000, False), (10000.4, False), (10001, True), (1e11, True),
                                     ("many", False), (float("inf"), True)])
def test_a_sketch_polygon_of_more_sides_than_the_builder_makes_is_told_once(n, said):
    # in a 3D extrusion's profile and a 2D sketch: told once per feature, on the Geometry step
    polygon = {"type": "regular", "xc": 0, "yc": 0, "r": 0.02, "n": n, "angle": 90}
    for dim, kind in ((3, "extrude"), (2, "sketch")):
        p = minimal("static", dim)
        p["mesh"]["element"] = "tet10" if dim == 3 else "tri6"
        params = {"sketch": {"plane": "XY", "entities": [dict(polygon), dict(polygon)]}}
        if kind == "extrude":
            params["depth"] = 0.01
        p["geometry"].update(source="build", features=[{"name": "Nut", "kind": kind, "op": "add", "params": params}])
        told = [m for s, m in P.check_steps(p) if "sides" in m]
        assert told == (["Feature 'Nut': regular polygon: at most 10000 sides"] if said else []), (dim, n)
        assert all(s == "geometry" for s, m in P.check_steps(p) if "sides" in m)


@pytest.mark.parametrize("corners, said", [(3, False), (10000, False), (10001, True), (200_000, True)])
def test_a_drawn_sketch_polygon_of_more_corners_than_the_builder_makes_is_told_once(corners, said):
    # Went to meshing, which failed with the builder's text twice over.
    square = [[0.01 * (k % 2), 0.01 * (k // 2 % 2)] for k in range(corners)]
    for dim, kind in ((3, "extrude"), (2, "sketch")):
        p = minimal("static", dim)
        params = {"sketch": {"plane": "XY", "entities": [{"type": "polygon", "points": square}] * 2}}
        if kind == "extrude":
            params["depth"] = 0.01
        p["geometry"].update(source="build", features=[{"name": "Plate", "kind": kind, "op": "add", "params": params}])
        told = [(s, m) for s, m in P.check_steps(p) if "corners" in m]
        assert told == ([("geometry", "Feature 'Plate': polygon: at most 10000 corners")] if said else []), (dim, corners)
