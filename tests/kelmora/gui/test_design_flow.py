"""The design workspace's editing flow end to end in the real main window, drawn with
Matplotlib and with OpenGL, with the stand-in property panel: Extrude from the command bar,
the XY square clicked in the view, a rectangle drawn in the sketch editor with its preview
and a dimension typed, Exit sketch, OK, the part built by gmsh; then an extruded cut on a
flat face through a new reference plane, and the sketches drawn over the part."""
import time

import numpy as np
import pytest

from kelmora.geometry import find_gmsh
from kelmora.gui import design as D
from kelmora.gui import app as A
from kelmora.gui import panels, project
from kelmora.gui import settings as S
from design_support import PropertyPanel, click_view, shows_stored_part
from tk_support import event_time, grab, pump, pump_until

pytestmark = pytest.mark.skipif(find_gmsh() is None, reason="the gmsh program is not installed")


@pytest.fixture
def win(root, keep_look, tmp_path, monkeypatch, request):
    monkeypatch.setenv("KELMORA_HOME", str(tmp_path))
    monkeypatch.setenv("KELMORA_RENDERER", request.param)
    monkeypatch.setattr(D, "PropertyPanel", PropertyPanel, raising=False)
    # The Geometry panel's lower groups and its drawing of the workspace's part come with
    # the Geometry step's own issue.
    if not hasattr(panels.GeometryPanel, "_build_rest"):
        monkeypatch.setattr(panels.GeometryPanel, "_build_rest", lambda self, parent, dim: None, raising=False)
    s = S.load()
    s["view"] = dict(s.get("view") or {}, renderer=request.param)
    a = A.App(root, s)
    root.geometry("1200x800+0+0")
    p = project.new_project("static", 3)
    p["geometry"] = {"source": "build", "features": []}
    a.project = p
    a.show_step("geometry")
    pump(root, 100)
    yield a
    import shutil
    shutil.rmtree(a.work, ignore_errors=True)


def click_sketch(ed, u, v):
    x, y = (int(round(c)) for c in ed.to_screen((u, v)))
    t = event_time()
    ed.canvas.event_generate("<Motion>", x=x, y=y)
    ed.canvas.event_generate("<ButtonPress-1>", x=x, y=y, time=t)
    ed.canvas.event_generate("<ButtonRelease-1>", x=x, y=y, time=t + 300)
    ed.update()


def until(root, test, seconds=60):
    end = time.monotonic() + seconds
    while not test() and time.monotonic() < end:
        pump(root, 50)
    assert test()


def shown(a):
    ws = a.panel.ws
    ws.view()
    until(a.root, lambda: shows_stored_part(a))
    pump(a.root, 200)
    return ws


