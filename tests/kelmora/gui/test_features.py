"""The feature vocabulary, new records, summaries, sources and sketch references, and the
sketched-feature and pattern-and-mirror dialogs, driven in real windows against a stand-in
main window (tk_support, feature_support)."""
import copy
import os
import shutil

import numpy as np
import pytest

from kelmora import units
from kelmora.gui import features as F
from kelmora.gui import sketcher, translations
from kelmora.gui import widgets as w
from feature_support import AGAIN, App, box, drive, error_text, feat, rect_sketch
from tk_support import grab, pump

HINT = "The decimal mark is a point: write 0.5, not 0,5."
HAVE_GMSH = shutil.which("gmsh") is not None or bool(os.environ.get("KELMORA_GMSH"))
CAD = os.path.join(os.path.dirname(F.__file__), "..", "examples", "cad", "beam_mm.step")


@pytest.fixture
def si():
    w.set_units(units.SI)
    yield
    w.set_units(units.SI)


@pytest.fixture
def app(root, keep_look, si):
    return App(root)


# ---- vocabulary ------------------------------------------------------------------------

def test_tables():
    assert list(F.FEATURE_LABEL) == ["sketch", "extrude", "revolve", "fillet", "chamfer", "pattern_linear",
                                     "pattern_circular", "mirror"]
    assert len(F.MENU_3D) == 11 and [i for i, e in enumerate(F.MENU_3D) if e is None] == [4, 7]
    assert len(F.MENU_2D) == 6 and [i for i, e in enumerate(F.MENU_2D) if e is None] == [2]
    assert F.MENU_3D[0] == ("Extruded boss", "extrude", "add") and F.MENU_3D[5] == ("Fillet", "fillet", "modify")
    assert F.MENU_2D[1] == ("Sketched cut", "sketch", "cut") and F.MENU_2D[5] == ("Mirror", "mirror", "pattern")
    assert [k for k, _ in F.OPS] == ["add", "cut", "intersect"] and F.OPS[2][1] == "Keep the overlap"
    assert [k for k, _ in F.MODES] == ["blind", "mid", "through"]
    assert [k for k, _ in F.AXES] == ["u", "v", "custom"]
    assert F.PLANES_MIRROR[0] == ("YZ", "Plane x = offset (YZ)") and len(F.PLANES_MIRROR) == 3
    assert "cad" in F.PRIMARY and "stl" not in F.PRIMARY and len(F.PRIMARY) == 13


# ---- new records, sources, summaries ---------------------------------------------------

OPEN = {"plane": "XY", "offset": 0.0, "entities": [
    {"type": "point", "id": "P1", "x": 0.0, "y": 0.0}, {"type": "point", "id": "P2", "x": 0.01, "y": 0.0},
    {"type": "line", "id": "L1", "p1": "P1", "p2": "P2"}]}
EXTR = feat("extrude", "extrusion 2", sketch=rect_sketch())
FILLET = feat("fillet", "fillet 3", "modify", radius=0.002, edges=[])


@pytest.mark.parametrize("kind, op, dim, n, feats, name, params", [
    ("extrude", "cut", 3, 2, [], "extrusion 3",
     {"sketch": {"plane": "XY", "offset": 0.0, "entities": []}, "depth": 0.01, "mode": "through", "reverse": False}),
    ("extrude", "add", 3, 0, [], "extrusion 1",
     {"sketch": {"plane": "XY", "offset": 0.0, "entities": []}, "depth": 0.01, "mode": "blind", "reverse": False}),
    ("revolve", "add", 3, 0, [], "revolution 1",
     {"sketch": {"plane": "XZ", "offset": 0.0, "entities": []}, "axis": "v", "angle": 360.0, "u1": 0.0, "v1": 0.0,
      "u2": 0.0, "v2": 1.0}),
    ("revolve", "add", 2, 0, [], "revolution 1", None),
    ("sketch", "add", 2, 0, [], "sketched region 1", {"sketch": {"plane": "XY", "offset": 0.0, "entities": []}}),
    ("fillet", "modify", 3, 2, [], "fillet 3", {"radius": 0.002, "edges": []}),
    ("chamfer", "modify", 3, 2, [], "chamfer 3", {"distance": 0.002, "edges": []}),
    ("pattern_linear", "pattern", 3, 0, [], "linear pattern 1",
     {"source": "", "dx": 1.0, "dy": 0.0, "dz": 0.0, "spacing": 0.02, "count": 3}),
    ("pattern_circular", "pattern", 3, 3, [box(), EXTR, FILLET], "circular pattern 4",
     {"source": "extrusion 2", "x": 0.0, "y": 0.0, "z": 0.0, "ax": 0.0, "ay": 0.0, "az": 1.0, "count": 4, "angle": 360.0}),
    ("pattern_linear", "pattern", 3, 1, [feat("cad", "part", file="x.step")], "linear pattern 2", {"source": ""}),
    ("mirror", "pattern", 3, 1, [box()], "mirror 2", {"source": "(whole body)", "plane": "YZ", "offset": 0.0}),
])
def test_default_feature(kind, op, dim, n, feats, name, params):
    got = F.default_feature(kind, op, dim, n, feats)
    assert list(got) == ["name", "kind", "op", "params"]
    assert (got["name"], got["kind"], got["op"]) == (name, kind, op)
    if params is None:
        assert got["params"]["sketch"]["plane"] == "XY"
    elif set(params) == {"source"}:
        assert got["params"]["source"] == params["source"]
    else:
        assert got["params"] == params and list(got["params"]) == list(params)
        assert type(got["params"].get("count", 0)) is int


