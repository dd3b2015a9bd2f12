"""The workspace's functions over feature records, without windows: one-line summaries, new
records with their names and starting parameters, the references between features (uses,
renaming, sources) and the planes a feature may use."""
import copy

import pytest

from kelmora import units
from kelmora.gui import design as D
from kelmora.gui import translations, widgets


@pytest.fixture
def mm_units():
    widgets.set_units(units.UnitSystem.preset("mm"))
    yield
    widgets.set_units(units.SI)


def sk(plane="XY", *entities):
    return {"plane": plane, "offset": 0.0, "entities": list(entities)}


def pt(construction=False):
    return {"type": "point", "construction": construction}


@pytest.mark.parametrize("kind, params, line", [
    ("extrude", {"mode": "through", "depth": 0.02, "draft": 3}, "through all"),
    ("extrude", {"depth": 0.01, "draft": 0}, "10 mm"),
    ("extrude", {"depth": 0.01, "draft": 0.0}, "10 mm"),
    ("extrude", {"depth": 0.01, "draft": ""}, "10 mm"),
    ("extrude", {"depth": 0.02, "draft": 2.5}, "20 mm, draft 2.5°"),
    ("extrude", {}, "0 mm"),
    ("extrude", {"depth": "deep"}, ""),
    ("revolve", {}, "360 degrees"),
    ("revolve", {"angle": 180.0}, "180 degrees"),
    ("revolve", {"angle": 22.5}, "22.5 degrees"),
    ("hole", {"sketch": sk("XY", pt(), pt(), pt(True), {"type": "line"}, {"type": "line"})}, "2 × M6 Drilled"),
    ("hole", {"sketch": sk("XY", pt(), pt()), "type": "tapped", "size": "M10"}, "2 × M10 Tapped (tapping drill)"),
    ("hole", {"sketch": sk(), "type": "odd"}, "0 × M6 "),
    ("hole", {}, ""),
    ("fillet", {"radius": 0.002}, "2 mm, 0 edges"),
    ("chamfer", {"distance": 0.001, "edges": [1, 2, 3]}, "1 mm, 3 edges"),
    ("fillet", {"radius": 0.002, "edges": 5}, ""),
    ("shell", {"thickness": 0.002, "faces": [4]}, "walls 2 mm, 1 faces open"),
    ("rib", {"thickness": 0.002, "depth": 0.01}, "2 mm thick, 10 mm deep"),
    ("loft", {"sections": [sk(), sk()]}, "2 sections"),
    ("pattern_linear", {"source": ""}, "of '(whole body)'"),
    ("mirror", {"source": "(whole body)"}, "of '(whole body)'"),
    ("pattern_circular", {"source": "Extrusion 1"}, "of 'Extrusion 1'"),
    ("plane", {"how": "points"}, "Through three points"),
    ("plane", {}, "Offset from a plane"),
    ("sweep", {"sketch": sk(), "path": sk()}, ""),
    ("axis", {}, ""),
    ("cad", {}, ""),
])
def test_summary(mm_units, kind, params, line):
    assert D.summary({"name": "f", "kind": kind, "params": params}) == line


def test_summary_units_language_and_refusal():
    assert D.summary({"kind": "extrude", "params": {"depth": 0.01}}) == "0.01 m"
    with pytest.raises(KeyError):
        D.summary({"params": {}})
    lang = translations.language()
    try:
        translations.set_language("fr")
        assert D.summary({"kind": "pattern_linear", "params": {"source": "Extrusion 1"}}) == \
            translations.tr("of '{src}'").format(src="Extrusion 1")
        whole = D.summary({"kind": "mirror", "params": {}})
        assert translations.tr("(whole body)") in whole and whole != "of '(whole body)'"
        assert D.summary({"kind": "revolve", "params": {}}) == translations.tr("{angle} degrees").format(angle="360")
    finally:
        translations.set_language(lang)


def names(*ns, kind="extrude"):
    return [{"name": n, "kind": kind, "op": "add", "params": {"sketch": sk()}} for n in ns]


def test_new_feature_names():
    assert D.new_feature("extrude", "add", [], None)["name"] == "Extrusion 1"
    assert D.new_feature("extrude", "add", names("Extrusion 1", "Extrusion 3"), None)["name"] == "Extrusion 2"
    assert D.new_feature("extrude", "add", names("Extrusion 1", "Extrusion 2", "Extrusion 3"), None)["name"] == \
        "Extrusion 4"
    assert D.new_feature("extrude", "add", names("extrusion 1", "Extrusion 01") + [{"kind": "box"}], None)["name"] \
        == "Extrusion 1"
    assert D.new_feature("hole", "cut", [], None)["name"] == "Hole tool 1"
    lang = translations.language()
    try:
        translations.set_language("ja")
        label = translations.tr("Extrusion")
        assert label != "Extrusion"
        assert D.new_feature("extrude", "add", names("Extrusion 1"), None)["name"] == label + " 1"
    finally:
        translations.set_language(lang)
    with pytest.raises(KeyError):
        D.new_feature("box", "add", [], None)


