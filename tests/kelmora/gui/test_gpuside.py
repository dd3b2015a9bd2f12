"""The viewer's OpenGL side: renderer choice and falling back, the part, mesh and result scenes
with their texts over the view, the camera glide and the mouse, on one shared OpenGL surface
(Xvfb's llvmpipe), read back from the scene and from exact pixels."""
import gc
import math
import os
import subprocess
import sys
import tkinter as tk
import types

import numpy as np
import pytest

from kelmora import Mesh
from kelmora.gui import gpuside as S
from kelmora.gui import viewer as V
from kelmora.gui.camera import Camera
from tk_support import event_time, grab, make_root, pump, pump_until
import xvfb_support

pytest.importorskip("OpenGL.GL")


# ---- module functions ----------------------------------------------------------------

def test_rgb_triangulate_flat_normals():
    assert S._rgb("#FFFFFF") == (1.0, 1.0, 1.0)
    assert S._rgb("#AFC3DC") == pytest.approx((175 / 255, 195 / 255, 220 / 255))
    assert S._rgb((0.1, 0.2, 0.3, 0.5)) == pytest.approx((0.1, 0.2, 0.3))
    with pytest.raises(ValueError):
        S._rgb("#GG0000")
    cases = [([], []),
             ([(1, 2, 3, 4)], [(1, 2, 3), (1, 3, 4)]),
             ([(0, 1, 2, 3), (4, 5, 6, 7), (8, 9, 10)], [(8, 9, 10), (0, 1, 2), (4, 5, 6), (0, 2, 3), (4, 6, 7)]),
             ([(0, 1), (0, 1, 2, 3, 4)], []),
             (np.array([[5, 6, 7]]), [(5, 6, 7)])]
    for faces, rows in cases:
        t = S._triangulate(faces)
        assert t.shape == (len(rows), 3) and [tuple(r) for r in t] == rows
    P = np.array([[[0, 0, 0], [1, 0, 0], [0, 1, 0]], [[0, 0, 0], [0, 1, 0], [1, 0, 0]],
                  [[0, 0, 0], [1, 1, 1], [2, 2, 2]]], float)
    N = S._flat_normals(P)
    assert N.shape == (3, 3, 3)
    assert (N[0] == (0, 0, 1)).all() and (N[1] == (0, 0, -1)).all() and (N[2] == 0).all()


# ---- renderer choice ------------------------------------------------------------------

def chooser(**kw):
    v = types.SimpleNamespace(**{"view": {}, "gl": None, "_gl_failed": None, **kw})
    v.gl_wanted = lambda: S.GpusideMixin.gl_wanted(v)
    return v


@pytest.mark.parametrize("setup, wanted", [
    ({}, True),
    ({"_gl_failed": "no GLX"}, False),
    ({"_gl_failed": ""}, True),
    ({"_gl_force_mpl": True}, False),
    ({"view": {"renderer": "matplotlib"}}, False),
    ({"view": {"renderer": "opengl"}}, True),
    ({"view": {"axes3d": True}}, False),
    ({"env": "matplotlib", "view": {"renderer": "opengl"}}, False),
    ({"env": " OpenGL ", "view": {"renderer": "matplotlib"}}, True),
])
def test_gl_wanted(monkeypatch, setup, wanted):
    setup = dict(setup)
    env = setup.pop("env", None)
    if env is None:
        monkeypatch.delenv("KELMORA_RENDERER", raising=False)
    else:
        monkeypatch.setenv("KELMORA_RENDERER", env)
    monkeypatch.setattr(S, "available", lambda: (True, ""))
    v = chooser(**setup)
    assert S.GpusideMixin.gl_wanted(v) is wanted


def test_gl_status(monkeypatch):
    monkeypatch.delenv("KELMORA_RENDERER", raising=False)
    monkeypatch.setattr(S, "available", lambda: (False, "no X display (Wayland without XWayland?)"))
    v = chooser()
    assert S.GpusideMixin.gl_wanted(v) is False
    assert S.GpusideMixin.gl_status(v) == "3D drawing: Matplotlib (software) (no X display (Wayland without XWayland?))"
    monkeypatch.setattr(S, "available", lambda: (True, ""))
    assert S.GpusideMixin.gl_status(v) == "3D drawing: Matplotlib (software)"
    v.view["renderer"] = "matplotlib"
    assert S.GpusideMixin.gl_status(v) == "3D drawing: Matplotlib (software) (Matplotlib chosen in Preferences)"
    v._gl_failed = "drawing failed: boom"
    assert S.GpusideMixin.gl_status(v).endswith("(drawing failed: boom)")
    v.gl = types.SimpleNamespace(ready=True, gl_renderer="llvmpipe")
    assert S.GpusideMixin.gl_status(v) == "3D drawing: graphics card (llvmpipe, OpenGL ?)"


# ---- one shared viewer on a real surface ------------------------------------------------

@pytest.fixture(scope="module")
def shared():
    os.environ.pop("KELMORA_RENDERER", None)
    root = make_root()
    root.geometry("640x480+0+0")
    from kelmora.gui import widgets
    v = V.Viewer(root, icons=widgets.Icons(root))
    v.pack(fill="both", expand=True)
    pump(root, 30)
    yield root, v
    root.destroy()
    # The viewer and its surface hold the Tk interpreter in reference cycles: free them here,
    # on the thread that made it, not in whichever thread next collects garbage.
    del v
    gc.collect()


@pytest.fixture
def view(shared, monkeypatch):
    """The shared viewer with fresh settings, a log, and no picking."""
    monkeypatch.delenv("KELMORA_RENDERER", raising=False)
    root, v = shared
    v.view.clear()
    v.design = False
    v.log = []
    v.on_log = v.log.append
    v.set_pick(None)
    v._press = None
    v.camera.set_view(25, -60)
    v.root = root
    return v


def settle(v, ms=80):
    pump(v.root, ms)


