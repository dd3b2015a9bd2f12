"""The Geometry step's shape list commands, the primitive shape and import dialogs, adding
features and the tunnel, and the solid preview (real gmsh), on a stand-in main window with
the real panel and the real Viewer. Modal dialogs are driven by scheduled steps."""
import glob
import os
import tempfile
import time
from tkinter import ttk

import pytest

from kelmora.gui import features, keltunnel, panels, project, translations
from kelmora.gui import widgets as w
from feature_support import drive, error_text
from geometry_step_support import GeoApp, box, feat, find, step_file, stl_cube, texts
from tk_support import grab, pump


@pytest.fixture(autouse=True)
def no_design(design_stub):
    return design_stub


@pytest.fixture
def mm_units():
    w.set_units(w.units().preset("mm"))
    yield
    w.set_units(w.units().preset("si"))


def step(root, dim=3, feats=(), analysis="static", **geometry):
    app = GeoApp(root, analysis, dim)
    app.project["geometry"].update(features=list(feats), **geometry)
    app.show_step("geometry")
    return app


def fields(_, **values):
    def act(d):
        for key, text in values.items():
            (d.vars[key] if key in getattr(d, "vars", {}) else getattr(d, key)).set(text)
    return act


def press_ok(d):
    d.ok()


def press_return(d):
    d.focus_force()
    d.update()
    d.event_generate("<Return>")


def expect(text):
    def check(d):
        assert error_text(d) == text
    return check


def cancel(d):
    d.destroy()


def select(app, iid):
    app.panel.shapes.selection_set(iid)
    pump(app.root, 20)


# ---- adding, editing, removing and moving shapes ----------------------------------------------

def test_add_shape(root, keep_look):
    app = step(root, dim=2)
    seen = {}

    def look(d):
        seen.update(title=d.title(), ops=[l for _, l in d.ops], vars={k: v.get() for k, v in d.vars.items()}, name=d.name.get())
    drive(root, lambda: app.panel.add_shape("rectangle"), look, press_ok)
    assert seen == {"title": "Rectangle", "ops": ["add"], "name": "rectangle 1",
                    "vars": {"x": "0", "y": "0", "width": "1", "height": "0.5", "radius": "0"}}
    assert app.project["geometry"]["features"] == [
        {"name": "rectangle 1", "kind": "rectangle", "op": "add",
         "params": {"x": 0.0, "y": 0.0, "width": 1.0, "height": 0.5, "radius": 0.0}}]
    assert app.count("changed") == 1 and app.panel.shapes.get_children() == ("0",)
    # Cancelling a new shape changes nothing and keeps the panel.
    panel, n = app.panel, len(app.calls)
    drive(root, lambda: panel.add_shape("disk"), cancel)
    assert len(app.project["geometry"]["features"]) == 1 and app.panel is panel and len(app.calls) == n


@pytest.mark.parametrize("code, name", [("de", "Rechteck 1"), ("fr", "rectangle 1"), ("es", "rectángulo 1")])
def test_a_new_shape_is_named_as_its_language_writes_nouns(root, keep_look, code, name):
    from kelmora.gui import translations
    translations.set_language(code)
    try:
        app = step(root, dim=2)
        got = {}
        drive(root, lambda: app.panel.add_shape("rectangle"), lambda d: got.update(name=d.name.get()), cancel)
        assert got == {"name": name}
    finally:
        translations.set_language("en")


def test_added_shape_names_and_operations(root, keep_look):
    app = step(root, feats=[box("a"), feat("sphere", "b"), feat("torus", "c")])
    got = {}
    drive(root, lambda: app.panel.add_shape("cone"), lambda d: got.update(name=d.name.get(), op=d.op.get(),
                                                                           ops=[l for _, l in d.ops]), press_ok)
    assert got == {"name": "cone 4", "op": "cut", "ops": ["add", "cut", "intersect"]}
    assert app.project["geometry"]["features"][3]["op"] == "cut"
    assert list(app.project["geometry"]["features"][3]["params"]) == [k for k, _, _ in project.SHAPES_3D["cone"]]
    # The name takes the list's length: after removing the first record a new disk is
    # offered a name that a record has, which the dialog refuses.
    app = step(root, dim=2, feats=[feat("rectangle", "rectangle 1"), feat("disk", "disk 2")])
    select(app, "0")
    app.panel.remove_shape()
    drive(root, lambda: app.panel.add_shape("disk"), press_ok,
          expect("Another feature is already called 'disk 2'"), fields(None, name="disk\u20293"), press_return,
          expect("A name is one line of visible text and cannot hold the character U+2029"),
          fields(None, name="disque e\u0301 "), press_return)
    assert [f["name"] for f in app.project["geometry"]["features"]] == ["disk 2", "disque \u00e9"]


