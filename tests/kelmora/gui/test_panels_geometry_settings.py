"""The Geometry step below its shape list: the KelTunnel, extrusion and boundary-name groups,
what the step saves and shows, and the extrusion and source switches, on a stand-in main
window with the real panel and the real Viewer."""
import types
from tkinter import ttk

import pytest

from kelmora.gui import panels
from kelmora.gui import widgets as w
from geometry_step_support import GeoApp, box, feat, find, texts
from tk_support import grab, pump


class Workspace:
    """The design workspace as the Geometry step sees it."""

    def __init__(self, panel):
        self.mode, self.sheet, self.calls = "model", None, []

    def open(self, parent):
        self.calls.append("open")

    def close(self):
        self.calls.append("close")

    def view(self):
        self.calls.append("view")


@pytest.fixture
def design(design_stub):
    """Design mode only where a test asks for it."""
    design_stub.Workspace = Workspace
    return design_stub


@pytest.fixture
def answers(monkeypatch):
    """The yes/no answers the message boxes give, and the questions asked."""
    state = {"answer": True, "asked": []}

    def ask(title, text, **kw):
        state["asked"].append((title, text))
        return state["answer"]
    monkeypatch.setattr("tkinter.messagebox.askyesno", ask)
    return state


@pytest.fixture
def mm_units():
    w.set_units(w.units().preset("mm"))
    yield
    w.set_units(w.units().preset("si"))


def shown(root, analysis="static", dim=3, **geometry):
    app = GeoApp(root, analysis, dim)
    app.project["geometry"].update(geometry)
    app.show_step("geometry")
    return app, app.panel


def groups(app):
    return [t for t in texts(app.inspector, ttk.Labelframe)]


# ---- the groups below the shape list -------------------------------------------------------

def test_2d_static_part_shows_names_only(root, design, keep_look):
    app, p = shown(root, dim=2)
    assert groups(app) == ["Source", "Features, applied from top to bottom", "Boundary names"]
    assert not hasattr(p, "ext_on")
    labels = texts(app.inspector, ttk.Label)
    assert "Flat outer faces: left, right, bottom, top. Cut surfaces take the name of the cut shape." in labels
    assert p.auto.get() and p.entities.get() and p.sep.get() == "Automatic"
    assert p.names.get_children() == ()
    assert [texts(p.names.master, ttk.Button)[i] for i in range(3)] == ["Add name", "Name faces ...", "Remove"]
    assert p.names.heading("#0", "text") == "Extra name" and p.names.heading("sel", "text") == "Selects"


def test_3d_flow_part_gets_tunnel_and_extrusion_defaults(root, design, keep_look, mm_units):
    app = GeoApp(root, "cfd", 3)
    g = app.project["geometry"]
    del g["extrude"]
    g.update(separate_faces=True, auto_names=False, up="y", features=[box()],
             names=[{"name": "inlet", "how": "x", "value": 0.5}, {"name": "wall", "how": "box", "box": [0] * 6},
                    {"name": "holes", "how": "faces", "faces": [3, 7]}, {"name": "odd", "how": "y", "value": "abc"}])
    p = app.show_step("geometry")
    assert groups(app)[2:] == ["KelTunnel (wind and water tunnel)", "Extrude a 2D profile", "Boundary names"]
    assert g["extrude"] == {"on": False, "depth": 0.1, "layers": 0} and app.count("changed") == 0
    assert not p.ext_on.get() and not hasattr(p, "ext_depth") and not hasattr(p, "ext_layers")
    labels = texts(app.inspector, ttk.Label)
    assert "Off: the shapes are the fluid region." in labels
    assert ("Flat outer faces: left, right (x), bottom, top (y), back, front (z). Cut surfaces take the name of the "
            "cut shape.") in labels
    assert p.sep.get() == "One set per face (face_1, face_2, ...)" and not p.auto.get()
    rows = [(p.names.item(i, "text"), p.names.item(i, "values")[0]) for i in p.names.get_children()]
    assert p.names.get_children() == ("0", "1", "2", "3")
    assert rows == [("inlet", "plane x = 500 mm"), ("wall", "inside box"), ("holes", "faces 3, 7"), ("odd", "plane y = abc")]
    grab(app.inspector, "geometry_settings_3d_cfd")
    p.shapes.master.pack_forget()     # room for the names group in the picture
    pump(root, 30)
    grab(app.inspector, "geometry_boundary_names_mm")
    opened = []
    p.open_tunnel = lambda: opened.append(True)
    find(app.inspector, ttk.Button, "KelTunnel ...").invoke()
    assert opened == [True]