def cube_mm(size=1.0):
    from kelmora.drawing import ModelMesh
    s = size
    X = np.array([[0, 0, 0], [s, 0, 0], [s, s, 0], [0, s, 0], [0, 0, s], [s, 0, s], [s, s, s], [0, s, s]], float)
    quads = {1: (0, 3, 2, 1), 2: (4, 5, 6, 7), 3: (0, 1, 5, 4), 4: (2, 3, 7, 6), 5: (1, 2, 6, 5), 6: (0, 4, 7, 3)}
    faces = {t: np.array([[q[0], q[1], q[2]], [q[0], q[2], q[3]]]) for t, q in quads.items()}
    edges = [(0, 1), (1, 2), (2, 3), (3, 0), (4, 5), (5, 6), (6, 7), (7, 4), (0, 4), (1, 5), (2, 6), (3, 7)]
    curves = {i + 1: [np.array(e)] for i, e in enumerate(edges)}
    return ModelMesh(X, curves, faces)


NORMALS = {1: (0, 0, -1), 2: (0, 0, 1), 3: (0, -1, 0), 4: (0, 1, 0), 5: (1, 0, 0), 6: (-1, 0, 0)}


def test_part_scene(view):
    mm = cube_mm()
    view.solid(mm, title="Cube", faces={3: "#FF0000"}, curves={1: "#00FF00"})
    settle(view)
    assert view.gl_active and view.ax is None and view.dim == 3 and view.is_3d()
    assert view._gl_last == ("solid", (mm,), {"title": "Cube", "faces": {3: "#FF0000"}, "curves": {1: "#00FF00"},
                                              "edges": True})
    assert view.gl_status().startswith("3D drawing: graphics card (")   # logged by the first test to draw
    bar = view.viewbar                                    # the view buttons over the surface, for 3D
    assert bar.place_info()["in"] == view.gl and bar.orient_button in bar._shown
    sc = view.gl.scene
    assert sc.tris.shape == (12, 3, 3) and list(sc.tags) == [1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6]
    for i, t in enumerate(sc.tags):                       # every corner creased: its face's normal
        assert np.allclose(sc.normals[i], NORMALS[int(t)])
    assert np.allclose(sc.colours[sc.tags == 3], (1, 0, 0)) and np.allclose(sc.colours[sc.tags != 3], S.SOLID_RGB)
    rec = view._solid
    assert list(rec) == ["mm", "poly", "normals", "tags", "faces", "curves", "edges", "show_edges", "gl"]
    assert rec["gl"] is True and rec["faces"] == {3: "#FF0000"}
    names = [e["name"] for e in sc.lines]
    assert names == ["edges", "picked"]
    assert len(sc.lines[0]["strips"]) == 11 and sc.lines[0]["visible"] is True and sc.lines[0]["width"] == 1.4
    assert sc.lines[1]["colour"] == (0.0, 1.0, 0.0, 1.0) and sc.lines[1]["width"] == 3.0
    assert view._gl_title.winfo_manager() == "place" and view._gl_title.cget("text") == "Cube"
    # Recolouring: hover and highlight changes only recolour.
    rec["faces"][5] = "#0000FF"
    view._shade()
    assert np.allclose(sc.colours[sc.tags == 5], (0, 0, 1)) and view.gl.scene is sc
    view.set_edges(False)
    assert sc.lines[0]["visible"] is False and rec["show_edges"] is False
    # The design workspace shows the title on the status line.
    status = []
    view.on_status = status.append
    view.design = True
    view.solid(mm, title="Cube", edges=False)
    assert status == ["Cube"] and view._gl_title.winfo_manager() == ""
    assert view.gl.scene.lines[0]["visible"] is False and len(view.gl.scene.lines[0]["strips"]) == 12
    grab(view, "gpuside_part_design")


def test_fit_keeps_zoom_for_the_same_model(view):
    view.solid(cube_mm())
    view.gl.zoom_at(0.5)
    half = view.gl.half
    view.solid(cube_mm())                                 # same box: zoom kept
    assert view.gl.half == half
    view.solid(cube_mm(1000.0))                           # same shape, 1000 times larger: fitted
    assert view.gl.half > 100 * half
    big = view.gl.half
    view.scene3d((0, 0, 0), (1000, 1000, 1000))
    assert view._solid is None and view._gl_key is None
    view.gl.zoom_at(0.5)
    view.solid(cube_mm(1000.0))                           # after the empty box a part is fitted
    assert view.gl.half == pytest.approx(big)
    assert [list(b) for b in view._gl_box] == [[0, 0, 0], [1000, 1000, 1000]]


def test_overlay(view):
    view.scene3d((0, 0, 0), (1, 1, 1))
    plane = ("XY", "A", [(0, 0, 0), (2, 0, 0), (2, 2, 0), (0, 2, 0)], "#3366CC")
    sketch = ([[(0, 0, 0), (1, 1, 0)], [(5, 5, 5)]], "#FF0000", 2.0)
    fixed = ([[(0, 0, 1), (0, 3, 1)]], "black", 1.0, False)
    view.overlay([plane, ("YZ", "", [(0, 0, 0), (0, 1, 0), (0, 1, 1), (0, 0, 1)], "green")],
                 [sketch, fixed, ([[(9, 9, 9)]], "red", 1.0)])
    settle(view)
    sc = view.gl.scene
    assert view._gl_overlay_args[0][0][0] == plane and view._plane_alpha == 0.1
    assert [p["alpha"] for p in sc.planes] == [0.1, 0.1] and list(sc.planes[0]) == ["name", "corners", "colour",
                                                                                        "alpha", "width"]
    assert set(view._overlay) == {"XY", "YZ"} and view._overlay["XY"][0] is sc.planes[0]
    assert [(e["optional"], e["visible"], e["on_top"]) for e in sc.lines] == [(True, False, True), (False, True, True)]
    assert len(sc.lines[0]["strips"]) == 1 and list(sc.hi) == [1, 3, 1]  # the empty box grows to the lines
    (lbl, at), = view._gl_labels
    assert lbl.cget("text") == " A" and lbl.cget("foreground") == "#3366CC" and list(at) == [0, 2, 0]
    assert lbl.winfo_manager() == "place"
    view.set_sketches_shown(True)
    assert sc.lines[0]["visible"] is True
    # Over a part: alpha 0.05, the part's edges stay, the previous overlay goes, the box is the part's.
    view.solid(cube_mm())
    view.overlay([plane], [sketch])
    view.overlay([plane], [fixed])
    sc = view.gl.scene
    assert view._plane_alpha == 0.05 and [e.get("name", "overlay") for e in sc.lines] == ["edges", "overlay"]
    assert list(sc.hi) == [1, 1, 1]
    view.solid(cube_mm(), curves={2: "red"})               # the part again: overlay lines kept first
    view._gl_edges()
    assert [e.get("name") for e in view.gl.scene.lines] == ["edges", "picked"]
    view.overlay([], [])
    assert view.gl.scene.planes == [] and view._gl_labels == []