def test_default_feature_makes_new_containers_and_refuses_unknown_kinds():
    a, b = (F.default_feature("extrude", "add", 3, 0, []) for _ in range(2))
    assert a["params"]["sketch"] is not b["params"]["sketch"]
    assert a["params"]["sketch"]["entities"] is not b["params"]["sketch"]["entities"]
    with pytest.raises(KeyError):
        F.default_feature("shell", "modify", 3, 0, [])
    try:
        translations.set_language("de")
        assert F.default_feature("fillet", "modify", 3, 0, [])["name"] == translations.tr("Fillet").lower() + " 1"
    finally:
        translations.set_language("en")


def test_sources():
    feats = [box("box 1"), feat("cad", "part"), feat("fillet", "f"), EXTR, feat("stl", "skin")]
    assert F.sources([], "mirror") == ["(whole body)"] and F.sources([], "pattern_linear") == []
    assert F.sources(feats, "pattern_linear") == ["box 1", "extrusion 2"]
    assert F.sources(feats, "mirror") == ["(whole body)", "box 1", "extrusion 2"]
    assert F.sources([{"kind": "box"}], "pattern_circular") == [""]
    with pytest.raises(KeyError):
        F.sources([{"name": "x"}], "mirror")


@pytest.mark.parametrize("f, si_text, mm_text", [
    (feat("sketch", "s", sketch=rect_sketch(n=3)), "3 shapes", "3 shapes"),
    (feat("extrude", "e", sketch=rect_sketch("XZ", n=2), depth=0.01, mode="blind"), "2 shapes on XZ, 0.01 m",
     "2 shapes on XZ, 10 mm"),
    (feat("extrude", "e", sketch=rect_sketch(), depth=0.01, mode="mid"), "1 shapes on XY, 0.01 m", None),
    (feat("extrude", "e", sketch=rect_sketch(), depth=0.5, mode="through"), "1 shapes on XY, through all", None),
    (feat("revolve", "r", sketch=rect_sketch("XZ"), angle=22.5), "1 shapes on XZ, 22.5 degrees", None),
    (feat("revolve", "r", sketch={"entities": []}, angle=1 / 3), "0 shapes on XY, 0.333333 degrees", None),
    (feat("fillet", "f", radius=0.002, edges=[[0] * 6] * 3), "radius 0.002 m, 3 edges", "radius 2 mm, 3 edges"),
    (feat("chamfer", "c", distance="0.001", edges=[[0] * 6]), "distance 0.001 m, 1 edges", None),
    (feat("pattern_linear", "p", count=2.7, source="box 1", spacing=0.02), "2 x 'box 1', every 0.02 m",
     "2 x 'box 1', every 20 mm"),
    (feat("pattern_circular", "p", count=4, angle=360.0, source="extrusion 2"), "4 x 'extrusion 2' over 360 degrees", None),
    (feat("mirror", "m", source="", plane="YZ", offset=0), "'(whole body)' in YZ at 0 m", None),
    (feat("mirror", "m", source="box 1", plane="XZ", offset=0.05), "'box 1' in XZ at 0.05 m", "'box 1' in XZ at 50 mm"),
    (box(), "", ""),
    (feat("shell", "s", thickness=0.001), "", ""),
    (feat("fillet", "f", radius="wide", edges=[]), "", ""),           # not a number
    (feat("fillet", "f", radius=None, edges=[]), "", ""),             # null
    (feat("extrude", "e", depth=0.01), "", ""),                       # no sketch
    (feat("pattern_linear", "p", count=float("inf")), "", ""),        # a count that is no integer
])
def test_summary(f, si_text, mm_text, si):
    assert F.summary(f) == si_text
    if mm_text is not None:
        w.set_units(units.UnitSystem.preset("mm"))
        assert F.summary(f) == mm_text