@pytest.mark.parametrize("extrude, depth, layers", [
    ({"on": True, "depth": 0.25, "layers": 4}, "0.25", "4"),
    ({"on": True}, "", "0"),
])
def test_extrusion_rows(root, design, keep_look, extrude, depth, layers):
    app, p = shown(root, extrude=extrude, up="z")
    assert p.ext_on.get() and (p.ext_depth.get(), p.ext_layers.get()) == (depth, layers)
    labels = texts(app.inspector, ttk.Label)
    assert "Depth (z)" in labels and "Element layers" in labels
    assert any("left, right (x), front, back (y), bottom, top (z)" in t for t in labels)


# ---- saving and the view ---------------------------------------------------------------------

@pytest.mark.parametrize("analysis, typed, element, stored, method, elem_after", [
    ("static", "2.9", "tet10", 2, "swept", "hex8"),
    ("cfd", "2", "prism6", 2, "swept", "prism6"),
    ("static", "-1", "tet10", 0, "free", "tet10"),
    ("static", "", "tet10", 0, "free", "tet10"),
    ("static", "abc", "tet10", 0, "free", "tet10"),
    ("static", "inf", "tet10", 0, "free", "tet10"),
])
def test_save_layers(root, design, keep_look, analysis, typed, element, stored, method, elem_after):
    app, p = shown(root, analysis, extrude={"on": True, "depth": 0.1, "layers": 0},
                   features=[feat("rectangle", "r", x=0, y=0, width=1, height=1)])
    app.project["mesh"].update(method="free", element=element)
    p.ext_layers.set(typed)
    p.ext_depth.set("deep")
    p.save()
    ex = app.project["geometry"]["extrude"]
    assert ex["layers"] == stored and type(ex["layers"]) is int and ex["depth"] == "deep"
    assert (app.project["mesh"]["method"], app.project["mesh"]["element"]) == (method, elem_after)


@pytest.mark.parametrize("method, element, after", [
    ("swept", "prism6", ("free", "hex8")),   # a 3D flow project's first free element
    ("mapped", "hex8", ("mapped", "hex8")),
])
def test_save_zero_layers_leaves_the_sweep(root, design, keep_look, method, element, after):
    app, p = shown(root, "cfd", extrude={"on": True, "depth": 0.1, "layers": 3})
    app.project["mesh"].update(method=method, element=element)
    p.ext_layers.set("0")
    p.save()
    assert (app.project["mesh"]["method"], app.project["mesh"]["element"]) == after


def test_save_build_settings_simple_and_file(root, design, keep_look, mm_units):
    app, p = shown(root)
    p.auto.set(False)
    p.sep.set("One set called 'boundary'")
    p.entities.set(False)
    p.save()
    g = app.project["geometry"]
    assert (g["auto_names"], g["separate_faces"], g["entity_sets"]) == (False, False, False)
    # The simple block: 2D writes lx and ly and leaves lz alone.
    app2 = GeoApp(root, "static", 2, source="simple")
    app2.project["geometry"]["simple"]["lz"] = 7.0
    p2 = app2.show_step("geometry")
    p2.lx.set("250")
    p2.ly.set("wide")
    p2.save()
    assert app2.project["geometry"]["simple"] == {"lx": 0.25, "ly": "wide", "lz": 7.0}
    app2.project["geometry"]["source"] = "file"
    p3 = app2.show_step("geometry", save=False)
    p3.file.set("  /tmp/a b.msh ")
    p3.save()
    assert app2.project["geometry"]["file"] == "/tmp/a b.msh"


