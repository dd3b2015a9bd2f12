"""The design view and meshes: the empty scene with planes and sketches, the shaded part of a
gmsh-meshed solid with its visible edges following the camera, the edge switch, a face lit
and picked by real events, and 3D meshes with boundary sets highlighted; pictures in the
light and dark themes for the eye."""
import numpy as np
import pytest

from kelmora import drawing
from kelmora.geometry import Geometry, find_gmsh
from kelmora.gui import viewer as V
from kelmora.gui import widgets
from tk_support import event_time, grab, pump

needs_gmsh = pytest.mark.skipif(find_gmsh() is None, reason="the gmsh program is not installed")


@pytest.fixture
def viewer(root, monkeypatch):
    # The Matplotlib pictures: the same pictures on OpenGL are tested with the OpenGL side.
    monkeypatch.setenv("KELMORA_RENDERER", "matplotlib")
    root.geometry("640x480+0+0")
    v = V.Viewer(root, icons=widgets.Icons(root))
    v.pack(fill="both", expand=True)
    pump(root, 30)
    return v


@pytest.fixture(params=["light", "dark"])
def theme(request, viewer):
    saved = dict(widgets.PAL)
    widgets.PAL.clear()
    widgets.PAL.update(widgets.make_palette(request.param))
    viewer.apply_theme()
    yield request.param
    widgets.PAL.clear()
    widgets.PAL.update(saved)


@pytest.fixture(scope="module")
def part():
    if find_gmsh() is None:
        pytest.skip("the gmsh program is not installed")
    g = Geometry(3)
    g.cut(g.box(0, 0, 0, 0.1, 0.06, 0.02), g.cylinder((0.05, 0.03, -0.01), (0, 0, 0.04), 0.01))
    return drawing.model_mesh(g, 0.006)


@pytest.fixture(scope="module")
def mesh3d():
    if find_gmsh() is None:
        pytest.skip("the gmsh program is not installed")
    g = Geometry(3)
    g.box(0, 0, 0, 2, 1, 1)
    g.name_boundary("fixed", x=0)
    g.name_boundary("load", x=2)
    return g.mesh(0.3)


PLANES = [("plane:XY", "XY", [[-0.05, -0.05, 0], [0.05, -0.05, 0], [0.05, 0.05, 0], [-0.05, 0.05, 0]], "#3B6FD4"),
          ("plane:XZ", "", [[-0.05, 0, -0.05], [0.05, 0, -0.05], [0.05, 0, 0.05], [-0.05, 0, 0.05]], "#2E9E58")]


def test_scene_overlay_and_sketch_switch(viewer, theme):
    v = viewer
    v.design = True
    said = []
    v.on_status = said.append
    v.overlay(PLANES)                                              # before a picture: nothing
    assert v._overlay == {}
    v.scene3d((-0.05,) * 3, (0.05,) * 3, "No part yet")
    assert said == ["No part yet"] and v._solid is None and v.ax.computed_zorder is False
    v.view_preset("iso")
    sketch = [[[0, 0, 0], [0.03, 0, 0], [0.03, 0.02, 0]]]
    v.overlay(PLANES, [(sketch, "#6FA8F5", 1.5, True), (sketch, "#1F5FD4", 2.0, False), ([[[0, 0, 0]]], "k", 1)])
    assert v._plane_alpha == 0.1 and set(v._overlay) == {"plane:XY", "plane:XZ"}
    assert len(v._overlay_artists) == 2 + 1 + 2                    # two planes, one label, two lines
    lines = v._overlay_artists[3:]
    assert [l.get_visible() for l in lines] == [False, True] and [l._kel_sketch for l in lines] == [True, False]
    v.set_sketches_shown(True)
    assert v.view["sketches"] is True and all(l.get_visible() for l in lines)
    v.canvas.draw()
    grab(v, "design_scene_%s" % theme)
    v.overlay()
    assert v._overlay == {} and v._overlay_artists == []


@needs_gmsh
def test_shaded_part_follows_the_camera(viewer, part, theme, root):
    v = viewer
    v.design = True
    tag = sorted(part.faces)[0]
    v.solid(part, "Part", faces={tag: V.HIGHLIGHT}, curves={sorted(part.curves)[0]: V.HIGHLIGHT})
    st = v._solid
    assert st["poly"]._facecolor3d.shape == (len(st["tags"]), 4) and st["edges"].get_visible()
    assert v.viewbar._shown == [v.viewbar.fit, v.viewbar.orient_button, v.viewbar.display, v.viewbar.persp]
    v.overlay(PLANES[:1])
    assert v._plane_alpha == 0.05
    v.canvas.draw()
    grab(v, "design_part_%s" % theme)
    before = st["poly"]._facecolor3d.copy()
    edges = st["edges"]
    v.rotate(40, 10)
    assert st["edges"] is not edges and not np.allclose(st["poly"]._facecolor3d, before)
    v.set_edges(False)
    assert not st["edges"].get_visible()
    v.rotate(10, 0)
    assert not st["edges"].get_visible()
    v.set_edges(True)
    assert st["edges"].get_visible()