def test_labels_follow_projection(view):
    view.scene3d((0, 0, 0), (1, 1, 1))
    settle(view)
    view._gl_set_labels([("a", (0, 0, 0), (1, 0, 0)), ("b", (1, 1, 1), (0, 0.5, 0))])
    (la, _), (lb, _) = view._gl_labels
    W, H = view.gl.size_px()
    spots = {"in": [(100.7, 50.2), (W - 0.5, H - 0.5)], "out": [(W, 10), (-0.1, 10)]}
    for kind, (p, q) in spots.items():
        view.gl.project = lambda pts, p=p, q=q: np.array([p, q])
        view._gl_place_labels()
        shown = [lbl.winfo_manager() == "place" for lbl in (la, lb)]
        assert shown == ([True, True] if kind == "in" else [False, False])
    view.gl.project = lambda pts: np.array([(100.7, 50.2), (W, 0)])
    view._gl_place_labels()
    info = la.place_info()
    assert (info["x"], info["y"], info["anchor"]) == ("103", "48", "sw") and lb.winfo_manager() == ""
    assert lb.cget("foreground") == "#007F00"
    del view.gl.project
    view._gl_set_labels([])
    assert view._gl_labels == []


def test_decorations(view):
    view.scene3d((0, 0, 0), (1, 1, 1))
    view.view["background"] = "#808080"
    assert view._gl_background() == ("plain", (128 / 255,) * 3)
    view.view["background"] = "#7F7F7F"
    from kelmora.gui import widgets
    theme = widgets.PAL.get("theme")
    try:
        view.view["background"] = "gradient"
        assert view._gl_background() == ("gradient", ((1.0, 1.0, 1.0), S._rgb("#AFC3DC")))
        for t, chip in (("dark", "#1E252D"), ("light", "#F7F8FA"), ("contrast", "#F7F8FA")):
            widgets.PAL["theme"] = t
            assert view._gl_chip_bg() == chip
        view.design = True
        widgets.PAL["theme"] = "light"
        kind, img = view._gl_background()
        assert kind == "image" and img.shape == (256, 256, 3) and img.mean() > 0.5
        widgets.PAL["theme"] = "contrast"
        assert view._gl_background()[0] == "plain"
    finally:
        widgets.PAL["theme"] = theme
        view.design = False
    view.view["background"] = "theme"
    assert view._gl_background() == ("plain", S._rgb(view.background()))
    # The chip takes the plain backdrop's colour exactly, truncated.
    view._gl_background = lambda: ("plain", (0.5, 0.5, 0.5))
    assert view._gl_chip_bg() == "#7F7F7F"
    del view._gl_background
    view._gl_set_title("")
    assert view._gl_title.winfo_manager() == ""
    view._gl_set_legend([("a", (1, 0, 0)), ("b", (0, 0, 1))])
    rows = view._gl_legend.winfo_children()
    assert len(rows) == 2 and rows[0].winfo_children()[0].cget("background") == "#FF0000"
    view._gl_set_legend([])
    assert view._gl_legend.winfo_children() == [] and view._gl_legend.winfo_manager() == ""
    # Colour scale: on a surface not laid out yet 165 pixels, ticks from lo to hi.
    import matplotlib
    cm = matplotlib.colormaps["viridis"]
    c = view._gl_cbar
    for h, height in ((1, 165), (400, 220), (582, 320)):
        view.gl.winfo_height = lambda h=h: h
        view._gl_set_colourbar(cm, 0, 1, "label")
        assert int(c.cget("height")) == height
    view.gl.winfo_height = lambda: 1
    view._gl_set_colourbar(cm, -250, 123456, "x" * 12)
    texts = [c.itemcget(i, "text") for i in c.find_all() if c.type(i) == "text"]
    # The digits the ticks' spacing shows, no float noise.
    assert texts == ["-250", "2.45e+04", "4.92e+04", "7.4e+04", "9.87e+04", "1.23e+05", "x" * 12]
    view._gl_set_colourbar(cm, 0, 1.0005, "x")
    texts = [c.itemcget(i, "text") for i in c.find_all() if c.type(i) == "text"]
    assert texts == ["0", "0.2", "0.4", "0.6", "0.8", "1", "x"]
    # A field small beside its level keeps its ticks apart (four digits read 293.2 five times,
    # 1.013e+05 six times).
    for lo, hi, want in ((293.15, 293.2, ["293.15", "293.16", "293.17", "293.18", "293.19", "293.2"]),
                         (101325, 101330, ["101325", "101326", "101327", "101328", "101329", "101330"])):
        view._gl_set_colourbar(cm, lo, hi, "x")
        assert [c.itemcget(i, "text") for i in c.find_all() if c.type(i) == "text"][:6] == want
    view._gl_set_colourbar(cm, -250, 123456, "x" * 12)
    items = [i for i in c.find_all() if c.type(i) == "text"]
    ys = [c.coords(i)[1] for i in items][:6]
    bar, = c.find_withtag("bar")
    top, img = c.coords(bar)[1], c._kx_bar
    # The ticks spread evenly from the bottom to the top of the bar, which starts below its name.
    assert ys == pytest.approx(np.linspace(155, top, 6)) and c.bbox(items[-1])[3] < top - 4
    # The bar is one picture reaching down to its lowest tick, the map's top colour first; its
    # rows are not items of their own (some 300 of them had taken a Tk call each).
    assert (img.width(), top + img.height()) == (18, 155)
    assert img.get(0, 0) == (253, 231, 36) and img.get(17, img.height() - 1) == (68, 1, 84)
    assert len(c.find_all()) == 1 + 1 + 6 * 2 + 1
    # The width its name's twelve characters take (94 pixels), or its widest text as drawn with
    # a margin where that is wider (in DejaVu Sans, not in Noto Sans).
    assert int(c.cget("width")) == max(94, max(c.bbox(i)[2] for i in items) + 6)
    assert c.winfo_manager() == "place"
    # A title in wide characters fits the scale as drawn, not as counted.
    for title in ("ミーゼス応力 (Pa)", "Von-Mises-Vergleichsspannung (Pa)"):
        view._gl_set_colourbar(cm, 0, 1, title)
        item = [i for i in c.find_all() if c.type(i) == "text"][-1]
        assert c.bbox(item)[2] <= int(c.cget("width"))
    view._gl_set_colourbar(None, 0, 1, "")
    assert c.winfo_manager() == ""
    del view.gl.winfo_height
    view._gl_clear_decorations()
    view._gl_clear_decorations()


