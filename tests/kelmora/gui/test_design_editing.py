"""The design workspace's editing flow in the stand-in main window (real Tk root, real
Viewer drawn with Matplotlib, real Builder and gmsh where a part is built), with the stand-in
property panel: starting features and their checks, the plane choice, planes on flat faces,
the sketches over the part, sketch editing with reference geometry, committing and
dropping features, mass properties and the drawing sheet."""
import sys
import types
from tkinter import ttk

import numpy as np
import pytest

from kelmora.geometry import find_gmsh
from kelmora.gui import design as D
from design_support import App as BaseApp, Panel, PropertyPanel, box
from tk_support import grab, pump, pump_until

gmsh = pytest.mark.skipif(find_gmsh() is None, reason="the gmsh program is not installed")
REAL_PANEL = D.PropertyPanel


class Form:
    """The inspector's scrolling form as the workspace uses it."""

    def __init__(self, parent):
        self.inner = ttk.Frame(parent, style="Panel.TFrame", width=300)
        self.inner.pack(side="right", fill="y", before=parent.pack_slaves()[0])

    def clear(self):
        for w in self.inner.winfo_children():
            w.destroy()


class App(BaseApp):
    OWN = BaseApp.OWN + ("infos", "overlays")

    def __init__(self, root):
        super().__init__(root)
        self.form = Form(root)
        self.infos = []
        self.overlays = []
        drawn = self.viewer.overlay

        def overlay(planes=(), lines=(), draw=True):
            self.overlays.append((list(planes), list(lines)))
            drawn(planes=planes, lines=lines, draw=draw)

        self.viewer.overlay = overlay

    def toggle_inspector(self, show=None):
        self.record("toggle_inspector", show)


@pytest.fixture
def app(root, keep_look, monkeypatch):
    a = App(root)
    monkeypatch.setattr(D, "PropertyPanel", PropertyPanel, raising=False)
    import tkinter.messagebox as mb
    monkeypatch.setattr(mb, "showinfo", lambda title, text, **kw: a.infos.append(("info", title, text)))
    monkeypatch.setattr(mb, "showerror", lambda title, text, **kw: a.infos.append(("error", title, text)))
    pump(root, 20)
    return a


@pytest.fixture
def ws(app):
    panel = Panel(app)
    app.panel = panel
    panel.refresh()
    return panel.ws


def extrusion(name="Extrusion 1", plane="XY", w=0.04, h=0.02, depth=0.01, op="add"):
    ents = [{"type": "point", "id": "P%d" % i, "x": x, "y": y} for i, (x, y) in
            enumerate([(0, 0), (w, 0), (w, h), (0, h)], 1)]
    ents += [{"type": "line", "id": "L%d" % i, "p1": "P%d" % i, "p2": "P%d" % (i % 4 + 1)} for i in range(1, 5)]
    return {"name": name, "kind": "extrude", "op": op,
            "params": {"sketch": {"plane": plane, "offset": 0.0, "entities": ents}, "depth": depth,
                       "mode": "blind", "reverse": False, "draft": 0.0}}


def built(ws, app, upto=None):
    """The part of the features before upto, built and cached."""
    got = []
    ws.builder.get(ws.geometry(upto), got.append)
    pump_until(app.root, lambda: got, "the part to be built")
    assert not isinstance(got[0], BaseException), got
    return got[0]


# ---- starting features ----------------------------------------------------------------------

