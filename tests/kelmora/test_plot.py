"""Quick-look plots on real meshes and results, under Matplotlib's Agg backend: the frame
helpers, boundary faces, mesh, field, vector and history plots, read back from the artists
they leave on the axes."""

import inspect
import os
import subprocess
import sys
import textwrap

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pytest  # noqa: E402
from matplotlib.collections import LineCollection, PolyCollection  # noqa: E402
from matplotlib.patches import Patch  # noqa: E402
from mpl_toolkits.mplot3d.art3d import Poly3DCollection  # noqa: E402
from PIL import Image  # noqa: E402

from kelmora import plot  # noqa: E402
from kelmora.geometry import Geometry, find_gmsh  # noqa: E402
from kelmora.model import Elasticity, Flow, Mesh  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", "..", "build", "python")


@pytest.fixture(autouse=True)
def close_figures():
    yield
    plt.close("all")


def write_msh(path, nodes, elements, names=()):
    """A Gmsh MSH 2.2 file: nodes (x, y, z); elements (gmsh type, physical tag, node numbers
    from 1); names (dim, tag, name)."""
    lines = ["$MeshFormat", "2.2 0 8", "$EndMeshFormat"]
    if names:
        lines += ["$PhysicalNames", str(len(names))] + [f'{d} {t} "{n}"' for d, t, n in names]
        lines += ["$EndPhysicalNames"]
    lines += ["$Nodes", str(len(nodes))] + [f"{i + 1} {x} {y} {z}" for i, (x, y, z) in enumerate(nodes)]
    lines += ["$EndNodes", "$Elements", str(len(elements))]
    lines += [f"{i + 1} {t} 2 {tag} {tag} " + " ".join(map(str, conn)) for i, (t, tag, conn) in enumerate(elements)]
    lines += ["$EndElements"]
    path.write_text("\n".join(lines) + "\n")
    return Mesh.read(str(path))


@pytest.fixture
def mixed_quadratic(tmp_path):
    """A quad9 on [0, 1]^2 beside a tri6 to its right, sharing the edge x = 1."""
    nodes = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (0.5, 0, 0), (1, 0.5, 0), (0.5, 1, 0), (0, 0.5, 0),
             (0.5, 0.5, 0), (2, 0.5, 0), (1.5, 0.25, 0), (1.5, 0.75, 0)]
    return write_msh(tmp_path / "mixed.msh", nodes,
                     [(10, 1, [1, 2, 3, 4, 5, 6, 7, 8, 9]), (9, 1, [2, 10, 3, 11, 12, 6])])


def bar_label(ax):
    """The label of the figure's colour bar, horizontal or vertical."""
    bar = ax.figure.axes[1]
    return bar.get_xlabel() or bar.get_ylabel()


def only(ax, cls):
    found = [c for c in ax.collections if isinstance(c, cls)]
    assert len(found) == 1, ax.collections
    return found[0]


# ---- the module, without and with Matplotlib --------------------------------------------

def run_python(code):
    env = dict(os.environ, PYTHONPATH=os.path.abspath(BUILD))
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env, capture_output=True, text=True)


def test_loads_without_matplotlib_and_says_so():
    r = run_python("""
        import sys
        import kelmora
        assert kelmora.plot.available() and "matplotlib" in sys.modules  # available() imports it
        """)
    assert r.returncode == 0, r.stderr
    r = run_python("""
        import sys
        sys.modules["matplotlib"] = None
        import kelmora.plot as plot
        assert not plot.available()
        for call in (plot._plt, plot.show, lambda: plot.mesh(None), lambda: plot.history([]),
                     lambda: plot.vectors([], []), lambda: plot.field(None, [])):
            try:
                call()
            except ImportError as e:
                assert str(e) == "plotting needs matplotlib: pip install matplotlib", e
                assert isinstance(e.__cause__, ModuleNotFoundError), e.__cause__
            else:
                raise AssertionError("no ImportError")
        print("ok")
        """)
    assert r.returncode == 0 and r.stdout == "ok\n", r.stderr
    # Loading costs NumPy only (Debian's site set-up loads the mpl_toolkits namespace itself).
    r = run_python("""
        import sys
        before = set(sys.modules)
        import kelmora.plot
        print(sorted(m for m in set(sys.modules) - before if m.startswith(("matplotlib", "mpl_toolkits"))))
        """)
    assert r.returncode == 0 and r.stdout == "[]\n", r.stderr