def test_texts_over_the_picture_grow_with_the_interface_size(view):
    # At 150 % the legend, title and colour scale kept their 100 % type over a window grown around them.
    from tkinter import font
    import matplotlib
    from kelmora.gui import widgets
    cm, sizes = matplotlib.colormaps["viridis"], {}
    view.scene3d((0, 0, 0), (1, 1, 1))
    view.gl.winfo_height = lambda: 400
    try:
        for scale in (1.0, 1.5):
            widgets.PX["f"] = scale
            view._gl_set_title("Cube")
            view._gl_set_legend([("bolt_hole", (1, 0, 0))])
            view._gl_set_colourbar(cm, -250, 123456, "Von Mises (Pa)")
            label = view._gl_legend.winfo_children()[0].winfo_children()[1]
            c = view._gl_cbar
            texts = [i for i in c.find_all() if c.type(i) == "text"]
            sizes[scale] = [font.Font(font=w.cget("font")).actual("size") for w in (label, view._gl_title)] + \
                [font.Font(font=c.itemcget(texts[0], "font")).actual("size")]
            assert all(c.bbox(i)[2] <= int(c.cget("width")) for i in texts), scale
    finally:
        del view.gl.winfo_height
        view._gl_clear_decorations()
    assert all(big > small for big, small in zip(sizes[1.5], sizes[1.0])), sizes


class RotatedFacets:
    """A mesh whose quadrilateral facets start one corner further on than its boundary faces."""

    def __init__(self, mesh):
        self.mesh = mesh

    def __getattr__(self, name):
        return getattr(self.mesh, name)

    def facets(self, name):
        return {t: np.roll(np.asarray(c)[:, :4], 1, axis=1) if t.startswith("quad") else c
                for t, c in self.mesh.facets(name).items()}


def orange_pixels(img):
    a = np.asarray(img, float)
    r, g, b = a[..., 0], a[..., 1], a[..., 2]
    return int(((r > 120) & (g > 0.3 * r) & (g < 0.62 * r) & (b < 0.3 * r)).sum())


def test_mesh_scene(view):
    m = Mesh.cuboid(1, 0.5, 0.3, 8, 4, 3, "hex8")
    view.mesh(m)
    settle(view)
    sc = view.gl.scene
    assert view._gl_last == ("mesh", (m,), {"highlight": None, "title": None})
    n_faces = 2 * (8 * 4 + 8 * 3 + 4 * 3)
    assert sc.tris.shape == (2 * n_faces, 3, 3) and sc.shading == 0.8
    tab = np.array(__import__("matplotlib").colormaps["tab10"].colors)
    mixed = 0.4 * np.array(S.MESH_BASE) + 0.6 * tab[:6]
    rows = view._gl_legend.winfo_children()
    assert [r.winfo_children()[1].cget("text") for r in rows] == list(m.facet_set_names)
    assert len({tuple(c) for c in sc.colours}) == 6
    for i, name in enumerate(m.facet_set_names):
        assert rows[i].winfo_children()[0].cget("background") == "#%02X%02X%02X" % tuple(int(x * 255) for x in mixed[i])
    assert view._gl_title.cget("text") == "96 cells, 180 nodes (hex8)"
    wire = sc.lines[0]
    assert wire["name"] == "mesh" and wire["width"] == 0.8 and "visible" not in wire
    from kelmora import plot
    sides = {tuple(sorted((f[i], f[(i + 1) % 4]))) for f, _ in plot.boundary_faces(m) for i in range(4)}
    assert len(wire["segs"]) == len(sides)                # each side once, no diagonals
    assert view._solid is None
    # A picked set whose facets start at another corner still turns orange (both halves).
    rot = RotatedFacets(m)
    view.mesh(rot, highlight=["top"], title="ignored")
    orange = np.all(view.gl.scene.colours == S.HIGHLIGHT_RGB, axis=1)
    assert orange.sum() == 2 * 8 * 3 and np.allclose(view.gl.scene.tris[orange][:, :, 1], 0.5)
    assert view._gl_title.cget("text") == "Boundary 'top' (orange)" and view._gl_legend.winfo_manager() == ""
    view.camera.set_view(25, 120)                          # the top (y = 0.5) towards the eye
    view.mesh(m, highlight=["top", "front"])
    settle(view)
    assert view._gl_title.cget("text") == "2 selected: top, front (orange)"
    img = grab(view, "gpuside_mesh_picked")
    assert orange_pixels(img) > 5000
    names = ["s%d" % i for i in range(7)]
    view.mesh(m, highlight=names)
    assert view._gl_title.cget("text") == "7 selected: s0, s1, s2, s3, s4, s5, ... (orange)"
    assert np.allclose(view.gl.scene.colours, S.MESH_BASE)


def test_many_sets_are_not_coloured(view):
    m = Mesh.cuboid(1, 1, 1, 2, 2, 2, "tet4")

    class Many(RotatedFacets):
        facet_set_names = ["s%d" % i for i in range(13)]

        def facets(self, name):
            return self.mesh.facets("top")

    view.mesh(Many(m))
    assert np.allclose(view.gl.scene.colours, S.MESH_BASE) and view._gl_legend.winfo_manager() == ""
    view.mesh(Many(m), highlight="s3")
    assert np.all(view.gl.scene.colours == S.HIGHLIGHT_RGB, axis=1).sum() == 8


