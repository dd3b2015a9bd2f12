"""Result pictures of the viewer: the shared sampling functions, the colour scale, contours,
dots, arrows, principal stress bars, streamlines, the particles' start and section planes,
drawn from real Elasticity and Flow results in real windows (grabs in build/grabs)."""
import numpy as np
import pytest

from kelmora import section
from kelmora.gui import viewer as V
from kelmora.gui import widgets
from kelmora.model import Elasticity, Flow, Mesh
from tk_support import grab, hex_at, pump


@pytest.fixture
def theme():
    saved = dict(widgets.PAL)

    def set_theme(name):
        widgets.PAL.clear()
        widgets.PAL.update(widgets.make_palette(name))
    yield set_theme
    widgets.PAL.clear()
    widgets.PAL.update(saved)


class Recording(V.Viewer):
    """A viewer whose OpenGL side and animation step are stand-ins that record their calls."""
    want_gl = False
    gl_ok = True

    def gl_wanted(self):
        return self.want_gl

    def _gl_field(self, *args, **kw):
        self.gl_calls = getattr(self, "gl_calls", []) + [(args, kw)]
        return self.gl_ok

    def _tick(self):
        self.ticks = getattr(self, "ticks", 0) + 1
        self.tick_state = dict(self._particles)


@pytest.fixture
def viewer(root):
    root.geometry("640x460+0+0")
    v = Recording(root)
    v.pack(fill="both", expand=True)
    pump(root, 30)
    saved = dict(v.view)
    yield v
    v.view.clear()
    v.view.update(saved)


@pytest.fixture(scope="module")
def plate():
    mesh = Mesh.rectangle(2.0, 1.0, 20, 10, "quad4", 0.0)
    s = Elasticity(mesh, 200e9, 0.3, model="plane_stress", thickness=0.01)
    s.fix("left", x=0.0)
    s.fix("bottom", y=0.0)
    s.traction("right", [1e6, 2e5])
    return mesh, s.solve()


@pytest.fixture(scope="module")
def block():
    mesh = Mesh.cuboid(2, 1, 1, 8, 4, 4, "hex8")
    s = Elasticity(mesh, 200e9, 0.3)
    s.fix("left", x=0.0, y=0.0, z=0.0)
    s.traction("right", [0, 0, -1e6])
    return mesh, s.solve()


@pytest.fixture(scope="module")
def channel():
    f = Flow(Mesh.rectangle(5.0, 1.0, 50, 20), 1.0, 1.0)
    f.inlet("left", lambda x, y, z: [4.0 * y * (1.0 - y), 0.0])
    f.outlet("right", 0.0)
    f.solve()
    return f


def flow_vectors(f):
    return {"points": f.centres, "vectors": f.velocity, "kind": "vector", "label": "m/s"}


# ---- module functions -------------------------------------------------------------------

@pytest.mark.parametrize("points, n, expected", [
    ([[0, 0], [0.2, 0.2], [0.6, 0.6], [1, 1], [1, 0]], 4, [0, 2, 3, 4]),
    ([[0, 0], [1, 1]], 5, [0, 1]),
    (np.zeros((0, 2)), 5, []),
    ([[3, 3]] * 10, 4, [0]),
])
def test_even_sample_table(points, n, expected):
    r = V.even_sample(np.array(points, float), n)
    assert r.dtype == np.int64 and list(r) == expected


def test_even_sample_on_a_line_and_in_3d():
    x = np.linspace(0, 1, 5000)
    r = V.even_sample(np.c_[x, np.full_like(x, 2.0)], 100)
    assert 90 <= len(r) <= 101 and np.all(np.diff(r) > 0)
    p = np.random.default_rng(0).random((20000, 3))
    r = V.even_sample(p, 2000)  # k = 13: at most 14^3 cells, most of them filled
    assert 1500 < len(r) <= 14 ** 3
    with pytest.raises(TypeError):
        V.even_sample(p)


class TwoTri:
    n_nodes = 5
    nodes = np.array([[0, 0], [1, 0], [0, 1], [1, 1], [9, 9]], float)

    def cells_by_type(self):
        return {"tri3": (np.array([[0, 1, 2], [1, 3, 2]]), np.array([0, 1]))}


def test_nodal_from_cells_and_triangulation():
    m = TwoTri()
    np.testing.assert_allclose(V.nodal_from_cells(m, [1.0, 3.0]), [1, 2, 2, 3, 0])
    vec = V.nodal_from_cells(m, [[1.0, 10.0], [3.0, 30.0]])
    assert vec.shape == (5, 2) and list(vec[3]) == [3, 30]
    with pytest.raises(IndexError):
        V.nodal_from_cells(m, [1.0])
    t = V.triangulation(m, m.nodes)
    assert t.triangles.tolist() == [[0, 1, 2], [1, 3, 2]]