def test_module_surface():
    assert plot.__doc__.startswith("Quick-look plots with matplotlib (optional dependency: ``pip install")
    assert plot.__doc__.endswith('and ``save="file.png"`` to write the figure.')
    assert plot.np is np and plot.Optional.__module__ == "typing"
    assert inspect.signature(plot.available).return_annotation is bool
    field = inspect.signature(plot.field)
    assert list(field.parameters) == ["mesh", "values", "ax", "displacement", "scale", "cmap", "title", "colorbar",
                                      "edges", "clim", "save", "label"]
    assert field.parameters["cmap"].annotation == plot.Optional[str] and field.parameters["scale"].default == 1.0
    assert str(inspect.signature(plot.vectors)) == \
        "(points, vecs, ax=None, max_arrows: int = 1500, color='k', save: Optional[str] = None)"
    assert plot.SUBTRI["tri6"] == [(0, 3, 5), (3, 1, 4), (5, 4, 2), (3, 4, 5)] and len(plot.SUBTRI["quad9"]) == 8
    assert plot.POLY2D == {"tri3": 3, "tri6": 3, "quad4": 4, "quad9": 4}
    assert plot.FACES3D["hex8"][0] == (0, 3, 2, 1) and plot.FACES3D["tet10"] == plot.FACES3D["tet4"]
    import kelmora
    assert kelmora.plot is plot and "plot" in dir(kelmora)


# ---- the frame ----------------------------------------------------------------------------

@pytest.mark.parametrize("extent, size", [((2, 1), (9.0, 6.3)), ((1, 1), (7.0, 5.5)), ((1.6, 1), (7.0, 5.5)),
                                          ((100, 1), (9.0, 3.3)), ((0, 1), (7.0, 5.5)), ((1, 0), (7.0, 5.0)),
                                          (None, (7.0, 5.0))])
def test_new_2d_axes_are_sized_to_the_data(extent, size):
    ax = plot._axes(None, 2, extent)
    assert ax.name == "rectilinear"
    assert tuple(ax.figure.get_size_inches()) == pytest.approx(size)


def test_3d_axes_and_given_axes():
    ax = plot._axes(None, 3)
    assert ax.name == "3d" and tuple(ax.figure.get_size_inches()) == (8, 6)
    flat = plt.subplots()[1]
    n = len(plt.get_fignums())
    assert plot._axes(flat, 3) is flat and plot._axes(flat, 2, (5, 1)) is flat and len(plt.get_fignums()) == n
    with pytest.raises(IndexError):
        plot._axes(None, 2, (1,))
    assert list(plot._box_aspect(np.zeros(3), np.array([10.0, 1.0, 0.0]))) == [10, 2, 2]


@pytest.mark.parametrize("width, height, aspect, title", [(13, 1, "auto", " (axes not to scale)"),
                                                          (12, 1, 1.0, ""), (5, 0, 1.0, "")])
def test_finish_keeps_2d_to_scale_unless_too_long(width, height, aspect, title):
    ax = plt.subplots()[1]
    ax.plot([0, width], [0, height])
    assert plot._finish(ax, None, None, 2) is ax
    assert ax.get_aspect() == aspect and ax.get_title() == title
    assert (ax.get_xlabel(), ax.get_ylabel()) == ("x", "y")


