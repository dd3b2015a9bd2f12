"""The Geometry step's picture: simple shapes with their boundary names, built parts feature
by feature (2D shapes, wires of sketched and copied features, primitives, imports, extruded
profiles), the virtual tunnel of a flow project and the message screens; drawn in real
windows from real sketches, STL files and the worked examples (grabs in build/grabs)."""
import numpy as np
import pytest
from matplotlib.colors import to_hex

from kelmora import partfile as PF
from kelmora import sketch as SK
from kelmora import triangles, tunnel
from kelmora.gui import templates as T
from kelmora.gui import viewer as V
from kelmora.gui import widgets
from tk_support import grab, hex_at, pump

PAL = widgets.PAL


@pytest.fixture
def viewer(root):
    root.geometry("720x540+0+0")
    v = V.Viewer(root)
    v.pack(fill="both", expand=True)
    pump(root, 30)
    return v


def project(features=(), dim=2, analysis="static", **geometry):
    g = {"source": "build", "features": list(features), "extrude": {"on": False, "depth": 0.1}}
    g.update(geometry)
    return {"dim": dim, "analysis": analysis, "geometry": g}


def rect(name="r", op="add", x=0.0, y=0.0, w=1.0, h=1.0):
    return {"name": name, "kind": "rectangle", "op": op, "params": {"x": x, "y": y, "width": w, "height": h}}


def sketch_feature(kind, name="s", op="add", plane="XY", offset=0.0, w=0.04, h=0.02, **params):
    sk = SK.new(plane, offset)
    SK.rectangle(sk, 0.0, 0.0, w, h)
    return {"name": name, "kind": kind, "op": op, "params": dict(sketch=sk, **params)}


def texts(ax):
    return {t.get_text(): t for t in ax.texts}


def lines3d(ax):
    return [np.array(l.get_data_3d()).T for l in ax.lines]


def message_texts(v):
    return [t.get_text() for t in v.fig.texts]


def write_stl(path, n):
    """n small triangles in a row along x (file units)."""
    t = np.zeros((n, 3, 3))
    t[:, 0, 0] = np.arange(n)
    t[:, 1, 0] = np.arange(n) + 1.0
    t[:, 2, 0] = np.arange(n)
    t[:, 2, 1] = 1.0
    triangles.write_stl(str(path), t)
    return str(path)


def closed_stl(path):
    """A closed tetrahedron 10 units across (file units)."""
    c = np.array([[0.0, 0, 0], [10, 0, 0], [0, 10, 0], [0, 0, 10]])
    t = c[[[0, 2, 1], [0, 1, 3], [1, 2, 3], [0, 3, 2]]]
    triangles.write_stl(str(path), t)
    return str(path)


# ---- simple shapes and messages ------------------------------------------------------------

def test_simple_shapes_and_their_names(viewer):
    viewer.sketch({"dim": 2, "geometry": {"source": "simple", "simple": {"lx": 2.0, "ly": 1.0}}})
    ax = viewer.ax
    (patch,) = ax.patches
    assert patch.get_xy() == (0, 0) and (patch.get_width(), patch.get_height()) == (2.0, 1.0)
    assert to_hex(patch.get_facecolor()).upper() == PAL["accent_soft"].upper()
    t = texts(ax)
    for name, pos, ha, va in [(" left ", (0, 0.5), "right", "center"), (" right ", (2, 0.5), "left", "center"),
                              (" bottom ", (1, 0), "center", "top"), (" top ", (1, 1), "center", "bottom")]:
        assert t[name].get_position() == pos and t[name].get_ha() == ha and t[name].get_va() == va
        assert t[name].get_fontsize() == 9 and t[name].get_color() == viewer.ink()  # muted, restyled by draw
    assert ax.get_title() == "Geometry (simple shape; boundary names shown)"
    assert ax.get_xlim() == pytest.approx((-0.16, 2.16))

    viewer.sketch({"dim": 2, "geometry": {"source": "simple", "simple": {"lx": 0, "ly": 1.0}}})
    assert viewer.ax.patches[0].get_width() == 1.0  # a zero length is drawn 1 m long

    viewer.sketch({"dim": 3, "geometry": {"source": "simple", "simple": {"lx": 1, "ly": 2, "lz": 3}}})
    ax = viewer.ax
    t = texts(ax)
    assert t["bottom"].get_position_3d() == pytest.approx((0.5, -0.36, 1.5))  # off its face by 12 % of 3 m
    assert t["front"].get_position_3d() == pytest.approx((0.5, 1, 3.36))
    assert len(ax.lines) == 12 and ax.lines[0].get_color() == PAL["accent"]
    grab(viewer, "sketch_simple_box")