@pytest.mark.parametrize("mode, sheet, writes", [("sketch", False, False), ("property", False, False),
                                                 ("plane", False, False), ("drawing", True, False),
                                                 ("model", False, True)])
def test_save_in_the_design_workspace(root, design, keep_look, monkeypatch, mode, sheet, writes):
    design.on = True
    monkeypatch.setattr(panels, "find_gmsh", lambda: "/usr/bin/gmsh")
    app, p = shown(root, features=[box()])
    assert isinstance(p.ws, Workspace)
    saved = []
    p.ws.mode = mode
    p.ws.sheet = types.SimpleNamespace(save_spec=lambda: saved.append(True)) if sheet else None
    p.auto.set(False)                  # an edit: saved at once, as by the save() after it
    p.save()
    assert app.project["geometry"]["auto_names"] is (not writes)
    assert saved == ([True, True] if sheet else [])
    p.view()
    assert p.ws.calls[-1] == "view"


def test_view_choices(root, design, keep_look, tmp_path):
    from geometry_step_support import step_file
    from kelmora import partfile
    app = GeoApp(root, "static", 3, source="file")
    p = app.show_step("geometry")
    assert app.calls[-1] == ("sketch",)                                   # a mesh file, no mesh yet
    app.project["geometry"].update(source="build", features=[box()])
    app.mesh_now()
    app.project["geometry"]["source"] = "file"
    p = app.show_step("geometry", save=False)
    assert app.calls[-1] == ("viewer.mesh", None, None)                   # the file's mesh, even out of date
    # A built part with an imported part: the mesh while it is up to date, else the outline.
    app.project["geometry"].update(source="build", auto_names=False, separate_faces=True,
                                   features=[partfile.import_feature(step_file(str(tmp_path)), 3)])
    app.mesh_now()
    p = app.show_step("geometry", save=False)
    assert app.calls[-1] == ("viewer.mesh", "Imported geometry, as meshed", None)
    app.project["mesh"]["size"] = 0.02
    p.view()
    assert app.calls[-1] == ("sketch",)
    app.project["geometry"]["features"] = [box()]
    app.mesh_now()
    p.view()
    assert app.calls[-1] == ("sketch",)                                   # no import: always the outline


# ---- the extrusion switch ----------------------------------------------------------------------

@pytest.mark.parametrize("on, kinds, asks, answer, kept, method_before, layers, method_after", [
    (True, ["rectangle", "disk", "ellipse", "polygon", "sketch"], False, True,
     ["rectangle", "disk", "ellipse", "polygon", "sketch"], "free", 0, "free"),
    (True, ["rectangle", "box", "cad", "disk", "mirror"], True, True, ["rectangle", "disk", "mirror"], "free", 4, "swept"),
    (True, ["rectangle", "stl"], True, False, None, "free", 4, "free"),
    (False, ["rectangle", "box", "fillet"], True, True, ["box", "fillet"], "swept", 4, "free"),
    (False, ["box"], False, True, ["box"], "mapped", 0, "mapped"),
    (True, [], False, True, [], "free", 0, "free"),
])
def test_toggle_extrude(root, design, keep_look, answers, on, kinds, asks, answer, kept, method_before, layers,
                        method_after):
    feats = [feat(k, "%s %d" % (k, i)) for i, k in enumerate(kinds)]
    app, p = shown(root, extrude={"on": not on, "depth": 0.1, "layers": layers}, features=list(feats))
    app.project["mesh"]["method"] = method_before
    answers["answer"] = answer
    find(app.inspector, ttk.Checkbutton, "Extrude 2D shapes along z").invoke()
    pump(root, 10)
    assert bool(answers["asked"]) == asks
    if asks:
        assert answers["asked"][0][0] == "Extrude a 2D profile" and answers["asked"][0][1].endswith("Remove them?")
    if not answer:
        assert app.project["geometry"]["features"] == feats and app.project["geometry"]["extrude"]["on"] is (not on)
        assert p.ext_on.get() is (not on) and app.count("changed") == 0 and app.panel is p
        return
    g = app.project["geometry"]
    assert [f["kind"] for f in g["features"]] == kept and g["extrude"]["on"] is on
    assert app.project["mesh"]["method"] == method_after
    assert app.count("changed") == 1 and app.panel is not p and app.calls[-1] == ("sketch",)
    assert hasattr(app.panel, "ext_depth") == on