@pytest.mark.parametrize("lang, note", [("de", "Stress (Achsen nicht maßstäblich)"),
                                        ("ja", "Stress （軸の縮尺は不等）")])
def test_the_note_on_a_picture_not_to_scale_is_in_the_interface_language(lang, note):
    from kelmora.gui import translations
    ax = plt.subplots()[1]
    ax.plot([0, 13], [0, 1])
    before = plot.set_translator(translations.tr)  # as the window's view hands it in
    translations.set_language(lang)
    try:
        plot._finish(ax, "Stress", None, 2)
    finally:
        translations.set_language("en")
        plot.set_translator(before)
    assert ax.get_title() == note


def test_without_a_translator_the_pictures_speak_english():
    from kelmora.gui import translations
    ax = plt.subplots()[1]
    ax.plot([0, 13], [0, 1])
    before = plot.set_translator(None)
    translations.set_language("de")
    try:
        plot._finish(ax, "Stress", None, 2)
    finally:
        translations.set_language("en")
        plot.set_translator(before)
    assert ax.get_title() == "Stress (axes not to scale)"


def test_finish_in_3d_and_saving(tmp_path, monkeypatch):
    ax = plot._axes(None, 3)
    plot._finish(ax, "Part", "", 3)
    assert ax.get_title() == "Part" and ax.get_zlabel() == "z"
    assert type(ax.zaxis.get_major_locator()).__name__ == "MaxNLocator"
    assert ax.zaxis.get_major_locator()._nbins == 4
    ax2 = plt.subplots()[1]
    ax2.plot([0, 1], [0, 1])
    monkeypatch.chdir(tmp_path)
    plot._finish(ax2, "t", None, 2)
    assert os.listdir(tmp_path) == []
    plot._finish(ax2, "t", "file.png", 2)
    with Image.open(tmp_path / "file.png") as im:
        assert im.info["dpi"] == pytest.approx((150, 150), abs=0.1)
        assert im.size[0] < 6.4 * 150  # cropped to the drawing


@pytest.mark.parametrize("values, cmap, clim, expected", [
    ([-2, 10], None, None, ("RdBu_r", -10.0, 10.0)),
    ([-0.1, 10], None, None, ("viridis", -0.1, 10.0)),
    ([5, 5], None, None, ("viridis", 4.95, 5.05)),
    ([0, 0], None, None, ("viridis", 0.0, 1.0)),
    ([-2, 10], "jet", None, ("jet", -2.0, 10.0)),
    ([0, 1], None, (-1, 3), ("RdBu_r", -1, 3)),
    ([0, 1], None, (4, 4), ("viridis", 4, 5.0)),
    ([np.nan, -2, np.nan, 10], None, None, ("RdBu_r", -10.0, 10.0)),
    ([np.nan, np.nan], None, (0, 2), ("viridis", 0, 2)),
    # Infinite values (a ratio over a zero, the logarithm of a clamped node's zero
    # displacement) take an end colour; the scale spans the finite ones.
    ([1, np.inf, 3], None, None, ("viridis", 1.0, 3.0)),
    ([-np.inf, -6, -4, np.nan], None, None, ("viridis", -6.0, -4.0)),
    ([-2, np.inf, 10, -np.inf], None, None, ("RdBu_r", -10.0, 10.0)),
])
def test_colour_scale(values, cmap, clim, expected):
    got = plot._cmap_limits(values, cmap, clim)
    assert got[0] == expected[0] and got[1:] == pytest.approx(expected[1:])


def test_colour_scale_refuses_values_without_a_number():
    # All NaN: a clear error instead of a picture with NaN limits.
    for values in ([np.nan, np.nan], [np.inf, np.nan, -np.inf]):
        with pytest.raises(ValueError, match="NaN or infinite"):
            plot._cmap_limits(values, None, None)
    with pytest.raises(ValueError, match="zero-size"):
        plot._cmap_limits([], None, None)
    with pytest.raises(ValueError, match="unpack"):
        plot._cmap_limits([1], None, (1, 2, 3))
    mesh = Mesh.rectangle(1, 1, 2, 2)
    with pytest.raises(ValueError, match="NaN"):
        plot.field(mesh, np.full(mesh.n_nodes, np.nan))
    assert plt.get_fignums() == []


