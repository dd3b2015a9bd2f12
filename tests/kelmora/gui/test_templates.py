"""The worked-examples catalogue: its tables, the builder frame (library solids and fluids,
independent projects), the values each builder writes, the sketches of the sketched
examples, imported parts with and without gmsh, and the tunnel examples."""

import copy
import json
import os

import pytest

from kelmora import geometry, tunnel
from kelmora.gui import project, templates, translations

STEEL = "Structural steel (A36 type)"
ALU = "Aluminium alloy 6061-T6"

CATALOGUE = [
    ("Cantilever beam (2D)", "static", "cantilever_2d"),
    ("Plate with a hole (2D)", "static", "plate_with_hole_2d"),
    ("Bracket with a bolt hole (3D)", "static", "bracket_3d"),
    ("Cantilever natural frequencies (3D)", "modal", "beam_modal_3d"),
    ("Column buckling (2D)", "buckling", "column_buckling_2d"),
    ("Cooling fin (2D)", "thermal", "cooling_fin_2d"),
    ("Lid-driven cavity (2D CFD)", "cfd", "cavity_cfd"),
    ("Flow past a cylinder (2D CFD)", "cfd", "cylinder_cfd"),
    ("Heated cavity, natural convection (2D CFD)", "cfd", "natural_convection_cfd"),
    ("Developing duct flow (3D CFD)", "cfd", "duct_cfd_3d"),
    ("Cantilever imported from STEP (3D)", "static", "step_beam_3d"),
    ("Plate with a hole from STEP (2D)", "static", "step_plate_2d"),
    ("L-bracket imported from STEP (3D)", "static", "step_bracket_3d"),
    ("Rod imported from STL, conduction (3D)", "thermal", "stl_rod_thermal"),
    ("Plate with a hole, swept hexahedra (3D)", "static", "swept_plate_3d"),
    ("Bar stretched past yield, elastoplastic (3D)", "static", "plastic_bar_3d"),
    ("Flange built from sketch features (3D)", "static", "flange_features_3d"),
    ("Cylinder in KelTunnel, Re = 20 (2D CFD)", "cfd", "cylinder_tunnel_2d"),
    ("Cylinder in KelTunnel, Re = 100, vortex shedding (2D CFD)", "cfd", "cylinder_shedding_2d"),
    ("Sphere in KelTunnel, Re = 20 (3D CFD)", "cfd", "sphere_tunnel_3d"),
    ("Angle bracket from the design workspace (3D)", "static", "bracket_design_3d"),
    ("Heat sink with fins (3D thermal)", "thermal", "heat_sink_3d"),
]

NAMES = {"plate_with_hole_2d": "Plate with a hole (2D, quarter model)",
         "cavity_cfd": "Lid-driven cavity, Re = 100 (CFD)",
         "cylinder_cfd": "Flow past a cylinder, Re = 20 (CFD)",
         "natural_convection_cfd": "Heated cavity, Ra = 1e4 (CFD)",
         "duct_cfd_3d": "Developing flow in a square duct (3D CFD)",
         "step_plate_2d": "Plate with a hole imported from STEP (2D)"}


@pytest.fixture
def french():
    before = translations.language()
    translations.set_language("fr")
    yield
    translations.set_language(before)


# ---- the catalogue --------------------------------------------------------------------------

def test_catalogue_rows(french):
    assert len(templates.TEMPLATES) == 22 and all(len(e) == 4 for e in templates.TEMPLATES)
    for (title, analysis, builder, text), (t, a, b) in zip(templates.TEMPLATES, CATALOGUE):
        assert (title, analysis, builder) == (t, a, getattr(templates, b))
        assert builder.__name__ == b and text and translations.tr(text) != text
        p = builder()
        # The English title names the dimension; the project's name stays English.
        assert (p["analysis"], p["dim"]) == (analysis, 2 if "2D" in title else 3)
        assert p["name"] == NAMES.get(b, title)
    assert list(templates.CATEGORY.items()) == [("static", "mechanical"), ("modal", "mechanical"),
                                                ("buckling", "mechanical"), ("transient", "mechanical"),
                                                ("thermal", "thermal"), ("cfd", "fluid")]
    assert templates.CATEGORY_LABEL == {"mechanical": "Mechanical", "fluid": "Fluid", "thermal": "Thermal"}
    assert "transient" not in [e[1] for e in templates.TEMPLATES]