# ---- the source switch and the mesh file -----------------------------------------------------

@pytest.mark.parametrize("dim, analysis, start, to, extrude, mesh_before, mesh_after", [
    (3, "static", "simple", "file", None, ("free", "tet10"), ("free", "tet10")),
    (3, "cfd", "build", "file", None, ("swept", "prism6"), ("swept", "hex8")),
    (3, "cfd", "simple", "build", {"on": True, "depth": 0.1, "layers": 2}, ("free", "tet4"), ("swept", "hex8")),
    (3, "cfd", "simple", "build", {"on": True, "depth": 0.1, "layers": 2}, ("free", "prism6"), ("swept", "prism6")),
    (2, "static", "simple", "build", None, ("swept", "quad9"), ("free", "quad9")),
])
def test_switch(root, design, keep_look, dim, analysis, start, to, extrude, mesh_before, mesh_after):
    app = GeoApp(root, analysis, dim, source=start)
    if extrude:
        app.project["geometry"]["extrude"] = extrude
    app.project["mesh"].update(method=mesh_before[0], element=mesh_before[1])
    p = app.show_step("geometry")
    if start == "simple":
        p.lx.set("2.5")
    p.source.set(to)
    p.switch()
    g = app.project["geometry"]
    assert g["source"] == to and (app.project["mesh"]["method"], app.project["mesh"]["element"]) == mesh_after
    if start == "simple":
        assert g["simple"]["lx"] == 2.5
    # The typed size is an edit of its own (the picture follows it), the switch another.
    assert app.count("changed") == (2 if start == "simple" else 1)
    assert app.calls[-2:] == [("show_step", "geometry", False), ("sketch",)]


def test_browse(root, design, keep_look, monkeypatch):
    app = GeoApp(root, "static", 2, source="file")
    p = app.show_step("geometry")
    asked = []
    answer = [""]
    monkeypatch.setattr("tkinter.filedialog.askopenfilename", lambda **kw: asked.append(kw) or answer[0])
    find(app.inspector, ttk.Button, "Browse ...").invoke()
    assert p.file.get() == app.project["geometry"]["file"] == "" or app.project["geometry"]["file"] == p.file.get()
    before = app.project["geometry"]["file"]
    assert asked[0]["title"] == "Gmsh mesh file" and asked[0]["filetypes"] == [("Gmsh mesh", "*.msh"), ("All files", "*.*")]
    assert asked[0]["parent"] is root and app.project["geometry"]["file"] == before
    answer[0] = "/data/part mesh.msh"
    find(app.inspector, ttk.Button, "Browse ...").invoke()
    assert p.file.get() == app.project["geometry"]["file"] == "/data/part mesh.msh"
    assert app.count("changed") == 1 and app.panel is p          # the file chosen is an edit


@pytest.mark.parametrize("factor", [1.0, 1.5])
def test_the_extra_name_column_holds_its_german_header(root, design, keep_look, factor):
    # "Zusätzlicher Name" was cut at the column's fixed width.
    import tkinter.font as tkfont
    from kelmora.gui import translations
    w.PX["f"] = factor
    translations.set_language("de")
    try:
        app, p = shown(root, dim=2)
        pump(root, 20)
        header = p.names.heading("#0", "text")
        font = tkfont.Font(root=root, font=ttk.Style(p.names).lookup("Treeview.Heading", "font") or "TkHeadingFont")
        assert header == "Zusätzlicher Name"
        assert p.names.column("#0", "width") >= font.measure(header) + 8
        grab(p.names.master, f"geometry_names_german_{factor}")
    finally:
        translations.set_language("en")
