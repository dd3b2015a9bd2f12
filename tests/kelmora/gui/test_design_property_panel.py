"""The feature property panel in the stand-in main window, on a real design Workspace whose
editing-flow entries are stand-ins (property_support): the fields and enabling rules of each
kind, reading and its refusals, the sketch rows, the live preview with real gmsh builds, OK
and Cancel, and picking fillet edges by clicks in the real viewer."""
import threading
import time

import numpy as np
import pytest

from kelmora import partfile, sketch, units
from kelmora.geometry import find_gmsh
from kelmora.gui import design as D
from kelmora.gui import widgets
from design_support import App
import property_support as S
from property_support import pick
from tk_support import click, event_time, grab, pump, pump_until

HINT = "The decimal mark is a point: write 0.5, not 0,5."
needs_gmsh = pytest.mark.skipif(find_gmsh() is None, reason="the gmsh program is not installed")


@pytest.fixture
def mm_units():
    saved = widgets.units()
    widgets.set_units(units.UnitSystem.preset("mm"))
    yield
    widgets.set_units(saved)


@pytest.fixture
def app(root, keep_look, mm_units, monkeypatch):
    S.stand_ins(monkeypatch)
    a = App(root)
    pump(root, 20)
    return a


@pytest.fixture
def ws(app):
    w = S.make_ws(app)
    yield w
    w.builder.alive = False


def plane_feature(name="Plane 1", **q):
    p = {"how": "offset", "base": "XY", "distance": 0.01, "axis": "u", "angle": 30.0,
         "p1": [0.0, 0.0, 0.0], "p2": [0.01, 0.0, 0.0], "p3": [0.0, 0.01, 0.0]}
    p.update(q)
    return {"name": name, "kind": "plane", "op": "ref", "params": p}


def open_panel(ws, kind, q=None, name=None, index=None, new=True, op="add"):
    f = {"name": name or kind.title(), "kind": kind, "op": op, "params": q if q is not None else {}}
    ws.open_property(f, len(ws.feats) if index is None else index, new)
    return ws.prop


def points_sketch(*pts, construction=False):
    sk = sketch.new("XY")
    for x, y in pts:
        sketch.add_point(sk, x, y, construction=construction)
    return sk


def state(w):
    return "disabled" if w.instate(["disabled"]) else "normal"


# -- the spine: sketch keys, titles, choices, fields --------------------------------------
def test_sketch_keys_titles_and_addressing(ws):
    sections = [sketch.new(), sketch.new(), sketch.new()]
    p = D.PropertyPanel(ws, {"name": "Blend", "kind": "loft", "params": {"sections": sections}}, 0, True)
    assert p.q is p.f["params"]
    assert p.sketch_keys() == ["sections.0", "sections.1", "sections.2"]
    assert p.sketch_title("sections.2") == "Section 3 of 'Blend'"
    new = sketch.new("XZ")
    p.set_sketch("sections.1", new)
    assert p.get_sketch("sections.1") is new and len(sections) == 3 and sections[0] is not new
    with pytest.raises(KeyError):
        p.get_sketch("path")
    sweep = D.PropertyPanel(ws, {"kind": "sweep", "params": {}}, 0, True)
    assert sweep.sketch_keys() == ["sketch", "path"]
    assert [sweep.sketch_title(k) for k in sweep.sketch_keys()] == ["Profile of ''", "Path of ''"]
    assert D.PropertyPanel(ws, {"kind": "loft", "params": {}}, 0, True).sketch_keys() == []
    assert D.PropertyPanel(ws, {"name": "E", "kind": "extrude", "params": {}}, 0, True).sketch_title("sketch") == \
        "Sketch of 'E'"


def test_fields_choices_and_which_writes_ask_for_a_preview(ws):
    p = open_panel(ws, "extrude", {"sketch": S.cube_sketch(), "mode": "nonsense", "depth": None,
                                   "draft": 0.30000000000000004}, op="intersect")
    assert p.v["mode"].get() == "Blind (given depth)" and p._chosen("mode") == "blind"
    assert p.v["op"].get() == "Keep the overlap"
    assert p.v["depth"].get() == "0" and p.v["draft"].get() == "0.3"
    p.v["mode"].set("no such label")
    assert p._chosen("mode") == "blind"
    pump(ws.app.root, 30)
    asked = []
    p.preview_later = lambda delay=700: asked.append(delay)
    p.v["mode"].set("Through all (cuts only)")
    p.v["reverse"].set(True)
    assert asked == []
    p.v["depth"].set("12")
    p.v["draft"].set("2")
    assert asked == [700, 700]
    pick(p, "mode", "Mid-plane (depth split both ways)")
    assert asked == [700, 700, 700]
    grab(ws.app.root, "property_extrude")


# -- enabling rules, one table per kind ------------------------------------------------------
@pytest.mark.parametrize("mode, depth, reverse", [
    ("Blind (given depth)", "normal", "normal"),
    ("Mid-plane (depth split both ways)", "normal", "disabled"),
    ("Through all (cuts only)", "disabled", "disabled"),
])
def test_extrusion_enabling(ws, mode, depth, reverse):
    p = open_panel(ws, "extrude", {"sketch": S.cube_sketch()})
    pick(p, "mode", mode)
    assert (state(p.widgets["depth"]), state(p.widgets["reverse"])) == (depth, reverse)


def test_revolution_points_follow_the_axis(ws):
    p = open_panel(ws, "revolve", {"sketch": S.cube_sketch(), "u2": 0.01})
    assert [v.get() for v in p.pts] == ["0", "0", "10", "1000"]
    assert {state(e) for e in p.widgets["pts"]} == {"disabled"}
    pick(p, "axis", "Line through two points")
    assert {state(e) for e in p.widgets["pts"]} == {"normal"}


