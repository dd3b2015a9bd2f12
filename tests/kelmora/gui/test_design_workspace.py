"""The design workspace in a stand-in main window (real Tk root, real Viewer, the toolbar row
and segmented switch of the toolbar module): the command bar and its switch, opening and
closing, the three command sets, tab switching in every mode, the feature tree, and the part
preview; pictures of the workspace in the light and dark themes."""
import numpy as np
import pytest

from kelmora import drawing
from kelmora.geometry import find_gmsh
from kelmora.gui import design as D
from kelmora.gui import sketchpad, translations, widgets
from design_support import App, Editor, Panel, Sheet, box
from tk_support import grab, pump, pump_until


@pytest.fixture
def app(root, keep_look):
    a = App(root)
    pump(root, 20)
    return a


@pytest.fixture
def ws(app, monkeypatch):
    panel = Panel(app)
    app.panel = panel
    w = D.Workspace(panel)
    panel.ws = w
    w.started = []
    # The editing flow's entries, recorded (they come with the editing flow).
    w.start = lambda name: w.started.append(("start", name))
    w.mass_properties = lambda: w.started.append(("mass_properties",))
    w.open_drawing = lambda: open_sheet(w)
    w.close_drawing = lambda: close_sheet(w)
    return w


def open_sheet(w):
    w.started.append(("open_drawing",))
    w.mode = "drawing"
    w.sheet = Sheet(w.app.stage_body)
    w.app.show_in_stage(w.sheet)
    w.show_tab("drawing")


def close_sheet(w):
    w.started.append(("close_drawing",))
    w.sheet.destroy()
    w.sheet = None
    w.app.show_in_stage(None)
    w.mode = "model"
    # The Geometry step panel refreshes: it leaves (closing this workspace) and opens a new one.
    w.close()
    new = D.Workspace(w.panel)
    new.start = w.start
    w.panel.ws = new
    new.open(None)
    w.new = new


def row(app):
    """The toolbar row as (name, label) pairs of its buttons and drop-downs."""
    return [(item[0], item[1]) for item in [c for c in app.calls if c[0] == "set_context"][-1][1][0]]


def pressed(app):
    return [n for n, w in app.context.widgets.items() if "pressed" in w.state()]


def test_opening_shows_the_model_commands_switch_and_tree(app, ws):
    ws.open(None)
    pump(app.root, 30)
    assert app.viewer.design and ws.bar is not None and ws.mode == "model"
    assert [n for n, _ in row(app)] == ["exit", "extrude", "extrude_cut", "hole", "fillet", "menu:Create",
                                        "menu:Remove", "menu:Modify", "menu:Reference", "menu:Evaluate"]
    assert row(app)[0] == ("exit", "Sketch") and row(app)[-1] == ("menu:Evaluate", "Evaluate")
    items = [c for c in app.calls if c[0] == "set_context"][-1][1]
    assert items[1] is ws.bar
    modify = items[0][7]
    assert modify[2] == "chamfer" and [e[0] for e in modify[3]] == ["chamfer", "shell", "pattern_linear",
                                                                     "pattern_circular", "mirror"]
    assert modify[4] == "Chamfer, Shell, Linear pattern, Circular pattern, Mirror"
    assert list(app.modes.buttons) == ["model", "drawing"] and app.modes.var.get() == "model"
    assert app.modes.buttons["model"].cget("text") == "Model"
    assert app.outline_owner is ws and app.outline_title.cget("text") == "Feature tree"
    assert ws.tree.get_children("part") == ("origin", "plane:XY", "plane:XZ", "plane:YZ")
    assert app.root.bind("<Control-b>")


def test_each_command_starts_its_own_feature(app, ws):
    ws.open(None)
    entries = {e[0]: e for e in app.context.entries}
    for name in ("extrude", "hole", "revolve", "mirror", "axis"):
        entries[name][3]()
    entries["mass"][3]()
    assert ws.started == [("start", n) for n in ("extrude", "hole", "revolve", "mirror", "axis")] + \
        [("mass_properties",)]
    entries["exit"][3]()  # Sketch: a new extruded boss
    assert ws.started[-1] == ("start", "extrude")
    ws.mode = "plane"
    entries["exit"][3]()
    assert len(ws.started) == 7


def test_closing_gives_everything_back(app, ws):
    ws.open(None)
    ws.close()
    assert not ws.builder.alive and not app.viewer.design
    assert app.context.entries == [] and not app.modes.winfo_manager()
    assert app.outline_owner is None and app.root.bind("<Control-b>") == ""
    assert app._stage_widget is None and app.viewer.winfo_manager()
    assert ws.mode == "model"