def test_points_copy_and_displace():
    mesh = Mesh.rectangle(2, 1, 2, 1)
    x = plot.displaced_points(mesh, None, 1.0)
    assert np.array_equal(x, mesh.nodes) and x.flags.writeable and not np.shares_memory(x, mesh.nodes)
    d = np.ones((mesh.n_nodes, 2))
    assert np.array_equal(plot.displaced_points(mesh, d, 0), mesh.nodes)
    moved = plot.displaced_points(mesh, d.tolist(), 0.5)
    assert np.array_equal(moved[:, :2], mesh.nodes[:, :2] + 0.5) and np.array_equal(moved[:, 2], mesh.nodes[:, 2])
    with pytest.raises(IndexError):
        plot.displaced_points(mesh, np.ones(mesh.n_nodes), 1.0)
    with pytest.raises(ValueError):
        plot.displaced_points(mesh, np.ones((2, 2)), 1.0)


def test_a_deformed_shape_off_every_axis_is_refused():
    # A factor or a displacement that is not finite put the nodes nowhere: the picture came out
    # empty (scale inf or NaN) or Matplotlib failed deep inside its drawing (a NaN displacement).
    mesh = Mesh.rectangle(2, 1, 2, 1)
    d = np.full((mesh.n_nodes, 2), 1e-3)
    for scale in (np.inf, -np.inf, np.nan):
        with pytest.raises(ValueError, match="deformation scale must be a finite number"):
            plot.field(mesh, mesh.nodes[:, 0], displacement=d, scale=scale)
    bad = d.copy()
    bad[3, 1] = np.nan
    with pytest.raises(ValueError, match="displaced node 3 is not finite"):
        plot.field(mesh, mesh.nodes[:, 0], displacement=bad, scale=1.0)
    with pytest.raises(ValueError, match="displaced node 0 is not finite"):
        plot.displaced_points(mesh, 1e4 * d, 1e308)
    assert plt.get_fignums() == []


# ---- boundary faces -------------------------------------------------------------------------

@pytest.mark.parametrize("element, per_side", [("hex8", 4), ("tet4", 8), ("tet10", 8)])
def test_boundary_faces_are_the_sides_of_a_box(element, per_side):
    mesh = Mesh.cuboid(1, 2, 3, 2, 2, 2, element)
    faces = plot.boundary_faces(mesh)
    assert len(faces) == 6 * per_side
    sides = {frozenset(map(int, row[:len(faces[0][0])])) for name in ("left", "right", "bottom", "top", "back", "front")
             for row in next(iter(mesh.facets(name).values()))}
    assert {frozenset(f) for f, _ in faces} == sides
    centres = mesh.cell_centres()
    for corners, owner in faces:
        assert all(type(v) is int for v in corners) and type(owner) is int and -1 not in corners
        p = mesh.nodes[list(corners)]
        normal = np.cross(p[1] - p[0], p[2] - p[0])
        assert normal @ (p.mean(axis=0) - centres[owner]) > 0  # outward, as the cell lists it


def test_boundary_faces_refuse_what_has_no_faces(tmp_path):
    with pytest.raises(KeyError, match="tri3"):
        plot.boundary_faces(Mesh.rectangle(1, 1, 1, 1, "tri3"))

    class NoCells:
        def cells_by_type(self):
            return {}

    with pytest.raises(ValueError):
        plot.boundary_faces(NoCells())
    hexa = Mesh.cuboid(1, 1, 1, 1, 1, 1)
    conn = hexa.cells_by_type()["hex8"][0][0]
    assert plot.boundary_faces(mesh=hexa)[0] == (tuple(int(conn[i]) for i in (0, 3, 2, 1)), 0)