@pytest.mark.parametrize("lengths", [(1, 1, 1), (0.2, 0.02, 0.01)])
def test_face_names_of_a_box_do_not_cover_each_other(viewer, lengths):
    # The names of a bar's faces all stood at its middle and read "frontop".
    from mpl_toolkits.mplot3d import proj3d
    lx, ly, lz = lengths
    viewer.sketch({"dim": 3, "geometry": {"source": "simple", "simple": {"lx": lx, "ly": ly, "lz": lz}}})
    ax = viewer.ax
    viewer.fig.canvas.draw()
    renderer = viewer.fig.canvas.get_renderer()
    boxes = {}
    for t in ax.texts:
        if t.get_text() not in ("left", "right", "bottom", "top", "back", "front"):
            continue
        x, y, _ = proj3d.proj_transform(*t.get_position_3d(), ax.get_proj())
        t2 = ax.text2D(x, y, t.get_text(), transform=ax.transData, ha="center", va="center", fontsize=8)
        boxes[t.get_text()] = t2.get_window_extent(renderer)
        t2.remove()
    assert len(boxes) == 6
    names = sorted(boxes)
    for i, a in enumerate(names):
        for b in names[i + 1:]:
            assert not boxes[a].overlaps(boxes[b]), (a, b)
    grab(viewer, "sketch_simple_bar" if lx != 1 else "sketch_simple_cube")


@pytest.mark.parametrize("dim", [2, 3])
def test_a_long_shape_name_stays_short_in_the_picture(viewer, dim):
    # A 500-character name was drawn across the whole view.
    long = "bracket_" * 63
    viewer.sketch(project([rect(name=long), rect(name="hole", op="cut", w=0.2, h=0.2)], dim=dim))
    names = [t.get_text().split("\n")[0] for t in viewer.ax.texts if t.get_text().strip().startswith("bracket")]
    assert names and all(len(n.strip()) == 40 and n.strip().endswith("...") for n in names)
    assert any(t.get_text().split("\n")[0].strip() == "hole" for t in viewer.ax.texts)


@pytest.mark.parametrize("geometry, title, text", [
    ({"source": "file"}, "Mesh from a file", "Generate the mesh to view it."),
    ({"source": "build", "features": []}, "No shapes yet", "Add a shape or import a CAD file in the Geometry step."),
    ({"source": "build", "features": [{"name": "p", "kind": "plane", "params": {}}]},
     "Geometry", "The shapes could not be drawn: check their values."),
    ({"source": "build", "features": [rect(w="wide")]}, "Geometry", "The shapes could not be drawn: check their values."),
])
def test_message_screens(viewer, geometry, title, text):
    viewer.sketch({"dim": 2, "geometry": geometry})
    assert viewer.ax is None and message_texts(viewer)[-2:] == [title, text]


@pytest.mark.parametrize("dim, simple", [(2, {"lx": float("inf"), "ly": 1.0}), (2, {"lx": 1.0, "ly": "nan"}),
                                         (3, {"lx": 1.0, "ly": 1.0, "lz": "1e999"}), (2, {"lx": "abc", "ly": 1.0})])