@pytest.mark.parametrize("feats", [[], [{"name": "Plane 1", "kind": "plane", "op": "ref", "params": {"base": "XY"}}]])
def test_first_features_must_add_material(app, ws, feats):
    app.project["geometry"]["features"] = feats
    for command in ("fillet", "chamfer", "shell", "hole", "pattern_linear", "pattern_circular", "mirror"):
        app.infos.clear()
        ws.start(command)
        assert app.infos == [("info", D.COMMANDS[command][2],
                              "Start with a shape or a sketch feature that adds material.")]
        assert ws.mode == "model" and ws.prop is None and len(ws.feats) == len(feats)
    ws.mode = "drawing"                       # the check comes before the drawing is closed
    app.infos.clear()
    ws.start("hole")
    assert ws.mode == "drawing" and len(app.infos) == 1
    ws.mode = "model"
    for command, mode in [("extrude_cut", "plane"), ("revolve_cut", "plane"), ("sweep", "property"),
                          ("plane", "property")]:
        app.infos.clear()
        ws.start(command)
        assert ws.mode == mode and not app.infos
        ws.cancel_plane(refresh=False)
    ws.mode = "sketch"
    ws.start("plane")                          # ignored while a sketch is edited
    assert ws.prop.f["kind"] == "plane"


def test_a_boss_asks_for_its_plane_then_opens_its_sketch_with_the_tool_asked_for(app, ws):
    ws.sketch_tool("line")
    assert ws.mode == "plane" and ws._tool_after == "line" and ws.selected_plane is None
    buttons = ws._plane_buttons
    assert list(buttons) == ["XY", "YZ", "XZ"] and buttons["XZ"].cget("text") == "  Front plane (XZ)"
    planes, lines = app.overlays[-1]
    assert [p[0] for p in planes] == ["plane:XY", "plane:YZ", "plane:XZ"] and lines == []
    assert [p[1] for p in planes] == ["Top plane (XY)", "Right plane (YZ)", "Front plane (XZ)"]
    for p in planes:                            # 0.08 m squares about the origin, in the plane colour
        assert np.ptp(p[2], axis=0).max() == pytest.approx(0.08) and np.allclose(p[2].mean(axis=0), 0)
        assert p[3] == "#3E7BD6"
    assert app.viewer.is_3d() and app.viewer._solid is None
    assert set(app.viewer.candidates) == {"plane:XY", "plane:YZ", "plane:XZ"}
    grab(app.root, "design_plane_choice")
    ws._plane_hover("plane:XY")
    assert app.status_mid.cget("text") == "Top plane (XY)" and "pressed" in buttons["XY"].state()
    ws._plane_hover("face:3")
    assert app.status_mid.cget("text") == "Flat face (a plane is made on it)"
    assert not any("pressed" in b.state() for b in buttons.values())
    buttons["YZ"].invoke()
    assert ws.mode == "property" and ws.selected_plane == "YZ" and ws.prop.new and ws.prop.index == 0
    assert ws.prop.f["params"]["sketch"]["plane"] == "YZ" and ws.editor is None
    pump(app.root, 60)                         # the 10 ms timer opens the sketch
    assert ws.mode == "sketch" and ws.editor.tool_name == "line" and ws._tool_after is None
    assert ws.bar.tab.get() == "sketch" and ("exit", ) == (app.context.entries[0][0],)
    ws._plane_chosen("plane:XY")               # late: ignored
    assert ws.mode == "sketch"


def test_cancelling_the_plane_choice(app, ws):
    ws.sketch_tool("arc")
    first = ws
    app.calls.clear()
    head = app.form.inner.winfo_children()[0]
    label, cancel = head.winfo_children()
    assert label.cget("text") == " Sketch plane" and cancel.cget("text") == "" and cancel.cget("image")
    cancel.invoke()
    assert first.mode == "model" and first._tool_after is None and "refresh" in app.names()
    assert app.panel.ws is not first
    n = len(app.calls)
    first.cancel_plane()                        # a second Escape does nothing
    assert len(app.calls) == n