def test_edit_shapes(root, keep_look, boxes):
    feats = [box("base", op="cut"), feat("cylinder", "peg", x=0, y=0, z=0, ax=0, ay=0, az=1, r=0.1),
             feat("rectangle", "flat"), feat("sphere", "ball", xc=0, yc=0, zc=0, r=0.5)]
    app = step(root, feats=[dict(f) for f in feats])
    # The first record can only be added: its "cut" becomes "add".
    select(app, "0")
    got = {}
    drive(root, app.panel.edit_shape, lambda d: got.update(ops=[l for _, l in d.ops], op=d.op.get()),
          fields(None, dx="2"), press_ok)
    assert got == {"ops": ["add"], "op": "add"}
    g = app.project["geometry"]["features"]
    assert g[0]["op"] == "add" and g[0]["params"]["dx"] == 2.0 and g[0]["name"] == "base" and app.count("changed") == 1
    # A 2D shape in a solid part cannot be edited here.
    select(app, "2")
    app.panel.edit_shape()
    assert boxes == [("showinfo", "Edit", "This shape cannot be used here.")] and app.count("changed") == 1
    # edit_shape_at edits the given record once; Edit then uses the selection again.
    select(app, "0")
    titles = []
    drive(root, lambda: app.panel.edit_shape_at(3), lambda d: titles.append(d.title()), cancel)
    drive(root, app.panel.edit_shape, lambda d: titles.append(d.title()), cancel)
    assert titles == ["Sphere", "Box"] and app.count("changed") == 1
    app.panel.shapes.selection_set(())
    pump(root, 10)
    app.panel.edit_shape()                                    # nothing selected: nothing happens


def test_remove_and_move(root, keep_look):
    app = step(root, feats=[box("a"), box("b"), box("c")])
    names = lambda: [f["name"] for f in app.project["geometry"]["features"]]  # noqa: E731
    select(app, "0")
    app.panel.move(-1)
    select(app, "2")
    app.panel.move(1)
    assert names() == ["a", "b", "c"] and app.count("changed") == 0 and app.count("show_step") == 1
    select(app, "0")
    app.panel.move(1)
    assert names() == ["b", "a", "c"] and app.count("changed") == 1
    assert app.panel.shapes.selection() == ("1",)               # the moved record, in the rebuilt list
    app.panel.remove_shape()
    assert names() == ["b", "c"] and app.count("changed") == 2 and app.panel.shapes.selection() == ()
    app.panel.remove_shape()                                   # nothing selected
    assert app.count("changed") == 2
    for _ in range(2):
        select(app, "0")
        app.panel.remove_shape()
    assert names() == [] and app.panel.shapes.get_children() == ()


def test_selected_feature_shows_its_summary(root, keep_look):
    sketch = {"plane": "XY", "offset": 0.0, "entities": [{"type": "rectangle", "x": 0, "y": 0, "w": 0.02, "h": 0.01,
                                                          "radius": 0.0}]}
    app = step(root, feats=[box(), feat("extrude", "boss", sketch=sketch, depth=0.01, mode="blind"),
                            feat("cad", "part", file="/x/p.step")])
    for iid, want in [("1", features.summary(app.project["geometry"]["features"][1])), ("0", ""), ("2", "")]:
        select(app, iid)
        assert app.panel.shape_info.cget("text") == want
    assert app.panel.shape_info.cget("text") == "" and features.summary(app.project["geometry"]["features"][1])


# ---- features edited while the list changes (the edge dialog leaves the window usable) --------