def test_closing_with_a_sketch_open_drops_it(app, ws):
    ws.open(None)
    ed = Editor(app.stage_body)
    ws.editor, ws.mode = ed, "sketch"
    app.show_in_stage(ed)
    ws.close()
    assert ws.editor is None and not ed.winfo_exists() and app.viewer.winfo_manager()


def test_the_sketch_set(app, ws):
    ws.open(None)
    ed = Editor(app.stage_body)
    ws.editor, ws.mode = ed, "sketch"
    ws.show_tab("sketch")
    names = [n for n, _ in row(app)]
    assert len(names) == 14 and names[:3] == ["exit", "line", "menu:Rectangle"] and names[-1] == "select"
    assert row(app)[0] == ("exit", "Exit sketch")
    entries = {e[0]: e for e in app.context.entries}
    assert len(entries) == 33
    assert entries["exit"][2] == "sketch" and entries["mirror"][2] == "sk_mirror" and entries["dim_r"][2] == "radius"
    assert pressed(app) == ["select"]
    entries["circle"][3]()
    assert ed.tool_name == "circle" and pressed(app) == ["menu:Circle"]
    entries["dim_r"][3]()
    assert pressed(app) == ["menu:Dimension"]
    entries["relations"][3]()
    entries["relations"][3]()
    entries["construction"][3]()
    assert ed.show_relations is True and ed.calls[-3:] == [("redraw",), ("redraw",), ("toggle_construction",)]
    assert not ed.finished
    entries["exit"][3]()
    assert ed.finished
    # The tab stays "sketch" while the sketch is open, and the switch is locked.
    ws.bar.enable_tabs(["sketch"])
    ws.tab_changed("drawing")
    assert ws.bar.tab.get() == "sketch" and ws.sheet is None
    assert all("disabled" in b.state() for b in app.modes.buttons.values())
    ws.bar._show_modes()
    assert all("disabled" in b.state() for b in app.modes.buttons.values())
    ws.bar.enable_tabs(None)
    assert not any("disabled" in b.state() for b in app.modes.buttons.values())


def test_sketch_tools_without_a_sketch_start_an_extrusion(app, ws):
    ws.open(None)
    ws.show_tab("sketch")
    assert row(app)[0] == ("exit", "Sketch")
    entries = {e[0]: e for e in app.context.entries}
    entries["slot"][3]()
    assert ws.started == [("start", "extrude")] and ws._tool_after == "slot"
    entries["construction"][3]()  # no editor: nothing
    assert ws.started == [("start", "extrude")]


def test_the_sketch_set_follows_the_language(app, ws):
    lang = translations.language()
    try:
        translations.set_language("de")
        ws.open(None)
        ws.show_tab("sketch")
        entries = {e[0]: e for e in app.context.entries}
        label = dict((k, l) for k, l, i, t in sketchpad.TOOLS)["line"]
        assert entries["line"][1].strip() == translations.tr(label) != label
        assert entries["dimension"][1].strip() == translations.trc("cad", "Dimension")
        assert [r for r in row(app) if r[0] == "menu:Dimension"][0][1] == D.ribbon_caption("Dimension")
    finally:
        translations.set_language(lang)


@pytest.mark.parametrize("name, shown", [("Untitled", None), ("Bracket", "Bracket"), ("", "Part")])
def test_the_part_row_names_the_project_in_the_language(app, ws, name, shown):
    """The default name is the project's "Untitled" said in the window's language, as in
    the title row; a name of the user's own stays as typed."""
    lang = translations.language()
    try:
        translations.set_language("ja")
        app.project["name"] = name
        ws.open(None)
        want = translations.tr(shown or name)
        assert ws.tree.item("part", "text").strip() == want and (shown == "Bracket" or want != (shown or name))
    finally:
        translations.set_language(lang)


@pytest.mark.parametrize("alias", ["features", "model", "evaluate", "reference"])
def test_tabs_between_model_and_drawing(app, ws, alias):
    ws.open(None)
    app.modes.buttons["drawing"].invoke()
    assert ws.mode == "drawing" and ws.sheet is not None and app._stage_widget is ws.sheet
    assert [n for n, _ in row(app)] == ["update", "section", "menu:Detail view", "dimension", "menu:Export"]
    assert app.modes.var.get() == "drawing"
    drawing_sets = [c for c in app.calls if c[0] == "set_context"]
    ws.tab_changed("drawing")  # again: the set is shown again, no second sheet
    assert ws.started.count(("open_drawing",)) == 1
    assert len([c for c in app.calls if c[0] == "set_context"]) == len(drawing_sets) + 1
    sheet = ws.sheet
    entries = {e[0]: e for e in app.context.entries}
    for name in ("update", "section", "dimension", "detail_rect", "svg", "png"):
        entries[name][3]()
    assert sheet.calls == [("update_sheet",), ("start_section",), ("start_dimension",), ("start_detail", "rect"),
                           ("export", ".svg"), ("export", ".png")]
    assert (entries["pdf"][1].strip(), entries["png"][2], entries["detail_circle"][2]) == ("PDF", "image", "detail")
    ws.tab_changed(alias)
    new = ws.new
    assert ws.started[-1] == ("close_drawing",) and not ws.builder.alive
    assert app.panel.ws is new and new.mode == "model" and app.outline_owner is new
    assert [n for n, _ in row(app)][:2] == ["exit", "extrude"] and app.modes.var.get() == "model"