# ---- mesh pictures --------------------------------------------------------------------------

def test_2d_mesh_with_its_boundary_sets(mixed_quadratic, tmp_path):
    mesh = Mesh.rectangle(2, 1, 4, 2, "tri6")
    ax = plot.mesh(mesh, save=str(tmp_path / "m.png"))
    edges = only(ax, PolyCollection)
    assert len(edges.get_paths()) == mesh.n_cells
    assert len(edges.get_paths()[0].vertices) == 4  # three corners, closed: straight sides
    lines = [c for c in ax.collections if isinstance(c, LineCollection)]
    assert [c.get_label() for c in lines] == ["left", "right", "bottom", "top"]
    tab10 = matplotlib.colormaps["tab10"].colors
    assert [tuple(c.get_color()[0][:3]) for c in lines] == [tab10[i] for i in range(4)]
    assert lines[0].get_linewidth()[0] == 2.0 and len(lines[2].get_segments()) == 4
    assert [t.get_text() for t in ax.get_legend().get_texts()] == ["left", "right", "bottom", "top"]
    assert ax.get_title() == f"{mesh.n_cells} cells, {mesh.n_nodes} nodes"
    assert (tmp_path / "m.png").exists()
    ax = plot.mesh(mesh, sets=False, title="")
    assert ax.get_legend() is None and len(ax.collections) == 1 and ax.get_title().endswith("nodes")
    # Quadratic cells of two kinds are outlined through their corners.
    ax = plot.mesh_edges(mixed_quadratic, color="r", linewidth=1.5)
    paths = only(ax, PolyCollection).get_paths()
    assert [len(p.vertices) for p in paths] == [4 if t == "tri6" else 5 for t in mixed_quadratic.cells_by_type()]
    with pytest.raises(KeyError, match="hex8"):
        plot.mesh_edges(Mesh.cuboid(1, 1, 1, 1, 1, 1))


def test_3d_mesh_with_legend_of_patches(tmp_path):
    mesh = Mesh.cuboid(2, 1, 0.5, 4, 2, 1, "hex8")
    ax = plot.mesh(mesh, title="Box", save=str(tmp_path / "box.png"))
    skin, *sets = [c for c in ax.collections if isinstance(c, Poly3DCollection)]
    assert skin.get_label() == "" or skin.get_label().startswith("_")
    assert [s.get_label() for s in sets] == ["left", "right", "bottom", "top", "back", "front"]
    legend = ax.get_legend()
    assert [t.get_text() for t in legend.get_texts()] == [s.get_label() for s in sets]
    assert all(isinstance(h, Patch) and h.get_alpha() == 0.6 for h in legend.legendHandles)
    assert ax.get_xlim3d() == (0, 2) and ax.get_zlim3d() == (0, 0.5) and ax.get_title() == "Box"
    with Image.open(tmp_path / "box.png") as im:  # drawn and saved, legend included
        assert im.size[0] > 500


def test_set_names_holding_dollars_are_shown_as_written(tmp_path):
    # A mesh file's names are names, not formulas: "Cost $5 and $6" lost its spaces in the
    # legend and "$\\frac$" stopped the picture from being drawn or saved.
    names = ["$\\frac$", "Cost $5 and $6"]
    (tmp_path / "m.msh").write_text(
        "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$PhysicalNames\n3\n2 1 \"plate\"\n"
        + "".join(f'1 {i + 2} "{n}"\n' for i, n in enumerate(names))
        + "$EndPhysicalNames\n$Nodes\n3\n1 0 0 0\n2 1 0 0\n3 0 1 0\n$EndNodes\n"
        "$Elements\n3\n1 2 2 1 1 1 2 3\n2 1 2 2 1 1 2\n3 1 2 3 1 2 3\n$EndElements\n")
    mesh = Mesh.read(str(tmp_path / "m.msh"))
    ax = plot.mesh(mesh, save=str(tmp_path / "m.png"))
    assert [t.get_text() for t in ax.get_legend().get_texts()] == names
    assert not any(t._preprocess_math(t.get_text())[1] for t in ax.get_legend().get_texts())
    assert (tmp_path / "m.png").stat().st_size > 1000