@pytest.mark.parametrize("meanwhile, kept", [
    ("insert", ["new", "a", "round (edited)", "b"]),       # the record moved down one place
    ("remove", ["a", "b"]),                                # the record is gone: refused with a message
    ("nothing", ["a", "round (edited)", "b"]),
])
def test_feature_edit_goes_into_its_own_record(root, keep_look, boxes, monkeypatch, meanwhile, kept):
    app = step(root, feats=[box("a"), feat("fillet", "round", "modify", radius=0.001, edges=[]), box("b")])
    select(app, "1")

    def edit(a, f, index):
        assert a is app and index == 1
        feats = app.project["geometry"]["features"]
        if meanwhile == "insert":
            feats.insert(0, box("new"))
        elif meanwhile == "remove":
            del feats[1]
        return dict(f, name="round (edited)")
    monkeypatch.setattr(features, "edit", edit)
    app.panel.edit_shape()
    assert [f["name"] for f in app.project["geometry"]["features"]] == kept
    assert app.count("changed") == (0 if meanwhile == "remove" else 1) and app.calls[-2][:2] == ("show_step", "geometry")
    assert boxes == ([("showinfo", "Edit", "'round' was removed while its dialog was open: the changes are not kept.")]
                     if meanwhile == "remove" else [])


# ---- adding features and the tunnel -----------------------------------------------------------

@pytest.mark.parametrize("kind, op", [("fillet", "modify"), ("chamfer", "modify"), ("pattern_linear", "pattern"),
                                      ("mirror", "pattern")])
def test_features_need_a_body(root, keep_look, boxes, kind, op):
    app = step(root)
    panel = app.panel
    panel.add_feature(kind, op)
    assert boxes == [("showinfo", "Add feature", "Start with a shape or a sketch feature that adds material.")]
    assert app.panel is panel and app.count("changed") == 0 and app.count("show_step") == 1


def test_add_feature(root, keep_look, monkeypatch):
    app = step(root, feats=[box("a"), box("b"), box("c")])
    opened, answer = [], [None]

    def edit(a, f, index):
        opened.append((f["kind"], f["op"], f["name"], index))
        return answer[0] and dict(f, name=answer[0])
    monkeypatch.setattr(features, "edit", edit)
    app.panel.auto.set(False)                          # an edit of its own: survives the rebuild
    app.panel.add_feature("extrude", "cut")
    assert opened == [("extrude", "cut", "extrusion 4", 3)] and app.count("changed") == 1
    assert app.project["geometry"]["auto_names"] is False and app.calls[-2][:3] == ("show_step", "geometry", False)
    answer[0] = "boss"
    app.panel.add_feature("extrude", "add")
    assert app.project["geometry"]["features"][3]["name"] == "boss" and app.count("changed") == 2
    # An extruded cut on an empty list opens its dialog.
    app.project["geometry"]["features"] = []
    app.panel.add_feature("extrude", "cut")
    assert opened[-1][3] == 0


@pytest.mark.parametrize("result", [None, {"on": True}])
def test_open_tunnel(root, keep_look, monkeypatch, result):
    app = step(root, analysis="cfd", feats=[box()])

    class Dialog:
        def __init__(self, a):
            assert a is app
            if result:
                app.project["geometry"]["tunnel"] = {"on": True, "upstream": 3, "downstream": 8, "side": 2.5}
            self.result = result
    monkeypatch.setattr(keltunnel, "TunnelDialog", Dialog)
    find(app.inspector, ttk.Button, "KelTunnel ...").invoke()
    assert app.count("changed") == (1 if result else 0) and app.count("show_step") == 2
    described = keltunnel.describe(app.project["geometry"])
    assert described.startswith("On:" if result else "Off:") and described in texts(app.inspector, ttk.Label)


# ---- the primitive shape dialog ------------------------------------------------------------------