def test_a_simple_shape_of_a_size_past_any_number_is_said_not_drawn(viewer, dim, simple):
    # A length typed as 1e999 reached Matplotlib, whose refusal of the axis limits the window
    # logged in its own English words.
    viewer.sketch({"dim": dim, "geometry": {"source": "simple", "simple": simple}})
    assert viewer.ax is None
    assert message_texts(viewer)[-2:] == ["Geometry", "The shapes could not be drawn: check their values."]


# ---- built parts in 2D, the tunnel --------------------------------------------------------

def test_unsizable_feature_is_left_out(viewer):
    bad = {"name": "bad", "kind": "polygon", "params": {"points": "0 0, 1 1"}}
    viewer.sketch(project([bad, rect("good", w=2, h=1)]))
    ax = viewer.ax
    assert len(ax.patches) == 1 and "good" in texts(ax)
    assert ax.get_xlim() == pytest.approx((-0.16, 2.16))
    assert ax.get_title() == "Geometry sketch (filled: added; hatched: cut away)"


def test_flow_tunnel_in_2d(viewer):
    p = T.cylinder_tunnel_2d()
    g = p["geometry"]
    blo, bhi = PF.body_bbox(g, 2)
    ta, tb, _ = tunnel.box(blo, bhi, tunnel.settings(g), 2)
    viewer.sketch(p)
    ax = viewer.ax
    dashed = [l for l in ax.lines if l.get_linestyle() == "--"]
    assert len(dashed) == 1 and dashed[0].get_color() == PAL["muted"]
    np.testing.assert_allclose(dashed[0].get_xydata(), [[ta[0], ta[1]], [tb[0], ta[1]], [tb[0], tb[1]],
                                                       [ta[0], tb[1]], [ta[0], ta[1]]])
    (arrow,) = [c for c in ax.texts if c.get_text() == "" and hasattr(c, "xyann")]
    mid = (ta[1] + tb[1]) / 2
    assert arrow.xy == pytest.approx((ta[0] + 0.12 * (tb[0] - ta[0]), mid)) and arrow.xyann == pytest.approx((ta[0], mid))
    assert texts(ax)[" KelTunnel"].get_position() == (ta[0], tb[1])
    x0, x1 = ax.get_xlim()
    assert x0 < ta[0] and x1 > tb[0]
    grab(viewer, "sketch_tunnel_2d")

    p["analysis"] = "static"  # no tunnel outside a flow analysis
    viewer.sketch(p)
    assert not [l for l in viewer.ax.lines if l.get_linestyle() == "--"] and " KelTunnel" not in texts(viewer.ax)

    p["analysis"] = "cfd"
    p["geometry"]["tunnel"]["upstream"] = 0.0  # a tunnel that cannot be sized is left out silently
    viewer.sketch(p)
    assert viewer.ax is not None and " KelTunnel" not in texts(viewer.ax)


def test_2d_part_with_hatched_cut(viewer):
    feats = [rect("plate", w=0.2, h=0.1), {"name": "hole", "kind": "disk", "op": "cut",
                                            "params": {"xc": 0.1, "yc": 0.05, "r": 0.03}},
             sketch_feature("sketch", "rib", x=0, plane="YZ", offset=0.5)]
    viewer.sketch(project(feats))
    ax = viewer.ax
    # The sketched region lies in z = 0 whatever its record says, and its name stands at the
    # upper corner of its outline there (not where the record's plane would put it).
    assert feats[2]["params"]["sketch"]["plane"] == "YZ"
    wire = ax.lines[0].get_xydata()
    assert wire.max(axis=0) == pytest.approx([0.04, 0.02])
    assert texts(ax)[" rib"].get_position() == pytest.approx((0.04, 0.02))
    image = grab(viewer, "sketch_2d_cut")
    # The hatch and the dashed outline of the cut in the error colour show inside the hole.
    cx, cy = ax.transData.transform((0.1, 0.05))
    h = viewer.winfo_height()
    bad = PAL["bad"].upper()
    found = [hex_at(image, int(cx) + dx, int(h - cy) + dy) for dx in range(-20, 21) for dy in range(-20, 21)]
    assert bad in found