def test_descriptions_cite_without_authors():
    texts = {i: templates.TEMPLATES[i][3] for i in (6, 8, 17, 18, 19)}
    assert "of a multigrid study (journal article, 1982) beside its values" in texts[6] and texts[8].endswith("(journal article, 1983).")
    assert "(journal article, 1970); finer meshes" in texts[17]
    assert texts[18].endswith("(journal articles, 1989 and 1998).")
    assert "correlation (book, 1978); a finer mesh (120 000 cells) gives 2.74." in texts[19]


@pytest.mark.parametrize("dim, category, indices", [
    (2, "mechanical", [0, 1, 4, 11]), (2, "fluid", [6, 7, 8, 17, 18]), (2, "thermal", [5]),
    (3, "mechanical", [2, 3, 10, 12, 14, 15, 16, 20]), (3, "fluid", [9, 19]), (3, "thermal", [13, 21]),
    (2.0, "thermal", [5]), (2, "cfd", []), ("2", "fluid", [])])
def test_templates_for(dim, category, indices):
    assert templates.templates_for(dim, category) == indices


def test_template_dim_reads_the_title():
    assert [templates.template_dim(i) for i in (18, 19, 21)] == [2, 3, 3]
    assert sorted(i for d in (2, 3) for c in templates.CATEGORY_LABEL for i in templates.templates_for(d, c)) == \
        list(range(22))


# ---- the builder frame ----------------------------------------------------------------------

def test_solid_from_the_library():
    p = project.new_project("thermal", 2)
    templates._solid(p)
    assert p["material"] == {"name": STEEL, **project.SOLIDS[STEEL]} and list(p["material"])[0] == "name"
    templates._solid(p, "Unobtainium", conductivity=1.0)
    assert p["material"] == {"name": "Unobtainium", **project.SOLIDS[STEEL], "conductivity": 1.0}
    templates._solid(p, ALU)
    assert p["material"] == {"name": ALU, **project.SOLIDS[ALU]}


def test_solid_needs_steel_in_the_library(monkeypatch):
    monkeypatch.setattr(templates, "SOLIDS", {ALU: project.SOLIDS[ALU]})
    with pytest.raises(KeyError):
        templates._solid(project.new_project(), ALU)


def test_fluid():
    p = project.new_project("cfd", 2)
    templates._fluid(p, "Custom", density=1.0)
    assert p["fluid"] == {"name": "Custom", "density": 1.0}
    templates._fluid(p, "Water at 27 °C", viscosity=1.0, colour="blue")
    assert list(p["fluid"]) == ["name", *project.FLUIDS["Water at 27 °C"], "colour"]
    assert p["fluid"]["viscosity"] == 1.0 and project.FLUIDS["Water at 27 °C"]["viscosity"] != 1.0


def containers(x, out):
    if isinstance(x, (dict, list)):
        out.append(x)
        for v in (x.values() if isinstance(x, dict) else x):
            containers(v, out)
    return out


@pytest.mark.parametrize("name", [b for _, _, b in CATALOGUE])
def test_builders_share_nothing(name):
    build = getattr(templates, name)
    a, b = build(), build()
    assert a == b
    shared = {id(c) for c in containers(a, [])} & {id(c) for c in containers(b, [])}
    assert not shared
    fresh = copy.deepcopy(b)
    for c in containers(a, []):
        c.clear()
    assert b == fresh == build()
    # Everything a builder writes is plain project data.
    json.dumps(fresh, allow_nan=False)


def test_every_builder_names_a_library_material():
    """A misspelt solid would silently take steel's properties."""
    for _, _, name in CATALOGUE:
        p = getattr(templates, name)()
        m = p["material"]
        assert m["name"] in project.SOLIDS or (name == "cooling_fin_2d" and m["name"] == "Custom"), name
        if m["name"] in project.SOLIDS:
            assert m == {"name": m["name"], **project.SOLIDS[m["name"]]}


# ---- examples from simple shapes -----------------------------------------------------------

