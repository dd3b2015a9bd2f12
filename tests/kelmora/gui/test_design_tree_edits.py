"""Selecting rows of the feature tree, its right-click menu, and editing, deleting, moving
and renaming features from it, in the stand-in main window."""
import copy
import tkinter as tk

import pytest

from kelmora.gui import design as D
from design_support import App, Panel, box
from tk_support import pump


def rect(plane="XY"):
    return {"plane": plane, "entities": [{"type": "rectangle", "x": 0, "y": 0, "w": 0.1, "h": 0.05}]}


def features():
    return [
        {"name": "Base", "kind": "extrude", "op": "add", "params": {"sketch": rect(), "depth": 0.01}},
        {"name": "Plane 1", "kind": "plane", "op": "ref", "params": {"base": "XY", "distance": 0.01}},
        {"name": "Boss", "kind": "extrude", "op": "add", "params": {"sketch": rect("Plane 1"), "depth": 0.01}},
        {"name": "Blend", "kind": "loft", "op": "add", "params": {"sections": [rect(), rect("Plane 1"), rect()]}},
        {"name": "Round", "kind": "fillet", "op": "modify", "params": {"source": "Base"}},
    ]


@pytest.fixture
def app(root, keep_look, monkeypatch):
    a = App(root)
    a.project["geometry"]["features"] = features()
    monkeypatch.setattr(D, "summary", lambda f: "summary of " + f["name"], raising=False)
    return a


@pytest.fixture
def ws(app):
    panel = Panel(app)
    app.panel = panel
    panel.ws = D.Workspace(panel)
    panel.ws.open(None)
    pump(app.root, 20)
    return panel.ws


def select(ws, row):
    ws.tree.selection_set(row)
    ws.tree.update()
    pump(ws.app.root, 10)


def sequence(app):
    """The step panel stored its fields, the main window heard of the change, the step was
    shown again: in this order, one after the other."""
    names = app.names()
    i = names.index("save")
    return names[i:i + 3] == ["save", "changed", "refresh"]


def current(app):
    return app.panel.ws


@pytest.mark.parametrize("row, plane, line", [
    ("plane:XZ", "XZ", "Sketch on this plane: pick a sketch tool or a feature."),
    ("part", None, ""),
    ("origin", None, ""),
    ("f:1", "Plane 1", "Plane: summary of Plane 1"),
    ("f:0", None, "Extrusion: summary of Base"),
    ("s:3:1", None, "Sketch: Under defined"),
])
def test_selection_sets_the_plane_and_the_line(app, ws, row, plane, line):
    select(ws, "plane:XY")
    select(ws, row)
    assert ws.selected_plane == plane and ws.info.cget("text") == line


def test_selection_draws_the_sketches_only_while_a_part_is_shown(app, ws, monkeypatch):
    drawn = []
    ws.show_sketches = lambda **kw: drawn.append(kw)
    select(ws, "f:3")
    assert drawn == []  # no part in the view yet
    monkeypatch.setattr(app.viewer, "_solid", object())
    select(ws, "s:3:1")
    assert drawn[-1] == {"current": [features()[3]["params"]["sections"][1]], "at": 3}
    select(ws, "f:4")
    assert drawn[-1] == {"current": None, "at": 4}
    select(ws, "plane:YZ")
    assert drawn[-1] == {"current": None, "at": None}
    ws.mode = "property"
    select(ws, "f:0")
    assert len(drawn) == 3 and ws.info.cget("text") == "Extrusion: summary of Base"
    empty = {"name": "E", "kind": "extrude", "op": "add", "params": {"sketch": {"plane": "XY", "entities": []}}}
    app.project["geometry"]["features"].append(empty)
    ws._fill_tree()
    select(ws, "s:5:0")
    assert ws.info.cget("text") == "Sketch: Empty"


def menu_of(ws, row, monkeypatch):
    """The labels of the menu that a right click on `row` pops up (None: no menu)."""
    menus = []
    monkeypatch.setattr(tk.Menu, "tk_popup", lambda self, x, y, entry="": menus.append(self))
    bbox = ws.tree.bbox(row) if row else ("", "")
    y = bbox[1] + 2 if row else 5000
    ws.tree_menu(type("E", (), {"y": y, "x_root": 10, "y_root": 10})())
    if not menus:
        return None
    m = menus[-1]
    return [m.entrycget(i, "label") if m.type(i) != "separator" else "-" for i in range(m.index("end") + 1)], m


