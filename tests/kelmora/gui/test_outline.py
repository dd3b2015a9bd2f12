"""The model outline: the rows it reads from the main window's state, and the tree that
shows them in the navigator, filtered by the search text, whose lines open their steps."""
from types import SimpleNamespace

import pytest

from kelmora.gui import project, translations, widgets
from kelmora.gui.outline import _feature_label, build_outline, outline_rows
from conftest import StandInApp
from tk_support import pump, pump_until
from app_window_support import tree_texts


class Mesh:
    def __init__(self, sets):
        self.sets = sets


class FakeApp(StandInApp):
    """What the outline reads of the main window, and the step it would open."""
    OWN = ("stale", "opened")

    def __init__(self, p=None, mesh=None, result=None, stale=False, step="analysis", icons=None):
        self.project = p or project.new_project("static", 3)
        self.mesh, self.result, self.stale, self.step, self.icons = mesh, result, stale, step, icons
        self.opened = []

    def mesh_info(self, short=False):
        return "Mesh: 10 nodes, 4 cells (tet4)"

    def result_stale(self):
        return self.stale

    def result_state(self):
        return None if self.result is None else "stale" if self.stale else "converged"

    def go_step(self, key):
        self.opened.append(key)


def box(*sizes, dim=3):
    p = project.new_project("static", dim)
    p["geometry"] = {"source": "simple", "simple": dict(zip(("lx", "ly", "lz"), sizes))}
    p["bcs"] = {}
    return p


def rows(app, i):
    return outline_rows(app)[i][3]


def test_blank_box_project_has_six_sections():
    p = box(1, 0.5, 0.2)
    secs = outline_rows(FakeApp(p))
    assert [(s[0], s[1], s[2]) for s in secs] == [
        ("geometry", "Geometry", "geometry"), ("geometry", "Boundaries", "faces"), ("mesh", "Mesh", "mesh"),
        ("material", "Material", "material"), ("loads", "Loads and supports", "loads"),
        ("results", "Results", "results")]
    assert secs[0][3] == [("Simple box: 1 x 0.5 x 0.2 m", "geometry")]
    assert secs[3][3] == [(p["material"]["name"], "material")]
    assert [s[3] for s in secs[1:3] + secs[4:]] == [[], [], [], []]


@pytest.mark.parametrize("sizes, dim, text", [
    ((1, 0.5, 0.2), 2, "Simple box: 1 x 0.5 m"),
    ((0.00001, 2500000), 2, "Simple box: 1e-05 x 2.5e+06 m"),
    ((1, None), 3, "Simple box: 1 m"),
    ((), 3, "Simple box:  m"),
    (("0.25", " 2 ", "1e3"), 3, "Simple box: 0.25 x 2 x 1000 m"),   # number texts
    ((1, "", "  "), 3, "Simple box: 1 m"),                           # cleared fields are absent
    ((1, "abc", 2), 3, "Simple box: 1 x abc x 2 m"),                 # other text as typed
    ((1.234567, "inf", 1e-5), 3, "Simple box: 1.23457 x inf x 1e-05 m"),
])
def test_box_sizes(sizes, dim, text):
    assert rows(FakeApp(box(*sizes, dim=dim)), 0) == [(text, "geometry")]


def test_mesh_file_rows():
    p = box(1, 1)
    p["geometry"] = {"source": "file", "file": "/data/bracket.msh"}
    assert rows(FakeApp(p), 0) == [("bracket.msh", "import")]
    p["geometry"]["file"] = ""
    assert rows(FakeApp(p), 0) == [("Mesh file", "import")]


@pytest.mark.parametrize("f, text, icon", [
    ({"kind": "box", "op": "add"}, "Box  (Box)", "geometry"),
    ({"kind": "cylinder", "name": "Core", "op": "intersect"}, "Core  (Cylinder, intersect)", "geometry"),
    ({"kind": "cad", "name": "Bracket"}, "Bracket  (CAD part)", "import"),
    ({"kind": "weird", "op": "cut"}, "weird  (weird, cut)", "geometry"),
])
def test_shape_labels(f, text, icon):
    assert _feature_label(f) == (text, icon)


@pytest.mark.parametrize("f, text, icon", [
    ({"kind": "extrude", "name": "Base", "op": "add"}, "Base  (Extrusion)", "extrude"),
    ({"kind": "extrude", "name": "Pocket", "op": "cut"}, "Pocket  (Extrusion, cut)", "extrude_cut"),
    ({"kind": "fillet", "op": "modify"}, "Fillet  (Fillet)", "fillet"),
])
def test_feature_labels(f, text, icon):
    assert _feature_label(f) == (text, icon)


def test_features_in_order():
    p = box(1, 1)
    p["geometry"] = {"source": "features", "features": [{"kind": "box", "name": "B"}, {"kind": "sphere", "name": "S"}]}
    assert [r[0] for r in rows(FakeApp(p), 0)] == ["B  (Box)", "S  (Sphere)"]