@pytest.mark.parametrize("kind, per_cell", [("quad9", 8), ("tri6", 4), ("quad4", 2)])
def test_triangulation_and_mid_side_nodes(kind, per_cell):
    m = Mesh.rectangle(2.0, 1.0, 3, 2, kind, 0.0)
    assert len(V.triangulation(m, m.nodes).triangles) == per_cell * sum(
        len(c) for c, _ in m.cells_by_type().values())
    nod = V.nodal_from_cells(m, np.ones(m.n_cells))
    corners = {int(n) for c, _ in m.cells_by_type().values() for n in np.asarray(c)[:, :(3 if kind[:3] == "tri" else 4)].ravel()}
    assert set(np.flatnonzero(nod == 1.0)) == corners  # mid-side nodes stay 0


def test_principal_directions_match_eigh(block):
    _, r = block
    s1, d1, s3, d3 = V.principal_directions(r.stress, 3)
    T = r.stress
    M = np.zeros((len(T), 3, 3))
    for (i, j), c in {(0, 0): 0, (1, 1): 1, (2, 2): 2, (1, 2): 3, (0, 2): 4, (0, 1): 5}.items():
        M[:, i, j] = M[:, j, i] = T[:, c]
    w, _ = np.linalg.eigh(M)
    np.testing.assert_allclose(s1, w[:, -1], atol=1e-6 * abs(w).max())
    np.testing.assert_allclose(s3, w[:, 0], atol=1e-6 * abs(w).max())
    np.testing.assert_allclose(np.einsum("nij,nj->ni", M, d1), s1[:, None] * d1, atol=1e-6 * abs(w).max())
    s1, d1, s3, d3 = V.principal_directions([[10, 0, 5, 5, 5, 0]], 2)
    assert (s1[0], s3[0]) == (10, 0) and d1.shape == (1, 2) and abs(d1[0, 0]) == 1
    with pytest.raises(ValueError):
        V.principal_directions([[1, 2, 3]], 3)


# ---- colour scale -----------------------------------------------------------------------

@pytest.mark.parametrize("view, values, name, lims", [
    ({"range": "manual", "vmin": "0", "vmax": ""}, [2, 7], "viridis", (2, 7)),
    ({"range": "manual", "vmin": 5, "vmax": 5}, [2, 7], "viridis", (2, 7)),
    ({"range": "manual", "vmin": "-1.5", "vmax": "2"}, [2, 7], "", (-1.5, 2)),
    # Limits without a finite span would paint every value in no colour of the scale.
    ({"range": "manual", "vmin": "-1e400", "vmax": "1e400"}, [2, 7], "viridis", (2, 7)),
    ({"range": "manual", "vmin": "0", "vmax": "inf"}, [2, 7], "viridis", (2, 7)),
    ({"range": "manual", "vmin": "nan", "vmax": "3"}, [2, 7], "viridis", (2, 7)),
    ({"range": "manual", "vmin": -1.5e308, "vmax": 1.5e308}, [2, 7], "viridis", (2, 7)),
    ({}, [-3, 5], "RdBu_r", (-5, 5)),
    ({"bands": 8}, [2, 7], "viridis", (2, 7)),
    ({"bands": 5, "reverse": True}, [2, 7], "viridis_r", (2, 7)),
])
def test_cmap(viewer, view, values, name, lims):
    viewer.view.update({"cmap": "auto", "range": "auto", "bands": 0, "reverse": False})
    viewer.view.update(view)
    cm, lo, hi = viewer._cmap(np.array(values, float))
    assert cm.name.startswith(name) and (lo, hi) == lims
    assert cm.N == (view.get("bands") or 256)
    if view.get("bands"):
        assert viewer._washed(cm, 0.5).N == view["bands"]


def test_washed_and_colorbar_placement(viewer, plate):
    cm = V.mpl_colormaps["viridis"] if hasattr(V, "mpl_colormaps") else __import__("matplotlib").colormaps["viridis"]
    w0 = viewer._washed(cm, 0)
    assert w0.name == "viridis_washed" and np.allclose(w0(np.linspace(0, 1, 256)), cm(np.linspace(0, 1, 256)))
    viewer.view["background"] = "dark"
    w1 = viewer._washed(cm, 1)
    assert np.allclose(w1(0.3)[:3], __import__("matplotlib").colors.to_rgb(V._BG["dark"]))
    viewer.view["background"] = "gradient"
    assert np.allclose(viewer._washed(cm, 1)(0.7)[:3], 1.0)
    viewer.view["background"] = "theme"
    mesh, _ = plate
    # The bar keeps the right side for every shape (it moved under wide pictures).
    for x in ([[0, 0], [10, 2]], [[0, 0], [3, 2]], [[0, 0], [4, 0]], [[0, 0], [1, 5]]):
        viewer._axes(2)
        viewer._colorbar(mesh, np.array(x, float), cm, 0, 1, "lab")
        assert right_bar(viewer) == "lab"