@pytest.mark.parametrize("win", ["matplotlib", "opengl"], indirect=True)
def test_extrude_then_cut_on_a_face(win):
    a, root = win, win.root
    ws = a.panel.ws
    a.context.widgets["extrude"].invoke()
    pump(root, 100)
    ren = "gl" if a.viewer.gl_active else "mpl"
    assert a.viewer.gl_wanted() == (ren == "gl")
    assert ws.mode == "plane" and a.status_mid.cget("text") == "Click a plane to sketch on"
    grab(root, "design_flow_plane_choice_" + ren)
    click_view(a.viewer, (0.02, 0.015, 0.0))            # inside the XY square only
    assert ws.selected_plane == "XY" and ws.prop.new and ws.prop.f["params"]["sketch"]["plane"] == "XY"
    pump(root, 60)                                       # the sketch opens 10 ms later
    ed = ws.editor
    assert ws.mode == "sketch" and ed.winfo_ismapped() and not a.viewer.winfo_ismapped()
    ws.sketch_tool("rectangle")                          # the Rectangle drop-down's first entry
    assert ed.tool_name == "rectangle"
    click_sketch(ed, 0.0, 0.0)
    x, y = ed.to_screen((0.03, 0.02))
    ed.canvas.event_generate("<Motion>", x=int(x), y=int(y))
    ed.update()
    assert ed.canvas.find_withtag("preview")
    grab(root, "design_flow_mid_sketch_" + ren)
    click_sketch(ed, 0.03, 0.02)
    assert [e["type"] for e in ed.sk["entities"]].count("line") == 4
    ws.sketch_tool("dimension")
    click_sketch(ed, 0.01, 0.0)
    click_sketch(ed, 0.015, -0.008)
    entry = ed._entry
    entry.focus_force()
    ed.update()
    entry.delete(0, "end")
    entry.insert(0, "0.04")
    entry.event_generate("<Return>")
    ed.update()
    assert ed.sk["dims"][-1]["value"] == 0.04
    a.context.widgets["exit"].invoke()
    assert ws.mode == "property" and ws.editor is None and len(ws.prop.f["params"]["sketch"]["dims"]) == 1
    ws.prop.ok_button.invoke()
    ws = shown(a)
    assert [f["name"] for f in ws.feats] == ["Extrusion 1"] and ws.mode == "model"
    assert np.allclose(a.viewer._solid["mm"].nodes.max(axis=0), [0.04, 0.02, 0.01], atol=1e-6)

    # an extruded cut on the top face: a plane is put on it, the editor opens on that plane
    a.context.widgets["extrude_cut"].invoke()
    until(root, lambda: ws._plane_mm is not None)
    pump(root, 100)
    grab(root, "design_flow_plane_choice_part_" + ren)
    click_view(a.viewer, (0.03, 0.012, 0.01))
    assert [f["kind"] for f in ws.feats] == ["extrude", "plane"] and ws.selected_plane == "Plane 1"
    pump(root, 60)
    ed = ws.editor
    until(root, lambda: len(ed.refs) == 12)              # the block's edges, in the plane's axes
    ws.sketch_tool("circle")
    click_sketch(ed, 0.01, 0.01)
    click_sketch(ed, 0.015, 0.01)
    a.context.widgets["exit"].invoke()
    ws.prop.ok_button.invoke()
    ws = shown(a)
    assert [(f["name"], f["params"].get("sketch", {}).get("plane")) for f in ws.feats] == \
        [("Extrusion 1", "XY"), ("Plane 1", None), ("Extrusion 2", "Plane 1")]
    a.viewer.set_sketches_shown(True)
    ws.show_sketches(current=[ws.feats[2]["params"]["sketch"]], at=2)
    pump(root, 300)
    image = grab(a.viewer, "design_flow_sketches_" + ren)
    assert near(image, D.SKETCH_COLOUR) > 30            # the sketch worked on, strong blue
    light = near(image, D.SKETCH_LIGHT)
    a.viewer.set_sketches_shown(False)                  # the part's own sketches, light blue, hide
    pump(root, 300)
    assert light > near(grab(a.viewer), D.SKETCH_LIGHT) + 100
    assert near(grab(a.viewer), D.SKETCH_COLOUR) > 30


def near(image, colour, tol=25):
    px = np.asarray(image).reshape(-1, 3).astype(int)
    rgb = np.array([int(colour[i:i + 2], 16) for i in (1, 3, 5)])
    return int((np.abs(px - rgb).sum(axis=1) < tol).sum())


@pytest.mark.parametrize("win", ["matplotlib"], indirect=True)
def test_a_boss_of_two_rectangles_builds_both(win):
    # Two separate rectangles drawn in one sketch, as a user draws them: both become material.
    a, root = win, win.root
    ws = a.panel.ws
    a.context.widgets["extrude"].invoke()
    pump(root, 100)
    click_view(a.viewer, (0.02, 0.015, 0.0))
    pump(root, 60)
    ed = ws.editor
    ws.sketch_tool("rectangle")
    for (u0, v0), (u1, v1) in (((0.0, 0.0), (0.02, 0.01)), ((0.03, 0.0), (0.05, 0.01))):
        click_sketch(ed, u0, v0)
        click_sketch(ed, u1, v1)
    assert [e["type"] for e in ed.sk["entities"]].count("line") == 8
    a.context.widgets["exit"].invoke()
    ws.prop.ok_button.invoke()
    ws = shown(a)
    grab(root, "design_flow_two_rectangles")
    mm = a.viewer._solid["mm"]
    from kelmora import drawing
    assert drawing.mass_properties(mm)["volume"] == pytest.approx(2 * 0.02 * 0.01 * 0.01, rel=1e-9)
    assert {tag for tag in mm.faces} and len(mm.faces) == 12  # two blocks of six faces, no loose face