def test_drawing_commands_without_a_sheet_do_nothing(app, ws):
    ws.open(None)
    ws.show_tab("drawing")
    for e in app.context.entries:
        e[3]()
    assert ws.sheet is None


def test_unknown_tab_only_moves_the_switch(app, ws):
    ws.open(None)
    before = len([c for c in app.calls if c[0] == "set_context"])
    ws.show_tab("elsewhere")
    assert ws.bar.tab.get() == "elsewhere" and app.modes.var.get() == "model"
    assert len([c for c in app.calls if c[0] == "set_context"]) == before


def test_command_bar_edge_cases(app):
    bar = D.CommandBar(app)
    specs = {"a": ("A", "extrude", lambda: None, "tip a"), "c": ("C", "hole", lambda: None, "tip c"),
             "d": ("D", "fillet", lambda: None, "tip d")}
    bar.set_commands(["a", "missing", ("Group", ["nope", "c", "d"]), ("Empty", ["x", "y"])], specs)
    items = [c for c in app.calls if c[0] == "set_context"][-1][1][0]
    assert [i[0] for i in items] == ["a", "menu:Group"]
    assert items[1][1:3] == ("Group", "hole") and items[1][4] == "C, D"
    bar.press("d")
    assert pressed(app) == ["menu:Group"]
    bar.set_commands(["d", "a"], specs)
    assert pressed(app) == ["d"]
    bar.press(None)
    assert pressed(app) == []
    picked = []
    bar.on_tab = picked.append
    bar.set_tabs([("anything", "Else")], "sketch")
    assert list(app.modes.buttons) == ["model", "drawing"] and app.modes.var.get() == "model"
    app.modes.buttons["drawing"].invoke()
    app.modes.buttons["model"].invoke()
    assert picked == ["drawing", "features"]


def test_feature_tree_rows_and_search(app, ws):
    app.project["name"] = "Bracket"
    rect = {"plane": "XY", "entities": [{"type": "rectangle", "x": 0, "y": 0, "w": 0.1, "h": 0.05}]}
    app.project["geometry"]["features"] = [
        {"name": "Base", "kind": "extrude", "op": "add", "params": {"sketch": rect, "depth": 0.01}},
        {"name": "Round", "kind": "fillet", "op": "modify", "params": {}},
        {"name": "Blend", "kind": "loft", "op": "add", "params": {"sections": [rect, rect]}},
        {"name": "", "kind": "cad", "op": "add", "params": {}}]
    ws.open(None)
    t = ws.tree
    assert t.item("part", "text") == "  Bracket"
    assert t.get_children("part")[4:] == ("f:0", "f:1", "f:2", "f:3")
    assert t.item("f:3", "text") == "  cad"
    assert t.get_children("f:0") == ("s:0:0",) and t.item("s:0:0", "text") == "  Sketch"
    ws.filter_tree("fillet")
    assert t.get_children("part") == ("f:1",)
    ws.filter_tree("section")
    assert t.get_children("part") == ("f:2",) and t.item("f:2", "open")
    ws.filter_tree("nothing matches")
    assert t.get_children("part") == ()
    assert ws._sel() is None
    ws.filter_tree("")
    t.selection_set("f:1")
    assert ws._sel() == "f:1"
    assert [ws._sketch_name({"kind": k}, i) for k, i in
            [("sweep", 0), ("sweep", 1), ("loft", 2), ("hole", 0), ("extrude", 0)]] == \
        ["Profile", "Path", "Section 3", "Hole positions", "Sketch"]