@pytest.mark.skipif(find_gmsh() is None, reason="the gmsh program is not installed")
def test_gmsh_part_boundary_and_sets():
    g = Geometry(3)
    g.cut(g.box(0, 0, 0, 2, 1, 1), g.cylinder((1, 0.5, -1), (0, 0, 3), 0.25))
    g.name_boundary("fixed", x=0)
    g.name_boundary("bore", box=(0.7, 0.2, -0.1, 1.3, 0.8, 1.1))
    part = g.mesh(0.3, "tet10")
    faces = plot.boundary_faces(part)
    # Every outer face is a facet of one of the part's sets ("boundary" holds the unnamed ones).
    named = [frozenset(map(int, row[:3])) for name in part.facet_set_names for row in part.facets(name)["tri6"]]
    assert len(faces) == len(named) and {frozenset(f) for f, _ in faces} == set(named)
    assert all(len(f) == 3 for f, _ in faces)
    ax = plot.mesh(part)
    assert [t.get_text() for t in ax.get_legend().get_texts()] == list(part.facet_set_names)
    lo, hi = part.bounds
    assert ax.get_xlim3d() == (lo[0], hi[0]) and ax.get_ylim3d() == (lo[1], hi[1])


class ElevenSets:
    """A real mesh whose boundary sets are read under eleven names, one of them over two
    entries of facet_sets(): the edge cases of set colours and repeated names."""

    def __init__(self, mesh):
        self._mesh = mesh
        names = [f"s{i}" for i in range(11)]
        entries = [(n, "quad4", 1) for n in names] + [("s3", "tri3", 1)]
        self._m = type("Core", (), {"facet_sets": lambda _self: entries})()

    def __getattr__(self, name):
        return getattr(self._mesh, name)

    def facets(self, name):
        return self._mesh.facets("top")


def test_set_colours_repeat_after_ten_and_names_count_once():
    ax = plot.mesh(ElevenSets(Mesh.cuboid(1, 1, 1, 1, 1, 1)))
    sets = [c for c in ax.collections if isinstance(c, Poly3DCollection)][1:]
    assert [s.get_label() for s in sets] == [f"s{i}" for i in range(11)]
    assert np.array_equal(sets[10].get_facecolor(), sets[0].get_facecolor())
    assert not np.array_equal(sets[1].get_facecolor(), sets[0].get_facecolor())


# ---- field pictures -------------------------------------------------------------------------

def test_nodal_and_cell_values_of_mixed_quadratic_cells(mixed_quadratic):
    m = mixed_quadratic
    ax = plot.field(m, m.nodes[:, 0], title="x")
    tri = ax.collections[0]
    assert type(tri).__name__ == "TriMesh"  # one Gouraud-shaded triangulation
    assert len(tri._triangulation.triangles) == 8 + 4
    assert sorted(set(tri._triangulation.triangles.ravel())) == list(range(m.n_nodes))
    assert bar_label(ax) == "x"  # the colour bar carries the title
    ax = plot.field(m, [10, 20], label="per cell")
    cells = only(ax, PolyCollection)
    by_type = m.cells_by_type()
    order = np.concatenate([ids for _, ids in by_type.values()])
    assert list(cells.get_array()) == list(np.array([10, 20])[order])
    assert [len(p.vertices) for p in cells.get_paths()] == [5 if t == "quad9" else 4 for t in by_type]
    assert bar_label(ax) == "per cell"