def test_a_failing_pop_up_whose_grab_release_fails_too_raises_its_own_error(app, ws, monkeypatch):
    def refuse(self, x, y, entry=""):
        raise tk.TclError("no pop-up here")

    def release_fails(self):
        raise tk.TclError("grab release failed")

    release = tk.Menu.grab_release
    monkeypatch.setattr(tk.Menu, "tk_popup", refuse)
    monkeypatch.setattr(tk.Menu, "grab_release", release_fails)
    y = ws.tree.bbox("f:0")[1] + 2
    with pytest.raises(tk.TclError, match="^no pop-up here$"):
        ws.tree_menu(type("E", (), {"y": y, "x_root": 10, "y_root": 10})())
    monkeypatch.setattr(tk.Menu, "grab_release", release)
    assert menu_of(ws, "f:0", monkeypatch)[0][0] == "Edit feature"


def test_menus(app, ws, monkeypatch):
    ws.tree.item("f:3", open=True)
    ws.tree.update()
    labels, _ = menu_of(ws, "f:0", monkeypatch)
    assert labels == ["Edit feature", "Edit sketch", "Rename ...", "-", "Move up", "Move down", "Delete"]
    labels, _ = menu_of(ws, "s:3:2", monkeypatch)
    assert ws._sel() == "s:3:2"
    assert labels[1:4] == ["Edit sketch (Section 1)", "Edit sketch (Section 2)", "Edit sketch (Section 3)"]
    labels, _ = menu_of(ws, "f:4", monkeypatch)
    assert "Edit sketch" not in " ".join(labels)
    labels, m = menu_of(ws, "plane:XY", monkeypatch)
    assert labels == ["Sketch on this plane"]
    assert menu_of(ws, "part", monkeypatch) is None and ws._sel() == "part"
    assert menu_of(ws, None, monkeypatch) is None and ws._sel() == "part"
    called = []
    ws.edit_feature_sketch = lambda i, k: called.append((i, k))
    labels, m = menu_of(ws, "f:3", monkeypatch)
    m.invoke(2)
    assert called == [(3, 1)]


def test_edit_selected(app, ws):
    called = []
    ws.edit_feature = lambda i: called.append(("feature", i))
    ws.edit_feature_sketch = lambda i, k: called.append(("sketch", i, k))
    ws.new_sketch = lambda: called.append(("new_sketch",))
    for row in ("f:2", "s:3:1", "plane:XZ", "part"):
        select(ws, row)
        ws.edit_selected()
    assert called == [("feature", 2), ("sketch", 3, 1), ("new_sketch",)]
    ws.mode = "sketch"
    ws.edit_selected()
    assert len(called) == 3


def test_delete(app, ws, monkeypatch):
    asked = []
    monkeypatch.setattr("tkinter.messagebox.askyesno", lambda t, m, **kw: asked.append((t, m)) or False)
    before = copy.deepcopy(app.project)
    select(ws, "s:0:0")
    ws.delete_selected()
    assert asked == [("Delete", "'Base' is used by Round. Delete it anyway?")]
    assert app.project == before and "refresh" not in app.names()
    select(ws, "f:1")
    ws.delete_selected()
    assert asked[-1][1] == "'Plane 1' is used by Boss, Blend. Delete it anyway?"
    monkeypatch.setattr("tkinter.messagebox.askyesno", lambda t, m, **kw: True)
    ws.delete_selected()
    assert [f["name"] for f in app.project["geometry"]["features"]] == ["Base", "Boss", "Blend", "Round"]
    assert sequence(app)
    new = current(app)
    assert new is not ws and not ws.builder.alive
    select(new, "f:2")
    asked.clear()
    monkeypatch.setattr("tkinter.messagebox.askyesno", lambda t, m, **kw: asked.append(m))
    new.delete_selected()  # Blend: nobody uses it, no question
    assert asked == [] and len(app.project["geometry"]["features"]) == 3
    new2 = current(app)
    new2.mode = "plane"
    select(new2, "f:0")
    new2.delete_selected()
    assert len(app.project["geometry"]["features"]) == 3