@pytest.mark.parametrize("way, base, distance, angle, points", [
    ("Offset from a plane", "normal", "normal", "disabled", "disabled"),
    ("At an angle to a plane", "normal", "normal", "normal", "disabled"),
    ("Through three points", "disabled", "disabled", "disabled", "normal"),
])
def test_plane_enabling(ws, way, base, distance, angle, points):
    p = open_panel(ws, "plane", plane_feature()["params"])
    pick(p, "how", way)
    got = (state(p.widgets["base"]), state(p.widgets["distance"]), state(p.widgets["angle"]),
           {state(e) for k in ("p1", "p2", "p3") for e in p.widgets[k]})
    assert got == (base, distance, angle, {points})
    if base == "normal":
        assert p.widgets["base"].instate(["readonly"])


def test_circular_pattern_axis_and_sources(ws):
    ws.feats.extend([S.cube("Cube"), {"name": "Axis 1", "kind": "axis", "op": "ref",
                                      "params": {"p1": [0, 0, 0], "p2": [0, 0, 0.01]}}])
    p = open_panel(ws, "pattern_circular", {"source": "gone", "axis_ref": "Axis 9"})
    assert p.v["source"].get() == "Cube" and p.v["axis_ref"].get() == "Point and direction below"
    entries = p.widgets["centre"] + p.widgets["axisdir"]
    assert {state(e) for e in entries} == {"normal"}
    pick(p, "axis_ref", "Axis 1")
    assert {state(e) for e in entries} == {"disabled"}
    p.read(False)
    assert p.q["axis_ref"] == "Axis 1" and p.q["count"] == 4 and p.q["angle"] == 360.0
    m = open_panel(ws, "mirror", {})
    assert m.widgets["source_choices"] == [("(whole body)", "(whole body)"), ("Cube", "Cube")]
    assert m.v["source"].get() == "Cube"


@pytest.mark.parametrize("q, shown, enabled, note", [
    ({}, ("Drilled", "M6", "Normal (ISO 273)", "Through all", "6.6"), set(), "Hole 6.6 mm"),
    ({"type": "cbore", "cbore_d": 0.02}, ("Counterbored", "M6", "Normal (ISO 273)", "Through all", "6.6"),
     {"cbore_d", "cbore_depth"}, "Hole 6.6 mm, counterbore 20 mm x 6 mm"),
    ({"type": "csk"}, ("Countersunk", "M6", "Normal (ISO 273)", "Through all", "6.6"), {"csk_d", "csk_angle"},
     "Hole 6.6 mm, countersink 13.44 mm"),
    ({"type": "tapped", "size": "M8", "fit": "loose"},
     ("Tapped (tapping drill)", "M8", "Loose (ISO 273)", "Through all", "6.75"), set(),
     "Hole 6.75 mm, thread M8 x 1.25 (the thread itself is not modelled)"),
    ({"size": "M8", "fit": "close", "end": "blind"}, ("Drilled", "M8", "Close (ISO 273)", "Blind (given depth)", "8.4"),
     {"depth"}, "Hole 8.4 mm"),
    ({"size": "M99", "type": "odd"}, ("Drilled", "M3", "Normal (ISO 273)", "Through all", "3.4"), set(), "Hole 3.4 mm"),
])
def test_hole_fields_and_note(ws, q, shown, enabled, note):
    q["sketch"] = points_sketch((0.005, 0.005))
    p = open_panel(ws, "hole", q)
    assert tuple(p.v[k].get() for k in ("type", "size", "fit", "end", "diameter")) == shown
    lengths = ("depth", "diameter", "cbore_d", "cbore_depth", "csk_d", "csk_angle")
    assert {k for k in lengths if state(p.widgets[k]) == "normal"} == enabled
    assert p.hole_note.cget("text") == note


def test_counterbore_fields_show_the_sizes_used(ws):
    p = open_panel(ws, "hole", {"sketch": points_sketch((0.005, 0.005)), "type": "cbore", "size": "M8"})
    assert (p.v["cbore_d"].get(), p.v["cbore_depth"].get()) == ("15", "8")
    assert widgets.value_si(p.v["csk_d"]) == pytest.approx(partfile.hole_dims({"size": "M8", "end": "through"})["csk_d"])
    p.v["cbore_d"].set("21")
    pick(p, "size", "M10")
    # The typed diameter stays; the depth, still the standard one, follows the size.
    assert (p.v["cbore_d"].get(), p.v["cbore_depth"].get()) == ("21", "10")
    assert p.hole_note.cget("text") == "Hole 11 mm, counterbore 21 mm x 10 mm"
    p.read(True)
    assert (p.q["cbore_d"], p.q["cbore_depth"], p.q["csk_d"]) == (pytest.approx(0.021), 0.0, 0.0)


def test_hole_custom_keeps_the_standard_diameter(ws):
    p = open_panel(ws, "hole", {"sketch": points_sketch((0.005, 0.005)), "size": "M8", "fit": "close"})
    grab(ws.app.root, "property_hole")
    writes = []
    p.v["diameter"].trace_add("write", lambda *a: writes.append(1))
    pick(p, "size", "M8")
    assert writes == []
    pick(p, "size", "Custom")
    assert p.v["diameter"].get() == "8.4" and state(p.widgets["diameter"]) == "normal"
    assert p.hole_note.cget("text") == ""
    p.read(True)
    assert p.q["size"] == "custom" and p.q["diameter"] == pytest.approx(0.0084)