def test_field_checks_the_count_before_drawing():
    mesh = Mesh.rectangle(1, 1, 2, 2)  # 9 nodes, 4 cells
    with pytest.raises(ValueError, match=r"^7 values: expected 9 \(nodes\) or 4 \(cells\)$"):
        plot.field(mesh, np.zeros(7))
    assert plt.get_fignums() == []
    ax = plot.field(mesh, [1, 2, 3, 4], colorbar=False, edges=True)  # integers are numbers
    assert len(ax.figure.axes) == 1 and len(ax.collections) == 2  # cells, then their outlines


def test_as_many_nodes_as_cells_counts_as_nodal(tmp_path):
    nodes = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
    fan = write_msh(tmp_path / "fan.msh", nodes, [(2, 1, c) for c in ([1, 2, 3], [1, 3, 4], [1, 2, 4], [2, 3, 4])])
    assert fan.n_nodes == fan.n_cells == 4
    ax = plot.field(fan, [0, 1, 2, 3])
    assert type(ax.collections[0]).__name__ == "TriMesh"


@pytest.mark.parametrize("lx, ly, orientation", [(2, 1, "horizontal"), (1.6, 1, "vertical"), (1, 1, "vertical")])
def test_colour_bar_goes_under_wide_pictures(lx, ly, orientation):
    mesh = Mesh.rectangle(lx, ly, 2, 2)
    ax = plot.field(mesh, mesh.nodes[:, 1])
    bar = ax.figure.axes[1]
    assert (bar.get_position().width > bar.get_position().height) == (orientation == "horizontal")
    assert bar.get_xlabel() == "" and bar.get_ylabel() == ""


def test_deformed_2d_stress_of_a_real_solution(tmp_path):
    mesh = Mesh.rectangle(1.0, 0.1, 20, 4, "quad4")
    s = Elasticity(mesh, 200e9, 0.3, model="plane_stress", thickness=0.01)
    s.clamp("left")
    s.traction("right", [0.0, -1e6])
    r = s.solve()
    ax = plot.field(mesh, r.von_mises, displacement=r.u, scale=50.0, edges=True, title="von Mises",
                    save=str(tmp_path / "beam.png"))
    tri, outlines = ax.collections
    moved = mesh.nodes[:, :2] + 50.0 * r.u
    assert np.allclose(tri._triangulation.x, moved[:, 0]) and np.allclose(tri._triangulation.y, moved[:, 1])
    assert np.allclose(outlines.get_paths()[0].vertices[:4], moved[mesh.cells_by_type()["quad4"][0][0]])
    assert ax.get_title() == "von Mises"  # 1.0 by 0.1 is drawn to scale
    assert tri.norm.vmin == pytest.approx(r.von_mises.min()) and tri.get_cmap().name == "viridis"


def test_3d_field_faces_and_limits():
    mesh = Mesh.cuboid(1, 1, 2, 1, 1, 2, "tet4")
    values = np.arange(mesh.n_nodes, dtype=float)
    d = np.zeros((mesh.n_nodes, 3))
    d[:, 2] = mesh.nodes[:, 0]  # a shear that lifts x = 1 by 0.5
    ax = plot.field(mesh, values, displacement=d, scale=0.5, cmap="jet", edges=True)
    surface = only(ax, Poly3DCollection)
    faces = plot.boundary_faces(mesh)
    means = np.array([values[list(f)].mean() for f, _ in faces])
    colours = plt.get_cmap("jet")((means - values.min()) / np.ptp(values))
    assert np.allclose(surface._facecolor3d, colours)  # in face order (drawing sorts by depth)
    assert np.allclose(surface._edgecolor3d, (0, 0, 0, 0.25))
    assert ax.get_xlim3d() == (0, 1) and ax.get_zlim3d() == (0, 2.5)
    assert bar_label(ax) == ""
    # Cell values colour each face by its owner; without edges none are drawn.
    mesh = Mesh.cuboid(1, 1, 3, 1, 1, 3, "tet4")
    faces = plot.boundary_faces(mesh)
    cells = np.arange(mesh.n_cells, dtype=float) - 3
    ax = plot.field(mesh, cells, edges=False)
    surface = only(ax, Poly3DCollection)
    assert len(surface._edgecolor3d) == 0 or np.all(surface._edgecolor3d[:, 3] == 0)
    owners = np.array([o for _, o in faces])
    norm = plt.Normalize(-14, 14)  # signed data: centred on 0
    assert np.allclose(surface._facecolor3d, plt.get_cmap("RdBu_r")(norm(cells[owners])))