def right_bar(viewer):
    """The label of the figure's colour bar, which stands upright right of the picture."""
    viewer.canvas.draw()
    bar = viewer.fig.axes[-1]
    bb, pic = bar.get_position(), viewer.ax.get_position()
    assert bb.height > bb.width and bb.x0 >= pic.x1, (bb, pic)
    return bar.get_ylabel()


@pytest.mark.parametrize("lx, ly", [(10.0, 1.0), (1.0, 1.0), (1.0, 6.0)])
def test_contours_keep_their_colour_bar_on_the_right(viewer, lx, ly):
    mesh = Mesh.rectangle(lx, ly, 10, 4, "quad4", 0.0)
    viewer.view.update(style="contours", overlay=False)
    viewer.result(mesh, mesh.nodes[:, 0], "x", label="m")
    assert right_bar(viewer) == "m" and len(viewer.fig.axes) == 2


# ---- result pictures --------------------------------------------------------------------

def test_plate_contours_and_bands_in_both_themes(viewer, plate, theme):
    mesh, r = plate
    for name in ("light", "dark"):
        theme(name)
        viewer.apply_theme()
        viewer.view.update(style="contours", bands=8 if name == "dark" else 0, overlay=False)
        viewer.result(mesh, r.von_mises, "von Mises", displacement=r.u, scale=500.0, label="Pa")
        assert viewer.ax.get_title() == "von Mises" and len(viewer.fig.axes) >= 2
        p = viewer.probe
        assert p["label"] == "Pa" and p["points"].shape == (mesh.n_nodes, 2)
        np.testing.assert_allclose(p["points"], mesh.nodes[:, :2] + 500.0 * r.u)
        grab(viewer, f"result_plate_{name}")
    viewer.view.update(bands=0)


def test_fall_back_notes(viewer, plate, block, channel):
    mesh, r = plate
    viewer.view.update(style="streamlines", overlay=True)
    viewer.result(mesh, r.von_mises, "sv")
    assert viewer.ax.get_title() == "sv\n(this result has no vectors; showing contours)"
    viewer.view.update(style="particles")
    pd = V.principal_directions(r.stress, 2)
    viewer.result(mesh, r.von_mises, "sv", vectors={"points": mesh.nodes, "kind": "principal", "principal": pd})
    assert "showing arrows" in viewer.ax.get_title() and viewer._particles is None
    # An unknown style: washed contours and nothing else.
    viewer.view.update(style="other")
    viewer.result(mesh, r.von_mises, "sv")
    assert len(viewer.fig.axes) == 1 and viewer.ax.get_title() == "sv"
    viewer.view.update(style="other", overlay=False)
    viewer.result(mesh, r.von_mises, "sv", label="")
    assert viewer.ax.get_title() == "sv" and viewer.probe["label"] == "sv"
    viewer.view.update(overlay=True)


def test_dots_2d_3d(viewer, plate, block):
    mesh, r = plate
    viewer.view.update(style="dots", overlay=False, dot_size="8")
    viewer.result(mesh, r.von_mises, "dots", displacement=r.u, scale=1000.0)
    sc = viewer.ax.collections[-1]
    assert len(sc.get_offsets()) == mesh.n_nodes and sc.get_sizes()[0] == 8
    np.testing.assert_allclose(sc.get_offsets(), mesh.nodes[:, :2] + 1000.0 * r.u)
    cell = np.arange(mesh.n_cells, dtype=float)
    viewer.result(mesh, cell, "cells", displacement=r.u, scale=1000.0)
    np.testing.assert_allclose(viewer.ax.collections[-1].get_offsets(), mesh.cell_centres()[:, :2])
    np.testing.assert_allclose(viewer.probe["points"], mesh.cell_centres()[:, :2])
    m3, r3 = block
    viewer.view.update(overlay=True, dot_size=12)
    viewer.result(m3, r3.von_mises, "dots3")
    surface = {n for f, _ in __import__("kelmora.plot").plot.boundary_faces(m3) for n in f}
    dots = viewer.ax.collections[-1]
    assert len(dots._offsets3d[0]) == len(surface) and viewer.probe is None
    assert viewer.ax.computed_zorder is False