# ---- 3D pictures ----------------------------------------------------------------------------

def test_3d_part_with_revolve_pattern_and_stl(viewer, tmp_path):
    stl = PF.import_feature(closed_stl(tmp_path / "part.stl"), 3, units="mm")
    feats = [
        sketch_feature("extrude", "base", depth=0.01),
        sketch_feature("revolve", "ring", plane="XZ", axis="v", angle=180),
        sketch_feature("extrude", "pocket", op="cut", depth=0.005, mode="mid"),
        {"name": "copies", "kind": "pattern_linear", "op": "pattern",
         "params": {"source": "pocket", "count": 3, "spacing": 0.05, "dx": 1, "dy": 0, "dz": 0}},
        {"name": "ball", "kind": "sphere", "params": {"xc": 0.2, "yc": 0, "zc": 0, "r": 0.01}},
        stl,
    ]
    viewer.sketch(project(feats, dim=3))
    ax = viewer.ax
    assert ax.get_title() == "" and viewer.fig.texts  # the pinned title replaces the axes title
    assert "Geometry sketch (imported parts as boxes; mesh to see their shape)" in message_texts(viewer)
    assert len(ax.collections) == 1  # the STL surface
    labels = texts(ax)
    assert {"base", "ring", "pocket", "ball"} <= set(labels) and "part\n" + stl["params"]["info"] in labels
    grab(viewer, "sketch_3d_features")


def test_the_names_of_shapes_on_one_line_do_not_cover_each_other(viewer):
    # A slender beam: every shape's centre lies on its middle line.
    disk = {"name": "hole 2", "kind": "disk", "op": "cut", "params": {"xc": 0.05, "yc": 0.01, "r": 0.004}}
    feats = [rect("beam", w=0.2, h=0.02), disk, rect("slot 3", "cut", x=0.1, y=0.005, w=0.03, h=0.01)]
    viewer.winfo_toplevel().geometry("420x400+0+0")   # narrow: "beam" and "slot 3" meet
    pump(viewer, 60)
    viewer.sketch(project(feats))
    ax = viewer.ax
    renderer = viewer.fig.canvas.get_renderer()
    boxes = [t.get_window_extent(renderer) for t in ax.texts]
    assert [t.get_text() for t in ax.texts] == ["beam", "hole 2", "slot 3"]
    for i, a in enumerate(boxes):
        for b in boxes[i + 1:]:
            assert not a.overlaps(b)
    assert texts(ax)["hole 2"].get_position() == pytest.approx((0.05, 0.01))  # a free name stays
    assert texts(ax)["slot 3"].get_position()[1] != pytest.approx(0.01)     # the one that met "beam" moved
    grab(viewer, "sketch_2d_names_apart")


def test_a_sketch_on_a_plane_laid_on_a_face_is_drawn_as_read_from_its_file(viewer):
    # As the design is saved: the sketch on the plane names the plane but holds no frame.
    face = {"name": "Plane 1", "kind": "plane", "op": "ref",
            "params": {"how": "points", "p1": [0, 0, 0.01], "p2": [0.01, 0, 0.01], "p3": [0, 0.01, 0.01], "face": True}}
    boss = sketch_feature("extrude", "boss", plane="Plane 1", w=0.01, h=0.01, depth=0.005)
    p = project([sketch_feature("extrude", "base", depth=0.01), face, boss], dim=3)
    viewer.sketch(p)
    ax = viewer.ax
    assert {"base", "boss"} <= set(texts(ax))
    z = np.concatenate([l[:, 2] for l in lines3d(ax)])
    assert z.max() == pytest.approx(0.015)          # the boss stands on the top face
    assert "frame" not in boss["params"]["sketch"]  # the project is left as it was
    grab(viewer, "sketch_3d_on_a_face")