def test_summary_translates_the_whole_body_and_needs_params():
    try:
        translations.set_language("fr")
        shown = F.summary(feat("mirror", "m", plane="YZ", offset=0))
        assert translations.tr("(whole body)") in shown and translations.tr("(whole body)") != "(whole body)"
    finally:
        translations.set_language("en")
    with pytest.raises(KeyError):
        F.summary({"kind": "fillet"})


# ---- sketch references ------------------------------------------------------------------

def test_references():
    sk_xy = rect_sketch()
    sk_xy["entities"] += copy.deepcopy(OPEN["entities"])
    feats = [feat("sketch", "region", sketch=sk_xy),
             feat("extrude", "side", sketch=rect_sketch("YZ", x=0.0, y=0.0, w=2.0, h=3.0), depth=1.0, mode="blind"),
             feat("fillet", "f", radius=0.001, edges=[]),
             box("later")]
    assert F._references(feats, 0, {"plane": "XY"}, 3) == [] and F._references([], 5, {}, 3) == []
    refs = F._references(feats, 3, {"plane": "XY", "offset": 0.05}, 3)
    assert [r[0] for r in refs] == ["region", ""]            # the line is skipped, YZ outlines left out
    assert refs[0][1].shape == (4, 2) and refs[0][1].dtype == float
    lo, hi = refs[1][1].min(axis=0), refs[1][1].max(axis=0)
    assert list(lo) == pytest.approx([0.0, 0.0]) and list(hi) == pytest.approx([1.0, 2.0])
    yz = F._references(feats, 2, {"plane": "YZ"}, 3)
    assert [r[0] for r in yz] == ["side", ""]
    assert np.allclose(yz[1][1], [[0, 0], [2, 0], [2, 3], [0, 3]])
    # 2D: every earlier region counts, whatever its stored plane.
    feats2 = [feat("sketch", "a", sketch=rect_sketch("XZ")), feat("pattern_linear", "p", count=2)]
    assert [r[0] for r in F._references(feats2, 2, {"plane": "XY"}, 2)] == ["a", ""]
    assert F._references([feats2[1]], 1, {}, 3) == []


@pytest.mark.skipif(not HAVE_GMSH, reason="the gmsh program is not installed")
def test_references_measure_a_copy_of_an_imported_part():
    part = feat("cad", "beam", file=os.path.abspath(CAD))
    broken = feat("cad", "gone", file="/nonexistent/part.step")
    feats = [part, broken]
    kept = copy.deepcopy(feats)
    refs = F._references(feats, 2, {"plane": "XY"}, 3)
    assert feats == kept                                  # no "bbox" stored into the project
    assert refs[-1][1].max(axis=0) == pytest.approx([1.0, 0.1], abs=1e-6)


# ---- chain length -----------------------------------------------------------------------

@pytest.mark.parametrize("points, length", [
    ([], 0.0), ([[1, 2, 3]], 0.0),
    ([[0, 0, 0], [0.5, 0, 0]], 0.5),                        # a straight edge of two nodes: its length
    ([[0, 0, 0], [1, 0, 0], [0.5, 0, 0]], 1.0),              # three nodes in a line: its length
    ([[0, 0, 0], [1, 0, 0], [2, 0, 0], [3, 0, 0]], 3.0),
    ([[0, 0, 0], [1, 0, 0], [0, 1, 0]], 2 + 2 ** 0.5),       # three corners close up
])
def test_chain_length(points, length):
    assert F._chain_length(np.array(points, float).reshape(-1, 3)) == pytest.approx(length)


def test_chain_length_of_a_circle():
    a = np.linspace(0, 2 * np.pi, 24, endpoint=False)
    X = np.c_[np.cos(a), np.sin(a), np.zeros_like(a)]
    assert F._chain_length(X[np.random.default_rng(1).permutation(24)]) == pytest.approx(24 * 2 * np.sin(np.pi / 24))


# ---- dispatch ---------------------------------------------------------------------------

def test_edit_returns_none_for_shapes_and_imports(app):
    assert F.edit(app, box(), 0) is None and F.edit(app, feat("cad", "c", file="x.step"), 0) is None