@gmsh
def test_plane_choice_on_a_part_and_a_face(app, ws):
    ws.feats.append(extrusion(w=0.1, h=0.04, depth=0.02))
    mm = built(ws, app)
    got = []
    ws.choose_plane(got.append)
    assert ws._plane_mm is mm and sorted(ws._plane_flats) and "Building the part ..." in app.hints
    planes, lines = app.overlays[-1]
    for key, label, Q, colour in planes:        # 1.2 times the largest extent, about the box centre
        assert np.ptp(Q, axis=0).max() == pytest.approx(0.12, rel=1e-3)
        fr = D._frame_of(ws.feats, key[6:])
        centre = np.array([0.05, 0.02, 0.01])
        want = centre - np.dot(centre - fr["origin"], fr["n"]) * np.asarray(fr["n"])
        assert np.allclose(Q.mean(axis=0), want, atol=1e-6)
    assert lines[0][1:] == ("#7FA6E6", 1.0, True)
    faces = [k for k in app.viewer.candidates if k.startswith("face:")]
    assert len(faces) == 6
    top = next(t for t, (c, n) in ws._plane_flats.items() if n[2] > 0.99)
    grab(app.root, "design_plane_choice_part")
    ws._plane_chosen("face:%d" % top)
    assert got == ["Plane 1"] and ws.feats[1]["kind"] == "plane" and app.names().count("changed") == 1
    assert ws.feats[1]["params"]["p1"] == [0.0, 0.0, 0.02]


@gmsh
def test_cancelling_a_new_feature_removes_the_plane_made_on_a_face_for_it(app, ws, monkeypatch):
    class Panel(PropertyPanel):
        def __init__(self, *args):
            super().__init__(*args)
            self._added_planes = []

    monkeypatch.setattr(D, "PropertyPanel", Panel)
    ws.feats.append(extrusion(w=0.1, h=0.04, depth=0.02))
    built(ws, app)
    ws.start("extrude")
    top = next(t for t, (c, n) in ws._plane_flats.items() if n[2] > 0.99)
    ws._plane_chosen("face:%d" % top)
    ws = app.panel.ws
    assert [f["kind"] for f in ws.feats] == ["extrude", "plane"] and ws.prop._added_planes == ["Plane 1"]
    real = REAL_PANEL(ws, ws.prop.f, ws.prop.index, True)
    real._added_planes = ws.prop._added_planes
    ws.prop = real
    real.cancel()
    assert [f["kind"] for f in app.panel.ws.feats] == ["extrude"]


# ---- planes on faces ------------------------------------------------------------------------

@pytest.mark.parametrize("n, u, v", [
    ((0, 0, 1), (1, 0, 0), (0, 1, 0)), ((0, 0, -1), (-1, 0, 0), (0, 1, 0)),
    ((0, 1, 0), (-1, 0, 0), (0, 0, 1)), ((0, -1, 0), (1, 0, 0), (0, 0, 1)),
    ((1, 0, 0), (0, 1, 0), (0, 0, 1)), ((-1, 0, 0), (0, -1, 0), (0, 0, 1)),
    ((0.6, 0.8, 0), (0, 0, -1), (-0.8, 0.6, 0)), ((0, 0.6, 0.8), (-1, 0, 0), (0, -0.8, 0.6)),
    ((0, 0, 2), (1, 0, 0), (0, 1, 0)), ((1e-10, 0, 1), (1, 0, 0), (0, 1, 0)),
])
def test_face_plane_frames(app, ws, n, u, v):
    name = ws.add_face_plane((0.3, -0.2, 0.01), n, 0, 0.1)
    from kelmora import partfile
    fr = partfile.plane_frame(ws.feats, name, 1)
    nn = np.array(n, float) / np.linalg.norm(n)
    assert np.allclose(fr["n"], nn, atol=1e-9) and np.allclose(fr["u"], u) and np.allclose(fr["v"], v)
    assert np.dot(fr["origin"], nn) == pytest.approx(np.dot((0.3, -0.2, 0.01), nn))