@pytest.mark.parametrize("kind, values, error", [
    ("rectangle", {"width": "0"}, "Width: must be greater than zero"),
    ("rectangle", {"radius": "-1"}, "Corner radius (0 = sharp): cannot be negative"),
    ("rectangle", {"radius": "0", "x": "-3"}, None),
    ("cone", {"r2": "0", "ax": "0", "az": "-1"}, None),
    ("cone", {"r1": "0"}, "Base radius: must be greater than zero"),
    ("disk", {"xc": "abc", "r": "-1"}, "Centre x: 'abc' is not a number"),
    ("disk", {"r": "  "}, "Radius: '' is not a number"),
    ("disk", {"r": "inf"}, "Radius: 'inf' is not a number"),
    # Past 1000 km a shape only failed later, in gmsh or as an element size of 1e301 cells.
    ("disk", {"r": "1e300"}, "Radius: must be at most 1000000 m"),
    ("cone", {"x": "-2e6"}, "Base centre x: must be at most 1000000 m"),
    ("polygon", {"points": "0 0; 2 0; 1 1"}, None),
    ("polygon", {"points": "0 0, 1 0"}, "a polygon needs at least three points"),
    ("polygon", {"points": "0 0, 1 2 3, 1 1"}, "polygon point '1 2 3' needs two numbers: x y"),
])
def test_shape_dialog_checks(root, keep_look, kind, values, error):
    rows = {**project.SHAPES_2D, **project.SHAPES_3D}[kind]
    record = {"name": "", "kind": kind, "op": "cut", "params": {"extra": 1, **({"x": 5.0} if kind == "rectangle" else {})}}
    steps = [fields(None, **values), press_ok]
    if error:
        steps += [expect(error), cancel]
    d = drive(root, lambda: panels.ShapeDialog(root, record, rows), *steps)
    assert record == {"name": "", "kind": kind, "op": "cut",
                      "params": {"extra": 1, **({"x": 5.0} if kind == "rectangle" else {})}}
    if error:
        assert d.result is None
        return
    r = d.result
    assert list(r) == ["name", "kind", "op", "params"] and r["name"] == kind and r["op"] == "cut"
    assert list(r["params"]) == [k for k, _, _ in rows]
    if kind == "polygon":
        assert r["params"]["points"] == "0 0, 2 0, 1 1"
    if kind == "rectangle":
        assert r["params"]["x"] == -3.0 and r["params"]["radius"] == 0.0


@pytest.mark.parametrize("points, said", [
    ("0 0, 1 0", "un polygone demande au moins trois points"),
    ("0 0, 1 2 3, 1 1", "le point de polygone '1 2 3' demande deux nombres : x y"),
])
def test_shape_dialog_says_point_errors_in_the_window_language(root, keep_look, points, said):
    from kelmora.gui import translations
    record = {"name": "p", "kind": "polygon", "op": "add", "params": {}}
    translations.set_language("fr")
    try:
        d = drive(root, lambda: panels.ShapeDialog(root, record, project.SHAPES_2D["polygon"]),
                  fields(None, points=points), press_return, expect(said),
                  lambda d: grab(d, "shape_dialog_point_error_fr"), cancel)
    finally:
        translations.set_language("en")
    assert d.result is None


def test_shape_dialog_in_millimetres(root, keep_look, mm_units):
    GeoApp(root)                                                       # the program's look
    rows = project.SHAPES_2D["rectangle"]
    rec = {"name": " r ", "kind": "rectangle", "op": "add", "params": {"x": 0.0, "y": 0.0, "width": 1.0, "height": 0.5,
                                                                       "radius": 0.0}}
    seen = {}
    d = drive(root, lambda: panels.ShapeDialog(root, rec, rows, first=True),
              lambda d: seen.update(w=d.vars["width"].get(), h=d.vars["height"].get()) or grab(d, "shape_dialog_mm"),
              fields(None, width="250"), press_ok)
    assert seen == {"w": "1000", "h": "500"} and d.result["params"]["width"] == 0.25 and d.result["name"] == "r"
    poly = {"name": "p", "kind": "polygon", "op": "add", "params": {"points": "0 0, 0.1 0, 0.05 0.05"}}
    labels = []
    d = drive(root, lambda: panels.ShapeDialog(root, poly, project.SHAPES_2D["polygon"]),
              lambda d: labels.append(d.vars["points"].get()), press_ok)
    assert labels == ["0 0, 100 0, 50 50"] and d.result["params"]["points"] == "0 0, 0.1 0, 0.05 0.05"