# ---- sketched-feature dialog ------------------------------------------------------------

def open_sketch_dialog(app, f, index, *steps):
    return drive(app.root, lambda: F.SketchFeatureDialog(app, f, index), *steps)


def typed(**fields):
    """A step that types the fields (name, op label, v keys, pts) and presses OK."""
    def step(d):
        if isinstance(d, sketcher.SketchEditor):   # an empty sketch opens the editor: close it
            d.destroy()
            return AGAIN
        for key, text in fields.items():
            if key == "name":
                d.name.set(text)
            elif key == "op":
                d.op.set(dict(d.ops)[text])
            elif key == "pts":
                for var, t in zip(d.pts, text):
                    var.set(t)
            elif key in ("mode", "axis"):
                d.v[key].set(dict(d.modes if key == "mode" else d.axes)[text])
                d.changed()
            else:
                d.v[key].set(text)
        d.ok()
        state["err"] = error_text(d) if d.winfo_exists() else None
        if d.winfo_exists():
            d.destroy()
    return step


state = {}


@pytest.mark.parametrize("kind, fields, sketch, stored, message", [
    ("extrude", {}, rect_sketch(), {"mode": "blind", "depth": 0.01, "reverse": False}, None),
    ("extrude", {"depth": "5", "reverse": True}, rect_sketch(), {"depth": 0.005, "reverse": True}, "mm"),
    ("extrude", {"mode": "through"}, rect_sketch(), None, "'Through all' is for cuts; choose a depth for a boss"),
    ("extrude", {"mode": "through", "op": "cut", "depth": "junk"}, rect_sketch(), {"mode": "through", "depth": 0.01}, None),
    ("extrude", {"depth": "0"}, rect_sketch(), None, "Enter a depth greater than zero"),
    ("extrude", {"depth": "-2"}, rect_sketch(), None, "Enter a depth greater than zero"),
    ("extrude", {"depth": ""}, rect_sketch(), None, "Enter a depth greater than zero"),
    ("extrude", {"depth": "nan"}, rect_sketch(), None, "Enter a depth greater than zero"),
    ("extrude", {"name": "  "}, rect_sketch(), None, "Enter a name"),
    ("extrude", {"name": "box 1"}, rect_sketch(), None, "Another feature is already called 'box 1'"),
    ("extrude", {"name": "  Box 1 "}, rect_sketch(), {}, None),
    ("extrude", {"mode": "mid", "op": "intersect"}, rect_sketch(), {"mode": "mid"}, None),
    ("extrude", {}, OPEN, None, "the sketch has an open contour: close it, or make it construction geometry; "
     "the sketch is empty: draw at least one closed shape"),
    ("revolve", {"axis": "u", "pts": ["1", "2", "3", "4"], "angle": "360"}, rect_sketch("XZ"),
     {"axis": "u", "u1": 1.0, "v1": 2.0, "u2": 3.0, "v2": 4.0, "angle": 360.0}, None),
    ("revolve", {"angle": "0"}, rect_sketch("XZ"), None, "The angle must be more than 0 and at most 360 degrees"),
    ("revolve", {"angle": "360.5"}, rect_sketch("XZ"), None, "The angle must be more than 0 and at most 360 degrees"),
    ("revolve", {"angle": "nan"}, rect_sketch("XZ"), None, "The angle must be more than 0 and at most 360 degrees"),
    # A mistyped number gets the field's own refusal, never the number reader's English.
    ("revolve", {"angle": "abc"}, rect_sketch("XZ"), None, "Enter a number"),
    ("revolve", {"angle": "90deg"}, rect_sketch("XZ"), None, "Enter a number"),
    ("revolve", {"angle": "9,0"}, rect_sketch("XZ"), None, "Enter a number. " + HINT),
    ("revolve", {"pts": ["0", "0,5", "0", "1"]}, rect_sketch("XZ"), None, "The axis points must be numbers. " + HINT),
    ("extrude", {"depth": "0,01"}, rect_sketch(), None, "Enter a depth greater than zero. " + HINT),
    ("revolve", {"pts": ["0", "x", "0", "1"]}, rect_sketch("XZ"), None, "The axis points must be numbers"),
    ("revolve", {"axis": "custom", "pts": ["0.015", "0", "0.015", "1"]}, rect_sketch("XZ"), None,
     "the profile crosses the axis of revolution; move it to one side of the axis"),
    ("revolve", {}, {"plane": "XZ", "offset": 0.0, "entities": []}, None,
     "the sketch is empty: draw at least one closed shape"),
    ("sketch", {"op": "cut"}, rect_sketch(), {}, None),
])
def test_sketch_dialog_fields_and_ok(app, kind, fields, sketch, stored, message):
    if message == "mm":
        w.set_units(units.UnitSystem.preset("mm"))
        message = None
    app.features.append(box())
    f = feat(kind, kind + " 2", sketch=copy.deepcopy(sketch))
    if kind == "extrude":
        f["params"].update(depth=0.01, mode="blind", reverse=False)
    if kind == "revolve":
        f["params"].update(axis="v", angle=360.0, u1=0.0, v1=0.0, u2=0.0, v2=1.0)
    before = copy.deepcopy(f)
    state.clear()
    d = open_sketch_dialog(app, f, 1, typed(**fields))
    assert f == before
    if message:
        assert d.result is None and state["err"] == message
        return
    assert state["err"] is None and d.result is not None
    got = d.result
    for key, value in stored.items():
        assert got["params"][key] == pytest.approx(value) if isinstance(value, float) else got["params"][key] == value
    if "name" in fields:
        assert got["name"] == fields["name"].strip()
    want_op = fields.get("op", "add")
    assert got["op"] == want_op