def test_result_scene(view):
    m = Mesh.cuboid(1, 0.5, 0.3, 6, 3, 2, "hex8")
    view.result(m, m.nodes[:, 0], "x", label="")
    settle(view)
    sc = view.gl.scene
    assert view.gl_active and view._gl_last[0] == "result" and view.probe is None
    assert sc.values.shape == sc.tris.shape[:2] and sc.values.min() == 0 and sc.values.max() == 1
    assert sc.cmap.shape == (256, 3) and sc.bands == 0 and sc.shading == 0.55 and sc.lines == []
    assert view._gl_cbar.winfo_manager() == "place"
    texts = [view._gl_cbar.itemcget(i, "text") for i in view._gl_cbar.find_all() if view._gl_cbar.type(i) == "text"]
    assert texts[-1] == "x" and texts[0] == "0" and texts[5] == "1"
    # Fitted clear of the colour scale at the right edge, in the middle of the rest.
    g = view.gl
    assert g.reserve_right == int(view._gl_cbar.cget("width")) + 20
    g.fit()  # at the size the view has now
    W, H = g.size_px()
    corners = np.array([[x, y, z] for x in (0, 1) for y in (0, 0.5) for z in (0, 0.3)])
    xs = W / 2 + (corners - g.centre) @ np.asarray(g.camera.right) * H / (2 * g.half)
    assert 0 < xs.min() and xs.max() < W - g.reserve_right
    assert (xs.min() + xs.max()) / 2 == pytest.approx((W - g.reserve_right) / 2, abs=1)
    smooth = view.gl.snapshot()
    # Cell values: one colour per cell face, both halves of a quadrilateral alike.
    cells = np.arange(m.n_cells, dtype=float)
    assert view._gl_field(m, cells, "cells", edges=True) is True
    v = view.gl.scene.values
    assert (v[:, 0] == v[:, 1]).all() and (v[:, 1] == v[:, 2]).all() and (v[0::2] == v[1::2]).all()
    assert view.gl.scene.lines[0]["colour"] == (0.0, 0.0, 0.0, 0.35)
    # Wrong length: nothing changes at all.
    before = (view.gl.scene, view._gl_title.cget("text"))
    assert view._gl_field(m, np.zeros(5), "bad") is False
    assert (view.gl.scene, view._gl_title.cget("text")) == before
    # Bands: sharp steps where the smooth picture blends.
    view.view["bands"] = 5
    view.result(m, m.nodes[:, 0], "x")
    assert view.gl.scene.bands == 5
    settle(view)
    banded = view.gl.snapshot()
    grab(view, "gpuside_result_bands")
    row_s, row_b = smooth[smooth.shape[0] // 2], banded[banded.shape[0] // 2]
    assert len({tuple(p) for p in row_b}) < 16 < len({tuple(p) for p in row_s})
    view.view.clear()
    # The same mesh keeps zoom and pan; a deformation that changes the box refits.
    view.gl.zoom_at(0.5)
    half = view.gl.half
    view.result(m, m.nodes[:, 1], "y")
    assert view.gl.half == half
    view.result(m, m.nodes[:, 1], "y", displacement=np.ones((m.n_nodes, 3)), scale=0.0)
    assert view.gl.half == half
    view.result(m, m.nodes[:, 1], "y", displacement=np.tile((2.0, 0, 0), (m.n_nodes, 1)), scale=1.0)
    assert view.gl.half != half
    # Other styles and 2D results never go to OpenGL.
    view.view["style"] = "dots"
    view.result(m, m.nodes[:, 0], "x")
    assert not view.gl_active and view.ax is not None and view._gl_cbar.winfo_manager() == ""


def test_a_narrow_view_at_150_percent_keeps_title_scale_and_model_apart(view):
    # A long title once ran off both edges and the scale's name made it so wide that the
    # model lay under it: now the title wraps and ends in "...", the name wraps, and the
    # model is fitted again once the view has narrowed.
    from kelmora.gui import widgets
    m = Mesh.cuboid(1, 0.4, 0.3, 6, 3, 2, "hex8")
    root = view.root
    widgets.PX["f"] = 1.5
    try:
        view.result(m, m.nodes[:, 0] * 1e3, "Von Mises stress (MPa), deformation x 123 of the final load step",
                    label="Von Mises stress (MPa)")
        root.geometry("400x560")
        settle(view, 300)
        g, t, c = view.gl, view._gl_title, view._gl_cbar
        W, H = g.size_px()
        assert W <= 400
        text = t.cget("text")
        assert text.endswith("...") and text.count("\n") == 1
        side = view.viewbar.winfo_width()
        assert side < t.winfo_x() and t.winfo_x() + t.winfo_width() < W - side
        assert "\n" in c.itemcget(c.find_all()[-1], "text")       # the scale's name wraps
        assert g.reserve_right < W / 2
        corners = np.array([[x, y, z] for x in (0, 1) for y in (0, 0.4) for z in (0, 0.3)])
        xs = g.project(corners)[:, 0]
        assert 0 < xs.min() and xs.max() < c.winfo_x()
        grab(view, "gpuside_narrow_150")
    finally:
        widgets.PX["f"] = 1.0
        root.geometry("640x480")
        view._gl_clear_decorations()
        settle(view, 100)


def test_result_grab(view):
    m = Mesh.cuboid(1, 0.4, 0.3, 20, 8, 6, "tet4")
    view.camera.set_view(25, -60)
    view.view["cmap"] = "turbo"
    view.result(m, np.hypot(m.nodes[:, 0], m.nodes[:, 2]), "Distance", label="r (m)", edges=True)
    settle(view)
    img = grab(view, "gpuside_result")
    bg = np.asarray(view.gl.snapshot())[5, 5]
    chip = img.getpixel((view._gl_title.winfo_x() + 2, view._gl_title.winfo_y() + 2))
    assert tuple(chip) == tuple(bg)                        # the title chip has the backdrop's colour


def test_a_saved_picture_carries_its_title_and_colour_scale(view, tmp_path):
    # Tk draws them over the surface; the saved pixels once had neither.
    from PIL import Image
    m = Mesh.cuboid(1, 0.4, 0.3, 10, 4, 3, "hex8")
    view.result(m, m.nodes[:, 0], "Distance along x", label="x (m)")
    settle(view)
    raw = np.asarray(view.gl.snapshot()).astype(int)
    for ext in (".png", ".bmp"):
        view.save(str(tmp_path / ("r" + ext)))
        saved = np.asarray(Image.open(tmp_path / ("r" + ext)).convert("RGB")).astype(int)
        assert saved.shape == raw.shape
        H, W = raw.shape[:2]
        bar = slice(H // 3, 2 * H // 3), slice(W - int(view._gl_cbar.cget("width")) - 2, W - 10)
        top = slice(0, 20), slice(W // 2 - 40, W // 2 + 40)
        for rows, cols in (bar, top):
            assert (np.abs(saved[rows, cols] - raw[rows, cols]).sum(axis=2) > 60).sum() > 50
        # The model itself is the surface's own picture.
        assert (np.abs(saved[H // 2, W // 3] - raw[H // 2, W // 3]) <= 2).all()
    # A mesh picture's legend of boundary sets, at the top left.
    view.mesh(m)
    settle(view)
    assert view._gl_legend_items
    raw = np.asarray(view.gl.snapshot()).astype(int)
    view.save(str(tmp_path / "m.png"))
    saved = np.asarray(Image.open(tmp_path / "m.png").convert("RGB")).astype(int)
    corner = saved[10:60, 10:90] - raw[10:60, 10:90]
    assert (np.abs(corner).sum(axis=2) > 60).sum() > 50


# ---- camera glide ------------------------------------------------------------------------

def test_glide(view):
    view.solid(cube_mm())
    settle(view)
    moved = []
    view._camera_moved = lambda: moved.append(1)
    try:
        view.view_preset("x")
        assert view._glide_job is not None
        w_mid = view.camera.w.copy()
        pump_until(view.root, lambda: view._glide_job is None, "the glide to end")
        target = Camera(0, 0)
        assert view._glide_job is None and moved == [1]
        assert np.array_equal(view.camera.w, target.w / np.linalg.norm(target.w)) and not np.allclose(w_mid, target.w)
        # An up along the view direction keeps the present up: never NaN.
        view._gl_glide((0, 0, 1), (0, 0, 2))
        pump_until(view.root, lambda: view._glide_job is None, "the glide to end")
        assert np.isfinite(view.camera.w).all() and np.isfinite(view.camera.up).all()
        assert np.allclose(view.camera.w, (0, 0, 1)) and abs(view.camera.up @ view.camera.w) < 1e-12
        # Home: only the framing glides; a second glide cancels the first.
        view.gl.zoom_at(0.3)
        view.gl.pan(50, 0)
        view.home()
        job = view._glide_job
        assert job is not None
        view.orient((1, -1, 1), (0, 0, 1))
        assert view._glide_job != job
        half = view.gl.half                                # the framing stays where the home glide left it
        pump_until(view.root, lambda: view._glide_job is None, "the glide to end")
        assert view.gl.half == half and np.allclose(view.camera.w, np.array((1, -1, 1)) / math.sqrt(3))
        view.home()
        pump_until(view.root, lambda: view._glide_job is None, "the glide to end")
        assert view.gl.half == pytest.approx(view.gl._fit_half(*view._gl_box))
        # Animation off: one step.
        moved.clear()
        view.view["animate"] = False
        view.view_preset("z")
        assert view._glide_job is None and moved == [1]
    finally:
        del view._camera_moved


# ---- mouse and wheel ---------------------------------------------------------------------

def press_drag_release(g, button, path, state=0):
    t = event_time()
    (x0, y0), rest = path[0], path[1:]
    g.event_generate("<ButtonPress-%d>" % button, x=x0, y=y0, state=state, time=t)
    for i, (x, y) in enumerate(rest):
        g.event_generate("<Motion>", x=x, y=y, state=state | (128 << button), time=t + 10 * (i + 1))
    x, y = path[-1]
    g.event_generate("<ButtonRelease-%d>" % button, x=x, y=y, state=state, time=t + 10 * len(path) + 10)
    g.update()


def test_modifiers():
    cases = [(0, ""), (4, "ctrl"), (4 | 1, "ctrl"), (1 | 8, "shift"), (8, "alt"), (0x20000, "alt"), (2 | 16, "")]
    assert [S.GpusideMixin._tk_modifier(s) for s, _ in cases] == [m for _, m in cases]


def test_mouse(view):
    view.solid(cube_mm())
    settle(view, 120)
    g = view.gl
    W, H = g.size_px()
    w0 = view.camera.w.copy()
    press_drag_release(g, 1, [(200, 200), (201, 200), (230, 210), (260, 215)])
    assert not np.allclose(view.camera.w, w0) and view._press is None
    # Short moves do nothing; pan follows the pointer; zoom about the press point.
    w0, c0 = view.camera.w.copy(), g.centre.copy()
    press_drag_release(g, 1, [(200, 200), (202, 200)])
    assert np.array_equal(view.camera.w, w0)
    press_drag_release(g, 2, [(200, 200), (260, 200)])
    assert np.allclose(g.centre, c0 - view.camera.right * 60 * 2 * g.half / H)
    h0 = g.half
    press_drag_release(g, 3, [(300, 200), (300, 250), (300, 350), (300, 200)])
    assert g.half == pytest.approx(h0)
    press_drag_release(g, 3, [(300, 200), (300, 350)])
    assert g.half == pytest.approx(h0 * math.exp(1))
    # Roll: a drag to the right turns the model clockwise.
    up0 = view.camera.up.copy()
    press_drag_release(g, 1, [(200, 200), (210, 200)], state=8)
    assert view.camera.up @ up0 == pytest.approx(math.cos(math.radians(4.0)))
    # Box zoom with Ctrl + right.
    half, centre = g.half, g.centre.copy()
    press_drag_release(g, 3, [(100, 100), (200, 180), (300, 250)], state=4)
    assert g.overlay2d is None
    k = 2 * half / H
    assert g.half == pytest.approx(half * max(200 / W, 150 / H))
    assert np.allclose(g.centre, centre + view.camera.right * (200 - W / 2) * k - view.camera.up * (175 - H / 2) * k)
    half = g.half
    press_drag_release(g, 3, [(100, 100), (103, 100), (104, 300)], state=4)
    assert g.half == half                                  # 4 pixels wide: the band goes, nothing else
    # The wheel: Button-4 zooms in by 0.85 about the pointer.
    g.event_generate("<Button-4>", x=W // 2, y=H // 2)
    assert g.half == pytest.approx(half * 0.85)
    view._gl_wheel(3, W / 2, H / 2)
    assert g.half == pytest.approx(half * 0.85 ** 4)
    # A style without the pair: the drag does nothing.
    view.view["navigation"] = "middle_shift"
    w0 = view.camera.w.copy()
    press_drag_release(g, 1, [(200, 200), (260, 260)])
    assert np.array_equal(view.camera.w, w0)
    view.view.clear()


def test_click_picks_and_hover(view):
    view.camera.set_view(90, -90)                          # looking down z: the top face (tag 2) up front
    view.scene3d((0, 0, 0), (1, 1, 1))                     # forgets the last fit: the cube is fitted
    view.solid(cube_mm())
    settle(view, 120)
    g = view.gl
    picks, hovers = [], []
    view.set_pick(lambda name, add: picks.append((name, add)), candidates={"face:2": [(0.5, 0.5, 1.0)]},
                  hover=hovers.append)
    W, H = g.size_px()
    press_drag_release(g, 1, [(W // 2, H // 2)])
    press_drag_release(g, 1, [(W // 2, H // 2)], state=4)
    assert picks == [("face:2", False), ("face:2", True)]
    press_drag_release(g, 1, [(W // 2, H // 2), (W // 2 + 3, H // 2)])   # began a drag, still a click
    press_drag_release(g, 1, [(W // 2, H // 2), (W // 2 + 10, H // 2), (W // 2, H // 2)])  # went away: no pick
    assert len(picks) == 3
    g.event_generate("<Motion>", x=W // 2, y=H // 2)
    pump(view.root, 60)
    assert hovers[-1] == "face:2" and view._solid["faces"][2] == V.HOVER_COLOUR
    g.event_generate("<Leave>", x=1, y=1)
    pump(view.root, 30)
    assert hovers[-1] is None and 2 not in view._solid["faces"]
    view.set_pick(None)
    # A double click fits the view.
    g.zoom_at(0.2)
    t = event_time()
    for dt in (0, 100):
        g.event_generate("<ButtonPress-1>", x=50, y=50, time=t + dt)
        g.event_generate("<ButtonRelease-1>", x=50, y=50, time=t + dt + 20)
    pump_until(view.root, lambda: view._glide_job is None, "the fitting glide to end")
    assert g.half == pytest.approx(g._fit_half(*view._gl_box))


# ---- falling back ---------------------------------------------------------------------------

def test_fail_replays_with_matplotlib(view, monkeypatch):
    m = Mesh.cuboid(1, 1, 1, 2, 2, 2, "hex8")
    view.mesh(m, highlight="top")
    settle(view)
    view._gl_overlay_args = (([], []), {})
    try:
        view._gl_fail("drawing failed: test")
        assert view.log[-1] == "3D drawing falls back to Matplotlib: drawing failed: test"
        assert not view.gl_active and view.ax is not None and view._gl_last is None
        assert view.viewbar.place_info()["in"] == view.canvas.get_tk_widget()
        assert view._gl_title.winfo_manager() == "" and not view.gl_wanted()
        view.mesh(m)
        assert not view.gl_active and view.ax is not None
        # A replay that fails itself leaves a message on the view and a line in the log.
        view._gl_last = ("mesh", (None,), {})
        view._gl_fail("drawing failed: again")
        assert view.log[-1].startswith("The picture could not be drawn: AttributeError")
        texts = [t.get_text() for t in view.fig.texts] + [t.get_text() for a in view.fig.axes for t in a.texts]
        assert "This picture cannot be drawn" in texts
    finally:
        view._gl_failed = None
        view._gl_last = None


def test_fallback_without_glx(tmp_path):
    """Xvfb without GLX: PyOpenGL imports, the context cannot be made, and the picture that
    asked for it is drawn by Matplotlib with the reason logged."""
    script = r"""
import sys, tkinter as tk
sys.path.insert(0, %r)
from tk_support import pump
from kelmora import Mesh
from kelmora.gui import viewer as V
root = tk.Tk(); root.geometry("400x300+0+0")
v = V.Viewer(root); log = []; v.on_log = log.append; v.pack(fill="both", expand=True); pump(root, 30)
v.mesh(Mesh.cuboid(1, 1, 1, 2, 2, 2, "hex8"), highlight="top")
pump(root, 200)
print("LOG", log)
print("STATE", v.gl_active, v.ax is not None, v._gl_failed is not None, v.gl_wanted())
print("STATUS", v.gl_status())
root.destroy()
""" % os.path.dirname(os.path.abspath(__file__))
    path = tmp_path / "noglx.py"
    path.write_text(script)
    import kelmora
    env = dict(os.environ)
    env.pop("KELMORA_RENDERER", None)
    env["PYTHONPATH"] = os.path.dirname(os.path.dirname(os.path.abspath(kelmora.__file__)))
    with xvfb_support.server("-extension", "GLX", "-screen", "0", "800x600x24", "-dpi", "96") as env["DISPLAY"]:
        out = subprocess.run([sys.executable, str(path)], capture_output=True, text=True, timeout=120, env=env)
    assert out.returncode == 0, out.stderr[-2000:]
    lines = dict(l.split(" ", 1) for l in out.stdout.splitlines() if l[:3] in ("LOG", "STA"))
    assert "3D drawing falls back to Matplotlib: " in lines["LOG"]
    assert lines["STATE"] == "False True True False"
    assert lines["STATUS"].startswith("3D drawing: Matplotlib (software) (")


@pytest.fixture(scope="module")
def plate():
    """A plate with a round hole meshed by gmsh: flat faces, a smooth hole and its seam."""
    from kelmora import drawing
    from kelmora.geometry import Geometry, find_gmsh
    if find_gmsh() is None:
        pytest.skip("the gmsh program is not installed")
    g = Geometry(3)
    g.cut(g.box(0, 0, 0, 0.1, 0.06, 0.02), g.cylinder((0.05, 0.03, -0.01), (0, 0, 0.04), 0.012))
    return drawing.model_mesh(g, 0.005)


def test_designed_part(view, plate):
    mm = plate
    seams = [t for t, polys in mm.curves.items() if any(mm.edge_kind(p) == "seam" for p in polys)]
    assert seams
    X = np.asarray(mm.nodes)
    hole = next(t for t, T in mm.faces.items()
                if np.allclose(np.hypot(X[np.asarray(T)][..., 0] - 0.05, X[np.asarray(T)][..., 1] - 0.03), 0.012))
    top = next(t for t, T in mm.faces.items() if np.allclose(X[np.asarray(T)][..., 2], 0.02))
    view.camera.set_view(50, -70)
    view.solid(mm, title="Plate", faces={top: V.HIGHLIGHT}, curves={seams[0]: "#2E6FBF"})
    view.overlay([("XZ", "XZ", [(-0.01, 0.03, -0.01), (0.11, 0.03, -0.01), (0.11, 0.03, 0.03), (-0.01, 0.03, 0.03)],
                   "#3B6FD4")], [([[(0, 0, 0.02), (0.1, 0.06, 0.02)]], "#C0392B", 2.0, False)])
    settle(view, 150)
    sc = view.gl.scene
    # The seam is no edge, but drawn when its curve is picked; picked curves are not edges too.
    edge_strips = next(e for e in sc.lines if e.get("name") == "edges")["strips"]
    seam_pts = {tuple(X[i]) for p in mm.curves[seams[0]] for i in p}
    assert not any(all(tuple(q) in seam_pts for q in s) for s in edge_strips)
    picked = [e for e in sc.lines if e.get("name") == "picked"]
    assert len(picked) == 1 and len(picked[0]["strips"]) == len(mm.curves[seams[0]])
    assert [e.get("name", "overlay") for e in sc.lines] == ["edges", "picked", "overlay"]
    # The hole is smooth: corner normals about square to its axis, not along their triangles.
    n = sc.normals[sc.tags == hole]
    flat = S._flat_normals(sc.tris[sc.tags == hole])
    assert np.allclose(n[..., 2], 0, atol=0.02) and not np.allclose(n, flat, atol=1e-3)
    assert np.allclose(np.linalg.norm(n, axis=2), 1)
    img = grab(view, "gpuside_part")
    assert orange_pixels(img) > 3000
    (lbl, at), = view._gl_labels
    assert lbl.cget("text") == " XZ" and lbl.winfo_manager() == "place" and list(at) == [-0.01, 0.03, 0.03]
    # Hover lights the face in the hover colour and puts back the highlight after.
    view.set_pick(lambda *a: None, candidates={"face:%d" % hole: [X[mm.faces[hole][0][0]]]}, hover=lambda n: None)
    view._set_hover("face:%d" % top)
    assert np.allclose(sc.colours[sc.tags == top], S._rgb(V.HOVER_COLOUR))
    view._set_hover(None)
    assert np.allclose(sc.colours[sc.tags == top], S._rgb(V.HIGHLIGHT)) and view.gl.scene is sc


def test_hindi_and_kannada_over_the_picture_are_drawn_shaped(view):
    # Tk draws them letter by letter (a vowel sign after its consonant): the title chip and the
    # scale's name show them as a picture shaped by Pillow's text layout instead.
    from kelmora.gui import widgets
    if widgets.shaped_image("कि", 12, "black") is None or widgets.shaped_image("ಕಿ", 12, "black") is None:
        pytest.skip("Pillow without libraqm, or no Devanagari and Kannada typefaces")
    import matplotlib
    view.scene3d((0, 0, 0), (1, 1, 1))     # the OpenGL view, made by its first picture
    cm, c, t = matplotlib.colormaps["viridis"], view._gl_cbar, view._gl_title
    for title, name in (("विश्लेषण: von Mises", "प्रतिबल (Pa)"), ("ವಿಶ್ಲೇಷಣೆ", "ಪ್ರತಿಬಲ (Pa)")):
        view._gl_set_title(title)
        view._gl_set_colourbar(cm, 0, 1, name)
        settle(view)
        assert str(t.cget("image")) and t.winfo_width() > 40, title
        texts = [c.itemcget(i, "text") for i in c.find_all() if c.type(i) == "text"]
        pictures = [i for i in c.find_all() if c.type(i) == "image" and "bar" not in c.gettags(i)]
        assert name not in texts and len(pictures) == 1 and c.bbox(pictures[0])[2] <= int(c.cget("width"))
    # Other scripts stay text.
    view._gl_set_title("Cube")
    view._gl_set_colourbar(cm, 0, 1, "Stress (Pa)")
    assert str(t.cget("image")) == "" and t.cget("text") == "Cube"
    assert "Stress (Pa)" in [c.itemcget(i, "text") for i in c.find_all() if c.type(i) == "text"]
    view._gl_clear_decorations()


def test_the_legend_never_covers_the_title(view):
    # At 150 % in a narrow view the legend at the top left covered the start of the mesh title
    # ("3653 cells, 7217 nodes" read "3 cells"): beside the title where both fit, below it where
    # the title would be cut.
    view.scene3d((0, 0, 0), (1, 1, 1))
    title, legend = view._gl_title, view._gl_legend
    items = [(name, (0.5, 0.5, 0.5)) for name in ("left", "right", "bottom_flange_face", "bolt_hole")]

    def clear():
        lx, ly = legend.winfo_rootx(), legend.winfo_rooty()
        tx, ty = title.winfo_rootx(), title.winfo_rooty()
        apart_x = lx + legend.winfo_width() <= tx or tx + title.winfo_width() <= lx
        apart_y = ly + legend.winfo_height() <= ty or ty + title.winfo_height() <= ly
        return apart_x or apart_y

    g = view.gl
    for text in ("Cube", "3653 cells, 7217 nodes (tet10), boundaries shown in their colours"):
        view._gl_set_title(text)
        view._gl_set_legend(items)
        settle(view)
        assert clear(), text
        assert "..." not in title.cget("text") or text == "Cube"
    # The legend below the title keeps the model clear of it: fitted below the legend.
    below = legend.winfo_rooty() - g.winfo_rooty() + legend.winfo_height()
    assert g.reserve_top >= below
    g.fit((0, 0, 0), (1, 1, 1))
    W, H = g.size_px()
    corners = np.array([[x, y, z] for x in (0, 1) for y in (0, 1) for z in (0, 1)], float)
    ys = H / 2 - (corners - g.centre) @ np.asarray(g.camera.up) * H / (2 * g.half)
    assert ys.min() >= below and ys.max() < H
    view._gl_clear_decorations()
    assert g.reserve_top == 0