# ---- the solid preview (real gmsh) ------------------------------------------------------------

def previews():
    return set(glob.glob(os.path.join(tempfile.gettempdir(), "kelpreview_*")))


def test_solid_preview(root, keep_look, boxes, monkeypatch):
    from kelmora import geometry
    sizes = []
    real = geometry.Geometry.mesh

    def mesh(self, size, **kw):
        sizes.append(size)
        assert os.path.basename(kw["keep"]).startswith("kelpreview_")
        # the folder names this process, for the sweep after a kill
        assert open(os.path.join(kw["keep"], ".owner")).read().strip() == str(os.getpid())
        return real(self, size, **kw)
    monkeypatch.setattr(geometry.Geometry, "mesh", mesh)
    app = step(root, feats=[box("plate", dx=1.0, dy=0.5, dz=0.2), box("slot", op="cut", x=0.5, dx=0.2, dy=3, dz=3)])
    before = previews()
    find(app.inspector, ttk.Button, "Solid preview").invoke()
    pump(root, 50)
    assert boxes == [] and app.calls[-1] == ("viewer.mesh", "Solid preview (coarse surface mesh; use Mesh for the "
                                                           "analysis mesh)", None)
    assert previews() == before and str(root.cget("cursor")) == ""     # the work folder is gone
    assert app.count("changed") == 0 and app.mesh is None and sizes == [0.04]   # the cut does not widen it
    grab(app.viewer, "geometry_solid_preview")


@pytest.mark.parametrize("feats, text", [
    ([box("hole", op="cut")], "add at least one shape with the operation 'add'"),
    ([feat("box", "bad", dx=-1)], None),
])
def test_solid_preview_failures(root, keep_look, boxes, feats, text):
    app = step(root, feats=feats)
    before = previews()
    app.panel.solid_preview()
    assert len(boxes) == 1 and boxes[0][:2] == ("showerror", "Solid preview")
    assert boxes[0][2].startswith("The shape could not be built:\n\n") and (text is None or text in boxes[0][2])
    assert previews() == before and str(root.cget("cursor")) == "" and app.count("viewer.mesh") == 0


def test_solid_preview_of_a_2d_part_and_an_extruded_profile(root, keep_look, monkeypatch):
    from kelmora import geometry
    sizes = []
    real = geometry.Geometry.mesh

    def mesh(self, size, **kw):
        sizes.append((size, kw["element"], kw["optimise"]))
        return real(self, size, **kw)
    monkeypatch.setattr(geometry.Geometry, "mesh", mesh)
    rect = feat("rectangle", "r", x=0.0, y=0.0, width=2.0, height=0.5, radius=0.0)
    app = step(root, dim=2, feats=[rect, feat("disk", "d", "cut", xc=5.0, yc=0.0, r=3.0)])
    app.panel.solid_preview()
    app = step(root, feats=[rect], extrude={"on": True, "depth": 5.0, "layers": 0})
    app.panel.solid_preview()
    assert sizes == [(0.08, "tri3", False), (0.08, "tet4", False)]


# ---- imports ------------------------------------------------------------------------------------

def test_import_file(root, keep_look, monkeypatch):
    app = step(root)
    asked, answer = [], [""]
    monkeypatch.setattr("tkinter.filedialog.askopenfilename", lambda **kw: asked.append(kw) or answer[0])
    app.panel.import_file()
    assert app.count("import_geometry") == 0 and "initialdir" not in asked[0]
    assert asked[0]["title"] == "Import geometry" and asked[0]["filetypes"] == panels.file_types(panels.IMPORT_TYPES)
    app.settings["last_dir"], answer[0] = "/parts", "/parts/a.step"
    app.panel.import_file()
    assert asked[1]["initialdir"] == "/parts" and app.calls[-1] == ("import_geometry", "/parts/a.step")
    assert app.settings["last_dir"] == "/parts"


def rows_of(d):
    return [str(c.cget("text")) for c in d.body.winfo_children()[0].winfo_children()
            if isinstance(c, (ttk.Label, ttk.Checkbutton)) and str(c.cget("text"))]