@pytest.mark.parametrize("lang", ["de", "ja"])
@pytest.mark.parametrize("pts, said", [
    (["0.015", "0", "0.015", "1"], "the profile crosses the axis of revolution; move it to one side of the axis"),
    (["0.015", "0", "0.015", "0"], "the two points of the axis coincide"),
])
def test_a_revolve_the_part_refuses_is_said_in_the_window_language(app, lang, pts, said):
    # The revolution's own refusals came through in English in every language.
    app.features.append(box())
    f = feat("revolve", "revolve 2", sketch=rect_sketch("XZ"))
    f["params"].update(axis="v", angle=360.0, u1=0.0, v1=0.0, u2=0.0, v2=1.0)
    state.clear()
    try:
        translations.set_language(lang)
        open_sketch_dialog(app, f, 1, typed(axis="custom", pts=pts))
        # A wrapped label may break the line anywhere in a text without spaces.
        shown = "".join(state["err"].split())
        assert shown == "".join(translations.tr(said).split()) and shown != "".join(said.split())
    finally:
        translations.set_language("en")


@pytest.mark.parametrize("lang", ["de", "zh"])
def test_a_mistyped_revolve_angle_is_refused_in_the_window_language(app, lang):
    # The number reader's English ("could not convert string to float") reached the error line.
    app.features.append(box())
    f = feat("revolve", "revolve 2", sketch=rect_sketch("XZ"))
    f["params"].update(axis="v", angle=360.0, u1=0.0, v1=0.0, u2=0.0, v2=1.0)
    shown = {}

    def mistype(d):
        d.v["angle"].set("9,0")
        d.ok()
        pump(d, 10)
        shown["err"] = error_text(d)
        grab(d, "feature_revolution_comma_" + lang)
        d.destroy()
    try:
        translations.set_language(lang)
        open_sketch_dialog(app, f, 1, mistype)
        want = translations.tr("{message}. {hint}").format(
            message=translations.tr("Enter a number"), hint=translations.tr(HINT))
        assert "".join(shown["err"].split()) == "".join(want.split())
        assert translations.tr(HINT) != HINT
    finally:
        translations.set_language("en")


