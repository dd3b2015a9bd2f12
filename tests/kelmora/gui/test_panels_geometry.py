"""The Geometry step panel as it is built: the source choice, the simple-block and mesh-file
forms, the list of shapes and features with its menus and buttons (full and reduced), and
the design workspace's variant. The step's commands come with their own issue: a subclass
records them here, and a stand-in design module stands for the design workspace."""
from tkinter import ttk

import pytest

from kelmora.gui import features, panels, project, translations
from kelmora.gui import widgets as w
from feature_support import App, box, feat, rect_sketch
from tk_support import event_time, grab, pump

COMMANDS = ["add_feature", "add_shape", "edit_shape", "remove_shape", "move", "import_file", "switch", "browse",
            "view", "solid_preview"]


class Panel(panels.GeometryPanel):
    """The panel with its commands recorded; _shape_selected shows the summary as the step
    does, so that the pictures show it."""

    def __init__(self, app):
        super().__init__(app)
        self.calls = []
        for name in COMMANDS:
            setattr(self, name, (lambda n: lambda *a: self.calls.append((n, a)))(name))

    def _build_rest(self, parent, dim):
        self.calls.append(("_build_rest", (parent, dim)))

    def _shape_selected(self):
        sel = self.shapes.selection()
        feats = self.p["geometry"]["features"]
        i = int(sel[0]) if sel else None
        self.shape_info.configure(text=features.summary(feats[i]) if i is not None and i < len(feats) else "")


@pytest.fixture
def app(root, keep_look):
    return App(root, dim=2, source="simple")


def build(app, dim=None, source=None, feats=None):
    if dim:
        p = project.new_project("static", dim)
        p["geometry"]["source"] = app.project["geometry"]["source"]
        app.project = p
    if source:
        app.project["geometry"]["source"] = source
    if feats is not None:
        app.project["geometry"]["features"] = feats
    for child in app.root.winfo_children():
        child.destroy()
    frame = ttk.Frame(app.root, style="Panel.TFrame", padding=12)
    frame.pack(side="left", fill="y")
    p = Panel(app)
    p.build(frame)
    pump(app.root, 30)
    return p, frame


def texts(widget, cls=None):
    """The texts of the widgets under widget (depth first), of one class when given."""
    out = []
    for c in widget.winfo_children():
        if (cls is None or isinstance(c, cls)) and "text" in c.keys():
            out.append(str(c.cget("text")))
        out += texts(c, cls)
    return out


def find(widget, cls, text):
    for c in widget.winfo_children():
        if isinstance(c, cls) and "text" in c.keys() and str(c.cget("text")) == text:
            return c
        got = find(c, cls, text)
        if got is not None:
            return got
    return None


def menu_of(mb):
    m = mb.nametowidget(mb.cget("menu"))
    entries = []
    for i in range(m.index("end") + 1):
        entries.append(None if m.type(i) == "separator" else m.entrycget(i, "label"))
    return m, entries


# ---- the source choice and the simple and file forms -----------------------------------

@pytest.mark.parametrize("dim, first, rows, names", [
    (2, "Simple rectangle", ["Length (x)", "Height (y)"], "left, right, bottom, top"),
    (3, "Simple box", ["Length (x)", "Height (y)", "Depth (z)"], "left, right, bottom, top, back, front"),
])
def test_simple_source(app, dim, first, rows, names):
    p, frame = build(app, dim=dim, source="simple")
    assert texts(frame, ttk.Radiobutton) == [first, "Build from shapes or import CAD", "Use an existing Gmsh mesh file (.msh)"]
    assert p.source.get() == "simple" and p.ws is None
    shown = texts(frame, ttk.Label)
    assert [t for t in shown if t in ("Length (x)", "Height (y)", "Depth (z)")] == rows
    assert "Starts at the origin. Boundaries are named %s." % names in shown
    assert p.lx.get() == "1" and hasattr(p, "lz") == (dim == 3)
    assert texts(frame, ttk.Button) == ["Preview geometry"]
    find(frame, ttk.Button, "Preview geometry").invoke()
    find(frame, ttk.Radiobutton, "Build from shapes or import CAD").invoke()
    assert p.calls == [("view", ()), ("switch", ())]


def test_simple_sizes_none_and_units(app):
    app.project["geometry"]["simple"] = {"lx": None, "ly": 0.25, "lz": None}
    w.set_units(w.units().preset("mm"))
    try:
        p, _ = build(app)
        assert (p.lx.get(), p.ly.get()) == ("", "250")
    finally:
        w.set_units(w.units().preset("si"))