def test_import_a_step_file(root, keep_look, tmp_path):
    path = step_file(str(tmp_path / "cad"), "Box(1) = {0, 0, 0, 100, 40, 20};\n", name="Plate.STEP")
    app = step(root, feats=[box("part")])
    seen = {}

    def look(d):
        seen.update(title=d.title(), rows=rows_of(d), ops=[l for _, l in d.ops], units=d.units.get(), step=d.step_like,
                    name=d.name.get())
        grab(d, "import_dialog_step")
    d = drive(root, lambda: panels.ImportDialog(app, path), look, fields(None, name="part"), press_ok,
              expect("Another feature is already called 'part'"),
              fields(None, name=" ", scale="0"), press_ok,
              expect("The scale factor must be a positive number"),
              fields(None, scale="2.5", op="cut"), press_ok)
    assert seen["title"] == "Import Plate.STEP" and seen["units"] == "auto" and seen["step"]
    assert seen["name"] == "Plate" and seen["ops"] == ["add", "cut", "intersect"]
    assert "Units: read from the file and converted to metres." in seen["rows"]
    assert "Repair small edges and faces, sew faces into solids" in seen["rows"]
    r = d.result
    assert (r["name"], r["kind"], r["op"]) == ("Plate", "cad", "cut")
    assert r["params"]["units"] == "auto" and r["params"]["scale"] == 2.5 and r["params"]["heal"] is True
    assert r["params"]["bbox"][3] == pytest.approx(0.25, abs=1e-4) and r["params"]["volumes"] == 1
    assert app.project["geometry"]["features"] == [box("part")]         # the caller stores the record


def test_import_an_stl_surface_and_edit_it(root, keep_look, tmp_path, boxes, mm_units):
    path = stl_cube(str(tmp_path / "cube.stl"), 10.0)
    app = step(root)
    seen = {}
    d = drive(root, lambda: panels.ImportDialog(app, path, first=False),
              lambda d: seen.update(ops=[l for _, l in d.ops], units=d.units.get(), angle=d.angle.get(),
                                    remesh=d.remesh.get(), heal=hasattr(d, "heal"), rows=rows_of(d)),
              fields(None, angle="abc"), press_ok,
              expect("The feature angle must be a number of degrees"),
              fields(None, angle="-10"), press_ok)
    assert seen["ops"] == ["add"] and seen["units"] == "mm" and seen["angle"] == "40" and seen["remesh"] is True
    assert not seen["heal"] and "Remesh the surface at the chosen element size" in seen["rows"]
    r = d.result
    assert r["kind"] == "stl" and r["name"] == "cube" and r["params"]["angle"] == -10.0 and r["params"]["units"] == "mm"
    assert r["params"]["bbox"][3] == pytest.approx(0.01)
    # Edited from the list: the stored values come back, OK reads the file again.
    r["op"] = "cut"
    app.project["geometry"]["features"] = [r]
    app.show_step("geometry", save=False)
    select(app, "0")
    got = {}
    drive(root, app.panel.edit_shape, lambda d: got.update(units=d.units.get(), angle=d.angle.get(), op=d.op.get()),
          fields(None, units="cm", name="skin"), press_ok)
    assert got == {"units": "mm", "angle": "-10", "op": "add"}
    f = app.project["geometry"]["features"][0]
    assert (f["name"], f["op"], f["params"]["units"]) == ("skin", "add", "cm") and app.count("changed") == 1
    assert f["params"]["bbox"][3] == pytest.approx(0.1)