def test_sketch_dialog_fields_at_opening(app):
    w.set_units(units.UnitSystem.preset("mm"))
    seen = {}
    five = rect_sketch(n=5)

    def look(d):
        seen["summary"] = d.sk_label.cget("text")
        seen["depth"] = d.v["depth"].get()
        seen["mode"] = d.v["mode"].get()
        seen["ops"] = [k for k, _ in d.ops]
        seen["op"] = d.op.get()
        seen["depth_state"] = str(d.depth_entry.cget("state"))
        d.v["mode"].set(dict(d.modes)["through"])
        d.changed()
        seen["through"] = (d.depth_entry.instate(["disabled"]), d.rev_check.instate(["disabled"]))
        d.v["mode"].set(dict(d.modes)["mid"])
        d.changed()
        seen["mid"] = (d.depth_entry.instate(["disabled"]), d.rev_check.instate(["disabled"]))
        grab(d, "feature_extrusion")
        d.destroy()
    f = feat("extrude", "e", "intersect", sketch=five)
    assert open_sketch_dialog(app, f, 0, look).result is None
    describe = ", ".join(sketcher.describe(e) for e in five["entities"][:3])
    assert seen["summary"] == "Sketch: 5 shapes (%s ...)  on XY" % describe
    assert seen["depth"] == "10" and seen["mode"] == "Blind (given depth)"
    assert seen["ops"] == ["add", "cut", "intersect"] and seen["op"] == "Keep the overlap"
    assert seen["through"] == (True, True) and seen["mid"] == (False, True)

    def look_revolve(d):
        seen["axis"] = d.v["axis"].get()
        seen["pts"] = [v.get() for v in d.pts]
        seen["angle"] = d.v["angle"].get()
        seen["p_disabled"] = all(e.instate(["disabled"]) for e in d.p1 + d.p2)
        seen["rsummary"] = d.sk_label.cget("text")
        grab(d, "feature_revolution")
        d.destroy()
    f = feat("revolve", "r", sketch=rect_sketch("XZ", n=3), angle=90.00000000000001)
    open_sketch_dialog(app, f, 0, look_revolve)
    assert seen["axis"] == "Sketch vertical axis" and seen["pts"] == ["0", "0", "0", "1000"]
    assert seen["angle"] == "90" and seen["p_disabled"] and not seen["rsummary"].endswith("...)  on XZ")
    assert seen["rsummary"].endswith(")  on XZ")

    def look_region(d):
        seen["region"] = ([k for k, _ in d.ops], d.v, d.sk_label.cget("text"), d.op.get())
        d.destroy()
    app.project["dim"] = 2
    open_sketch_dialog(app, feat("sketch", "s", "intersect", sketch=rect_sketch()), 0, look_region)
    ops, v, text, op = seen["region"]
    assert ops == ["add", "cut"] and v == {} and op == "Add material (boss)" and "on XY" not in text


def test_empty_sketch_opens_the_editor_which_stores_a_sketch(app):
    """A new extrusion opens the sketch editor by itself; cancelling it keeps the dialog as it
    was, and a sketch drawn in it comes back to the dialog and into the record on OK."""
    seen = {}
    new = F.default_feature("extrude", "add", 3, 1, [box()])
    app.features.append(box())

    def editor_cancel(ed):
        if not isinstance(ed, sketcher.SketchEditor):
            return AGAIN
        seen["title"] = ed.title()
        seen["refs"] = [r[0] for r in ed.refs]
        ed.destroy()

    def dialog_again(d):
        assert isinstance(d, F.SketchFeatureDialog)
        seen["after_cancel"] = d.sk_label.cget("text")
        d.edit_sketch_later = d.after(10, d.edit_sketch)

    def editor_draw(ed):
        if not isinstance(ed, sketcher.SketchEditor):
            return AGAIN
        ed.sk["entities"].append({"type": "circle", "xc": 0.05, "yc": 0.025, "r": 0.01})
        ed.refresh_list()
        ed.fit()
        grab(ed, "feature_sketch_editor")
        ed.ok()

    def finish(d):
        seen["summary"] = d.sk_label.cget("text")
        d.v["depth"].set("0.03")
        d.ok()
    d = drive(app.root, lambda: F.SketchFeatureDialog(app, new, 1), editor_cancel, dialog_again, editor_draw, finish)
    assert seen["title"] == "Sketch for 'extrusion 2'" and seen["refs"] == [""]
    assert seen["after_cancel"] == "The sketch is empty."
    assert seen["summary"].startswith("Sketch: 1 shapes (diameter")
    got = d.result
    assert got["params"]["sketch"]["entities"][0]["type"] == "circle" and got["params"]["depth"] == 0.03
    assert new["params"]["sketch"]["entities"] == []


def test_editor_timer_goes_with_a_dialog_closed_first(app):
    new = F.default_feature("extrude", "add", 3, 0, [])
    opened = []
    real = F.SketchFeatureDialog.edit_sketch
    F.SketchFeatureDialog.edit_sketch = lambda self: opened.append(self)
    try:
        def close_at_once(d):
            d.destroy()
        drive(app.root, lambda: F.SketchFeatureDialog(app, new, 0), close_at_once, delay=1)
        pump(app.root, 120)
    finally:
        F.SketchFeatureDialog.edit_sketch = real
    assert opened == []


# ---- pattern and mirror dialog ----------------------------------------------------------