def test_dots_thin_above_6000(viewer):
    mesh = Mesh.rectangle(1.0, 1.0, 80, 80, "quad4", 0.0)  # 6561 nodes
    viewer.view.update(style="dots", overlay=False)
    viewer.result(mesh, mesh.nodes[:, 0], "x")
    n = len(viewer.ax.collections[-1].get_offsets())
    assert n == len(V.even_sample(mesh.nodes, 6000)) and n < mesh.n_nodes


def test_colour_bar_keeps_its_side_and_the_picture_its_frame(viewer, plate, root):
    mesh, r = plate  # 2 x 1: the bar stands right of the picture in every style
    for style in ("contours", "dots", "arrows"):
        viewer.view.update(style=style, overlay=False, arrow_colour="magnitude")
        vectors = {"points": mesh.nodes, "vectors": r.u, "kind": "vector"} if style == "arrows" else None
        viewer.result(mesh, r.displacement_magnitude, "u", vectors=vectors)
        right_bar(viewer)
    # The view made lower (the Messages pane opened under it): laid out anew, nothing cut.
    viewer.view.update(style="contours")
    viewer.result(mesh, r.von_mises, "von Mises", label="Pa")
    pump(root, 50)
    root.geometry("640x240")
    pump(root, 300)
    viewer.canvas.draw()
    renderer = viewer.fig.canvas.get_renderer()
    whole = viewer.fig.bbox
    ax, bar = viewer.ax, viewer.fig.axes[-1]

    def shown(labels, lim, k):  # the tick labels drawn: those within the axis' limits
        lo, hi = sorted(lim)
        return [t for t in labels if lo - 1e-9 <= t.get_position()[k] <= hi + 1e-9]

    parts = [ax.title] + shown(ax.get_xticklabels(), ax.get_xlim(), 0) + shown(ax.get_yticklabels(), ax.get_ylim(), 1)
    parts += shown(bar.get_xticklabels(), bar.get_xlim(), 0)
    for t in parts:
        if t.get_text():
            bb = t.get_window_extent(renderer)
            assert whole.x0 - 1 <= bb.x0 and bb.x1 <= whole.x1 + 1 and whole.y0 - 1 <= bb.y0 and bb.y1 <= whole.y1 + 1, t


def extent(text, renderer):
    return text.get_window_extent(renderer) if text.get_text() else None


@pytest.mark.parametrize("lx, ly, size", [(1.0, 1.0, "640x460"), (1.0, 1.0, "420x640"), (4.0, 1.0, "640x460"),
                                          (1.0, 4.0, "640x460")])
def test_a_title_keeps_clear_of_the_colour_bar_scale(viewer, root, lx, ly, size):
    # Stresses in pascals put "1e8" over the bar, where a long title ran into it; over a tall
    # picture, which stands against its bar, the title ran off the view.
    mesh = Mesh.rectangle(lx, ly, 8, 8, "quad4", 0.0)
    viewer.view.update(style="contours", overlay=False)
    root.geometry(size)
    pump(root, 100)
    for title in ("s", "Von Mises stress (Pa), deformation x 190"):
        viewer.result(mesh, 3.1e8 * mesh.nodes[:, 0] / lx, title, label="Pa")
        pump(root, 100)
        viewer.canvas.draw()
        renderer = viewer.fig.canvas.get_renderer()
        bar = viewer.fig.axes[-1]
        scale, top = extent(bar.yaxis.offsetText, renderer), extent(viewer.ax.title, renderer)
        assert scale is not None and bar.yaxis.offsetText.get_text() == "1e8"
        assert not scale.overlaps(top), (scale, top)
        whole = viewer.fig.bbox                                 # and the title is whole
        assert whole.x0 <= top.x0 and top.x1 <= whole.x1 and top.y1 <= whole.y1, (top, whole)
        box = bar.get_position()
        assert box.height > 3 * box.width and box.x0 >= viewer.ax.get_position().x1  # still a bar, on the right
    grab(viewer, f"title_clear_of_scale_{lx:g}x{ly:g}_{size}")


def stress_plate(viewer, root, size, title):
    """A square plate's stresses of some 1e8 Pa drawn as contours in a window of `size`."""
    mesh = Mesh.rectangle(1.0, 1.0, 8, 8, "quad4", 0.0)
    viewer.view.update(style="contours", overlay=False)
    root.geometry(size)
    pump(root, 100)
    viewer.result(mesh, 3.1e8 * mesh.nodes[:, 0], title, label="Pa")
    pump(root, 100)


@pytest.fixture
def large_interface(root):
    saved = widgets.PX["f"]
    widgets.set_pixel_scale(root, 1.5)
    yield
    widgets.set_pixel_scale(root, saved)