def test_import_asks_the_axis_the_part_stands_on(root, keep_look, tmp_path, boxes):
    """Imported parts were named as standing on y, with no way to say otherwise."""
    path = stl_cube(str(tmp_path / "cube.stl"), 10.0)
    seen = []

    def look(d):
        seen.append((d.up.get() if d.up is not None else None, "Up axis" in rows_of(d)))
    for feats, up in (([], "y"), ([feat("extrude", "boss")], "z")):  # a designed part stands on z
        app = step(root, feats=feats)
        d = drive(root, lambda: panels.ImportDialog(app, path), look, fields(None, units="mm"), press_ok)
        assert d.up_axis == up
    assert seen == [("y", True), ("z", True)]
    # Chosen when the part is edited, it is the geometry's.
    app = step(root, feats=[d.result])
    select(app, "0")
    drive(root, app.panel.edit_shape, fields(None, up="z"), press_ok)
    assert app.project["geometry"]["up"] == "z" and app.count("changed") == 1
    # A 2D part lies in its plane: no axis to choose.
    brep = tmp_path / "face.brep"
    brep.write_text("not read")
    flat = step(root, dim=2)
    d = drive(root, lambda: panels.ImportDialog(flat, str(brep)), look, cancel)
    assert seen[-1] == (None, False) and d.up_axis is None and boxes == []


def test_import_dialog_rows_and_reader_errors(root, keep_look, tmp_path):
    brep = tmp_path / "part.brep"
    brep.write_text("not a brep file")
    app = step(root)
    seen = {}
    d = drive(root, lambda: panels.ImportDialog(app, str(brep), first=True),
              lambda d: seen.update(units=d.units.get(), heal=d.heal.get(), ops=[l for _, l in d.ops]), press_ok,
              lambda d: seen.update(err=error_text(d), cursor=str(d.cget("cursor")), units_after=d.units.get()), cancel)
    assert d.result is None and seen["units"] == "m" and seen["heal"] is True and seen["ops"] == ["add"]
    assert seen["err"] and seen["err"] != "Reading the file ..." and seen["cursor"] == "" and seen["units_after"] == "m"
    # An STL surface in a 2D project: the reader's own message.
    app2 = step(root, dim=2)
    stl = stl_cube(str(tmp_path / "c.stl"))
    drive(root, lambda: panels.ImportDialog(app2, stl), press_ok,
          expect("an STL file describes a closed surface: use a 3D project"),
          cancel)
    # ... in the interface language (it came through in English).
    translations.set_language("es")
    try:
        drive(root, lambda: panels.ImportDialog(app2, stl), press_ok,
              expect("un archivo STL describe una superficie cerrada: use un proyecto 3D"), cancel)
    finally:
        translations.set_language("en")


def brep_bar(path, lx, ly, lz):
    """A BREP file of a box lx x ly x lz in the file's plain numbers (written by Gmsh)."""
    import gmsh
    gmsh.initialize()
    gmsh.option.setNumber("General.Terminal", 0)
    try:
        gmsh.model.occ.addBox(0, 0, 0, lx, ly, lz)
        gmsh.model.occ.synchronize()
        gmsh.write(path)
    finally:
        gmsh.finalize()
    return path


def press_the_ok_button(d):
    ok = find(d, ttk.Button, "OK")
    ok.event_generate("<ButtonPress-1>", x=5, y=5)
    ok.event_generate("<ButtonRelease-1>", x=5, y=5)


@pytest.mark.parametrize("preset, file, offered, said, then", [
    # A 100 mm bar drawn in mm: taken at once while lengths show in mm.
    ("mm", ("brep", 100), "mm", None, None),
    # The same bar with lengths in metres: 100 m is said, a second OK takes it.
    ("si", ("brep", 100), "m", "The part is 100 m across, more than 10 m.", {}),
    # A 0.5 mm cube is said; read in cm instead it is taken at once.
    ("mm", ("stl", 0.5), "mm", "The part is 0.5 mm across, less than 1 mm.", {"units": "cm"}),
])
def test_imports_offer_the_shown_length_unit_and_say_a_size_out_of_the_ordinary(root, keep_look, tmp_path, preset,
                                                                                 file, offered, said, then):
    w.set_units(w.units().preset(preset))
    try:
        kind, n = file
        path = brep_bar(str(tmp_path / "bar.brep"), n, n / 5, n / 10) if kind == "brep" else \
            stl_cube(str(tmp_path / "cube.stl"), n)
        app = step(root)
        seen = {}
        steps = [lambda d: seen.update(units=d.units.get()), press_the_ok_button]
        if said:
            def look(d):
                seen.update(said=error_text(d), open=d.winfo_exists())
                grab(d, "import_dialog_size_" + preset)
            steps += [look, fields(None, **then), press_the_ok_button]
        d = drive(root, lambda: panels.ImportDialog(app, path), *steps)
        assert seen["units"] == offered
        if said:
            assert seen["said"].startswith(said) and seen["said"].endswith(
                "Check the units in the file and the scale factor; press OK again to use it at this size.")
        units = then.get("units", offered) if said else offered
        factor = {"mm": 0.001, "cm": 0.01, "m": 1.0}[units]
        assert d.result["params"]["units"] == units
        assert d.result["params"]["bbox"][3] == pytest.approx(n * factor, rel=1e-6)
    finally:
        w.set_units(w.units().preset("si"))