def test_face_plane_points_and_place(app, ws):
    ws.feats.extend([box("a"), box("b")])
    assert ws.add_face_plane((0.03, 0.04, 0.01), (0, 0, 1), 1, 0.1) == "Plane 1"
    p = ws.feats[1]["params"]
    assert (p["how"], p["p1"], p["p2"], p["p3"]) == ("points", [0.0, 0.0, 0.01], [0.001, 0.0, 0.01], [0.0, 0.001, 0.01])
    ws.add_face_plane((5, 5, 0.01), (0, 0, -1), 3, 0.1)
    p = ws.feats[3]["params"]
    assert ws.feats[3]["name"] == "Plane 2" and (p["p1"], p["p2"], p["p3"]) == \
        ([0.0, 0.0, 0.01], [-0.001, 0.0, 0.01], [0.0, 0.001, 0.01])
    ws.add_face_plane((0, 0, 0), (0, 0, 1), 0, 0)
    assert ws.feats[0]["params"]["p2"] == [0.01, 0.0, 0.0]
    # a nearly vertical normal past the snapping tolerance picks the least aligned axis afresh
    ws.add_face_plane((0, 0, 0), (1e-4, 0, 1), 0, 1)
    from kelmora import partfile
    assert abs(partfile.plane_frame(ws.feats, ws.feats[0]["name"], 1)["u"][1]) > 0.99


def test_pick_face_plane_without_a_part(app, ws):
    for feats in ([], [extrusion(op="cut")], [{"name": "P", "kind": "plane", "op": "ref"},
                                               {"name": "F", "kind": "fillet", "op": "modify"}]):
        app.project["geometry"]["features"] = feats
        app.infos.clear()
        ws.pick_face_plane(len(feats), lambda name: None)
        assert app.infos == [("info", "Sketch on a face", "There is no part yet: sketch on one of the three planes.")]


@gmsh
def test_pick_face_plane_on_a_built_part(app, ws):
    ws.feats.append(extrusion())
    built(ws, app)
    got = []
    ws.mode = "property"
    ws.pick_face_plane(1, got.append)          # cached: shown before it returns
    assert app.hints[-1] == "Click a flat face to sketch on" and app.viewer._solid is not None
    assert set(app.viewer.candidates) == {"face:%d" % t for t in D.flat_faces(app.viewer._solid["mm"])}
    flats = D.flat_faces(app.viewer._solid["mm"])
    tag = next(t for t, (c, n) in flats.items() if n[0] > 0.99)
    app.viewer.pick("face:%d" % tag, False)
    assert got == ["Plane 1"] and ws.feats[1]["name"] == "Plane 1" and len(ws.feats) == 2
    assert ws.feats[1]["params"]["p1"] == [0.04, 0.0, 0.0] and app.viewer.pick is None


def test_pick_face_plane_says_why_nothing_can_be_clicked(app, ws, monkeypatch):
    ws.feats.append(extrusion())
    monkeypatch.setattr(ws.builder, "get", lambda g, cb, fine=False: cb(RuntimeError("gmsh failed")))
    ws.pick_face_plane(1, lambda name: None)
    assert app.hints[-1] == "The part could not be built, so no face can be picked."
    monkeypatch.setattr(D, "flat_faces", lambda mm: {})
    monkeypatch.setattr(ws.builder, "get", lambda g, cb, fine=False: cb(types.SimpleNamespace(size=1.0)))
    ws.pick_face_plane(1, lambda name: None)
    assert app.hints[-1] == "The part has no flat face to sketch on."


# ---- sketches over the part -----------------------------------------------------------------