def test_simple_shape_values():
    p = templates.plate_with_hole_2d()
    plate, hole = p["geometry"]["features"]
    assert plate == {"name": "plate", "kind": "rectangle", "op": "add",
                     "params": {"x": 0, "y": 0, "width": 0.1, "height": 0.1}}
    assert type(plate["params"]["x"]) is int and type(hole["params"]["r"]) is float
    assert p["bcs"]["left"] == {"type": "displacement", "ux": "0", "uy": "", "uz": ""}
    assert p["bcs"]["bottom"] == {"type": "displacement", "ux": "", "uy": "0", "uz": ""}
    b = templates.bracket_3d()
    assert b["geometry"]["features"][1]["name"] == "bolt hole" and list(b["bcs"]) == ["left", "bolt_hole"]
    assert b["mesh"]["refine"] == [{"name": "bolt_hole", "size": 0.002, "distance": 0.01}]
    assert [type(b["geometry"]["features"][1]["params"][k]) for k in ("x", "ax", "ay")] == [float, int, float]
    fin = templates.cooling_fin_2d()
    assert fin["material"] == {"name": "Custom", "E": 7.0e10, "nu": 0.33, "density": 2700.0, "conductivity": 205.0}
    fin["bcs"]["top"]["h"] = "99"
    assert fin["bcs"]["bottom"]["h"] == fin["bcs"]["right"]["h"] == "25"
    assert list(templates.cavity_cfd()["fluid"]) == ["name", "density", "viscosity", "conductivity",
                                                     "specific_heat", "expansion", "reference_temperature"]
    assert templates.duct_cfd_3d()["fluid"] == {"name": "Water at 27 °C", **project.FLUIDS["Water at 27 °C"]}
    hot = templates.natural_convection_cfd()
    assert hot["body"]["gravity"] == [0.0, -7100.0, 0.0] and hot["solver"]["reference_velocity"] == 100.0
    assert hot["initial"]["temperature"] == 0.5 and hot["fluid"]["viscosity"] == 0.71
    layer = templates.cylinder_cfd()["mesh"]["layer"]
    assert layer == {"on": True, "name": "cylinder", "first": 0.001, "thickness": 0.01, "ratio": 1.15}


# ---- examples on imported parts -------------------------------------------------------------

def unmeasured(name, kind="cad", units="auto"):
    return {"name": name.rsplit(".", 1)[0], "kind": kind, "op": "add",
            "params": {"file": os.path.join(templates.CAD_DIR, name), "units": units, "scale": 1.0, "heal": True}}


def test_without_gmsh_the_step_examples_still_open(monkeypatch):
    monkeypatch.setattr(geometry, "gmsh_command", lambda: None)
    p = templates.step_beam_3d()
    assert p["geometry"]["source"] == "build" and p["geometry"]["features"] == [unmeasured("beam_mm.step")]
    assert templates.step_plate_2d()["geometry"]["features"] == [unmeasured("plate_hole_mm.step")]
    # STL parts are read without gmsh, so the rod is measured all the same.
    rod = templates.stl_rod_thermal()["geometry"]["features"][0]
    assert rod["kind"] == "stl" and rod["params"]["units"] == "mm" and rod["params"]["volumes"] == 1


@pytest.mark.skipif(geometry.find_gmsh() is None, reason="the gmsh program is not installed")
@pytest.mark.parametrize("content, error", [
    ("", RuntimeError), ("not a part\n", RuntimeError), (None, FileNotFoundError),
    ("ISO-10303-21;\nnot a part\n", ValueError)])  # STEP text that states no length unit
def test_with_gmsh_a_bad_part_file_raises(tmp_path, monkeypatch, content, error):
    """Only a missing program gives the unmeasured record: a part file that gmsh cannot
    read, or that holds nothing, is reported."""
    if content is not None:
        (tmp_path / "beam_mm.step").write_text(content)
    monkeypatch.setattr(templates, "CAD_DIR", str(tmp_path))
    with pytest.raises(error):
        templates.step_beam_3d()


@pytest.mark.skipif(geometry.find_gmsh() is None, reason="the gmsh program is not installed")
def test_with_gmsh_parts_are_measured():
    for build, name in [(templates.step_beam_3d, "beam_mm"), (templates.step_bracket_3d, "bracket_mm")]:
        f = build()["geometry"]["features"][0]
        assert (f["name"], f["kind"], f["op"], f["params"]["volumes"]) == (name, "cad", "add", 1)