def test_move(app, ws):
    select(ws, "f:0")
    n = len(app.calls)
    ws.move(-1)
    assert len(app.calls) == n  # the first feature does not move up
    select(ws, "s:3:0")
    ws.move(1)
    assert [f["name"] for f in app.project["geometry"]["features"]] == ["Base", "Plane 1", "Boss", "Round", "Blend"]
    new = current(app)
    assert new._sel() == "f:4"
    new.move(1)  # the last does not move down
    assert current(app) is new


@pytest.mark.parametrize("feats, row, d, why", [
    (None, "f:2", -1, "'Boss' uses 'Plane 1', so it must stay after it."),
    (None, "f:1", 1, "'Boss' uses 'Plane 1', so it must stay after it."),
    (None, "s:2:0", -1, "'Boss' uses 'Plane 1', so it must stay after it."),
    ([{"name": "Base", "kind": "extrude", "op": "add", "params": {"sketch": rect(), "depth": 0.01}},
      {"name": "Drill", "kind": "hole", "op": "cut", "params": {"sketch": rect()}}], "f:1", -1,
     "'Drill' works on the material made before it, so it cannot come first."),
    ([{"name": "Plane 1", "kind": "plane", "op": "ref", "params": {"base": "XY", "distance": 0.01}},
      {"name": "Base", "kind": "extrude", "op": "add", "params": {"sketch": rect(), "depth": 0.01}},
      {"name": "Row", "kind": "pattern_linear", "op": "add", "params": {"source": "Plane 1"}}], "f:2", -1,
     "'Row' works on the material made before it, so it cannot come first."),
])
def test_a_move_before_what_a_feature_needs_is_refused(app, ws, monkeypatch, feats, row, d, why):
    infos = []
    monkeypatch.setattr("tkinter.messagebox.showinfo", lambda t, m, **kw: infos.append((t, m)))
    if feats is not None:
        app.project["geometry"]["features"] = feats
        ws._fill_tree()
    before = copy.deepcopy(app.project["geometry"]["features"])
    select(ws, row)
    n = len(app.calls)
    ws.move(d)
    assert infos == [("Move up" if d < 0 else "Move down", why)]
    assert app.project["geometry"]["features"] == before and len(app.calls) == n


@pytest.mark.parametrize("answer, names, info", [
    (None, None, None),
    ("   ", None, None),
    ("Boss", None, "Another feature is already called 'Boss'"),
    ("XZ", None, "'XZ' is the name of a principal plane"),
    ("  Datum  ", "Datum", None),
    ("plane 1", "plane 1", None),   # letter case counts
    ("Nouveaute\u0301", "Nouveaut\u00e9", None),   # held composed
    ("Da\u2029tum", None, "A name is one line of visible text and cannot hold the character U+2029"),
])
def test_rename(app, ws, monkeypatch, answer, names, info):
    infos = []
    monkeypatch.setattr("tkinter.simpledialog.askstring", lambda t, p, **kw: answer)
    monkeypatch.setattr("tkinter.messagebox.showinfo", lambda t, m, **kw: infos.append(m))
    before = copy.deepcopy(app.project)
    ws.rename(1)
    assert infos == ([info] if info else [])
    if names is None:
        assert app.project == before and "refresh" not in app.names()
        return
    feats = app.project["geometry"]["features"]
    assert feats[1]["name"] == names
    assert feats[2]["params"]["sketch"]["plane"] == names
    assert feats[3]["params"]["sections"][1]["plane"] == names
    assert sequence(app)


def test_uses_and_rename_uses():
    feats = features()
    assert [D._uses(f, "Plane 1") for f in feats] == [False, False, True, True, False]
    assert D._uses(feats[4], "Base") and not D._uses({"kind": "cad"}, "Base")
    D._rename_uses(feats, "Base", "Foot")
    assert feats[4]["params"]["source"] == "Foot"
    before = copy.deepcopy(feats)
    D._rename_uses(feats, "", "X")
    D._rename_uses(feats, "Foot", "Foot")
    assert feats == before