def test_extruded_2d_geometry(viewer, tmp_path):
    p = project([rect("plate", w=1.0, h=0.5)], dim=3, extrude={"on": True, "depth": 0.25})
    viewer.sketch(p)
    ax = viewer.ax
    z = np.concatenate([l[:, 2] for l in lines3d(ax)])
    assert len(ax.lines) == 2 + 4 and (z.min(), z.max()) == (0, 0.25)
    assert "Profile extruded by 0.25 m (solid: added; dashed: cut away)" in message_texts(viewer)
    grab(viewer, "sketch_extruded")
    p["geometry"]["features"].append({"name": "cad", "kind": "cad", "op": "add",
                                      "params": {"file": "x.step", "bbox": [[0, 0, 0], [0.1, 0.1, 0.1]]}})
    viewer.sketch(p)
    assert "Geometry sketch (imported parts as boxes; mesh to see their shape)" in message_texts(viewer)


def test_worked_examples_draw(viewer):
    saved = dict(PAL)
    try:
        for theme in ("light", "dark"):
            PAL.clear()
            PAL.update(widgets.make_palette(theme))
            viewer.apply_theme()
            for i in (2, 16, 19, 21):
                viewer.sketch(T.TEMPLATES[i][2]())
                assert viewer.ax is not None and viewer.ax.lines[0].get_color() in (PAL["accent"], PAL["muted"])
                grab(viewer, f"sketch_example_{i}_{theme}")
    finally:
        PAL.clear()
        PAL.update(saved)
        viewer.apply_theme()


# ---- the drawing routines -------------------------------------------------------------------

@pytest.fixture
def ax3(viewer):
    return viewer._axes(3)


def test_box3d(ax3):
    V._box3d(ax3, [0, 0, 0], [1, 2, 3], "#123456")
    L = lines3d(ax3)
    assert len(L) == 12
    np.testing.assert_allclose(L[0], [[0, 0, 0], [1, 0, 0]])
    np.testing.assert_allclose(L[11], [[0, 2, 0], [0, 2, 3]])
    assert all(l.get_linewidth() == 1.5 and l.get_linestyle() == "-" for l in ax3.lines)
    with pytest.raises(ValueError):
        V._box3d(ax3, [0, 0], [1, 1, 1], "k")


@pytest.mark.parametrize("f, rows, first, last", [
    ({"kind": "rectangle", "params": {"x": 1, "y": 2, "width": 3, "height": 4}}, 5, (1, 2), (1, 2)),
    ({"kind": "disk", "params": {"xc": 0, "yc": 0, "r": 1}}, 64, (1, 0), (1, 0)),
    ({"kind": "ellipse", "params": {"xc": 0, "yc": 0, "rx": 2, "r": 1}}, 64, (2, 0), (2, 0)),
    ({"kind": "polygon", "params": {"points": "0 0, 1 0; 0 1"}}, 4, (0, 0), (0, 0)),
])
def test_outline2d(f, rows, first, last):
    o = V._outline2d(f)
    assert o.shape == (rows, 2)
    np.testing.assert_allclose(o[0], first, atol=1e-12)
    np.testing.assert_allclose(o[-1], last, atol=1e-12)
    if f["kind"] == "ellipse":
        assert o[:, 1].max() == pytest.approx(1.0, abs=1e-3)  # ry falls back to r


@pytest.mark.parametrize("f, op, n_lines, uprights", [
    (rect(), "add", 6, 4),
    (rect(op="cut"), "cut", 6, 4),
    (rect(op="intersect"), "intersect", 6, 4),
    ({"kind": "polygon", "params": {"points": ",".join(f"{np.cos(a):.4f} {np.sin(a):.4f}"
                                                      for a in np.linspace(0, 6, 20))}}, "add", 12, 10),
    ({"kind": "polygon", "params": {"points": "0 0, 1 1"}}, "add", 0, 0),
])
def test_draw_extruded(ax3, f, op, n_lines, uprights):
    V._draw_extruded(ax3, f, 0.5)
    assert len(ax3.lines) == n_lines
    if not n_lines:
        return
    colour = {"add": PAL["accent"], "cut": PAL["bad"]}.get(op, PAL["warn"])
    assert {l.get_color() for l in ax3.lines} == {colour}
    assert {l.get_linestyle() for l in ax3.lines} == {"-" if op == "add" else "--"}
    ups = lines3d(ax3)[2:]
    assert len(ups) == uprights and all(u[:, 2].tolist() == [0, 0.5] for u in ups)
    if uprights == 10:  # every second corner of 20, starting with the first
        np.testing.assert_allclose(ups[1][0, :2], V._outline2d(f)[2])


