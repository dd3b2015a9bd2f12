"""The fillet and chamfer dialog with the real gmsh and the real view: the part before the
feature meshed coarsely, its edges listed with lengths and centres, an edge picked by a
click in the 3D view while the dialog is open, and the filleted part meshed end to end."""
import os
import re
import shutil

import numpy as np
import pytest

from kelmora import units
from kelmora.gui import features as F
from kelmora.gui import runner
from kelmora.gui import widgets as w
from feature_support import AGAIN, App, box, drive, error_text, real_click
from tk_support import event_time, grab, pump

pytestmark = pytest.mark.skipif(shutil.which("gmsh") is None and not os.environ.get("KELMORA_GMSH"),
                                reason="the gmsh program is not installed")


@pytest.fixture
def app(root, keep_look):
    w.set_units(units.UnitSystem.preset("mm"))
    a = App(root, viewer=True)
    a.features.append(box("plate", dx=0.1, dy=0.05, dz=0.02))
    yield a
    w.set_units(units.SI)


def loaded(d):
    return d.mesh is not None or error_text(d).startswith("Could not")


def click_edge(app, d, name, ctrl=False, real=False):
    """A click (Ctrl-click) in the view at the middle of the edge's sample points: a real one
    through the X server, or one generated on the view's canvas."""
    v = app.viewer
    pts = np.asarray(v.candidates[name], float)
    x, y = v._project_px(pts[len(pts) // 2:len(pts) // 2 + 1])[0]
    c = v.canvas.get_tk_widget()
    H = c.winfo_height()
    if real:
        return real_click(c, round(x), round(H - y), ctrl)
    t = event_time()
    state = 4 if ctrl else 0
    c.event_generate("<ButtonPress-1>", x=int(round(x)), y=int(round(H - y)), time=t, state=state)
    c.event_generate("<ButtonRelease-1>", x=int(round(x)), y=int(round(H - y)), time=t + 40, state=state)
    c.update()


def edge_along_x(d, y, z):
    """The listed edge running along x at height (y, z)."""
    for name in d.rows:
        b = np.asarray(d.boxes[name])
        c = (b[:3] + b[3:]) / 2
        if b[3] - b[0] > 0.09 and abs(c[1] - y) < 1e-6 and abs(c[2] - z) < 1e-6:
            return name
    raise AssertionError("no edge along x at y=%g, z=%g" % (y, z))


def test_fillet_picked_in_the_view_meshes_end_to_end(app, tmp_path):
    seen = {}
    new = F.default_feature("fillet", "modify", 3, 1, app.features)

    def pick(d):
        if not loaded(d):
            return AGAIN
        seen["folder"] = list(d._folders)
        # the folder names this process, for the sweep after a kill
        seen["owners"] = [open(os.path.join(f, ".owner")).read().strip() for f in d._folders]
        seen["size"] = d.model_size
        seen["rows"] = list(d.rows)
        seen["texts"] = list(d.list.get(0, "end"))
        seen["sel0"] = d.selected()
        top, front = edge_along_x(d, 0.0, 0.02), edge_along_x(d, 0.05, 0.02)
        # The dialog is not modal: a real click in the view, beside it, picks the edge.
        d.geometry("+1010+0")
        d.update()
        if not click_edge(app, d, top, real=True):
            click_edge(app, d, top)
        seen["one"] = (d.selected(), [top])
        seen["title"] = app.viewer.ax.get_title() if hasattr(app.viewer, "ax") else None
        click_edge(app, d, front, ctrl=True)
        seen["two"] = (d.selected(), sorted([top, front], key=d.rows.index))
        click_edge(app, d, front, ctrl=True)
        seen["toggled"] = d.selected()
        click_edge(app, d, front, ctrl=True)
        grab(d, "feature_fillet_dialog")
        d.withdraw()                     # out of the way of the view for the picture
        grab(app.root, "feature_fillet_view")
        d.deiconify()
        d.size.set("0")
        d.ok()
        seen["zero"] = error_text(d)
        d.size.set("4")
        d.ok()
    d = drive(app.root, lambda: F.EdgeDialog(app, new, 1), pick, delay=100)
    assert seen["size"] == pytest.approx(0.1)
    assert len(seen["rows"]) == 12 and seen["sel0"] == []
    assert seen["rows"] == sorted(seen["rows"], key=lambda n: int(n.split("_")[1]))
    lengths = sorted(float(re.match(r"\S+\s+(\S+) mm", t).group(1)) for t in seen["texts"])
    assert lengths == pytest.approx([20] * 4 + [50] * 4 + [100] * 4)
    for text in seen["texts"]:
        assert re.fullmatch(r"edge_\d+ +\s{0,12}[\d.]+ mm   \([-\d.e]+, [-\d.e]+, [-\d.e]+\)", text), text
        assert len(text.split("   (")[0]) >= 9 + 1 + 12
    assert "(50, 0, 20)" in " ".join(seen["texts"])            # centres in mm, 4 figures
    assert seen["one"][0] == seen["one"][1] and seen["two"][0] == seen["two"][1]
    assert seen["toggled"] == seen["one"][1]
    assert seen["zero"] == "Enter a size greater than zero"
    got = d.result
    assert got["op"] == "modify" and got["params"]["radius"] == pytest.approx(0.004)
    assert len(got["params"]["edges"]) == 2 and all(len(b) == 6 for b in got["params"]["edges"])
    assert app.viewer.candidates == {}                           # picking is off again
    assert seen["folder"] and not any(os.path.exists(f) for f in seen["folder"])
    assert seen["owners"] == [str(os.getpid())] * len(seen["folder"])
    assert new["params"]["edges"] == []

    # The stored boxes find both edges again when the fillet is edited.
    app.features.append(got)
    again = {}

    def reopen(d):
        if not loaded(d):
            return AGAIN
        again["sel"] = d.selected()
        again["size"] = d.size.get()
        d.focus_force()
        d.update()
        d.event_generate("<Escape>", when="tail")
    d2 = drive(app.root, lambda: F.EdgeDialog(app, got, 1), reopen, delay=100)
    assert d2.result is None and len(again["sel"]) == 2 and again["size"] == "4"

    # The filleted part meshes, rounded on both edges: it lacks more material than one edge
    # could lose (at most its corner triangle, r^2 L / 2, on a coarse mesh), and at most two.
    app.project["mesh"].update(element="tet4", size=0.01, method="free")
    mesh, spec = runner.build_mesh(app.project, str(tmp_path / "m"))
    nodes, volume = mesh.nodes, 0.0
    for kind, (cells, _ids) in mesh.cells_by_type().items():
        a, b, c, e = (nodes[cells[:, i]] for i in range(4))
        volume += np.abs(np.einsum("ij,ij->i", np.cross(b - a, c - a), e - a)).sum() / 6
    removed, corner = 0.1 * 0.05 * 0.02 - volume, 0.004 ** 2 * 0.1 / 2
    assert 1.05 * corner < removed < 2.05 * corner


def test_chamfer_needs_a_body_before_it_and_an_edge(app):
    seen = {}
    first = F.default_feature("chamfer", "modify", 3, 0, [])

    def fail(d):
        if not loaded(d):
            return AGAIN
        seen["err"] = error_text(d)
        seen["rows"] = d.list.size()
        column = sorted(d.form.frame.grid_slaves(column=0), key=lambda x: int(x.grid_info()["row"]))
        seen["label"] = column[1].cget("text")  # the second row's
        seen["cursor"] = str(d.cget("cursor"))
        d.ok()
        seen["ok"] = error_text(d)
        d.cancel()
    d = drive(app.root, lambda: F.EdgeDialog(app, first, 0), fail, delay=100)
    assert seen["err"] == "Could not build the shape: add at least one shape with the operation 'add'"
    assert seen["rows"] == 0 and seen["label"] == "Distance" and seen["cursor"] == ""
    assert seen["ok"] == "Pick at least one edge" and d.result is None


def test_edge_timer_goes_with_a_window_closed_first(app, monkeypatch):
    calls = []
    monkeypatch.setattr(F.EdgeDialog, "load_edges", lambda self: calls.append(self))

    def close(d):
        d.destroy()
    drive(app.root, lambda: F.EdgeDialog(app, F.default_feature("fillet", "modify", 3, 1, app.features), 1),
          close, delay=1)
    pump(app.root, 100)
    assert calls == []