def copy_step(fields):
    def step(d):
        for key, text in fields.items():
            if key == "name":
                d.name.set(text)
            elif key == "src":
                d.src.set(text)
            elif key in ("dirs", "centre", "axis"):
                for var, t in zip(getattr(d, key), text):
                    var.set(t)
            elif key == "plane":
                d.v["plane"].set(dict(d.planes)[text])
            else:
                d.v[key].set(text)
        d.ok()
        state["err"] = error_text(d) if d.winfo_exists() else None
        if d.winfo_exists():
            d.destroy()
    return step


LIN = {"source": "box 1", "dx": 1.0, "dy": 0.0, "dz": 0.0, "spacing": 0.02, "count": 3}
CIRC = {"source": "box 1", "x": 0.0, "y": 0.0, "z": 0.0, "ax": 0.0, "ay": 0.0, "az": 1.0, "count": 4, "angle": 360.0}
MIRR = {"source": "(whole body)", "plane": "YZ", "offset": 0.0}


@pytest.mark.parametrize("kind, dim, fields, stored, message", [
    ("pattern_linear", 3, {"count": "3.0", "spacing": "-0.05", "dirs": ["0", "2", "0"]},
     {"count": 3, "spacing": -0.05, "dy": 2.0}, None),
    ("pattern_linear", 3, {"spacing": "20"}, {"spacing": 0.02}, "mm"),
    ("pattern_linear", 2, {"dirs": ["0", "1"]}, {"dx": 0.0, "dy": 1.0, "dz": 0.0}, None),
    ("pattern_linear", 2, {"dirs": ["0", "0"]}, None, "Give a direction"),
    ("pattern_linear", 3, {"count": "2.5"}, None, "Give a spacing and at least 2 instances"),
    ("pattern_linear", 3, {"count": "1"}, None, "Give a spacing and at least 2 instances"),
    ("pattern_linear", 3, {"count": "inf"}, None, "Give a spacing and at least 2 instances"),
    ("pattern_linear", 3, {"count": "nan"}, None, "Give a spacing and at least 2 instances"),
    ("pattern_linear", 3, {"count": "1e30"}, None, "Enter at most 1000 instances"),
    ("pattern_linear", 3, {"count": "1000"}, {"count": 1000}, None),
    ("pattern_linear", 3, {"spacing": "0"}, None, "Give a spacing and at least 2 instances"),
    ("pattern_linear", 3, {"count": "three"}, None, "Enter a number"),
    ("pattern_linear", 3, {"count": "3,0"}, None, "Enter a number. " + HINT),
    ("pattern_linear", 3, {"dirs": ["1,5", "0", "0"]}, None, "Enter a number. " + HINT),
    ("pattern_linear", 3, {"spacing": "0,05"}, None, "Give a spacing and at least 2 instances. " + HINT),
    ("pattern_circular", 3, {"centre": ["0,1", "0", "0"]}, None, "The axis point must be numbers. " + HINT),
    ("mirror", 3, {"offset": "0,05"}, None, "The offset must be a number. " + HINT),
    ("pattern_linear", 3, {"src": "gone"}, None, "Choose the feature to repeat"),
    ("pattern_linear", 3, {"name": ""}, None, "Enter a name"),
    ("pattern_circular", 3, {"angle": "-90", "axis": ["1", "0", "0"]}, {"angle": -90.0, "ax": 1.0, "az": 0.0}, None),
    ("pattern_circular", 2, {"centre": ["0.1", "0.2"]}, {"x": 0.1, "y": 0.2, "z": 0.0, "az": 7.0}, None),
    ("pattern_circular", 3, {"axis": ["0", "0", "0"]}, None, "Give an axis direction"),
    ("pattern_circular", 3, {"centre": ["a", "0", "0"]}, None, "The axis point must be numbers"),
    ("pattern_circular", 3, {"angle": "0"}, None, "At least 2 instances and an angle up to 360 degrees"),
    ("pattern_circular", 3, {"angle": "360.5"}, None, "At least 2 instances and an angle up to 360 degrees"),
    ("pattern_circular", 3, {"angle": "-400"}, None, "At least 2 instances and an angle up to 360 degrees"),
    ("pattern_circular", 3, {"angle": "nan"}, None, "At least 2 instances and an angle up to 360 degrees"),
    ("pattern_circular", 3, {"count": "inf"}, None, "At least 2 instances and an angle up to 360 degrees"),
    ("pattern_circular", 3, {"count": "1e19"}, None, "Enter at most 1000 instances"),
    ("mirror", 3, {"plane": "XY", "offset": "0.05"}, {"plane": "XY", "offset": 0.05}, None),
    ("mirror", 3, {"offset": ""}, None, "The offset must be a number"),
    ("mirror", 3, {"src": "box 1"}, {"source": "box 1"}, None),
])
def test_copy_dialog_fields_and_ok(app, kind, dim, fields, stored, message):
    if message == "mm":
        w.set_units(units.UnitSystem.preset("mm"))
        message = None
    app.project["dim"] = dim
    app.features.append(box())
    params = copy.deepcopy({"pattern_linear": LIN, "pattern_circular": CIRC, "mirror": MIRR}[kind])
    if dim == 2 and kind == "pattern_circular":
        params["az"] = 7.0
    f = feat(kind, "copy 2", "pattern", **params)
    before = copy.deepcopy(f)
    state.clear()
    d = drive(app.root, lambda: F.CopyDialog(app, f, 1), copy_step(fields))
    assert f == before
    if message:
        assert d.result is None and state["err"] == message
        return
    got = d.result
    assert state["err"] is None and got["op"] == "pattern"
    for key, value in stored.items():
        assert got["params"][key] == value and type(got["params"][key]) is type(value)


