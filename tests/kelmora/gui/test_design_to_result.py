"""From a part designed in the real main window to a result: every feature kind made through
the workspace as a user makes it (the command bar, the real property panels, sketches handed
back by the sketch editor, planes laid on faces and edges and faces picked by clicks in the
view), the project saved and opened again, meshed by gmsh and solved in the solver process."""
import numpy as np
import pytest

from kelmora import sketch
from kelmora.geometry import find_gmsh
from kelmora.gui import app as A, project
from kelmora.gui import widgets as W
from app_window_support import log_text, wait
from design_support import click_view
from property_support import pick, wait_builds
from tk_support import grab, pump, pump_until

pytestmark = pytest.mark.skipif(find_gmsh() is None, reason="the gmsh program is not installed")


def designing(a):
    p = project.new_project("static", 3)
    p["geometry"] = dict(p["geometry"], source="build", features=[])
    a.load_project(p, None)
    a.show_step("geometry")
    pump(a.root, 100)
    return a.panel.ws


def ws_of(a):
    return a.panel.ws


def built(a):
    """Waits for the workspace's part and returns its model mesh."""
    ws = ws_of(a)
    ws.view()
    pump_until(a.root, lambda: not ws.builder.busy() and a.viewer._solid is not None, "the part", timeout=120)
    return a.viewer._solid["mm"]


def on_plane(a, plane):
    """Selects a principal plane in the feature tree."""
    ws = ws_of(a)
    ws.tree.selection_set("plane:" + plane)
    pump(a.root, 50)
    assert ws.selected_plane == plane


def command(a, key):
    """The command bar's button, or its drop-down menu's entry, of command `key`."""
    if key in a.context.widgets:
        a.context.widgets[key].invoke()
    else:
        ws_of(a).start(key)
    pump(a.root, 80)
    return ws_of(a).prop


def draw(a, fill):
    """Draws into the sketch open in the editor (fill(sk)) and leaves it with Exit sketch."""
    ws = ws_of(a)
    pump_until(a.root, lambda: ws.editor is not None, "the sketch editor")
    ed = ws.editor
    fill(ed.sk)
    ed.redraw()
    a.context.widgets["exit"].invoke()
    pump(a.root, 50)
    assert ws.editor is None and ws.mode == "property"


def typed(p, key, metres):
    W.set_si(p.v[key], metres)


def ok(a):
    p = ws_of(a).prop
    p._ok_button.invoke()
    pump(a.root, 50)
    assert ws_of(a).prop is None, p.msg.cget("text")


def rect(u0, v0, u1, v1):
    return lambda sk: sketch.rectangle(sk, u0, v0, u1 - u0, v1 - v0)


def circle(u, v, r):
    def fill(sk):
        c = sketch.add_point(sk, u, v)
        sketch.add_circle(sk, c, r)
    return fill


def line(u0, v0, u1, v1):
    def fill(sk):
        sketch.add_line(sk, sketch.add_point(sk, u0, v0), sketch.add_point(sk, u1, v1))
    return fill


def points(*uv):
    def fill(sk):
        for u, v in uv:
            sketch.add_point(sk, u, v)
    return fill


def pick_face(a, point):
    """Clicks the flat face of the part through `point` for "On a face ..."."""
    pump_until(a.root, lambda: any(k.startswith("face:") for k in a.viewer.candidates), "the faces to pick")
    pump(a.root, 100)
    click_view(a.viewer, point)