# -- reading: the frame, the converters and every kind's refusals ----------------------------
def test_names(ws):
    ws.feats.extend([S.cube("Base"), plane_feature("Plane 1"), S.cube("Caf\u00e9")])
    p = open_panel(ws, "extrude", {"sketch": S.cube_sketch()}, name="  Boss  ")
    p.read(True)
    assert p.f["name"] == "Boss"
    line_text = "A name is one line of visible text and cannot hold the character "
    for name, message in (("   ", "Enter a name"), ("Base", "Another feature is already called 'Base'"),
                          ("XY", "The name 'XY' is reserved"), ("(whole body)", "The name '(whole body)' is reserved"),
                          # the accent typed apart is the same name
                          ("Cafe\u0301", "Another feature is already called 'Caf\u00e9'"),
                          ("Bo\u2029ss", line_text + "U\\+2029"), ("Bo\u202ess", line_text + "U\\+202E"),
                          ("Bo\u0085ss", line_text + "U\\+0085")):
        p.v["name"].set(name)
        with pytest.raises(ValueError, match=r"^%s$" % message.replace("(", r"\(").replace(")", r"\)")):
            p.read(True)
        assert p.f["name"] == "Boss"
    p.v["name"].set("base")
    p.read(True)
    edit = open_panel(ws, "extrude", {"sketch": S.cube_sketch()}, name="Base", index=0, new=False)
    edit.read(True)
    p.v["name"].set("")
    p.read(False)
    assert p.f["name"] == ""


@pytest.mark.parametrize("text, want", [
    ("5", 0.005), (" 7.5 ", 0.0075), ("abc", None), ("", None), ("0", None), ("-1", None),
    ("nan", None), ("inf", None), ("-inf", None), ("1e999", None),
])
def test_len_and_num(ws, text, want):
    p = open_panel(ws, "extrude", {"sketch": S.cube_sketch()})
    p.v["depth"].set(text)
    p.v["draft"].set(text)
    if want is None:
        with pytest.raises(ValueError, match="^Enter a size greater than zero$"):
            p._len("depth")
    else:
        assert p._len("depth") == pytest.approx(want)
        assert p._num("draft") == float(text)
    if text in ("abc", "", "nan", "inf", "-inf", "1e999"):
        with pytest.raises(ValueError, match="^Enter a number$"):
            p._num("draft")
    if text == "-1":
        assert p._len("depth", positive=False) == -0.001
    if text == "0":
        assert p._len("depth", zero_ok=True) == 0.0


EXTRUDE = [
    ({"draft": "88.9"}, None, {"draft": 88.9}),
    ({"draft": "-30"}, None, {"draft": -30.0}),
    ({"draft": "89"}, "The draft angle must be between 0 and 89 degrees", {"draft": 89.0}),
    ({"draft": "-89"}, "The draft angle must be between 0 and 89 degrees", {}),
    ({"depth": "abc"}, "Enter a size greater than zero", {"mode": "blind"}),
    ({"depth": "nan"}, "Enter a size greater than zero", {}),
]


@pytest.mark.parametrize("typed, message, stored", EXTRUDE)
def test_extrusion_reading(ws, typed, message, stored):
    p = open_panel(ws, "extrude", {"sketch": S.cube_sketch(), "depth": 0.02})
    for k, t in typed.items():
        p.v[k].set(t)
    if message:
        with pytest.raises(ValueError, match="^%s$" % message):
            p.read(True)
        p.read(False)
    else:
        p.read(True)
    for k, x in stored.items():
        assert p.q[k] == x


def test_through_all_is_for_cuts_and_keeps_the_depth(ws):
    p = open_panel(ws, "extrude", {"sketch": S.cube_sketch(), "depth": 0.02})
    pick(p, "mode", "Through all (cuts only)")
    with pytest.raises(ValueError, match="^'Through all' is for cuts; choose a depth for a boss$"):
        p.read(True)
    pick(p, "op", "Remove material (cut)")
    p.v["depth"].set("letters")
    p.read(True)
    assert p.q["mode"] == "through" and p.q["depth"] == 0.02 and p.f["op"] == "cut"


KEYS = {".": "period", ",": "comma", "-": "minus", "+": "plus", " ": "space"}


def typed_into(p, key, text):
    """Types text with real key presses into the panel's entry bound to the field key."""
    var = p.v[key]
    entry = next(w for w in walk(p.msg.master) if w.winfo_class() in ("TEntry", "Entry")
                 and str(w.cget("textvariable")) == str(var))
    entry.focus_force()
    pump(entry, 20)
    entry.select_range(0, "end")
    entry.event_generate("<KeyPress>", keysym="BackSpace")
    for ch in text:
        entry.event_generate("<KeyPress>", keysym=KEYS.get(ch, ch))
    pump(entry, 20)
    assert var.get() == text


def walk(w):
    yield w
    for c in w.winfo_children():
        yield from walk(c)


@pytest.mark.parametrize("key, typed", [("depth", "1e300"), ("depth", "2e9"), ("thickness", "2e9")])
def test_a_length_past_1000_km_is_refused_at_ok(ws, key, typed):
    # Such a part reached gmsh once and came back as "Uninitialized variable" in the tree.
    kind = "extrude" if key == "depth" else "rib"
    p = open_panel(ws, kind, {"sketch": S.cube_sketch(), "depth": 0.02, "thickness": 0.002})
    typed_into(p, key, typed)
    click(p._ok_button)
    pump(p.msg, 20)
    assert ws.prop is p and p.msg.cget("text") == "Enter a length of at most 1000 km"
    assert not [c for c in ws.calls if c[0] == "finish_property"]
    # 1000 km itself is still a length (in the panel's millimetres).
    typed_into(p, key, "1e9")
    p.read(True)
    assert p.q[key] == 1e6