def test_the_scale_exponent_keeps_clear_of_bar_frame_and_title_in_a_narrow_view(viewer, root, large_interface):
    # A large interface leaves the view narrow and its bar a sliver: "1e8", set flush right
    # to the bar, ran left over the picture's frame at the bar's top, beside the title.
    stress_plate(viewer, root, "300x800", "Von Mises stress (Pa)")
    viewer.canvas.draw()
    renderer = viewer.fig.canvas.get_renderer()
    bar = viewer.fig.axes[-1]
    scale, title = extent(bar.yaxis.offsetText, renderer), extent(viewer.ax.title, renderer)
    assert scale is not None and bar.yaxis.offsetText.get_text() == "1e8"
    for other in (bar.bbox, viewer.ax.bbox, title):
        assert not scale.overlaps(other), (scale, other)
    assert scale.x0 >= bar.bbox.x0 - 1                  # over the bar's own column
    assert scale.x0 >= title.x1 + 6 or scale.y1 <= title.y0 - 3, (scale, title)  # a gap to the title
    grab(viewer, "scale_exponent_narrow_150")


def test_the_bar_gets_its_height_back_when_there_is_room(viewer, root):
    stress_plate(viewer, root, "420x640", "s")
    full = viewer.fig.axes[-1].get_position().height
    stress_plate(viewer, root, "420x640", "Von Mises stress (Pa), deformation x 190")
    short = viewer.fig.axes[-1].get_position().height
    viewer.ax.set_title("s")
    viewer._refit()
    assert short < full and viewer.fig.axes[-1].get_position().height == pytest.approx(full, rel=1e-2)