def test_sketch_lines_and_outlines(app, ws):
    ws.empty_view()
    pump(app.root, 20)
    assert ws._sketch_lines() == []
    ws.show_sketches()
    assert app.overlays[-1] == ([], [])
    plane = {"name": "Plane 1", "kind": "plane", "op": "ref",
             "params": {"how": "offset", "base": "XY", "distance": 0.01, "axis": "u", "angle": 30.0}}
    ws.feats.extend([extrusion(), extrusion("Extrusion 2", plane="XZ"), plane, extrusion("Extrusion 3", "Plane 1"),
                     extrusion("Extrusion 4", "Plane 9")])
    groups = ws._sketch_lines(upto=2)
    assert len(groups) == 1 and len(groups[0][0]) == 8 and groups[0][1:] == ("#7FA6E6", 1.0, True)
    assert len(ws._sketch_lines()[0][0]) == 12                 # Plane 9 is never defined: no lines
    late = extrusion("x", "Plane 1")["params"]["sketch"]
    sk_xy = dict(extrusion()["params"]["sketch"], offset=0.02)
    framed = {"frame": {"origin": [0, 0, 0.5], "u": [1, 0, 0], "v": [0, 1, 0]}, "entities": []}
    ws.show_sketches(current=[late, sk_xy, framed], at=1)
    planes, lines = app.overlays[-1]
    assert [p[0] for p in planes] == ["current:1", "current:2"]   # Plane 1 is defined only after 1
    assert [p[1] for p in planes] == ["Top plane (XY)", "Top plane (XY)"]
    assert np.allclose(planes[0][2][:, 2], 0.02) and np.allclose(planes[1][2][:, 2], 0.5)
    assert np.ptp(planes[0][2], axis=0).max() == pytest.approx(0.12)   # no part shown
    assert lines[-1][1:] == ("#2F6FD0", 2.2, False) and len(lines[-1][0]) == 4
    ws.show_sketches(current=[])
    assert app.overlays[-1][0] == [] and len(app.overlays[-1][1]) == 1
    app.viewer.message("2D", "a picture that is not 3D")
    n = len(app.overlays)
    ws.show_sketches(current=[sk_xy])
    assert len(app.overlays) == n


# ---- sketch editing -------------------------------------------------------------------------

def edit(ws, sk, upto, results):
    ws.mode = "property"
    ws.edit_sketch(sk, "A sketch", upto, results.append)
    return ws.editor


def test_editing_a_sketch_and_leaving_it(app, ws):
    ws.open(None)
    results = []
    sk = extrusion()["params"]["sketch"]
    ed = edit(ws, sk, 0, results)
    assert ws.mode == "sketch" and app._stage_widget is ed and ed.refs == []
    assert ws.bar.tab.get() == "sketch" and all("disabled" in b.state() for b in app.modes.buttons.values())
    assert app.form.inner.winfo_children()
    ws.sketch_tool("circle")
    assert ed.tool_name == "circle" and ws.bar._pressed == "circle"
    shown = ed.show_relations
    ws.sketch_command("relations")
    ws.sketch_command("relations")
    assert ed.show_relations == shown
    ws.exit_sketch()
    assert results == [ed.sk] and ws.mode == "property" and ws.editor is None and app._stage_widget is None
    assert ws.bar.tab.get() == "features" and not any("disabled" in b.state() for b in app.modes.buttons.values())
    ed = edit(ws, sk, 0, results)
    ed.on_finish(None)                          # the editor's Cancel
    assert results[-1] is None and ws.editor is None
    ws.exit_sketch()
    ws.sketch_command("relations")              # no editor: nothing
    assert len(results) == 2