def test_copy_dialog_openings(app):
    w.set_units(units.UnitSystem.preset("mm"))
    seen = {}

    def look(d):
        seen[d.f["kind"]] = {"src": d.src.get(), "srcs": list(d.srcs), "err": error_text(d),
                             "values": {k: v.get() for k, v in d.v.items()},
                             "planes": [k for k, _ in getattr(d, "planes", [])], "dirs": len(getattr(d, "dirs", []))}
        grab(d, "feature_" + d.f["kind"])
        d.destroy()
    # A pattern with nothing to repeat says so at once; a mirror offers the whole body.
    drive(app.root, lambda: F.CopyDialog(app, F.default_feature("pattern_linear", "pattern", 3, 0, []), 0), look)
    assert seen["pattern_linear"]["err"] == ("Add a shape or a sketch feature first; patterns repeat an earlier "
                                             "feature.")
    assert seen["pattern_linear"]["srcs"] == [] and seen["pattern_linear"]["values"] == {"spacing": "20", "count": "3"}
    drive(app.root, lambda: F.CopyDialog(app, F.default_feature("mirror", "pattern", 3, 0, []), 0), look)
    assert seen["mirror"]["err"] == "" and seen["mirror"]["srcs"] == ["(whole body)"]
    # Features after the edited one are no sources; a stored source no longer offered still shows.
    app.features[:] = [box("box 1"), feat("extrude", "ex", sketch=rect_sketch()), box("box 3")]
    f = feat("pattern_circular", "pc", "pattern", **dict(CIRC, source="old name"))
    drive(app.root, lambda: F.CopyDialog(app, f, 2), look)
    assert seen["pattern_circular"]["srcs"] == ["box 1", "ex"] and seen["pattern_circular"]["src"] == "old name"
    assert seen["pattern_circular"]["values"] == {"count": "4", "angle": "360"}
    # A 2D mirror offers no XY plane, and a stored XY opens on the first plane.
    app.project["dim"] = 2
    f = feat("mirror", "m", "pattern", source="(whole body)", plane="XY", offset=0.02)
    drive(app.root, lambda: F.CopyDialog(app, f, 0), look)
    assert seen["mirror"]["planes"] == ["YZ", "XZ"] and seen["mirror"]["values"]["plane"] == "Plane x = offset (YZ)"
    assert seen["mirror"]["values"]["offset"] == "20"


def test_whole_body_is_shown_translated_and_stored_raw(app):
    try:
        translations.set_language("fr")
        shown = {}
        assert translations.tr("(whole body)") == "(corps entier)"

        def pick(d):
            shown["src"] = d.src.get()
            d.ok()
        d = drive(app.root, lambda: F.CopyDialog(app, F.default_feature("mirror", "pattern", 3, 0, []), 0), pick)
    finally:
        translations.set_language("en")
    assert shown["src"] == "(corps entier)"
    assert d.result["params"]["source"] == "(whole body)"


def test_edit_dispatches_by_kind(app):
    app.features.append(box())
    kinds = []

    def close(d):
        kinds.append(type(d).__name__)
        d.destroy()
    for f in [feat("mirror", "m", "pattern", **MIRR), feat("extrude", "e", sketch=rect_sketch())]:
        assert drive(app.root, lambda: F.edit(app, f, 1), close) is None
    assert kinds == ["CopyDialog", "SketchFeatureDialog"]