def pick_in_view(a, p, point, what):
    """Clicks the edge or face of the part before the feature nearest `point`."""
    pump_until(a.root, lambda: p.mesh_before is not None, "the part before " + p.f["name"], timeout=120)
    wait_builds(ws_of(a), 50)
    mm = p.mesh_before
    cands = p._candidates()
    name = min(cands, key=lambda n: np.min(np.linalg.norm(np.asarray(cands[n]) - point, axis=1)))
    before = len(p.picked)
    click_view(a.viewer, np.asarray(cands[name])[len(cands[name]) // 2])
    assert len(p.picked) == before + 1, what
    return mm


def test_every_feature_kind_designed_saved_opened_meshed_and_solved(win, boxes, tmp_path, monkeypatch):
    a = win
    errors = []
    a.root.report_callback_exception = lambda *exc: errors.append(exc[1])
    designing(a)
    # 1. The base block, 40 x 20 x 10 mm on XY.
    on_plane(a, "XY")
    command(a, "extrude")
    draw(a, rect(-0.02, 0.0, 0.02, 0.02))
    typed(ws_of(a).prop, "depth", 0.01)
    ok(a)
    built(a)
    # 2. A hole on the top face, "On a face ...": the plane is made there.
    p = command(a, "hole")
    p.sketch_on_face("sketch")
    pick_face(a, (0.01, 0.015, 0.01))
    draw(a, points((0.01, 0.015)))
    p = ws_of(a).prop
    pick(p, "size", "M3")
    ok(a)
    feats = ws_of(a).feats
    assert [f["kind"] for f in feats] == ["extrude", "plane", "hole"] and feats[1]["params"]["face"] is True
    face_plane = feats[1]["name"]
    # 3. A rib on that plane, 2 mm thick and 3 mm high.
    ws_of(a).tree.selection_set("f:1")
    pump(a.root, 50)
    command(a, "rib")
    draw(a, line(-0.015, 0.004, -0.015, 0.009))
    typed(ws_of(a).prop, "thickness", 0.002)
    typed(ws_of(a).prop, "depth", 0.003)
    ok(a)
    # 4. A ring turned about the vertical axis, on XZ.
    on_plane(a, "XZ")
    command(a, "revolve")
    draw(a, rect(0.005, 0.01, 0.008, 0.012))
    ok(a)
    # 5. A rod swept along y over the top: its profile on XZ, its path on XY lifted 10.5 mm.
    on_plane(a, "XZ")
    command(a, "sweep")
    draw(a, circle(0.018, 0.0105, 0.0015))
    p = ws_of(a).prop
    typed(p, "path.offset", 0.0105)
    p.edit_sketch("path")
    draw(a, line(0.018, 0.0, 0.018, 0.008))
    ok(a)
    # 6. A loft from a 8 mm square on the top to a 4 mm one 5 mm above it: the sections drawn
    # first, their offsets typed into the panel once the editor has closed.
    on_plane(a, "XY")
    command(a, "loft")
    draw(a, rect(-0.004, 0.012, 0.004, 0.018))
    ws_of(a).prop.edit_sketch("sections.1")
    draw(a, rect(-0.002, 0.014, 0.002, 0.016))
    p = ws_of(a).prop
    typed(p, "sections.0.offset", 0.01)
    typed(p, "sections.1.offset", 0.015)
    ok(a)
    loft = next(f for f in ws_of(a).feats if f["kind"] == "loft")
    assert [sketch.frame(s)[0][2] for s in loft["params"]["sections"]] == pytest.approx([0.01, 0.015])
    assert np.max(np.asarray(built(a).nodes)[:, 2]) == pytest.approx(0.015, abs=1e-6)
    # 7. An axis through the middle of the block, and the rib turned half round it.
    p = command(a, "axis")
    for var, x in zip(p.p3[0] + p.p3[1], (0, 0.01, 0, 0, 0.01, 0.01)):
        W.set_si(var, x)
    ok(a)
    axis = ws_of(a).feats[-1]["name"]
    p = command(a, "pattern_circular")
    rib = next(f["name"] for f in ws_of(a).feats if f["kind"] == "rib")
    pick(p, "source", rib)
    pick(p, "axis_ref", axis)
    p.v["count"].set("2")
    ok(a)
    # 8. The hole twice in a row, 5 mm apart along -y; the rod mirrored to the other side.
    p = command(a, "pattern_linear")
    pick(p, "source", next(f["name"] for f in ws_of(a).feats if f["kind"] == "hole"))
    for var, x in zip(p.dirs, ("0", "-1", "0")):
        var.set(x)
    typed(p, "spacing", 0.005)
    p.v["count"].set("2")
    ok(a)
    p = command(a, "mirror")
    pick(p, "source", next(f["name"] for f in ws_of(a).feats if f["kind"] == "sweep"))
    ok(a)
    # 9. A vertical edge of the block rounded, another bevelled, both picked in the view.
    p = command(a, "fillet")
    pick_in_view(a, p, (0.02, 0.02, 0.005), "an edge")
    typed(p, "radius", 0.002)
    ok(a)
    p = command(a, "chamfer")
    pick_in_view(a, p, (-0.02, 0.02, 0.005), "an edge")
    typed(p, "distance", 0.001)
    ok(a)
    mm = built(a)
    grab(a.root, "design_to_result_part")
    kinds = [f["kind"] for f in ws_of(a).feats]
    assert sorted(set(kinds)) == sorted(["extrude", "plane", "hole", "rib", "revolve", "sweep", "loft", "axis",
                                         "pattern_circular", "pattern_linear", "mirror", "fillet", "chamfer"])
    assert "edge_traits" in ws_of(a).feats[-1]["params"]
    assert project.meshing_problems(a.project) == []
    # Saved and opened again: no box, the same features.
    path = tmp_path / "part.kelmora"
    monkeypatch.setattr(A.filedialog, "asksaveasfilename", lambda **k: str(path))
    a.save_project()
    a.open_project(str(path))
    pump(a.root, 100)
    assert boxes == [] and [f["kind"] for f in a.project["geometry"]["features"]] == kinds
    # Meshed and solved: fixed at the bottom, pressed down on the top.
    a.project["mesh"]["size"] = 0.004
    a.project["bcs"] = {"bottom": {"type": "fixed"}, "top": {"type": "force", "fx": "0", "fy": "0", "fz": "-100"}}
    a.changed()
    a.generate_mesh()
    wait(a, lambda: not a.meshing)
    assert a.mesh is not None, boxes
    a.solve()
    wait(a, lambda: not a.meshing and a.proc is None)
    assert boxes == [] and a.result is not None and a.solve_status.startswith("Solved in "), log_text(a)[-600:]
    assert errors == []


def test_a_shelled_cover_is_loaded_on_its_inside_by_name(win, boxes):
    a = win
    designing(a)
    on_plane(a, "XY")
    command(a, "extrude")
    draw(a, rect(0.0, 0.0, 0.04, 0.03))
    typed(ws_of(a).prop, "depth", 0.01)
    ok(a)
    built(a)
    p = command(a, "shell")
    pick_in_view(a, p, (0.02, 0.015, 0.01), "the top face")
    typed(p, "thickness", 0.002)
    ok(a)
    built(a)
    grab(a.root, "design_to_result_cover")
    a.project["mesh"]["size"] = 0.003
    a.project["bcs"] = {"bottom": {"type": "fixed"}, "shell_1": {"type": "force", "fx": "0", "fy": "0", "fz": "-50"}}
    a.changed()
    a.solve()
    wait(a, lambda: not a.meshing and a.proc is None)
    assert {"left", "right", "front", "back", "bottom", "top", "shell_1"} <= set(a.mesh.facet_set_names)
    assert boxes == [] and a.result is not None, log_text(a)[-600:]