def test_draw_import(viewer, tmp_path):
    small, big = write_stl(tmp_path / "a.stl", 20000), write_stl(tmp_path / "b.stl", 20001)
    lo, hi = np.array([0.0, 0, 0]), np.array([1.0, 1, 1])

    def stl(path, **q):
        return {"name": "part", "kind": "stl", "params": dict(file=path, **q)}
    for f, surface in [(stl(small, units="mm", scale=2), True), (stl(big, units="mm"), False),
                       (stl(str(tmp_path / "gone.stl")), False), (stl(small, units="auto"), True),
                       (stl(small, units="furlong"), True)]:
        ax = viewer._axes(3)
        V._draw_import(ax, f, 3, lo, hi)
        assert len(ax.collections) == int(surface) and len(ax.lines) == (0 if surface else 12)
        assert texts(ax)["part\n"].get_position_3d() == (0.5, 0.5, 0.5)
        if surface:
            verts = ax.collections[0]._vec[:3].T  # the corners before projection
            factor = {"mm": 0.002}.get(f["params"].get("units"), 1.0)
            assert verts[:, 0].max() == pytest.approx(20000 * factor)
        else:
            assert ax.lines[0].get_color() == PAL["accent"] and ax.lines[0].get_linestyle() == "-"
    cad = {"name": "c", "kind": "cad", "op": "cut", "params": {"file": "x.step", "info": "1 solid"}}
    ax = viewer._axes(3)
    V._draw_import(ax, cad, 3, lo, hi)
    assert ax.lines[0].get_color() == PAL["bad"] and ax.lines[0].get_linestyle() == "--"
    ax = viewer._axes(2)
    V._draw_import(ax, cad, 2, lo, hi)
    (patch,) = ax.patches
    assert patch.get_hatch() == "///" and texts(ax)["c\n1 solid"].get_position() == (0.5, 0.5)