@pytest.mark.parametrize("kind, q, typed, message", [
    ("revolve", {}, {"angle": "360.5"}, "The angle must be more than 0 and at most 360 degrees"),
    ("revolve", {}, {"angle": "0"}, "The angle must be more than 0 and at most 360 degrees"),
    ("revolve", {}, {"pts.1": "x"}, "The axis points must be numbers"),
    ("revolve", {}, {"pts.1": "inf"}, "The axis points must be numbers"),
    # A comma for the decimal mark gets the hint after the field's own refusal, in every field.
    ("revolve", {}, {"angle": "90deg"}, "Enter a number"),
    ("revolve", {}, {"angle": "9,0"}, "Enter a number. " + HINT),
    ("revolve", {}, {"pts.1": "0,5"}, "The axis points must be numbers. " + HINT),
    ("pattern_circular", {}, {"centre.0": "0,5"}, "The axis point must be numbers. " + HINT),
    ("plane", plane_feature()["params"], {"p3.1.0": "1,5"}, "The points must be numbers. " + HINT),
    ("revolve", {}, {"sketch.offset": "0,5"}, "Sketch of 'Revolve': the offset from the plane must be a number. " + HINT),
    ("rib", {}, {"thickness": "0"}, "Enter a size greater than zero"),
    ("hole", {}, {"csk_angle": "200"}, "The countersink angle must be between 0 and 180 degrees"),
    ("hole", {}, {"csk_angle": "no"}, "Enter a number"),
    ("hole", {}, {"cbore_depth": "-1"}, "Enter a size greater than zero"),
    ("pattern_linear", {}, {"dirs.0": "0"}, "Give a direction"),
    ("pattern_linear", {}, {"count": "2.5"}, "Give a spacing and at least 2 instances"),
    ("pattern_linear", {}, {"spacing": "0"}, "Give a spacing and at least 2 instances"),
    # A slip past the most instances the part description builds: not a count of -2**63.
    ("pattern_linear", {}, {"count": "1e30"}, "Enter at most 1000 instances"),
    ("pattern_linear", {}, {"count": "1001"}, "Enter at most 1000 instances"),
    ("pattern_circular", {}, {"centre.0": ""}, "The axis point must be numbers"),
    ("pattern_circular", {}, {"axis.2": ""}, "Give an axis direction"),
    ("pattern_circular", {}, {"angle": "361"}, "At least 2 instances and an angle up to 360 degrees"),
    ("pattern_circular", {}, {"count": "1e300"}, "Enter at most 1000 instances"),
    ("plane", plane_feature()["params"], {"p3.1.0": "nan"}, "The points must be numbers"),
    ("axis", {"p1": [1, 0, 0], "p2": [1.000005, 0, 0]}, {}, "The two points must differ"),
    ("fillet", {}, {}, "Pick at least one edge"),
])
def test_kind_refusals(ws, kind, q, typed, message):
    if kind in ("revolve", "rib"):
        q["sketch"] = S.cube_sketch()
    if kind == "hole":
        q["sketch"] = points_sketch((0.005, 0.005))
    p = open_panel(ws, kind, q)
    for key, text in typed.items():
        parts = key.split(".")
        if key in p.v:
            p.v[key].set(text)
        elif len(parts) == 2:
            getattr(p, parts[0])[int(parts[1])].set(text)
        else:
            getattr(p, parts[0])[int(parts[1])][int(parts[2])].set(text)
    with pytest.raises(ValueError, match="^%s$" % message):
        p.read(True)


def test_copies_and_references_store_what_is_typed(ws):
    p = open_panel(ws, "pattern_linear", {})
    for var, text in zip(p.dirs, ("0", "", "-2")):
        var.set(text)
    p.v["spacing"].set("-10")
    p.v["count"].set("2.0")
    p.read(True)
    assert (p.q["source"], p.q["dx"], p.q["dy"], p.q["dz"], p.q["spacing"], p.q["count"]) == ("", 0.0, 0.0, -2.0, -0.01, 2)
    assert type(p.q["count"]) is int
    c = open_panel(ws, "pattern_circular", {})
    for var, text in zip(c.centre, ("10", "0", "0")):
        var.set(text)
    c.v["angle"].set("-90")
    c.read(True)
    assert (c.q["x"], c.q["y"], c.q["z"], c.q["angle"], c.q["az"]) == (0.01, 0.0, 0.0, -90.0, 1.0)
    pl = open_panel(ws, "plane", plane_feature(base="Gone")["params"])
    assert pl.v["base"].get() == "Gone"
    pl.v["distance"].set("-20")
    pl.read(True)
    assert pl.q["base"] == "XY" and pl.q["distance"] == -0.02 and pl.f["op"] == "ref"
    assert [v.get() for v in pl.p3[1]] == ["10", "0", "0"] and pl.q["p2"] == [0.01, 0.0, 0.0]
    ax = open_panel(ws, "axis", {"p1": [0, 0, 0], "p2": [0, 0, 1e-7]})
    ax.read(True)
    assert ax.f["op"] == "ref"


@pytest.mark.parametrize("lang", ["de", "ja"])
def test_a_mistyped_angle_is_refused_on_ok_in_the_window_language(ws, lang):
    from kelmora.gui import translations
    saved = translations.language()
    try:
        translations.set_language(lang)
        tr = translations.tr
        p = open_panel(ws, "revolve", {"sketch": S.cube_sketch()}, name="R")
        typed_into(p, "angle", "9,0")
        click(p._ok_button)
        pump(p.msg, 20)
        grab(p.msg.master, "design_revolve_comma_" + lang)
        want = tr("{message}. {hint}").format(message=tr("Enter a number"), hint=tr(HINT))
        assert ws.prop is p and "".join(p.msg.cget("text").split()) == "".join(want.split())
        assert tr(HINT) != HINT
    finally:
        translations.set_language(saved)


# -- sketch rows ---------------------------------------------------------------------------
@pytest.mark.parametrize("lang", ["fr", "ja"])
def test_a_sketch_refusal_is_said_in_the_window_language(ws, lang):
    """The sketch's checks speak English for scripts; the panel says them in the window's
    language, whole (an entity's number carried over)."""
    from kelmora.gui import translations
    saved = translations.language()
    try:
        translations.set_language(lang)
        tr = translations.tr
        e = open_panel(ws, "extrude", {"sketch": points_sketch((0, 0))}, name="E")
        with pytest.raises(ValueError) as got:
            e.read(True)
        assert str(got.value) == tr("Sketch of '{name}'").format(name="E") + ": " + \
            tr("the sketch is empty: draw at least one closed shape")
        sk = sketch.new("XY")
        sketch.add_line(sk, sketch.add_point(sk, 0, 0), sketch.add_point(sk, 0.01, 0))
        e.get_sketch("sketch").update(sk)
        with pytest.raises(ValueError) as got:
            e.read(True)
        assert str(got.value) == tr("Sketch of '{name}'").format(name="E") + ": " + \
            tr("the sketch has an open contour: close it, or make it construction geometry") + "; " + \
            tr("the sketch is empty: draw at least one closed shape")
        assert "sketch" not in str(got.value)
    finally:
        translations.set_language(saved)