@gmsh
def test_reference_geometry(app, ws):
    ws.open(None)
    circle = extrusion()
    circle["params"]["sketch"]["entities"] = [{"type": "point", "id": "C", "x": 0.0, "y": 0.0},
                                              {"type": "circle", "id": "K", "c": "C", "r": 0.01}]
    plane = {"name": "Plane 1", "kind": "plane", "op": "ref",
             "params": {"how": "offset", "base": "XY", "distance": 0.01, "axis": "u", "angle": 30.0}}
    ws.feats.extend([circle, plane, extrusion("Extrusion 2", "Plane 1")])
    mm = built(ws, app, 2)
    ed = edit(ws, ws.feats[2]["params"]["sketch"], 2, [])     # from the cache, at once
    assert len(ed.refs) == 2                    # the two circular edges, not the seam
    for uv, P in ed.refs:
        assert np.allclose(np.hypot(uv[:, 0], uv[:, 1]), 0.01, atol=1e-4) and P.shape[1] == 3
    ws.exit_sketch()
    # a sketch whose plane is not defined before its feature: no references, a message
    ed = edit(ws, extrusion("x", "Plane 7")["params"]["sketch"], 2, [])
    assert ed.refs == [] and app.hints[-1] == "The sketch plane is not defined here, so no edges of the part are shown."
    ws.exit_sketch()
    # a result arriving after the editor was left is dropped
    later = []
    ws.builder.get = lambda g, cb, fine=False: later.append(cb)
    ed = edit(ws, ws.feats[2]["params"]["sketch"], 2, [])
    ws.exit_sketch()
    later[0](mm)
    assert ed.refs == [] and ws.editor is None


# ---- committing and dropping ----------------------------------------------------------------

def test_ok_and_cancel(app, ws):
    plane = {"name": "Plane 1", "kind": "plane", "op": "ref", "params": {"how": "offset", "base": "XY"}}
    ws.feats.extend([plane, extrusion("Extrusion 1", "Plane 1"), box("plate")])
    ws.edit_feature(0)
    assert ws.mode == "property" and ws.prop.f is not ws.feats[0] and not ws.prop.new and "save" in app.names()
    ws.prop.name.set("Deck")
    ws.prop.ok()
    ws = app.panel.ws
    assert [f["name"] for f in ws.feats] == ["Deck", "Extrusion 1", "plate"]
    assert ws.feats[1]["params"]["sketch"]["plane"] == "Deck" and app.names().count("changed") == 1
    ws.selected_plane = "Deck"
    ws.start("plane")
    ws.prop.ok()
    ws = app.panel.ws
    assert ws.feats[-1]["name"] == "Plane 1" and ws.feats[-1]["params"]["base"] == "Deck"
    ws.edit_feature(1)
    ws.prop.cancel()
    assert app.names().count("changed") == 2 and app.names()[-1] != "changed" and app.panel.ws is not ws
    ws = app.panel.ws
    calls = []
    ws.panel.edit_shape_at = lambda i: calls.append(i)
    ws.edit_feature(2)
    ws.edit_feature_sketch(2, 0)
    assert calls == [2] and ws.prop is None and ws.mode == "model"
    ws.edit_feature_sketch(1, 0)
    assert ws.mode == "sketch" and ws.editor.sk["plane"] == "Deck"


def test_the_first_solid_sets_the_mesh_size_from_the_part(app, ws):
    app.project.setdefault("mesh", {})["size"] = 0.05
    ws.open_property(extrusion("Shaft", w=0.1, h=0.02), 0, True)
    ws.prop.ok()
    assert app.project["mesh"]["size"] == 0.004  # a 25th of 100 mm
    ws = app.panel.ws
    ws.open_property(extrusion("Longer", w=0.3, h=0.02), 1, True)
    ws.prop.ok()
    assert app.project["mesh"]["size"] == 0.004  # later features leave it


def test_a_new_feature_is_scrolled_into_sight(app, ws):
    ws.feats.extend(box(f"plate {i}") for i in range(40))
    app.panel.refresh()
    ws = app.panel.ws
    ws.selected_plane = "XY"
    ws.start("plane")
    ws.prop.ok()
    ws = app.panel.ws
    ws.app.root.update()
    row = "f:%d" % (len(ws.feats) - 1)
    assert ws.feats[-1]["kind"] == "plane" and ws.tree.bbox(row) != ""


def test_the_timed_sketch_does_nothing_once_the_panel_is_closed(app, ws):
    ws.selected_plane = "XY"
    ws.start("extrude")
    ws.prop.cancel()
    pump(app.root, 40)
    assert app.panel.ws.editor is None and ws.editor is None