def test_file_source(app):
    del app.project["geometry"]["file"]
    p, frame = build(app, source="file")
    assert p.file.get() == "" and "File" in texts(frame, ttk.Label)
    assert texts(frame, ttk.Button) == ["Browse ...", "Preview geometry"]
    assert any(t.startswith("Gmsh MSH 2.2 ASCII, in metres.") for t in texts(frame, ttk.Label))
    find(frame, ttk.Button, "Browse ...").invoke()
    assert p.calls == [("browse", ())]


# ---- the list of shapes and features ----------------------------------------------------

FEATS = [
    box("plate"),
    feat("cad", "bracket", file="/parts/bracket.stp"),
    feat("cad", "bare"),
    {"kind": "torus", "params": {}},
    feat("stl", "skin", file="/parts/skin.stl"),
    feat("extrude", "boss", "cut", sketch=rect_sketch(n=2), depth=0.01, mode="blind"),
    feat("pattern_linear", "row", "pattern", source="plate", count=3, spacing=0.02),
    feat("fillet", "round", "modify", radius=0.002, edges=[[0] * 6] * 2),
    feat("gizmo", "odd", "weld"),
]


@pytest.mark.parametrize("lang", [code for code, _ in translations.LANGUAGES])
def test_operation_words_fit_their_column(app, lang):
    # German "hinzufügen" was cut to "hinzufüger" under the column's fixed 70 pixels.
    from tkinter import font
    ops = [feat("rectangle", "a", op) for op in ("add", "cut", "intersect")] + \
        [feat("fillet", "b", "modify", radius=0.001, edges=[]), feat("pattern_linear", "c", "pattern", source="a")]
    translations.set_language(lang)
    try:
        p, _ = build(app, source="build", feats=ops)
    finally:
        translations.set_language("en")
    t = p.shapes
    face = font.nametofont(ttk.Style(t).lookup("Treeview", "font") or "TkDefaultFont")
    words = [t.item(i, "values")[0] for i in t.get_children()]
    assert len(set(words)) == 5
    assert all(face.measure(word) + 6 <= int(t.column("op", "width")) for word in words), words
    # And its heading: "Operation" was cut in English at 100 %.
    head = font.Font(root=t, font=ttk.Style(t).lookup("Treeview.Heading", "font") or "TkHeadingFont")
    title = t.heading("op", "text")
    assert head.measure(title) + 8 <= int(t.column("op", "width")), (title, t.column("op", "width"))
    # Squeezed by a narrow panel, the names give up their room first.
    t.pack_forget()
    t.place(x=0, y=0, width=160, height=120)
    pump(app.root, 30)
    assert head.measure(title) + 8 <= int(t.column("op", "width")), (title, t.column("op", "width"))


def test_list_rows_menus_and_buttons(app, design, monkeypatch):
    monkeypatch.setattr(panels, "find_gmsh", lambda: None)     # a 3D part built from features, without gmsh
    p, frame = build(app, dim=3, source="build", feats=FEATS)
    t = p.shapes
    assert t.get_children() == tuple(str(i) for i in range(len(FEATS)))
    rows = [(t.item(i, "text"), *t.item(i, "values")) for i in t.get_children()]
    assert rows == [("plate", "add", "Box"), ("bracket", "add", "CAD part STP"), ("bare", "add", "CAD part "),
                    ("torus", "add", "Torus"), ("skin", "add", "STL surface"), ("boss", "cut", "Extrusion"),
                    ("row", "repeat", "Linear pattern"), ("round", "modify", "Fillet"), ("odd", "weld", "gizmo")]
    assert [t.heading(c, "text") for c in ("#0", "op", "kind")] == ["Name", "Operation", "Shape"]
    assert str(t.cget("selectmode")) == "browse" and int(t.cget("height")) == 7
    labels = texts(frame, ttk.Label)
    assert labels[2].startswith("Gmsh was not found.") and "pip" not in labels[2] and "KELMORA_GMSH" in labels[2]
    assert p.shape_info.cget("text") == ""
    # Selecting a row shows its summary; double-clicking it edits it.
    t.selection_set("5")
    pump(app.root, 20)
    assert p.shape_info.cget("text") == "2 shapes on XY, 0.01 m"
    x, y, _, _ = t.bbox("5")
    stamp = event_time()
    for dt in (0, 100):
        t.event_generate("<ButtonPress-1>", x=x + 20, y=y + 5, time=stamp + dt)
        t.event_generate("<ButtonRelease-1>", x=x + 20, y=y + 5, time=stamp + dt + 20)
    pump(app.root, 20)
    # Each menu entry runs its own kind and operation.
    mb = find(frame, ttk.Menubutton, "Add feature")
    m, entries = menu_of(mb)
    assert entries == [e and e[0] for e in features.MENU_3D]
    for i, e in enumerate(features.MENU_3D):
        if e:
            m.invoke(i)
    m, entries = menu_of(find(frame, ttk.Menubutton, "Add shape"))
    assert entries == ["Box", "Cylinder", "Cone", "Sphere", "Torus"]
    m.invoke(4)
    for text in ["Edit", "Remove", "\u25B2", "\u25BC", "Import ...", "Solid preview", "Preview geometry"]:
        find(frame, ttk.Button, text).invoke()
    assert p.calls[0] == ("_build_rest", (frame, 3))
    assert p.calls[1:] == ([("edit_shape", ())] + [("add_feature", (k, o)) for _, k, o in filter(None, features.MENU_3D)]
                           + [("add_shape", ("torus",)), ("edit_shape", ()), ("remove_shape", ()), ("move", (-1,)),
                              ("move", (1,)), ("import_file", ()), ("solid_preview", ()), ("view", ())])
    find(frame, ttk.Button, "Open .kxgeo ...").invoke()
    find(frame, ttk.Button, "Save .kxgeo ...").invoke()
    assert app.calls == [("open_geometry", (None,)), ("save_geometry", ())]
    grab(frame, "geometry_panel_3d")