def test_sketch_rows_status_planes_and_checks(ws):
    ws.feats.extend([S.cube("Base"), plane_feature("Plane 1")])
    hole = open_panel(ws, "hole", {"sketch": points_sketch((0, 0), (0.01, 0), (0, 0.01))}, index=1, new=False)
    texts = [w.cget("text") for w in _labels(ws.inspector)]
    assert "3 items, under defined" in texts
    assert ws.feats[:1] and hole.widgets["sketch.planes"] == ["XY", "YZ", "XZ"]
    # A hole's positions are checked for their plane like every sketch.
    hole.get_sketch("sketch")["plane"] = "Plane 1"
    hole.v["sketch.plane"].set("Plane 1")
    with pytest.raises(ValueError, match=r"^Sketch of 'Hole': the plane 'Plane 1' is not defined before this feature$"):
        hole.read(True)
    e = open_panel(ws, "extrude", {"sketch": points_sketch((0, 0))})
    assert "Not drawn yet" in [w.cget("text") for w in _labels(ws.inspector)]
    assert e.widgets["sketch.planes"] == ["XY", "YZ", "XZ", "Plane 1"]
    e.v["sketch.offset"].set("7.5")
    e.v["sketch.plane"].set("Front plane (XZ)")
    with pytest.raises(ValueError, match="^Sketch of 'Extrude': the sketch is empty: draw at least one closed shape$"):
        e.read(True)
    assert e.get_sketch("sketch")["offset"] == 0.0075 and e.get_sketch("sketch")["plane"] == "XZ"
    e.v["sketch.offset"].set("nan")
    e.read(False)
    assert e.get_sketch("sketch")["offset"] == 0.0075
    with pytest.raises(ValueError, match="^Sketch of 'Extrude': the offset from the plane must be a number$"):
        e.read(True)
    # Farther than a part reaches (2000 km in the panel's millimetres): gmsh failed on it.
    e.v["sketch.offset"].set("2e9")
    with pytest.raises(ValueError, match="^Sketch of 'Extrude': the offset from the plane must be at most 1000 km$"):
        e.read(True)
    h = open_panel(ws, "hole", {"sketch": points_sketch((0, 0), construction=True)})
    with pytest.raises(ValueError, match="^Place at least one hole: add points to the sketch$"):
        h.read(True)


def _labels(widget):
    for c in widget.winfo_children():
        if c.winfo_class() == "TLabel":
            yield c
        yield from _labels(c)


def test_edit_sketch_and_sketch_on_face(ws):
    ws.feats.append(S.cube("Base"))
    p = open_panel(ws, "extrude", {"sketch": S.cube_sketch()})
    p.v["sketch.plane"].set("Right plane (YZ)")
    p.edit_sketch("sketch")
    name, sk, title, upto = ws.calls[-1]
    assert (name, sk["plane"], title, upto) == ("edit_sketch", "YZ", "Sketch of 'Extrude'", 1)
    ws.mode = "property"
    ws.sketch_done(None)
    assert ws.calls[-1] == ("show_property",) and p.v["sketch.plane"].get() == "Right plane (YZ)"
    p.sketch_on_face("sketch")
    assert ws.calls[-1] == ("pick_face_plane", 1)
    ws.feats.insert(1, plane_feature("Face plane"))
    ws.face_then("Face plane")
    assert p.index == 2 and p.v["sketch.plane"].get() == "Face plane"
    assert p.get_sketch("sketch")["offset"] == 0.0 and ws.calls[-1][0] == "edit_sketch"
    # Cancel leaves the feature list as it was: the plane made for this panel goes.
    p.cancel()
    assert [f["name"] for f in ws.feats] == ["Base"]


@pytest.mark.parametrize("kind, q, reverse", [
    ("hole", {"sketch": points_sketch((0.005, 0.005)), "size": "M3", "end": "through"}, False),
    ("extrude", {"sketch": S.cube_sketch(0.004), "mode": "blind", "depth": 0.002}, True),
])
def test_a_hole_or_cut_put_on_a_face_goes_into_the_part(ws, kind, q, reverse):
    # Started on XY below the cube, "Reverse direction" was ticked to reach up into it; the
    # plane made on the top face points out of the part, so from there it goes down.
    ws.feats.append(S.cube("Base"))
    p = open_panel(ws, kind, dict(q, reverse=not reverse), op="cut")
    assert p.v["reverse"].get() is (not reverse)
    p.sketch_on_face("sketch")
    ws.feats.insert(1, plane_feature("Top face", how="points", face=True, p1=[0.0, 0.0, 0.01],
                                     p2=[0.001, 0.0, 0.01], p3=[0.0, 0.001, 0.01]))
    ws.face_then("Top face")
    assert p.q["reverse"] is reverse and p.v["reverse"].get() is reverse
    assert D.entering_reverse(ws.feats, 2, kind, p.get_sketch("sketch")) is reverse


def test_loft_sections(ws):
    s2 = sketch.new("XZ", 0.05)
    p = open_panel(ws, "loft", {"sections": [S.cube_sketch(), s2]})
    p.remove_section()
    assert len(p.q["sections"]) == 2 and ws.calls.count(("show_property",)) == 1
    p.v["ruled"].set(True)
    p.add_section()
    assert len(p.q["sections"]) == 3 and p.v["ruled"].get() is True
    assert (p.q["sections"][2]["plane"], p.q["sections"][2]["offset"]) == ("XZ", pytest.approx(0.07))
    assert p.v["sections.2.plane"].get() == "Front plane (XZ)"
    p.remove_section()
    assert len(p.q["sections"]) == 2