def test_nothing_to_show(viewer):
    mm = drawing.ModelMesh(np.zeros((3, 3)), {}, {1: np.zeros((0, 3), int)})
    viewer.solid(mm)
    assert viewer._solid is None and viewer.ax is None
    assert viewer._camera_moved() is False


@needs_gmsh
def test_face_lit_and_picked_by_real_events(viewer, part, root):
    v = viewer
    v.design = True
    v.solid(part)
    v.view_preset("top")
    v.canvas.draw()
    got, told = [], []
    v.set_pick(lambda n, add: got.append((n, add)), {"face:%d" % t: part.nodes[np.unique(f)]
                                                     for t, f in part.faces.items()}, hover=told.append)
    w = v.canvas.get_tk_widget()
    H = w.winfo_height()
    # A point on the top face (z = 0.02), away from the hole and the edges.
    x, y = v._project_px(np.array([[0.02, 0.015, 0.02]]))[0]
    w.event_generate("<Motion>", x=int(x), y=int(H - y))
    pump(root, 50)
    assert told and told[-1].startswith("face:")
    lit = int(told[-1][5:])
    assert v._solid["faces"][lit] == V.HOVER_COLOUR
    v.canvas.draw()
    grab(v, "design_face_lit")
    t = event_time()
    w.event_generate("<ButtonPress-1>", x=int(x), y=int(H - y), time=t)
    w.event_generate("<ButtonRelease-1>", x=int(x), y=int(H - y), time=t + 40)
    w.update()
    assert got == [("face:%d" % lit, False)]
    v.solid(part, faces={lit: V.HIGHLIGHT})
    v.set_pick(print, {"face:%d" % lit: part.nodes[:1]})
    assert v._solid["faces"] == {lit: V.HIGHLIGHT}
    v.canvas.draw()
    grab(v, "design_face_picked")


@needs_gmsh
def test_mesh_with_boundary_sets(viewer, mesh3d, theme, monkeypatch):
    v = viewer
    seen = []
    real = V.plot.mesh
    monkeypatch.setattr(V.plot, "mesh", lambda *a, **k: seen.append(k["sets"]) or real(*a, **k))
    v.mesh(mesh3d, title="")
    assert seen == [True] and v.dim == 3
    v.mesh(mesh3d, highlight="load")
    assert seen[-1] is False and v._title3d.get_text() == "Boundary 'load' (orange)"
    v.canvas.draw()
    grab(v, "mesh_boundary_%s" % theme)
    v.mesh(mesh3d, highlight=["fixed", "load", "nothing", "a", "b", "c", "d"])
    assert v._title3d.get_text() == "7 selected: fixed, load, nothing, a, b, c, ... (orange)"
    v.mesh(mesh3d, highlight=[])
    assert seen[-1] is False


def test_unknown_facet_type_refused_before_clearing(viewer):
    class M:
        dim, nodes, n_cells, n_nodes, element = 3, np.zeros((4, 3)), 1, 4, "tet4"
        facet_set_names = ["odd"]

        def facets(self, name):
            return {"pent5": np.zeros((1, 5), int)}
    ax = viewer._axes(3)
    viewer.draw()
    home, fit = viewer.home_state, viewer._fit
    with pytest.raises(ValueError):
        viewer.mesh(M(), highlight="odd")
    assert viewer.ax is ax and viewer.home_state == home and viewer._fit == fit


def test_node_set_sizes_in_2d(viewer):
    class M:
        dim, n_cells, n_nodes, element = 2, 2, 4, "tri3"
        nodes = np.array([[0, 0], [1, 0], [1, 1], [0, 1]], float)
        facet_set_names = ["edge"]

        def facets(self, name):
            return {"line2": np.array([[0, 1]])}

        def node_set(self, name):
            if name == "corner":
                return np.array([2])
            raise ValueError(name)
    ax = viewer._axes(2)
    ax.plot([0, 1], [0, 1])
    viewer._highlight(M(), "corner")
    viewer._highlight(M(), "edge")
    viewer._highlight(M(), "missing")
    assert ax.collections[0].get_sizes()[0] == 90 and len(ax.collections) == 2


def test_failed_mesh_picture_keeps_no_stale_home(viewer, monkeypatch):
    class M:
        dim, nodes, n_cells, n_nodes, element = 3, np.zeros((4, 3)), 1, 4, "tet4"
        facet_set_names = []
    ax = viewer._axes(3)
    viewer.draw()
    assert viewer.home_state is not None

    def broken(*a, **k):
        raise RuntimeError("broken mesh")
    monkeypatch.setattr(V.plot, "mesh", broken)
    with pytest.raises(RuntimeError):
        viewer.mesh(M())
    assert viewer.home_state is None and viewer._fit is None
    viewer.home()                                                    # nothing to go back to: no error