def test_imported_part_values():
    assert templates.CAD_DIR == os.path.join(os.path.dirname(os.path.dirname(templates.__file__)), "examples", "cad")
    plate = templates.step_plate_2d()
    assert plate["thickness"] == 0.01 and plate["bcs"]["left"]["uz"] == "" and plate["bcs"]["right"]["tz"] == "0"
    assert plate["geometry"]["names"] == [{"name": "hole", "how": "box",
                                           "box": [-0.001, -0.001, -1.0, 0.0105, 0.0105, 1.0]}]
    bracket = templates.step_bracket_3d()
    assert [n["name"] for n in bracket["geometry"]["names"]] == ["bolts", "load_hole"]
    assert bracket["material"]["name"] == ALU and list(bracket["bcs"]) == ["bolts", "load_hole"]
    assert templates.stl_rod_thermal()["material"] == project.new_project("thermal", 3)["material"]
    swept = templates.swept_plate_3d()
    assert swept["geometry"]["extrude"] == {"on": True, "depth": 0.01, "layers": 2}
    assert swept["mesh"]["method"] == "swept" and list(swept["bcs"]) == ["left", "bottom", "back", "right"]
    bar = templates.plastic_bar_3d()
    assert bar["solver"]["plastic"] is True and bar["solver"]["load_steps"] == 8
    assert bar["bcs"]["right"] == {"type": "displacement", "ux": "0.0004", "uy": "", "uz": ""}


# ---- examples from sketched features --------------------------------------------------------

def counts(sk):
    points = sum(e["type"] == "point" for e in sk["entities"])
    return len(sk.get("relations", [])) + len(sk.get("dims", [])), 2 * points


def test_rect_sketch():
    s = templates._rect_sketch("XY", 0.0, 0.0, 0.0, 0.08, 0.05)
    assert [(d["id"], d["type"], d["items"], d["value"]) for d in s["dims"]] == \
        [("D1", "distance", ["L1"], 0.08), ("D2", "distance", ["L2"], 0.05)]
    assert [(r["type"], r["items"]) for r in s["relations"]] == [
        ("horizontal", ["L1"]), ("vertical", ["L2"]), ("horizontal", ["L3"]), ("vertical", ["L4"]),
        ("vertical", ["O", "P1"]), ("horizontal", ["O", "P1"])]
    s = templates._rect_sketch("XY", 0.01, -0.02, 0.04, 0.08, 0.01)
    assert [(d["id"], d["type"], d["value"]) for d in s["dims"][2:]] == [("D3", "hdistance", 0.02),
                                                                         ("D4", "vdistance", 0.04)]
    s = templates._rect_sketch("XY", 0.01, 0.0, 0.04, 0.08, 0.01)
    assert s["dims"][2]["id"] == "D3" and s["dims"][2]["type"] == "vdistance"
    assert s["relations"][-1] == {"type": "vertical", "items": ["O", "P1"]}
    for s in (templates._rect_sketch("XZ", 0.0, x, y, 0.1, 0.2) for x in (0.0, 0.3) for y in (0.0, -0.3)):
        assert counts(s)[0] == counts(s)[1] == 8


def test_points_sketch():
    assert templates._points_sketch("XY", 0.0, []) == {"plane": "XY", "offset": 0.0, "entities": []}
    s = templates._points_sketch("XZ", 0.05, [(0.04, 0.035)])
    assert s["entities"] == [{"type": "point", "id": "P1", "x": 0.04, "y": 0.035}]
    assert [(d["id"], d["type"], d["items"], d["value"]) for d in s["dims"]] == \
        [("D1", "hdistance", ["O", "P1"], 0.04), ("D2", "vdistance", ["O", "P1"], 0.035)]