# -- preview, OK and Cancel --------------------------------------------------------------------
def test_three_changes_give_one_preview_700_ms_after_the_last(ws):
    p = open_panel(ws, "extrude", {"sketch": S.cube_sketch()})
    pump(ws.app.root, 50)
    runs = []
    p.preview = lambda force=False: runs.append(time.monotonic())
    t0 = time.monotonic()
    for text in ("1", "10", "100"):
        last = time.monotonic()
        p.v["depth"].set(text)
        pump(ws.app.root, 100)
    pump_until(ws.app.root, lambda: runs, "the preview after the last change")
    # 700 ms after the last change, not before (Tk's timers run on the wall clock, which
    # may be slewed a few ms against the monotonic one)
    assert runs[0] - last >= 0.69 and runs[0] - t0 > 0.89
    pump(ws.app.root, 200)
    assert len(runs) == 1


def test_a_refused_value_shows_in_the_message_line_and_builds_nothing(ws):
    p = open_panel(ws, "extrude", {"sketch": S.cube_sketch()})
    p.v["depth"].set("abc")
    started = []
    ws.builder.get = lambda *a, **k: started.append(a)
    p.preview()
    assert p.msg.cget("text") == "Enter a size greater than zero" and started == []
    ws.mode = "sketch"
    p.v["depth"].set("5")
    p.preview()
    assert p.msg.cget("text") == "Enter a size greater than zero"
    ws.mode = "property"
    p.preview()
    assert p.msg.cget("text") == "" and len(started) == 1
    # While a build runs, newer requests wait: only the newest is started next.
    p.preview()
    p.preview()
    assert len(started) == 1 and p._waiting[0] == p._request


@needs_gmsh
@pytest.mark.parametrize("refuse", ["ok", "preview"])
def test_a_refusal_is_not_overwritten_by_the_failure_of_a_build_still_running(ws, refuse):
    # A rib on a closed sketch cannot be built; its build is still running when the user types
    # a length past 1000 km and presses OK (or the next preview reads it).
    p = open_panel(ws, "rib", {"sketch": S.cube_sketch(), "thickness": 0.002})
    p.preview()
    assert p._building
    p.v["thickness"].set("2e9")
    getattr(p, refuse)()
    S.wait_builds(ws, 50)
    assert p.msg.cget("text") == "Enter a length of at most 1000 km"
    assert not [c for c in ws.calls if c[0] == "finish_property"]


@needs_gmsh
def test_new_feature_typed_in_mm_is_previewed_and_kept(ws):
    ws.feats.append(S.cube("Base"))
    p = open_panel(ws, "extrude", {"sketch": S.cube_sketch(0.005), "depth": 0.01}, name="Boss")
    S.wait_builds(ws, 50)
    asked, before = time.monotonic(), p._request

    def previewed():
        assert p._request > before or not ws.builder.busy(), "a build started before the preview"
        return p._request > before
    p.v["depth"].set("25")
    pump_until(ws.app.root, previewed, "the preview of the typed depth")
    assert time.monotonic() - asked >= 0.7          # not before its 700 ms
    S.wait_builds(ws, 50)
    mm = ws.app.viewer._solid["mm"] if hasattr(ws.app.viewer, "_solid") and "mm" in ws.app.viewer._solid else None
    assert p.msg.cget("text") == ""
    box = [ws.builder.cache[k] for k in ws.builder.cache][-1]
    assert np.asarray(box.nodes)[:, 2].max() == pytest.approx(0.025, abs=1e-6)
    grab(ws.app.root, "property_extrude_preview")
    p.ok()
    assert ws.prop is None and ws.feats[-1]["params"]["depth"] == 0.025 and ws.feats[-1]["name"] == "Boss"


@needs_gmsh
def test_editing_a_middle_feature_rebuilds_the_later_ones_and_reports_failures(ws):
    ws.feats.extend([S.cube("Base"), {"name": "Top", "kind": "extrude", "op": "add",
                                      "params": {"sketch": S.cube_sketch(0.004, plane="XY"), "depth": 0.03}}])
    f = {"name": "Base", "kind": "extrude", "op": "add", "params": {"sketch": S.cube_sketch(0.01), "depth": 0.01}}
    ws.open_property(f, 0, False)
    p = ws.prop
    S.wait_builds(ws, 50)
    p.v["depth"].set("20")
    p.preview()
    S.wait_builds(ws, 50)
    assert p.msg.cget("text") == ""
    p.v["draft"].set("60")
    p.v["depth"].set("30")
    p.preview()
    S.wait_builds(ws, 50)
    assert p.msg.cget("text") in ("",) or p.msg.cget("text").startswith("The feature cannot be built: ")
    p.cancel()
    assert ws.feats[0]["params"]["depth"] == 0.01 and ws.prop is None