@pytest.mark.parametrize("close", ["Cancel", "Escape"])
def test_cancel_while_the_file_is_read_ends_the_read(root, keep_look, tmp_path, monkeypatch, close):
    """OK read the part on the window's thread: a part gmsh never finishes reading held the
    dialog with no way out. It is read off that thread; Cancel or Escape end its gmsh."""
    from kelmora import geometry
    from kelmora.gui import templates
    part = tmp_path / "beam.step"
    part.write_bytes(open(os.path.join(templates.CAD_DIR, "beam_mm.step"), "rb").read())
    gmsh = tmp_path / "bin" / "gmsh"
    gmsh.parent.mkdir()
    gmsh.write_text(f"#!/bin/sh\necho $$ > {tmp_path}/gmsh.pid\nexec sleep 600\n")
    gmsh.chmod(0o755)
    monkeypatch.setenv("KELMORA_GMSH", str(gmsh))
    monkeypatch.setattr(geometry, "CAD_INFO_TIMEOUT", 30.0)  # a failing test ends soon too
    app = step(root)
    seen = {}

    def read_then_close(d):
        def look():
            seen.update(err=error_text(d), cursor=str(d.cget("cursor")), busy=app.read_run is not None,
                        pid=int((tmp_path / "gmsh.pid").read_text()), at=time.monotonic())
            grab(d, "import_dialog_reading")
            if close == "Cancel":
                find(d, ttk.Button, "Cancel").invoke()
            else:
                d.event_generate("<KeyPress>", keysym="Escape")
        d.focus_force()
        d.after(1500, look)
        d.ok()
        seen["ended"] = time.monotonic()
    d = drive(root, lambda: panels.ImportDialog(app, str(part)), read_then_close)
    assert seen["err"] == "Reading the file ..." and seen["cursor"] == "watch" and seen["busy"]
    assert seen["ended"] - seen["at"] < 3 and d.result is None and app.read_run is None
    with pytest.raises(ProcessLookupError):
        os.kill(seen["pid"], 0)
    assert app.project["geometry"]["features"] == []


def test_a_solid_preview_gmsh_never_finishes_is_stopped(root, keep_look, boxes, tmp_path, monkeypatch):
    """The solid preview meshed with gmsh on the window's thread, with no way to stop it: it
    runs off that thread, and the stop event (Stop, Escape, quitting) ends its gmsh."""
    gmsh = tmp_path / "bin" / "gmsh"
    gmsh.parent.mkdir()
    gmsh.write_text(f"#!/bin/sh\necho $$ > {tmp_path}/gmsh.pid\nexec sleep 600\n")
    gmsh.chmod(0o755)
    monkeypatch.setenv("KELMORA_GMSH", str(gmsh))
    app = step(root, feats=[box("plate", dx=1.0, dy=0.5, dz=0.2)])
    before, seen = previews(), {}

    def stop():
        seen.update(pid=int((tmp_path / "gmsh.pid").read_text()), cursor=str(root.cget("cursor")), at=time.monotonic())
        app.read_run.set()
    root.after(1500, stop)
    app.panel.solid_preview()
    assert time.monotonic() - seen["at"] < 3 and seen["cursor"] == "watch"
    with pytest.raises(ProcessLookupError):
        os.kill(seen["pid"], 0)
    assert boxes == [] and app.count("viewer.mesh") == 0 and app.read_run is None
    assert previews() == before and str(root.cget("cursor")) == ""