def test_draw_feature3d(ax3):
    def draw(kind, op=None, **q):
        f = {"name": kind, "kind": kind, "params": q}
        if op:
            f["op"] = op
        n = len(ax3.lines)
        V._draw_feature3d(ax3, f)
        return lines3d(ax3)[n:], ax3.lines[n:]

    L, arts = draw("cylinder", x=0, y=0, z=0, ax=0, ay=0, az=2, r=0.5)
    assert len(L) == 6 and [len(l) for l in L] == [60, 60, 2, 2, 2, 2]
    np.testing.assert_allclose(L[0][0], [0, 0.5, 0], atol=1e-12)
    np.testing.assert_allclose(L[1][-1], [0, 0.5, 2], atol=1e-12)
    np.testing.assert_allclose(np.array(L[2:]), [[[0, .5, 0], [0, .5, 2]], [[-.5, 0, 0], [-.5, 0, 2]],
                                                 [[0, -.5, 0], [0, -.5, 2]], [[.5, 0, 0], [.5, 0, 2]]], atol=1e-12)
    assert [a.get_linewidth() for a in arts] == [1.5, 1.5, 1, 1, 1, 1] and arts[0].get_color() == PAL["accent"]
    assert texts(ax3)["cylinder"].get_position_3d() == pytest.approx((0, 0, 1))

    L, _ = draw("cylinder", x=0, y=0, z=0, ax=3, ay=0, az=0, r=0.2, r1=1, r2=2)
    np.testing.assert_allclose(L[0][0], [0, 0, 0.2], atol=1e-12)  # u = (0, 0, 1), radius r wins
    np.testing.assert_allclose(L[1][:-1].mean(axis=0), [3, 0, 0], atol=1e-12)
    L, arts = draw("cone", op="cut", x=0, y=0, z=0, ax=0, ay=0, az=1, r1=1)
    np.testing.assert_allclose(L[1], np.tile([0, 0, 1], (60, 1)), atol=1e-12)  # the top collapses to the apex
    assert arts[0].get_color() == PAL["bad"] and arts[0].get_linestyle() == "--"
    L, arts = draw("torus", op="intersect", xc=0, yc=0, zc=0, r1=2, r2=0.5)
    assert [len(l) for l in L] == [80] * 4 and arts[0].get_color() == PAL["warn"]
    assert [np.hypot(l[0, 0], l[0, 1]) for l in L] == pytest.approx([1.5, 2.5, 2, 2])
    assert [l[0, 2] for l in L] == [0, 0, 0.5, -0.5]
    L, _ = draw("sphere", xc=1, yc=2, zc=3, r=1)
    np.testing.assert_allclose([l[0] for l in L], [[2, 2, 3], [1, 3, 3], [2, 2, 3]], atol=1e-12)
    assert np.ptp(L[0][:, 2]) == 0 and np.ptp(L[1][:, 0]) == 0 and np.ptp(L[2][:, 1]) == pytest.approx(0, abs=1e-12)

    n_text = len(ax3.texts)
    L, _ = draw("box", x=0, y=0, z=0, dx=1, dy=1)  # no dz: nothing, no label, no error
    assert L == [] and len(ax3.texts) == n_text
    sk = SK.new()
    SK.rectangle(sk, 0, 0, 1, 1)
    path = SK.new("XZ")
    SK.rectangle(path, 0, 0, 1, 2)
    L, _ = draw("sweep", sketch=sk, path=path)  # no primitive: its name alone
    assert L == [] and len(ax3.texts) == n_text + 1
    with pytest.raises(ValueError, match="unknown shape 'blob'"):
        draw("blob")


def test_draw_wire_and_equal3d(viewer):
    ax = viewer._axes(2)
    P = np.array([[0.0, 0, 5], [1, 1, 5]])
    for op, colour, style in [("cut", "bad", "--"), ("pattern", "warn", "--"), ("add", "accent", "-")]:
        V._draw_wire(ax, P, op, 2.0)
        l = ax.lines[-1]
        assert (l.get_color(), l.get_linestyle(), l.get_linewidth()) == (PAL[colour], style, 1.4)
        np.testing.assert_allclose(l.get_xydata(), P[:, :2])
    ax = viewer._axes(3)
    V._draw_wire(ax, P, "add", 3)
    np.testing.assert_allclose(lines3d(ax)[0], P)
    V._equal3d(ax, (0, 0, 0), (4, 2, 0.1))
    assert ax.get_xlim() == (0, 4) and ax.get_zlim() == pytest.approx((0, 0.1))
    asp = ax.get_box_aspect()
    assert asp / asp[0] == pytest.approx([1, 0.5, 0.2])
    assert (ax.get_xlabel(), ax.get_ylabel(), ax.get_zlabel()) == ("x", "y", "z")


# ---- feature wires --------------------------------------------------------------------------