@needs_gmsh
def test_fillet_edges_picked_by_clicks_and_found_again(ws):
    ws.feats.append(S.cube("Base"))
    p = open_panel(ws, "fillet", {"radius": 0.001}, name="Round")
    S.wait_builds(ws, 50)
    assert p.mesh_before is not None and p.pick_label.cget("text") == "0 edges picked"
    v = ws.app.viewer
    v.canvas.draw()
    w = v.canvas.get_tk_widget()
    H = w.winfo_height()
    mm = p.mesh_before
    cands = p._candidates()
    # Two edges of the cube that face the eye in the default view: click their middles.
    chosen = []
    for name, pts in cands.items():
        mid = pts[len(pts) // 2:len(pts) // 2 + 1]
        x, y = v._project_px(mid)[0]
        if 5 < x < w.winfo_width() - 5 and 5 < y < H - 5:
            chosen.append((name, x, y))
    t = event_time()
    clicked = []
    for name, x, y in chosen:
        before = list(p.picked)
        w.event_generate("<ButtonPress-1>", x=int(x), y=int(H - y), time=t)
        w.event_generate("<ButtonRelease-1>", x=int(x), y=int(H - y), time=t + 40)
        t += 1500
        w.update()
        if len(p.picked) > len(before):
            clicked.append(p.picked[-1])
        if len(clicked) == 2:
            break
    assert len(clicked) == 2 and p.picked == clicked
    assert p.pick_label.cget("text") == "2 edges picked"
    assert v._solid["curves"] == {t: D.HIGHLIGHT for t in clicked}
    v.canvas.draw()
    image = np.asarray(grab(ws.app.root, "property_fillet_picked")).astype(int)
    orange = np.all(np.abs(image - [0xE0, 0x73, 0x1F]) <= 12, axis=2)
    assert orange.sum() > 50
    p.ok()
    stored = ws.feats[-1]["params"]["edges"]
    assert len(stored) == 2
    again = open_panel(ws, "fillet", ws.feats[-1]["params"], name="Round", index=1, new=False)
    S.wait_builds(ws, 50)
    assert sorted(again.picked) == sorted(clicked)
    # After the Preview button shows the part with the fillet, picking goes on on the part
    # before it, and the picks come back into view.
    again.preview(True)
    S.wait_builds(ws, 50)
    assert again._full_shown
    again.picked_in_view("curve:%d" % clicked[0])
    assert again.picked == clicked[1:] and not again._full_shown
    assert v._solid["curves"] == {clicked[1]: D.HIGHLIGHT}
    again.clear_picks()
    assert again.picked == []
    with pytest.raises(ValueError, match="^Pick at least one edge$"):
        again.read(True)


@needs_gmsh
def test_previews_are_built_one_at_a_time_and_only_the_newest_is_shown(ws):
    ws.feats.append(S.cube("Base"))
    p = open_panel(ws, "extrude", {"sketch": S.cube_sketch(0.005), "depth": 0.01}, name="Boss")
    S.wait_builds(ws, 50)
    shown = []
    p.preview_later = lambda delay=700: None
    real = ws.show_model
    ws.show_model = lambda **k: (shown.append(k["extra"]["params"]["depth"]), real(**k))
    for text in ("11", "12", "13"):
        p.v["depth"].set(text)
        p.preview()
    assert len(ws.builder.waiting) == 1
    S.wait_builds(ws, 50)
    S.wait_builds(ws, 50)
    assert shown == [pytest.approx(0.013)] and p._waiting is None and not p._building


@needs_gmsh
@pytest.mark.parametrize("newer", ["preview", "part"])
def test_a_part_whose_build_comes_back_after_a_newer_picture_is_not_drawn_over_it(ws, newer):
    """The cube alone is asked for first and its build held in the worker until a newer
    picture is on view: a panel's preview of a boss on it, or the part once the boss is stored.
    The cube's build coming back last must not replace that picture."""
    ws.feats.append(S.cube("Base"))
    release, real, came_back = threading.Event(), ws.builder._build, []

    def build(k, g, fine):
        if len(g["features"]) == 1:
            release.wait(60)
        real(k, g, fine)
        came_back.append(len(g["features"]))
    ws.builder._build = build
    v = ws.app.viewer
    ws.show_model()
    boss = {"sketch": S.cube_sketch(0.005), "mode": "blind", "depth": 0.02}
    if newer == "preview":
        open_panel(ws, "extrude", boss, name="Boss")
    else:
        ws.feats.append({"name": "Boss", "kind": "extrude", "op": "add", "params": boss})
        ws.show_model()

    def top():
        return float(np.asarray(v._solid["mm"].nodes)[:, 2].max()) if v._solid else None
    pump_until(ws.app.root, lambda: top() == pytest.approx(0.02, abs=1e-6), "the picture of the boss")
    release.set()
    S.wait_builds(ws, 150)
    assert came_back[-1] == 1 and top() == pytest.approx(0.02, abs=1e-6)


@needs_gmsh
def test_a_stored_box_finds_only_what_it_was_made_from(ws):
    ws.feats.append(S.cube("Base"))
    p = open_panel(ws, "fillet", {"radius": 0.001})
    S.wait_builds(ws, 50)
    mm = p.mesh_before
    tags = list(mm.curves)
    whole = [-1, -1, -1, 1, 1, 1]
    again = open_panel(ws, "fillet", {"radius": 0.001, "edges": [whole, D.curve_box(mm, tags[3])]})
    S.wait_builds(ws, 50)
    assert again.picked == [tags[3]]
    grab(ws.app.root, "property_fillet_one")
    face = list(mm.faces)[2]
    shell = open_panel(ws, "shell", {"faces": [D.face_box(mm, face)]})
    S.wait_builds(ws, 50)
    assert shell.picked == [face] and ws.app.viewer._solid["faces"] == {face: D.HIGHLIGHT}
    shell.v["thickness"].set("1")
    shell.read(True)
    assert shell.q["faces"] == [D.face_box(mm, face)] and shell.f["op"] == "modify"


# -- cuts that go into the part -------------------------------------------------------------
@pytest.mark.parametrize("command, want", [("hole", True), ("extrude_cut", False)])
def test_new_holes_and_cuts_start_into_the_part(ws, command, want):
    ws.feats.append(S.cube("Base"))
    ws.selected_plane = "XY"
    ws.start(command)
    assert ws.prop.f["params"]["reverse"] is want


@pytest.mark.parametrize("feats, kind, sketch, want", [
    ([], "hole", {"plane": "XY"}, None),
    (None, "hole", {"plane": "XY"}, True),              # the cube lies above: drill along the normal
    (None, "hole", {"plane": "XY", "offset": 0.01}, False),  # on its top: against it, unreversed
    (None, "extrude", {"plane": "XY", "offset": 0.01}, True),
    (None, "extrude", {"plane": "XY"}, False),
    (None, "extrude", {"plane": "XY", "offset": 0.005}, None),  # the plane cuts the part
    (None, "extrude", {"plane": "YZ", "offset": 0.01}, True),
])
def test_the_direction_into_the_part(feats, kind, sketch, want):
    feats = [S.cube("Base")] if feats is None else feats
    assert D.entering_reverse(feats, len(feats), kind, sketch) is want


@needs_gmsh
def test_a_cut_that_misses_the_part_says_so_and_switching_to_cut_turns_it_in(ws):
    ws.feats.append(S.cube("Base"))
    sk = S.cube_sketch(0.004)
    sk["offset"] = 0.01
    p = open_panel(ws, "extrude", {"sketch": sk, "depth": 0.003, "mode": "blind", "reverse": False}, name="Slot",
                   op="cut")
    p.preview()
    S.wait_builds(ws, 50)
    S.wait_builds(ws, 50)
    text = 'This cut removes no material: it misses the part. Try "Reverse direction".'
    assert p.msg.cget("text") == text and text in ws.app.hints
    grab(ws.app.root, "property_cut_misses")
    p.v["reverse"].set(True)
    p.preview()
    S.wait_builds(ws, 50)
    S.wait_builds(ws, 50)
    assert p.msg.cget("text") == ""
    p.cancel()
    # A new boss on the top face switched to a cut turns into the part.
    boss = open_panel(ws, "extrude", {"sketch": sk, "depth": 0.003, "mode": "blind", "reverse": False}, name="Boss")
    pick(boss, "op", "Remove material (cut)")
    assert boss.v["reverse"].get() is True


@needs_gmsh
def test_a_hole_that_drills_away_from_the_part_says_it_removes_nothing(ws):
    # On the top face with "Reverse direction" on, the counterbore starts just below the face
    # and leaves the part: the sliver it takes is no material removed.
    ws.feats.append(S.cube("Base"))
    sk = points_sketch((0.005, 0.005))
    sk["offset"] = 0.01
    p = open_panel(ws, "hole", {"sketch": sk, "type": "cbore", "size": "M3", "end": "blind", "depth": 0.005,
                                "reverse": True}, name="Bore")
    p.preview()
    S.wait_builds(ws, 50)
    S.wait_builds(ws, 50)
    # the switch already on is not offered again
    assert p.msg.cget("text") == ('This cut removes no material: it points away from the part. '
                                  'Turn "Reverse direction" off.')
    p.v["reverse"].set(False)
    p.preview()
    S.wait_builds(ws, 50)
    S.wait_builds(ws, 50)
    assert p.msg.cget("text") == ""


def _switch(widget, var):
    """The shown check button of variable var under widget."""
    for c in widget.winfo_children():
        if c.winfo_ismapped() and "variable" in c.keys() and str(c.cget("variable")) == str(var):
            return c
        found = _switch(c, var)
        if found is not None:
            return found
    return None


@needs_gmsh
@pytest.mark.parametrize("kind, q, first, then", [
    # drilled up out of the top face: the switch that is on is the one to turn back
    ("hole", {"sketch": points_sketch((0.005, 0.005)), "type": "simple", "size": "M3", "end": "blind",
              "depth": 0.004, "reverse": True},
     'This cut removes no material: it points away from the part. Turn "Reverse direction" off.', ""),
    # a pocket 20 mm beside the cube: it misses whichever way it goes
    ("extrude", {"sketch": S.cube_sketch(0.004), "depth": 0.003, "mode": "blind", "reverse": True},
     "This cut removes no material: it does not reach the part. Move the hole or its sketch onto the part, or "
     "cut deeper.", None),
])
def test_the_advice_for_a_cut_sketched_on_a_face_follows_the_case(ws, kind, q, first, then):
    ws.feats.append(S.cube("Base"))
    S.wait_builds(ws, 50)
    ws.add_face_plane((0.005, 0.005, 0.01), (0, 0, 1), 1, 0.01)
    top = ws.feats[1]["name"]
    q["sketch"]["plane"] = top
    if kind == "extrude":
        for e in q["sketch"]["entities"]:
            if "x" in e:
                e["x"] += 0.02
    p = open_panel(ws, kind, q, name="Cut", op="cut")
    p.preview()
    S.wait_builds(ws, 50)
    S.wait_builds(ws, 50)
    assert p.msg.cget("text") == first and first in ws.app.hints
    # The switch turned by a click: the message follows the new case.
    click(_switch(ws.app.root, p.v["reverse"]))
    assert p.v["reverse"].get() is False
    p.preview()
    S.wait_builds(ws, 50)
    S.wait_builds(ws, 50)
    assert p.msg.cget("text") == (first if then is None else then)
    p.cancel()


@needs_gmsh
def test_a_radius_too_large_is_said_in_the_panel_in_the_users_words(ws):
    ws.feats.append(S.cube("Base"))
    p = open_panel(ws, "fillet", {"radius": 0.001}, name="Round")
    S.wait_builds(ws, 50)
    p.picked_in_view(next(iter(p._candidates())))
    assert p.pick_label.cget("text") == "1 edge picked"
    p.v["radius"].set("50")
    p.preview(True)
    S.wait_builds(ws, 50)
    S.wait_builds(ws, 50)
    assert p.msg.cget("text") == \
        "'Round': the edges cannot be rounded with this radius. Try a smaller radius or fewer edges."


@pytest.mark.parametrize("lang, fit, profile", [("de", "Passung", "Profil"), ("fr", "Ajustement", "Profil"),
                                                ("ja", "はめあい", "プロファイル"), ("zh", "配合", "轮廓")])
def test_words_of_two_senses_are_translated_by_their_sense(ws, lang, fit, profile):
    # The hole's ISO fit class took the view command's "Fit" ("Einpassen", "全体表示"), and the
    # swept profile in the tree the inflow's velocity profile ("分布").
    from tkinter import ttk
    from kelmora.gui import translations
    from geometry_step_support import texts as texts_of
    translations.set_language(lang)
    try:
        open_panel(ws, "hole", {"sketch": points_sketch((0.005, 0.005))})
        texts = [t.rstrip(": ") for t in texts_of(ws.inspector, ttk.Label)]
        assert fit in texts and translations.tr("Fit") not in texts
        assert ws._sketch_name({"kind": "sweep"}, 0) == profile
    finally:
        translations.set_language("en")