def test_preview_start_view_and_builds(app, ws, monkeypatch):
    ws.open(None)
    ws.view()
    pump(app.root, 30)
    assert ws._shown_key is None and app.hints[-1] == "No part yet: press Sketch and pick a plane"
    shown, outcomes = [], []
    monkeypatch.setattr(app.viewer, "solid", lambda mm, **kw: shown.append(kw))
    mm = drawing.ModelMesh([[0, 0, 0]], {}, {})
    feats = app.project["geometry"]["features"]
    feats.append(box())
    key = D.Builder.key(ws.geometry())
    ws.builder.cache[ws.builder.cache_key(ws.geometry())] = mm
    ws.show_model(then=outcomes.append)
    assert outcomes == [mm] and len(shown) == 1 and ws._shown_key == key
    ws.show_model(then=outcomes.append)
    assert outcomes == [mm, mm] and len(shown) == 1
    ws.show_model(faces={1: D.HIGHLIGHT})
    assert len(shown) == 2 and ws._shown_key is None
    # Only references and cuts: the start view, then(None) at once.
    feats[:] = [box(op="cut")]
    ws.show_model(then=outcomes.append)
    assert outcomes[-1] is None
    # A failure is reported in the view and in the tree's error line.
    feats[:] = [box(dx=0.3)]
    err = RuntimeError("gmsh failed")
    ws.builder.cache[ws.builder.cache_key(ws.geometry())] = err
    ws.view()
    assert ws.error == "gmsh failed" and ws.status.cget("text") == "Rebuild error: gmsh failed"
    ws.rebuild()
    assert not ws.builder.cache or ws.builder.busy()


@pytest.mark.skipif(find_gmsh() is None, reason="the gmsh program is not installed")
@pytest.mark.parametrize("theme", ["light", "dark"])
def test_workspace_grab(root, keep_look, theme):
    app = App(root, theme=theme)
    panel = Panel(app)
    app.panel = panel
    app.project["name"] = "Bracket"
    feats = app.project["geometry"]["features"]
    rect = {"plane": "XY", "offset": 0.0, "entities": [{"type": "rectangle", "x": 0, "y": 0, "w": 0.1, "h": 0.06}]}
    circle = {"plane": "XY", "offset": 0.02, "entities": [{"type": "circle", "xc": 0.05, "yc": 0.03, "r": 0.012}]}
    feats += [{"name": "Base", "kind": "extrude", "op": "add", "params": {"sketch": rect, "depth": 0.02}},
              {"name": "Bore", "kind": "extrude", "op": "cut", "params": {"sketch": circle, "depth": 0.02,
                                                                            "mode": "through"}}]
    ws = D.Workspace(panel)
    panel.ws = ws
    ws.open(None)
    ws.view()
    pump_until(root, lambda: ws.error is not None or app.viewer._solid is not None, "the part to be shown")
    assert ws.error is None, ws.error
    ws.bar.press("extrude")
    pump(root, 50)
    image = grab(root, "design_workspace_" + theme)
    assert image.size[0] > 800


def test_start_view_planes_in_the_plane_colour(app, ws):
    ws.open(None)
    ws.view()
    pump(app.root, 100)
    over = app.viewer._overlay
    assert list(over) == ["plane:XY", "plane:YZ", "plane:XZ"]
    for name, (collection, colour) in over.items():
        assert colour == D.PLANE_COLOUR == "#3E7BD6"
        r, g, b, _ = collection.get_edgecolor()[0]
        assert (round(r * 255), round(g * 255), round(b * 255)) == (0x3E, 0x7B, 0xD6)
    grab(app.root, "design_start_view")


@pytest.mark.skipif(find_gmsh() is None, reason="the gmsh program is not installed")
def test_picked_faces_in_the_highlight_colour_and_the_sketch_bar(root, keep_look):
    app = App(root)
    panel = Panel(app)
    app.panel = panel
    app.project["geometry"]["features"].append(box())
    ws = D.Workspace(panel)
    panel.ws = ws
    ws.open(None)
    got = []
    ws.show_model(then=got.append)
    ws.builder.wait(60)
    pump(root, 100)
    (mm,) = got
    top = max(mm.faces, key=lambda t: mm.nodes[np.unique(mm.faces[t])][:, 2].mean())
    ws.show_model(faces={top: D.HIGHLIGHT})
    pump(root, 200)
    pixels = np.asarray(grab(app.viewer, "design_highlight")).reshape(-1, 3).astype(int)
    orange = (pixels[:, 0] > 170) & (pixels[:, 0] - pixels[:, 2] > 100) & (pixels[:, 1] > 70) & (pixels[:, 1] < 170)
    assert orange.sum() > 500
    # The sketch command bar with its pressed tool.
    ed = Editor(app.stage_body)
    ws.editor, ws.mode = ed, "sketch"
    app.show_in_stage(ed)
    ws.bar.enable_tabs(["sketch"])
    ws.show_tab("sketch")
    ws.sketch_tool("circle_2pt")
    pump(root, 50)
    assert pressed(app) == ["menu:Circle"]
    grab(root, "design_sketch_bar")