def test_new_feature_parameters():
    cut, boss = D.new_feature("extrude", "cut", [], ""), D.new_feature("extrude", "add", [], None)
    assert cut == {"name": "Extrusion 1", "kind": "extrude", "op": "cut",
                   "params": {"sketch": {"plane": "XY", "offset": 0.0, "entities": []}, "depth": 0.01,
                              "mode": "through", "reverse": False, "draft": 0.0}}
    assert list(boss["params"]) == ["sketch", "depth", "mode", "reverse", "draft"] and boss["params"]["mode"] == "blind"
    assert D.new_feature("sweep", "add", [], "XY")["params"]["path"]["plane"] == "XZ"
    for plane in ("YZ", "XZ", "Plane 1"):
        q = D.new_feature("sweep", "add", [], plane)["params"]
        assert (q["sketch"]["plane"], q["path"]["plane"]) == (plane, "XY")
    loft = D.new_feature("loft", "add", [], "YZ")["params"]
    assert [(s["plane"], s["offset"]) for s in loft["sections"]] == [("YZ", 0.0), ("YZ", 0.02)] and not loft["ruled"]
    assert D.new_feature("plane", "ref", [], "Plane 1")["params"]["base"] == "Plane 1"
    assert D.new_feature("plane", "ref", [], None)["params"]["base"] == "XY"
    assert list(D.new_feature("hole", "cut", [], None)["params"]) == \
        ["sketch", "type", "size", "fit", "end", "depth", "reverse"]
    assert list(D.new_feature("revolve", "cut", [], None)["params"]) == \
        ["sketch", "axis", "angle", "u1", "v1", "u2", "v2"]
    feats = names("Extrusion 1") + [{"name": "Plane 1", "kind": "plane", "op": "ref", "params": {}},
                                    {"name": "Fillet 1", "kind": "fillet", "op": "modify", "params": {}}]
    lin, circ = D.new_feature("pattern_linear", "pattern", feats, None), D.new_feature("pattern_circular", "p", [], None)
    assert lin["params"]["source"] == "Extrusion 1" and lin["params"]["count"] == 3 and type(lin["params"]["count"]) is int
    assert lin["params"]["dx"] == 1.0 and type(lin["params"]["dx"]) is float
    assert circ["params"]["source"] == "" and circ["params"]["count"] == 4
    assert D.new_feature("mirror", "pattern", feats, None)["params"] == {"source": "(whole body)", "plane": "YZ",
                                                                        "offset": 0.0}
    a, b = D.new_feature("plane", "ref", [], None), D.new_feature("plane", "ref", [], None)
    a["params"]["p1"][0] = 5.0
    assert b["params"]["p1"] == [0.0, 0.0, 0.0]
    c, d = D.new_feature("fillet", "modify", [], None), D.new_feature("fillet", "modify", [], None)
    c["params"]["edges"].append(1)
    assert d["params"]["edges"] == []


def part():
    return [
        {"name": "Extrusion 1", "kind": "extrude", "op": "add", "params": {"sketch": sk("XY")}},
        {"name": "Plane 1", "kind": "plane", "op": "ref", "params": {"base": "XY"}},
        {"name": "Plane 2", "kind": "plane", "op": "ref", "params": {"base": "Plane 1"}},
        {"name": "Sweep 1", "kind": "sweep", "op": "add", "params": {"sketch": sk("Plane 1"), "path": sk("Plane 1")}},
        {"name": "Loft 1", "kind": "loft", "op": "add", "params": {"sections": [sk("XY"), sk("Plane 1")]}},
        {"name": "Axis 1", "kind": "axis", "op": "ref", "params": {}},
        {"name": "Circular pattern 1", "kind": "pattern_circular", "op": "pattern",
         "params": {"source": "Extrusion 1", "axis_ref": "Axis 1"}},
        {"name": "Mirror 1", "kind": "mirror", "op": "pattern", "params": {"source": "(whole body)", "plane": "YZ"}},
        {"name": "YZ thing", "kind": "cad", "params": {}},
    ]


def test_uses_and_renaming():
    feats = part()
    users = lambda name: [f["name"] for f in feats if D._uses(f, name)]
    assert users("Plane 1") == ["Plane 2", "Sweep 1", "Loft 1"]
    assert users("Axis 1") == ["Circular pattern 1"] and users("YZ") == [] and users("Extrusion 1") == \
        ["Circular pattern 1"]
    before = copy.deepcopy(feats)
    for old, new in [("Plane 1", "Plane 1"), ("", "x"), (None, "x")]:
        D._rename_uses(feats, old, new)
        assert feats == before
    D._rename_uses(feats, "Plane 1", "Deck")
    assert users("Plane 1") == [] and users("Deck") == ["Plane 2", "Sweep 1", "Loft 1"]
    assert feats[3]["params"]["path"]["plane"] == "Deck" and feats[4]["params"]["sections"][0]["plane"] == "XY"
    assert feats[1]["name"] == "Plane 1"                          # the caller renames the feature itself
    D._rename_uses(feats, "YZ", "Other")
    assert feats[7]["params"]["plane"] == "YZ"                    # a mirror's plane is no reference
    D._rename_uses(feats, "Extrusion 1", "Boss")
    assert feats[6]["params"]["source"] == "Boss" and feats[7]["params"]["source"] == "(whole body)"


def test_sources_and_planes():
    assert D.sources([], "mirror") == ["(whole body)"] and D.sources([], "pattern_linear") == []
    feats = names("E") + [{"name": "P", "kind": "plane"}, {"name": "C", "kind": "cad"},
                          {"name": "F", "kind": "fillet"}] + names("R", kind="revolve")
    assert D.sources(feats, "pattern_linear") == ["E", "R"]
    assert D.sources(feats, "mirror") == ["(whole body)", "E", "R"]
    feats = names("E", "E2") + [{"name": "P:1", "kind": "plane"}]
    assert D.planes_before(feats, 0) == ["XY", "YZ", "XZ"]
    assert D.planes_before(feats, 2) == ["XY", "YZ", "XZ"]
    assert D.planes_before(feats, 3) == D.planes_before(feats, None) == D.planes_before(feats, 9) == \
        ["XY", "YZ", "XZ", "P:1"]
    assert D.plane_label("XY") == "Top plane (XY)" and D.plane_label("xy") == "xy" and D.plane_label("P:1") == "P:1"