def test_bracket_design():
    p = templates.bracket_design_3d()
    feats = p["geometry"]["features"]
    assert [f["name"] for f in feats] == ["base", "upright", "inner fillet", "stiffener", "mounting holes",
                                          "load hole"]
    sketches = [f["params"]["sketch"] for f in feats if "sketch" in f["params"]]
    assert [counts(s) for s in sketches] == [(8, 8), (8, 8), (4, 4), (4, 4), (2, 2)]
    rib = sketches[2]
    assert [(r["type"], r["items"]) for r in rib["relations"]] == [("vertical", ["L1"]), ("horizontal", ["O", "P1"])]
    assert (sketches[4]["plane"], sketches[4]["offset"]) == ("XZ", 0.05)
    assert list(p["bcs"]) == ["mounting_holes", "load_hole"]
    d = p["drawing"]
    assert (d["title"]["title"], d["title"]["number"], d["title"]["date"], d["title"]["material"]) == \
        ("Angle bracket", "KX-BR-001", "", STEEL)
    assert d["sections"] == [{"label": "A", "view": "front", "axis": "v", "at": 0.015}]


def test_flange_and_heat_sink():
    flange = templates.flange_features_3d()["geometry"]["features"]
    assert flange[0]["params"]["sketch"] == {"plane": "XY", "offset": 0.0,
                                             "entities": [{"type": "circle", "xc": 0, "yc": 0, "r": 0.05}]}
    assert type(flange[0]["params"]["sketch"]["offset"]) is float and flange[1]["params"]["sketch"]["offset"] == 0.01
    assert flange[3]["params"] == {"sketch": flange[3]["params"]["sketch"], "mode": "through"}
    assert flange[5]["params"]["count"] == 6 and flange[5]["params"]["source"] == "bolt hole"
    sink = templates.heat_sink_3d()
    assert list(sink["bcs"]) == ["bottom", "left", "right", "front", "back", "top", "boundary"]
    sink["bcs"]["left"]["h"] = "1"
    assert {sink["bcs"][k]["h"] for k in ("right", "front", "back", "top", "boundary")} == {"25"}
    fin = sink["geometry"]["features"][1]["params"]["sketch"]["entities"][0]
    assert fin == {"type": "rectangle", "x": 0.001, "y": 0, "w": 0.002, "h": 0.04, "radius": 0.0}
    assert sink["material"]["name"] == ALU


# ---- the tunnel examples -------------------------------------------------------------------

def test_tunnel_replaces_the_conditions():
    p = project.new_project("cfd", 2)
    p["bcs"] = {"left": {"type": "wall"}}
    templates._tunnel(p, speed=3.0)
    t = p["geometry"]["tunnel"]
    assert t["on"] is True and t["speed"] == 3.0 and p["bcs"] == tunnel.boundary_conditions(t, 2)
    assert tunnel.DEFAULTS["on"] is False and project.new_project("cfd", 2)["geometry"]["tunnel"]["speed"] != 3.0


def test_tunnel_examples():
    base, shed = templates.cylinder_tunnel_2d(), templates.cylinder_shedding_2d()
    t = base["geometry"]["tunnel"]
    assert (t["side"], t["wake_length"], t["floor"]) == (20.0, 4.0, tunnel.DEFAULTS["floor"])
    assert base["fluid"]["viscosity"] == 0.05 and base["mesh"]["element"] == "quad_dominant"
    changed = {k for k in base if base[k] != shed[k]}
    assert changed == {"name", "fluid", "geometry", "solver", "initial"}
    assert {k for k in base["fluid"] if base["fluid"][k] != shed["fluid"][k]} == {"viscosity"}
    assert {k for k in t if t[k] != shed["geometry"]["tunnel"][k]} == {"wake_length"}
    assert {k: shed["solver"][k] for k in ("steady", "dt", "steps", "max_outer", "tol", "max_iter")} == \
        {"steady": False, "dt": 0.05, "steps": 3000, "max_outer": 20, "tol": 1e-6, "max_iter": 8000}
    assert shed["initial"]["velocity"] == [1.0, 0.05, 0.0] and shed["bcs"] == base["bcs"]
    sphere = templates.sphere_tunnel_3d()
    assert sphere["geometry"]["features"][0]["params"] == {"xc": 0.0, "yc": 0.0, "zc": 0.0, "r": 0.5}
    assert sphere["bcs"] == tunnel.boundary_conditions(sphere["geometry"]["tunnel"], 3)
    assert (sphere["mesh"]["element"], sphere["mesh"]["size"], sphere["solver"]["max_iter"]) == ("tet4", 0.75, 3000)