def test_boundaries_with_and_without_mesh():
    p = box(1, 1)
    p["geometry"]["names"] = [{"name": "top"}, {"name": ""}, {"name": "Left"}, {"name": "top"}]
    assert rows(FakeApp(p), 1) == [("top", "faces"), ("Left", "faces"), ("top", "faces")]
    mesh = Mesh(["domain", "edge_4", "point_1", "inlet", "top"])
    assert rows(FakeApp(p, mesh=mesh), 1) == [("Left", "faces"), ("inlet", "faces"), ("top", "faces")]
    assert rows(FakeApp(p, mesh=mesh), 2) == [("Mesh: 10 nodes, 4 cells (tet4)", "mesh")]
    assert rows(FakeApp(p, mesh=SimpleNamespace()), 1) == [("Left", "faces"), ("top", "faces")]


def test_material_follows_the_analysis():
    p = box(1, 1)
    p["material"], p["fluid"] = {"name": "Steel"}, {"name": "Water"}
    assert rows(FakeApp(p), 3) == [("Steel", "material")]
    p["analysis"] = "cfd"
    assert rows(FakeApp(p), 3) == [("Water", "material")]
    p["fluid"] = {}
    assert rows(FakeApp(p), 3) == []


def test_loads_sorted_with_labels_and_raw_keys():
    p = box(1, 1)
    p["bcs"] = {"right": {"type": "force"}, "left": {"type": "fixed"}, "mid": {"type": "velocity_inlet"}, "z": {}}
    types = project.BC_TYPES["structural"]
    assert rows(FakeApp(p), 4) == [
        ("left: " + types["fixed"][0], "loads"), ("mid: velocity_inlet", "loads"),
        ("right: " + types["force"][0], "loads"), ("z: ", "loads")]


def test_results_row():
    p = box(1, 1)
    assert rows(FakeApp(p, result={}), 5) == [("Results ready", "results")]
    assert rows(FakeApp(p, result={}, stale=True), 5) == [("needs update", "results")]


def test_rows_in_another_language():
    translations.set_language("de")
    try:
        assert rows(FakeApp(box(1, 1)), 0)[0][0].startswith(translations.tr("Simple box") + ": ")
        assert translations.tr("Simple box") != "Simple box"
    finally:
        translations.set_language("en")


def test_library_material_rows_are_translated():
    p = box(1, 1)
    p["material"]["name"] = "Structural steel (A36 type)"
    translations.set_language("de")
    try:
        steel = translations.tr("Structural steel (A36 type)")
        assert steel != "Structural steel (A36 type)"
        assert rows(FakeApp(p), 3) == [(steel, "material")]
        p["material"]["name"] = "My own alloy"    # no catalogue entry: shown as typed
        assert rows(FakeApp(p), 3) == [("My own alloy", "material")]
    finally:
        translations.set_language("en")


@pytest.fixture
def german_win(win, monkeypatch):
    from kelmora.gui import app as A
    asked = []
    monkeypatch.setattr(A.messagebox, "askyesnocancel", lambda *x, **k: asked.append(x) or None)
    new = dict(win.settings, language="de")
    win.apply_settings(new)
    pump(win.root, 50)
    win.asked = asked
    yield win
    translations.set_language("en")


def test_window_in_another_language_shows_default_name_and_material_translated(german_win):
    a = german_win
    untitled, steel = translations.tr("Untitled"), translations.tr(a.project["material"]["name"])
    assert untitled != "Untitled" and steel != a.project["material"]["name"]
    for stored in ("Untitled", "", None):     # the stored default, an empty and a missing name
        a.project["name"] = stored
        a.dirty = False
        a.update_title()
        assert a.root.title() == untitled + " - Kelmora"
        assert a.title_name.cget("text") == untitled
    a.project["bcs"]["edge"] = {"type": "fixed"}        # a real change: the question comes
    a.changed()
    assert a.root.title() == untitled + " * - Kelmora"
    assert a.confirm_discard() is False                # cancelled
    assert untitled in a.asked[-1][1]
    a.project["name"] = "Bracket"
    a.update_title()
    assert a.title_name.cget("text") == "Bracket *"
    a.project["name"] = "Untitled"
    a.refresh_outline()
    pump(a.root, 20)
    texts = tree_texts(a.outline_host)
    assert steel in texts and a.project["material"]["name"] not in texts
    a.show_step("analysis", save=False)
    pump(a.root, 20)
    assert a.panel.name.get() == untitled
    a.panel.save()                                     # the field kept as shown
    assert a.project["name"] == "Untitled"             # what is saved stays the default
    a.panel.name.set("  Bracket  ")
    a.panel.save()
    assert a.project["name"] == "Bracket"