def test_2d_and_extruded_parts_offer_the_2d_menus(app, design_stub):
    for dim, extrude in [(2, False), (3, True)]:
        app.project = project.new_project("static", dim)
        app.project["geometry"].update(source="build", features=[feat("rectangle", "r", x=0, y=0, width=1, height=1)])
        app.project["geometry"]["extrude"]["on"] = extrude
        p, frame = build(app)
        assert p._kinds() is project.SHAPES_2D and p.ws is None
        assert menu_of(find(frame, ttk.Menubutton, "Add feature"))[1] == [e and e[0] for e in features.MENU_2D]
        assert menu_of(find(frame, ttk.Menubutton, "Add shape"))[1] == ["Rectangle", "Disk", "Ellipse", "Polygon"]
    app.project["geometry"]["extrude"]["on"] = False
    assert Panel(app)._kinds() is project.SHAPES_3D


def test_empty_list_and_gmsh_found(app, monkeypatch):
    monkeypatch.setattr(panels, "find_gmsh", lambda: "/usr/bin/gmsh")
    p, frame = build(app, dim=2, source="build", feats=[])
    assert p.shapes.get_children() == () and p.shape_info.cget("text") == ""
    assert not any(t.startswith("Gmsh was not found") for t in texts(frame, ttk.Label))
    assert {"Add feature", "Add shape"} <= set(texts(frame, ttk.Menubutton))
    grab(frame, "geometry_panel_2d_empty")


# ---- the design workspace -----------------------------------------------------------------

class Workspace:
    def __init__(self, panel):
        self.panel, self.calls = panel, []

    def open(self, parent):
        self.calls.append("open")

    def close(self):
        self.calls.append("close")
        self.panel.app.calls.append(("ws_close", ()))


@pytest.fixture
def design(design_stub, monkeypatch):
    design_stub.design_mode = lambda p: p["dim"] == 3 and p["geometry"].get("source") == "build"
    design_stub.Workspace = Workspace
    monkeypatch.setattr(panels, "find_gmsh", lambda: "/usr/bin/gmsh")
    return design_stub


def test_design_workspace_gets_the_reduced_form(app, design):
    p, frame = build(app, dim=3, source="build", feats=[box()])
    assert isinstance(p.ws, Workspace) and p.ws.calls == ["open"]
    assert not hasattr(p, "shapes") and not hasattr(p, "shape_info")
    assert "Shapes and imported parts" in texts(frame, ttk.Labelframe)
    assert texts(frame, ttk.Button) == ["Import ...", "Open .kxgeo ...", "Save .kxgeo ..."]
    mb, imp = find(frame, ttk.Menubutton, "Add shape"), find(frame, ttk.Button, "Import ...")
    assert mb.master is imp.master                             # one row
    assert p.calls == [("_build_rest", (frame, 3))]
    p.leave()
    assert p.ws.calls == ["open", "close"] and app.calls[-1] == ("set_pick", (None,))
    assert app.names()[-2:] == ["ws_close", "set_pick"]
    p.edit_shape_at(0)
    assert p._edit_index == 0 and p.calls[-1] == ("edit_shape", ())



def test_without_gmsh_a_designed_part_gets_the_list(app, design, monkeypatch):
    monkeypatch.setattr(panels, "find_gmsh", lambda: None)
    p, frame = build(app, dim=3, source="build", feats=[box()])
    assert p.ws is None and p.shapes.get_children() == ("0",)
    assert texts(frame, ttk.Button)[-2:] == ["Preview geometry", "Solid preview"]


def test_class_texts():
    assert panels.GeometryPanel.title == "Geometry" and panels.GeometryPanel.ws is None
    assert panels.GeometryPanel.subtitle.startswith("Describe the shape, or import a CAD part.")