def test_given_axes_are_drawn_into():
    mesh = Mesh.rectangle(1, 1, 2, 2)
    fig, ax = plt.subplots()
    ax.plot([0, 1], [0, 1])
    n = len(plt.get_fignums())
    assert plot.field(mesh, mesh.nodes[:, 0], ax=ax, colorbar=False) is ax
    assert plot.mesh(mesh, ax=ax) is ax
    assert len(plt.get_fignums()) == n and len(ax.lines) == 1


# ---- vectors, history, show --------------------------------------------------------------

@pytest.mark.parametrize("n, budget, arrows, step", [(10, 1500, 10, 1), (2999, 1500, 2999, 1), (3000, 1500, 1500, 2),
                                                     (4500, 1500, 1500, 3), (4501, 1500, 1501, 3), (7, 1, 1, 7),
                                                     (7, -3, 7, 1)])
def test_vectors_are_thinned_by_a_stride(n, budget, arrows, step):
    pts = np.column_stack([np.arange(n), np.zeros(n), np.ones(n)])
    ax = plot.vectors(pts, np.ones((n, 3)), max_arrows=budget)
    q = ax.collections[0]
    assert len(q.get_offsets()) == arrows
    assert np.array_equal(q.get_offsets()[:, 0], np.arange(0, n, step))
    assert ax.get_aspect() == 1.0


def test_vectors_into_given_axes_and_errors(tmp_path):
    fig, ax = plt.subplots()
    ax.plot([0, 1], [0, 1])
    assert plot.vectors([[0, 0], [1, 1]], [[1, 0], [0, 1]], ax=ax, color="r", save=str(tmp_path / "v.png")) is ax
    assert len(ax.lines) == 1 and (tmp_path / "v.png").exists()
    with pytest.raises(ZeroDivisionError):
        plot.vectors([[0, 0]], [[1, 0]], max_arrows=0)


@pytest.fixture(scope="module")
def channel():
    f = Flow(Mesh.rectangle(2.0, 1.0, 16, 8), 1.0, 1.0)
    f.inlet("left", lambda x, y, z: [4.0 * y * (1.0 - y), 0.0])
    f.outlet("right", 0.0)
    f.solve()
    return f


def test_history_of_a_real_flow_solution(channel, tmp_path):
    h = channel.history
    assert h.shape[1] == 4 and not np.any(h[:, 3] > 0)
    ax = plot.history(channel, save=str(tmp_path / "h.png"))
    assert [l.get_label() for l in ax.lines] == ["continuity", "momentum"]
    assert ax.get_yscale() == "log" and ax.get_xlabel() == "iteration" and ax.get_ylabel() == "normalised residual"
    assert np.array_equal(ax.lines[0].get_xdata(), h[:, 0]) and (tmp_path / "h.png").exists()
    assert [t.get_text() for t in ax.get_legend().get_texts()] == ["continuity", "momentum"]
    table = [[1, 1.0, 1.0, 0.0], [2, 0.1, 0.2, 0.5]]
    fig, given = plt.subplots()
    assert plot.history(table, ax=given) is given
    assert [l.get_label() for l in given.lines] == ["continuity", "momentum", "energy"]
    assert tuple(ax.figure.get_size_inches()) == (6.5, 4)


def test_show_under_agg_returns_none(recwarn):
    assert plot.show() is None
    assert len(recwarn) == 0