def test_an_example_opened_in_another_language_is_named_in_it(german_win):
    from kelmora.gui import templates
    a = german_win
    name = templates.TEMPLATES[1][2]()["name"]       # the builder's name, stored in English
    a.open_template(1)
    pump_until(a.root, lambda: not a.meshing, "the example's meshing")
    assert a.project["name"] == translations.tr(name) != name
    assert a.title_name.cget("text").startswith(translations.tr(name)[:10])


# ---- the tree -------------------------------------------------------------------------------

@pytest.fixture
def tree_app(root):
    p = box(1, 0.5, 0.2)
    p["geometry"]["names"] = [{"name": "inlet"}, {"name": "outlet"}]
    p["bcs"] = {"inlet": {"type": "fixed"}}
    return FakeApp(p, mesh=Mesh(["inlet", "outlet"]), result={}, step="geometry", icons=widgets.Icons(root))


def tree_of(root, app, query=""):
    import tkinter.ttk as ttk
    root.geometry("400x600+0+0")
    host = ttk.Frame(root)
    host.pack(fill="both", expand=True)
    t = build_outline(app, host, query)
    pump(root, 10)
    return t


def items(tree):
    return {h: (tree.item(h, "text"), tree.item(h, "open"), list(tree.get_children(h))) for h in tree.get_children()}


def test_tree_without_query(root, tree_app):
    t = tree_of(root, tree_app)
    got = items(t)
    assert list(got) == ["h0:geometry", "h1:geometry", "h2:mesh", "h3:material", "h4:loads", "h5:results"]
    assert [v[1] for v in got.values()] == [True, True, False, False, False, False]
    assert got["h1:geometry"][2] == ["i1.0:geometry", "i1.1:geometry"]
    assert t.item("i1.0:geometry", "text") == "  inlet" and got["h0:geometry"][0] == "  Geometry"
    assert t.item("h0:geometry", "image")  # the icon
    assert t.winfo_manager() == "pack" and "tree" in str(t.cget("show"))


@pytest.mark.parametrize("query, want", [
    ("LET", {"h1:geometry": ["i1.0:geometry", "i1.1:geometry"], "h4:loads": ["i4.0:loads"]}),
    ("let", {"h1:geometry": ["i1.0:geometry", "i1.1:geometry"], "h4:loads": ["i4.0:loads"]}),
    ("bound", {"h1:geometry": []}),                   # only the heading's text
    ("nodes", {"h2:mesh": ["i2.0:mesh"]}),
    ("outlet", {"h1:geometry": ["i1.0:geometry"]}),   # rows counted among those shown
    ("zzz", {}),
    ("inlet ", {}),                                   # a trailing blank must be there too
])
def test_tree_filter(root, tree_app, query, want):
    t = tree_of(root, tree_app, query)
    got = items(t)
    assert {h: v[2] for h, v in got.items()} == want
    assert all(v[1] for v in got.values())
    assert t.winfo_manager() == "pack"


def double_click(tree, iid):
    tree.see(iid)
    tree.update()
    x, y, w, h = tree.bbox(iid)
    for _ in range(2):  # two presses at the same moment make a double-click
        tree.event_generate("<ButtonPress-1>", x=x + w // 2, y=y + h // 2, time=5000)
        tree.event_generate("<ButtonRelease-1>", x=x + w // 2, y=y + h // 2, time=5000)
    tree.update()


def test_lines_open_their_steps(root, tree_app):
    tree_app.step = "mesh"
    t = tree_of(root, tree_app)
    t.focus_force()
    t.update()
    t.event_generate("<Return>")          # nothing selected: nothing opens
    assert tree_app.opened == []
    double_click(t, "i1.0:geometry")      # a boundary line opens the Geometry step
    assert t.selection() == ("i1.0:geometry",) and tree_app.opened == ["geometry"]
    tree_app.step = "results"
    double_click(t, "h5:results")         # the step shown already: nothing happens
    t.selection_set("h5:results")
    t.event_generate("<Return>")
    assert tree_app.opened == ["geometry"]
    t.selection_set("i4.0:loads")
    t.event_generate("<Return>")
    assert tree_app.opened == ["geometry", "loads"]


def test_a_section_of_many_names_shows_its_first_thousand(root):
    """250,000 named faces were a line each, minutes of work; a section shows 1,000 lines now
    and says how many more the search finds."""
    p = box(1, 0.5, 0.2)
    p["geometry"]["names"] = [{"name": f"face{i:05d}"} for i in range(20000)]
    app = FakeApp(p, mesh=None, result={}, step="geometry", icons=widgets.Icons(root))
    t = tree_of(root, app)
    lines = t.get_children("h1:geometry")
    assert len(lines) == 1001 and t.item(lines[999], "text") == "  face00999"
    assert t.item(lines[-1], "text") == "  … 19000 more (the search finds them)"
    found = tree_of(root, app, "face1999")
    assert [found.item(i, "text") for i in found.get_children("h1:geometry")] == \
        [f"  face1999{k}" for k in range(10)]
