"""Picking in the view: the pick order (near edge points, then the area under the pointer
nearest the eye, then any point in the radius), face areas from the shaded part's mesh, 2D
picking, and the hover highlight of faces and planes coalesced to one look-up per idle."""
import types

import numpy as np
import pytest

from kelmora import drawing
from kelmora.gui import viewer as V
from tk_support import event_time, pump

from test_viewer_navigation import picture3d, viewer  # noqa: F401  (fixture)


def flat_view(v):
    """A 3D picture looking straight down z, so model x and y map to the screen simply."""
    picture3d(v)
    v.orient((0, 0, 1), (0, 1, 0))
    v.canvas.draw()
    return v


def px(v, p):
    return tuple(v._project_px(np.array([p], float))[0])


def test_pick_order(viewer):
    v = flat_view(viewer)
    face = [[0, 0, 1], [2, 0, 1], [2, 1, 1]]
    plane_in_front = [[0, 0, 2], [2, 0, 2], [2, 1, 2]]
    v.set_pick(print, {"edge": [[1.8, 0.2, 1]], "outer": [[2.3, 0.5, 1]]}, areas={"face:7": face, "plane:XY": plane_in_front})
    assert v._areas[1] == ["face:7", "plane:XY"]
    x, y = px(v, (1.5, 0.5, 1))
    assert v._area_at(x, y) == "face:7"                            # a face beats a plane in front
    ex, ey = px(v, (1.8, 0.2, 1))
    for gap, want in [(7.99, "edge"), (9.0, "face:7")]:
        assert _inside(v, ex - gap, ey) and v.pick_at(ex - gap, ey) == want
    ox, oy = px(v, (2.3, 0.5, 1))
    assert v.pick_at(ox + 12, oy) == "outer" and not _inside(v, ox + 12, oy)   # nothing under it: in the radius
    assert v.pick_at(ox + 40, oy) is None
    cx, cy = px(v, (0, 0, 1))
    assert v._area_at(cx, cy) == "face:7"                          # a corner is inside


def _inside(v, x, y):
    return v._area_at(x, y) is not None


def test_2d_picks_nearest_point(viewer):
    ax = viewer._axes(2)
    ax.plot([0, 10], [0, 10])
    viewer.draw()
    viewer.canvas.draw()
    viewer.set_pick(print, {"a": [[2, 2]], "b": [[2.2, 2.2]]})
    x, y = ax.transData.transform((2.2, 2.2))
    assert viewer.pick_at(x + 1, y) == "b" and viewer._area_at(x, y) is None
    viewer.set_pick(None, {"a": [[2, 2]]})
    assert viewer.candidates == {} and viewer._areas is None and viewer.pick_at(x, y) is None


def test_failed_areas_leave_no_stale_areas(viewer):
    v = flat_view(viewer)
    v.set_pick(print, {}, areas={"plane:A": [[0, 0, 0], [1, 0, 0], [0, 1, 0]]})
    assert v._areas is not None
    with pytest.raises(ValueError):
        v.set_pick(print, {}, areas={"plane:B": [1, 2, 3, 4]})
    assert v._areas is None


def test_face_areas_from_the_part_mesh_and_a_real_click(viewer, root):
    v = flat_view(viewer)
    nodes = np.array([[0, 0, 1], [2, 0, 1], [2, 1, 1], [0, 1, 1]], float)
    mm = drawing.ModelMesh(nodes, {}, {3: np.array([[0, 1, 2], [0, 2, 3]])})
    v._solid = {"mm": mm, "faces": {}}
    got = []
    v.set_pick(lambda name, additive: got.append((name, additive)), {"face:3": nodes, "face:9": nodes[:1]})
    assert v._areas[1] == ["face:3", "face:3"]                       # face 9 is not in the mesh
    x, y = px(v, (1.0, 0.5, 1))
    w = v.canvas.get_tk_widget()
    H = w.winfo_height()
    t = event_time()
    w.event_generate("<ButtonPress-1>", x=int(x), y=int(H - y), time=t)
    w.event_generate("<ButtonRelease-1>", x=int(x), y=int(H - y), time=t + 40)
    w.update()
    assert got == [("face:3", False)]


def test_hover_lights_and_restores(viewer, root):
    v = flat_view(viewer)
    nodes = np.array([[0, 0, 1], [1, 0, 1], [1, 1, 1], [0, 1, 1], [2, 0, 1], [2, 1, 1]], float)
    mm = drawing.ModelMesh(nodes, {}, {1: np.array([[0, 1, 2], [0, 2, 3]]), 2: np.array([[1, 4, 5], [1, 5, 2]])})
    shades = []
    v._shade = lambda: shades.append(dict(v._solid["faces"]))
    v._solid = {"mm": mm, "faces": {2: "#E0731F"}}
    told = []
    v.set_pick(print, {"face:1": nodes[:4], "face:2": nodes[[1, 4, 5, 2]]}, hover=told.append)
    looks = []
    real = v.pick_at
    v.pick_at = lambda x, y, radius=14.0: looks.append((x, y)) or real(x, y)
    a, b = px(v, (0.5, 0.5, 1)), px(v, (1.5, 0.5, 1))
    for i in range(50):
        v._hover_motion(a[0] + i * 0.01, a[1])
    pump(root, 20)
    assert len(looks) == 1 and looks[0][0] == pytest.approx(a[0] + 0.49)
    assert v._solid["faces"] == {1: V.HOVER_COLOUR, 2: "#E0731F"} and told == ["face:1"]
    v._hover_motion(*b)
    pump(root, 20)
    assert v._solid["faces"] == {2: V.HOVER_COLOUR} and told == ["face:1", "face:2"] and len(shades) == 2
    v._hover_motion(*b)
    pump(root, 20)
    assert len(shades) == 2 and len(told) == 2                       # the same face: nothing again
    v.set_pick(None)
    assert v._solid["faces"] == {2: "#E0731F"} and v._hover_name is None


def test_hover_on_planes_and_failure_not_remembered(viewer, root):
    v = flat_view(viewer)
    from mpl_toolkits.mplot3d.art3d import Poly3DCollection
    art = Poly3DCollection([[[0, 0, 0], [1, 0, 0], [1, 1, 0]]])
    v.ax.add_collection3d(art)
    v._overlay = {"plane:XY": (art, "#3366CC")}
    v._set_hover("plane:XY")
    assert art._facecolor3d[0][3] == pytest.approx(0.3) and art.get_linewidth()[0] == 2.2
    v._set_hover(None)
    assert art._facecolor3d[0][3] == pytest.approx(0.1) and art.get_linewidth()[0] == 1.2
    v._solid = {"mm": None, "faces": {}}
    for _ in range(2):                                              # fails both times: not stuck
        with pytest.raises(ValueError):
            v._set_hover("face:x")
        assert v._hover_name is None