# ---- mass properties and the drawing --------------------------------------------------------

class Window:
    """What the workspace asks of an open mass-properties window."""

    def __init__(self, mm, opened):
        opened.append(mm)
        self.raised = 0

    def winfo_exists(self):
        return True

    def deiconify(self):
        pass

    def lift(self):
        self.raised += 1

    def focus_set(self):
        pass


def test_mass_properties(app, ws, monkeypatch):
    opened = []
    monkeypatch.setattr(D, "MassDialog", lambda a, mm: Window(mm, opened), raising=False)
    cursors = []
    monkeypatch.setattr(app.root, "configure", lambda **kw: cursors.append(kw.get("cursor")))
    ws.mass_properties()                        # no features: said, and nothing built
    assert app.infos == [("info", "Mass properties", "There is no part yet: add a boss or another solid to measure it.")]
    app.infos.clear()
    ws.feats.append(extrusion())
    ws.mode = "sketch"
    ws.mass_properties()
    assert cursors == [] and opened == []
    ws.mode = "model"
    monkeypatch.setattr(ws.builder, "get", lambda g, cb, fine=False: cb(RuntimeError("no gmsh")) if fine else None)
    ws.mass_properties()
    assert cursors == ["watch", ""] and app.infos == [("error", "Mass properties",
                                                        "The part could not be built:\n\nno gmsh")]
    monkeypatch.setattr(ws.builder, "get", lambda g, cb, fine=False: cb("mesh"))
    ws.mass_properties()
    ws.mass_properties()
    assert opened == ["mesh"] and ws._mass_window.raised == 1 and cursors[-1] == ""


class Sheet(ttk.Frame):
    def __init__(self, parent, ws):
        super().__init__(parent)
        self.ws, self.calls = ws, []

    def build_panel(self, parent):
        self.calls.append("build_panel")
        ttk.Label(parent, text="drawing settings").pack()

    def update_sheet(self):
        self.calls.append("update_sheet")

    def save_spec(self):
        self.calls.append("save_spec")
        self.ws.p["drawing"] = {"scale": "1:2"}


def test_drawing_sheet(app, ws, monkeypatch):
    monkeypatch.setitem(sys.modules, "kelmora.gui.drafting", types.SimpleNamespace(DrawingSheet=Sheet))
    ws.selected_plane = "XY"
    ws.start("extrude_cut")
    ws.mode = "sketch"
    ws.open_drawing()
    assert ws.sheet is None
    ws.mode = "property"
    ws.open_drawing()
    sheet = ws.sheet
    assert ws.mode == "drawing" and ws.prop is None and app._stage_widget is sheet
    assert sheet.calls == ["build_panel", "update_sheet"] and ws.bar.tab.get() == "drawing"
    ws.start("extrude")                         # a new feature closes the drawing first
    assert sheet.calls[-1] == "save_spec" and app.project["drawing"] == {"scale": "1:2"}
    new = app.panel.ws
    assert new is not ws and new.mode == "plane" and app._stage_widget is None


def test_selecting_a_feature_row_shows_its_summary(app, ws):
    odd = extrusion("Extrusion 2", depth="deep")
    hole = {"name": "Hole tool 1", "kind": "hole", "op": "cut", "params": {"sketch": extrusion()["params"]["sketch"]}}
    ws.feats.extend([extrusion(depth=0.02), odd, hole, box("plate")])
    ws._fill_tree()
    # A simple shape is named as the outline names it (its key "box" once showed).
    for row, text in [("f:0", "Extrusion: 0.02 m"), ("f:1", "Extrusion: "), ("f:2", "Hole tool: 4 × M6 Drilled"),
                      ("f:3", "Box: ")]:
        ws.tree.selection_set(row)
        ws.tree.update()
        assert ws.info.cget("text") == text