def test_vector_arrows_2d(viewer, plate):
    mesh, r = plate
    viewer.view.update(style="arrows", overlay=True, arrow_density=600, arrow_colour="magnitude")
    u = r.u.copy()
    u[: mesh.n_nodes // 2] = 0.0  # the zero vectors are dropped, L stays that of all samples
    viewer.result(mesh, r.displacement_magnitude, "u", vectors={"points": mesh.nodes, "vectors": u, "kind": "vector"})
    q = viewer.ax.collections[-1]
    idx = V.even_sample(mesh.nodes, 600)
    L = 0.8 * 2.0 / np.sqrt(len(idx))
    assert len(q.U) == np.count_nonzero(np.linalg.norm(u[idx], axis=1) > 0)
    assert np.hypot(q.U, q.V).max() == pytest.approx(L)
    assert viewer.fig.axes[-1].get_ylabel() == ""
    viewer.result(mesh, r.von_mises, "u", vectors={"points": mesh.nodes, "vectors": 0 * u, "kind": "vector"})
    assert len(viewer.fig.axes) == 1  # nothing drawn, no colour bar
    viewer.view["arrow_colour"] = "ink"
    viewer.result(mesh, r.von_mises, "u", vectors={"points": mesh.nodes, "vectors": u, "kind": "vector"})
    assert len(viewer.fig.axes) == 1
    viewer.view["arrow_colour"] = "magnitude"


def test_principal_bars_fixed_colours(viewer, plate, block):
    mesh, r = plate
    viewer.view.update(style="arrows", overlay=True)
    stress = np.zeros_like(r.stress)
    stress[:, 0], stress[:, 1] = 1e6, -5e5
    pd = V.principal_directions(stress, 2)
    viewer.result(mesh, r.von_mises, "p", vectors={"points": mesh.nodes, "kind": "principal", "principal": pd})
    q1, q3 = viewer.ax.collections[-2:]
    assert np.allclose(np.abs(q1.U), 0.8 * 2 / np.sqrt(mesh.n_nodes)) and np.allclose(q1.V, 0)
    assert np.allclose(q3.U, 0) and np.allclose(np.abs(q3.V), 0.5 * 0.8 * 2 / np.sqrt(mesh.n_nodes))
    leg = viewer.ax.get_legend()
    assert [t.get_text() for t in leg.get_texts()] == ["tension", "compression"]
    img = grab(viewer, "result_principal_2d")
    colours = {hex_at(img, x, y) for x in range(img.width) for y in range(0, img.height, 3)}
    assert V.TENSION in colours and V.COMPRESSION in colours
    # 3D: zero-length bars leave with their colours, so every colour stays on its node.
    m3, r3 = block
    s = np.zeros_like(r3.stress)
    s[:, 0] = np.where(np.arange(m3.n_nodes) % 2, 1e6, 0.0)
    s[:, 1] = -2e6
    pd = V.principal_directions(s, 3)
    viewer.result(m3, r3.von_mises, "p3", vectors={"points": m3.nodes, "kind": "principal", "principal": pd})
    q1, q3 = viewer.ax.collections[-2:]
    rgba = __import__("matplotlib").colors.to_rgba
    odd = [i for i in viewer._vector_points(m3, m3.nodes) if i % 2]
    mids = np.array([(p + q) / 2 for p, q in q1._segments3d[: len(odd)]])
    assert len(q1._segments3d) == 3 * len(odd) and len(q1.get_colors()) == len(odd)
    np.testing.assert_allclose(mids, m3.nodes[odd], atol=1e-12)  # only the odd nodes: s1 is 0 elsewhere
    assert np.allclose(q1.get_colors(), rgba(V.TENSION)) and np.allclose(q3.get_colors(), rgba(V.COMPRESSION))
    grab(viewer, "result_principal_3d")


def test_3d_arrows_colour_per_arrow(viewer, block):
    m3, r3 = block
    viewer.view.update(style="arrows", overlay=False, arrow_colour="magnitude")
    viewer.result(m3, r3.displacement_magnitude, "u", vectors={"points": m3.nodes, "vectors": r3.u, "kind": "vector"})
    q = viewer.ax.collections[-1]
    n = len(q._segments3d) // 3
    c = q.get_colors()
    assert len(c) == 3 * n
    np.testing.assert_allclose(c[n::2], c[:n])  # each arrow's two head strokes take its colour
    np.testing.assert_allclose(c[n + 1::2], c[:n])
    grab(viewer, "result_arrows_3d")


def test_streamlines_grid_and_particles(viewer, channel, theme):
    f = channel
    vec = flow_vectors(f)
    seen = {}
    orig = type(viewer.ax).streamplot if viewer.ax is not None else None

    viewer.view.update(style="streamlines", overlay=True)
    import matplotlib.axes
    real = matplotlib.axes.Axes.streamplot

    def capture(ax, X, Y, U, V_, **kw):
        seen.update(shape=X.shape, kw=kw, nan=np.isnan(U).sum())
        return real(ax, X, Y, U, V_, **kw)
    matplotlib.axes.Axes.streamplot = capture
    try:
        viewer.result(f.mesh, f.speed, "speed", vectors=vec)
    finally:
        matplotlib.axes.Axes.streamplot = real
    assert seen["shape"] == (32, 160) and seen["kw"]["density"] == 1.6 and seen["nan"] == 0
    for name in ("light", "dark"):
        theme(name)
        viewer.apply_theme()
        viewer.result(f.mesh, f.speed, "speed", vectors=vec)
        grab(viewer, f"result_streamlines_{name}")
    theme("light")
    viewer.view.update(style="particles", particles=50)
    viewer.result(f.mesh, f.speed, "speed", vectors=vec)
    st = viewer.tick_state
    assert viewer.ticks == 1 and st["running"] and st["bg"] is not None and st["cid"] is not None
    assert st["pts"].shape == (50, 2) and st["age"].min() >= 0 and st["age"].max() < 120
    assert np.all(st["finder"](st["pts"][:, 0], st["pts"][:, 1]) >= 0)
    V_ = np.hypot(f.velocity[:, 0], f.velocity[:, 1]).max()
    assert st["dt"] == pytest.approx(0.006 * 5.0 / V_)
    first = st["pts"].copy()
    viewer.result(f.mesh, f.speed, "speed", vectors=vec)
    np.testing.assert_array_equal(viewer.tick_state["pts"], first)  # fixed seed
    viewer.view.update(particles=0)
    viewer.result(f.mesh, f.speed, "speed", vectors=vec)
    assert viewer.tick_state["pts"].shape == (0, 2)
    viewer.stop_particles()


def test_gl_hand_off(viewer, block):
    m3, r3 = block
    viewer.view.update(style="contours")
    viewer.want_gl = True
    viewer.result(m3, r3.von_mises, "vm", displacement=r3.u, scale=2.0)
    assert viewer._gl_last[0] == "result" and viewer._gl_last[2]["scale"] == 2.0 and viewer.probe is None
    assert "vectors" not in viewer.gl_calls[-1][1]
    viewer.gl_ok = False
    viewer.result(m3, r3.von_mises, "vm")
    assert viewer.ax is not None and viewer._gl_last[1][2] == "vm"
    viewer.want_gl = False


# ---- section planes ---------------------------------------------------------------------

def test_section_flat_and_in_place(viewer, block):
    m3, r3 = block
    cut = section.cut(m3, "x", 1.03)
    viewer.view.update(arrow_density=600, arrow_colour="magnitude")
    viewer.section(m3, r3.von_mises, "von Mises", cut, axis="x", flat=True, vectors=r3.u, label="")
    assert viewer.ax.get_title() == "von Mises on the section x = 1.03 m"
    assert (viewer.ax.get_xlabel(), viewer.ax.get_ylabel()) == ("y (m)", "z (m)")
    assert viewer.probe["label"] == "von Mises" and len(viewer.probe["points"]) == len(cut.points)
    # The read-out names the coordinates of the plane, as the axes do (it once said x and y).
    assert viewer._probe_text(0.1, 0.2).startswith("y = 0.1, z = 0.2 m    von Mises = ")
    img = grab(viewer, "section_flat")
    assert "#202020" in {hex_at(img, x, y) for x in range(0, img.width) for y in range(0, img.height, 2)}
    viewer.section(m3, np.arange(m3.n_cells, dtype=float), "cells", cut, axis="x", flat=True)
    assert len(viewer.probe["points"]) == len(cut.polygons)
    viewer.section(m3, r3.von_mises, "von Mises", cut, axis="x", flat=False, vectors=r3.u)
    assert viewer.probe is None and viewer.ax.name == "3d"
    grab(viewer, "section_in_place")
    viewer.section(m3, r3.von_mises, "von Mises", section.cut(m3, "x", 5.0))
    assert viewer.probe is None and viewer.ax is None
    assert "The plane x = 5 m does not cut the model." in [t.get_text() for t in viewer.fig.texts]



def drawn_share(viewer, cut, axis):
    """The larger of the shares of the axes' width and height that the drawn section spans."""
    viewer.canvas.draw()
    if viewer.ax.name == "3d":
        d = np.array([viewer._screen(p) for p in cut.points])
    else:
        d = viewer.ax.transData.transform(cut.plane_coords(axis))
    box = viewer.ax.get_window_extent()
    return max(np.ptp(d[:, 0]) / box.width, np.ptp(d[:, 1]) / box.height)


@pytest.mark.parametrize("flat", [False, True])
@pytest.mark.parametrize("axis, value, least", [("x", 0.3, 0.6), ("x", 1.7, 0.4), ("z", 0.5, 0.6)])
def test_section_fills_the_view_and_fit_comes_back_to_it(viewer, block, flat, axis, value, least):
    m3, r3 = block
    cut = section.cut(m3, axis, value)
    viewer.section(m3, r3.von_mises, "von Mises", cut, axis=axis, flat=flat)
    drawn = drawn_share(viewer, cut, axis)
    assert drawn > least                  # in place the model behind the plane shares the view
    if flat:
        viewer.ax.set_xlim(np.array(viewer.ax.get_xlim()) * 3 - 1)
        viewer.ax.set_ylim(np.array(viewer.ax.get_ylim()) * 3 - 1)
    else:
        viewer._zoom3d(3.0)
    assert drawn_share(viewer, cut, axis) < drawn / 2
    viewer.home()
    assert drawn_share(viewer, cut, axis) == pytest.approx(drawn, rel=1e-6)
    grab(viewer, f"section_fit_{axis}_{'flat' if flat else 'in_place'}")

# ---- 2D feature shapes ------------------------------------------------------------------

@pytest.mark.parametrize("feature, kind, face, edge, ls, hatch", [
    ({"kind": "rectangle", "params": {"x": 0, "y": 0, "width": 2, "height": 1}}, "Rectangle", "accent_soft",
     "accent", "solid", None),
    ({"kind": "disk", "op": "cut", "params": {"xc": 1, "yc": 1, "r": "0.5"}}, "Circle", "panel", "bad", "--", "///"),
    ({"kind": "ellipse", "op": "intersect", "params": {"xc": 0, "yc": 0, "rx": 2, "ry": 1}}, "Ellipse", None,
     "warn", ":", None),
    ({"kind": "polygon", "params": {"points": "0 0, 1 0, 0 1"}}, "Polygon", "accent_soft", "accent", "solid", None),
])
def test_feature_shapes(root, feature, kind, face, edge, ls, hatch):
    import matplotlib.colors as mc
    from matplotlib.figure import Figure

    ax = Figure().add_subplot()
    feature = dict(feature, name="part")
    V._draw_feature2d(ax, feature)
    (patch,) = ax.patches
    assert type(patch).__name__ == kind and patch.get_hatch() == hatch
    assert patch.get_edgecolor()[:3] == pytest.approx(mc.to_rgb(widgets.PAL[edge]))
    if face:
        assert patch.get_facecolor()[:3] == pytest.approx(mc.to_rgb(widgets.PAL[face]))
    else:
        assert patch.get_facecolor()[3] == 0
    assert patch.get_linewidth() == (1.8 if edge == "accent" else 1.5)
    assert patch.get_linestyle() == ls
    (label,) = ax.texts
    assert label.get_text() == "part"
    if kind == "Ellipse":
        assert (patch.width, patch.height) == (4, 2)


@pytest.mark.parametrize("params", [{"points": "0 0, 1 1"}, {"points": "0 0 0, 1 0 0, 0 1 0"}])
def test_unusable_shapes_draw_nothing(params):
    from matplotlib.figure import Figure

    ax = Figure().add_subplot()
    V._draw_feature2d(ax, {"kind": "polygon", "params": params})
    V._draw_feature2d(ax, {"kind": "disk", "params": {"xc": 0, "yc": 0, "r": "wide"}})
    assert not ax.patches and not ax.texts


def test_frame2d():
    from matplotlib.figure import Figure

    ax = Figure().add_subplot()
    V._frame2d(ax, [0, 0], [10, 2])
    assert ax.get_xlim() == pytest.approx((-0.8, 10.8)) and ax.get_ylim() == pytest.approx((-0.8, 2.8))
    assert (ax.get_xlabel(), ax.get_ylabel(), ax.get_aspect()) == ("x", "y", 1.0)
    V._frame2d(ax, np.zeros(3), np.zeros(3))
    lo, hi = ax.get_xlim()
    assert lo < hi


def test_a_new_picture_lets_the_old_axes_go_as_they_are(root, plate):
    """The axes of the picture before (the field's and its colour bar's) leave the figure
    without being emptied first (the figure's own clear empties each, tick by tick), and the
    picture drawn over them is the one drawn over axes that were emptied."""
    mesh, r = plate
    root.geometry("640x460+0+0")

    def second_picture(before):
        v = Recording(root)
        v.pack(fill="both", expand=True)
        pump(root, 30)
        try:
            v.message("No results yet")
            v.result(mesh, r.von_mises, "von Mises", label="Pa")
            pump(root, 20)
            old = list(v.fig.axes)
            before(v, old)
            v.result(mesh, r.von_mises, "von Mises", label="Pa")
            pump(root, 20)
            assert len(v.fig.axes) == 2 and not any(ax is o for ax in v.fig.axes for o in old)
            return old, grab(v.canvas.get_tk_widget())
        finally:
            v.destroy()
            pump(root, 10)

    cleared = []

    def record(v, old):
        for ax in old:
            ax.clear = lambda *a, ax=ax, **k: cleared.append(ax)

    old, picture = second_picture(record)
    assert len(old) == 2 and cleared == []
    _, emptied = second_picture(lambda v, old: v.fig.clf())
    assert list(picture.getdata()) == list(emptied.getdata())


def bar_reads_whole(viewer):
    """The bar's scale is whole in the figure and clear of the title (or in the bar's label),
    and its tick labels keep apart."""
    renderer = viewer.fig.canvas.get_renderer()
    bar, whole = viewer.fig.axes[-1], viewer.fig.bbox
    scale = bar.yaxis.offsetText
    if scale.get_visible():
        e = scale.get_window_extent(renderer)
        assert scale.get_text() == "1e8" and whole.x0 <= e.x0 and e.x1 <= whole.x1 and e.y1 <= whole.y1, e
        assert not e.overlaps(viewer.ax.title.get_window_extent(renderer))
    else:
        assert bar.yaxis.get_label().get_text() == "Pa (\u00d71e8)"
    spans = sorted((t.get_window_extent(renderer).y0, t.get_window_extent(renderer).y1)
                   for t in bar.get_yticklabels() if t.get_visible() and t.get_text()
                   and bar.get_ylim()[0] <= t.get_position()[1] <= bar.get_ylim()[1])
    assert spans and all(b[0] >= a[1] for a, b in zip(spans, spans[1:])), spans


@pytest.mark.parametrize("size", ["260x260", "300x220", "640x460"])
def test_the_bar_s_scale_and_ticks_read_whole_in_a_small_view(viewer, root, large_interface, size):
    # A large interface in a small view: "1e8" ran into the title, or off the view, and the
    # bar's tick labels onto each other. Then the scale goes into the bar's label, and the bar
    # keeps the ticks its labels have room for; given the room again, both come back.
    stress_plate(viewer, root, size, "Von Mises stress (Pa), deformation x 190")
    viewer.canvas.draw()
    bar_reads_whole(viewer)
    grab(viewer, f"bar_whole_{size}_150")
    root.geometry("900x700")
    pump(root, 100)
    viewer._refit()
    viewer.canvas.draw()
    bar = viewer.fig.axes[-1]
    assert bar.yaxis.offsetText.get_visible() and bar.yaxis.get_label().get_text() == "Pa"
    bar_reads_whole(viewer)