def test_feature_wires_of_copies():
    box = {"name": "b", "kind": "box", "op": "cut", "params": {"x": 0, "y": 0, "z": 0, "dx": 1, "dy": 1, "dz": 1}}
    later = {"name": "late", "kind": "box", "params": box["params"]}

    def copy(source=None, count=3):
        q = {"count": count, "spacing": 2.0, "dx": 1, "dy": 0, "dz": 0}
        if source is not None:
            q["source"] = source
        return {"name": "p", "kind": "pattern_linear", "op": "pattern", "params": q}
    for feats, i in [([{"name": "f", "kind": "fillet", "op": "modify", "params": {}}], 0),
                     ([box, copy(PF.WHOLE_BODY)], 1), ([box, copy("")], 1), ([box, copy()], 1),
                     ([box, copy("late"), later], 1), ([box, copy("nothing")], 1)]:
        assert V._feature_wires(feats, i, 3) == []
    first = dict(box, params=dict(box["params"], x=5.0))
    pairs = V._feature_wires([first, box, copy("b")], 2, 3)
    assert len(pairs) == 2 * 6 and {op for _, op in pairs} == {"cut"}
    np.testing.assert_allclose(pairs[0][0][0], [7, 0, 0])  # the earliest "b", moved by the first copy
    np.testing.assert_allclose(pairs[6][0][0], [9, 0, 0])
    (only,) = V._feature_wires([box, copy("b", 2)], 1, 2)
    assert only[0].shape == (5, 3) and np.all(only[0][:, 2] == 0)


def test_feature_wires_of_sketched_features():
    def wires(f, dim=3, depth=None):
        return [P for P, _ in V._feature_wires([f], 0, dim, depth)]

    W = wires(sketch_feature("extrude", mode="through"))
    assert len(W) == 2 + 5 and np.array_equal(W[0], W[1]) and all(np.ptp(w, axis=0).max() == 0 for w in W[2:])
    W = wires(sketch_feature("extrude", mode="mid", depth=0.02))
    assert W[0][0, 2] == pytest.approx(-0.01) and W[1][0, 2] == pytest.approx(0.01)
    W = wires(sketch_feature("extrude", mode="blind", depth=0.02, reverse=True))
    assert W[0][0, 2] == pytest.approx(-0.02) and W[1][0, 2] == 0
    W = wires(sketch_feature("sketch", plane="YZ", offset=0.5))
    assert len(W) == 1 and np.all(W[0][:, 2] == 0)
    W = wires(sketch_feature("sketch"), 2, 0.1)
    assert len(W) == 2 + 5 and W[1][:, 2].tolist() == [0.1] * 5

    full = wires(sketch_feature("revolve", plane="XZ", axis="v", angle=360))
    assert len(full) == 4 + 5 and all(len(a) == 48 for a in full[4:])
    np.testing.assert_allclose(full[4][0], full[4][-1], atol=1e-12)  # a full turn closes
    corner = full[0][1]  # (0.04, 0, 0) on XZ turned about z
    np.testing.assert_allclose(full[1][1], [0, 0.04, 0] if np.sign(np.cross([0, 0, 1], corner)[1]) > 0
                               else [0, -0.04, 0], atol=1e-12)
    half = wires(sketch_feature("revolve", plane="XZ", axis="v", angle=180))
    assert len(half) == 5 + 5
    np.testing.assert_allclose(half[4][1], -half[0][1], atol=1e-12)  # the fifth ring at 180 degrees
    np.testing.assert_allclose(half[5][-1], half[4][0], atol=1e-12)  # arcs end on the last ring


@pytest.mark.parametrize("width", [360, 900])
def test_a_long_german_title_is_shown_whole_within_the_view(root, width):
    # "Geometrieskizze (gefüllt: hinzugefügt; schraffiert: entfernt)" ran off the view's right edge.
    from kelmora.gui import translations
    root.geometry(f"{width}x540+0+0")
    v = V.Viewer(root)
    v.pack(fill="both", expand=True)
    pump(root, 30)
    translations.set_language("de")
    try:
        v.sketch(project([rect()]))
    finally:
        translations.set_language("en")
    pump(root, 30)
    v.fig.canvas.draw()
    title = v.ax.title
    box = title.get_window_extent(v.fig.canvas.get_renderer())
    assert box.x0 >= 0 and box.x1 <= v.fig.bbox.width, (box, title.get_text())
    assert " ".join(title.get_text().split()) == "Geometrieskizze (gefüllt: hinzugefügt; schraffiert: entfernt)"
    grab(v, f"sketch_german_title_{width}")
    v.destroy()
