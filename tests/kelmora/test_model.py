"""The mesh object: structured meshes, Gmsh MSH 2.2 files, sets, VTK output."""

import json
import locale
import os
import shutil
import subprocess
import sys
import threading

import numpy as np
import pytest

import kelmora
from kelmora import model
from kelmora.model import Mesh

GMSH = shutil.which("gmsh")
needs_gmsh = pytest.mark.skipif(GMSH is None, reason="gmsh is not installed")


def gmsh_mesh(tmp_path, name, geo, dim):
    """Runs the gmsh program on a .geo text and returns the path of its MSH 2.2 file."""
    src = tmp_path / f"{name}.geo"
    src.write_text(geo)
    out = tmp_path / f"{name}.msh"
    subprocess.run([GMSH, str(src), f"-{dim}", "-format", "msh22", "-o", str(out)],
                   check=True, capture_output=True, timeout=60)
    return out


def volumes(mesh):
    """Signed volume of every 3D cell (tetrahedra split of the corners), by cell number."""
    split = {"tet4": [(0, 1, 2, 3)], "tet10": [(0, 1, 2, 3)],
             "hex8": [(0, 1, 2, 6), (0, 2, 3, 6), (0, 3, 7, 6), (0, 7, 4, 6), (0, 4, 5, 6), (0, 5, 1, 6)]}
    out = np.full(mesh.n_cells, np.nan)
    for kind, (conn, ids) in mesh.cells_by_type().items():
        x = mesh.nodes[conn]
        v = 0.0
        for a, b, c, d in split[kind]:
            v = v + np.einsum("ij,ij->i", x[:, b] - x[:, a], np.cross(x[:, c] - x[:, a], x[:, d] - x[:, a])) / 6
        out[ids] = v
    return out


def areas(mesh):
    """Signed area of every 2D cell from its corners (shoelace), by cell number."""
    out = np.full(mesh.n_cells, np.nan)
    for kind, (conn, ids) in mesh.cells_by_type().items():
        k = 3 if kind.startswith("tri") else 4
        x, y = mesh.nodes[conn[:, :k], 0], mesh.nodes[conn[:, :k], 1]
        out[ids] = 0.5 * np.sum(x * np.roll(y, -1, axis=1) - np.roll(x, -1, axis=1) * y, axis=1)
    return out


# ---- structured meshes -----------------------------------------------------------------

@pytest.mark.parametrize("element, nodes, cells, facet, per_side", [
    ("quad4", 5 * 4, 12, "line2", 2),
    ("quad9", 9 * 7, 12, "line3", 3),
    ("tri3", 5 * 4, 24, "line2", 2),
    ("tri6", 9 * 7, 24, "line3", 3),
])
def test_rectangle_elements(element, nodes, cells, facet, per_side):
    m = Mesh.rectangle(2.0, 1.5, 4, 3, element, 0.0)
    assert (m.dim, m.n_nodes, m.n_cells, m.element) == (2, nodes, cells, element)
    assert m.nodes.shape == (nodes, 3) and m.nodes.dtype == np.float64 and not m.nodes[:, 2].any()
    assert m.sets == ("domain", "left", "right", "bottom", "top")
    assert tuple(m.facet_set_names) == ("left", "right", "bottom", "top") and "domain" not in m.facet_set_names
    assert m.node_set_names == ()
    conn, ids = m.cells_by_type()[element]
    assert conn.dtype == np.int64 and ids.tolist() == list(range(cells))
    assert np.all(areas(m) > 0) and np.isclose(areas(m).sum(), 3.0)
    # Midside and centre nodes sit in the middle of their edges and cells.
    if element == "quad9":
        x = m.nodes[conn]
        assert np.allclose(x[:, 4], (x[:, 0] + x[:, 1]) / 2) and np.allclose(x[:, 8], x[:, :4].mean(axis=1))
    if element == "tri6":
        x = m.nodes[conn]
        assert np.allclose(x[:, 3], (x[:, 0] + x[:, 1]) / 2) and np.allclose(x[:, 5], (x[:, 2] + x[:, 0]) / 2)
    # Each side: its facets lie on it, cover it, and their nodes make its node set.
    for name, axis, at, length in [("left", 0, 0.0, 1.5), ("right", 0, 2.0, 1.5),
                                   ("bottom", 1, 0.0, 2.0), ("top", 1, 1.5, 2.0)]:
        f = m.facets(name)
        assert list(f) == [facet] and f[facet].shape[1] == per_side
        pts = m.nodes[f[facet]]
        assert np.all(pts[:, :, axis] == at)
        chord = np.linalg.norm(pts[:, 1] - pts[:, 0], axis=1)
        assert np.isclose(chord.sum(), length)
        assert sorted(m.node_set(name).tolist()) == sorted(set(f[facet].ravel().tolist()))
    assert len(m.node_set("domain")) == nodes


def test_rectangle_grading_crowds_cells_towards_the_walls():
    flat = Mesh.rectangle(1.0, 1.0, 10, 10, "quad4", 0.0)
    xs = np.unique(flat.nodes[:, 0])
    assert np.allclose(np.diff(xs), 0.1)
    graded = Mesh.rectangle(1.0, 1.0, 10, 10, "quad4", 2.0)
    for axis in (0, 1):
        d = np.diff(np.unique(graded.nodes[:, axis]))
        assert d[0] < d[4] / 3 and np.isclose(d[0], d[-1]) and np.isclose(d.sum(), 1.0)
    assert np.isclose(areas(graded).sum(), 1.0)


def test_rectangle_and_cuboid_centres_bounds_cells():
    m = Mesh.rectangle(2.0, 1.0, 2, 1, "quad4", 0.0)
    assert np.allclose(m.cell_centres(), [[0.5, 0.5, 0], [1.5, 0.5, 0]])
    lo, hi = m.bounds
    assert lo.tolist() == [0, 0, 0] and hi.tolist() == [2, 1, 0]
    assert m.cells.tolist() == m.cells_by_type()["quad4"][0].tolist()
    # the groups are the mesh's own numbers, shared and read-only like its nodes
    conn, ids = m.cells_by_type()["quad4"]
    for a in (conn, ids):
        with pytest.raises(ValueError, match="read-only"):
            a[0] = 7
    assert np.shares_memory(conn, m.cells_by_type()["quad4"][0])
    nodes = m.nodes
    assert np.shares_memory(nodes, m.nodes) and nodes.shape == (6, 3)
    with pytest.raises(ValueError, match="read-only"):
        nodes[0, 0] = 7.0
    del conn, ids
    m = None  # the coordinates outlive the mesh object they came from
    assert nodes[-1].tolist() == [2.0, 1.0, 0.0]
    m = Mesh.rectangle(2.0, 1.0, 2, 1, "quad4", 0.0)
    conn, ids = m.cells_by_type()["quad4"]
    assert m.cells.tolist() == [[0, 1, 4, 3], [1, 2, 5, 4]] and ids.tolist() == [0, 1]
    assert bool(m) and "quad4" in repr(m)
    assert Mesh.rectangle(2.0, 1.0, 2, 1, "quad_dominant", 0.0).element == "quad4"


@pytest.mark.parametrize("element, cells, facet, per_side", [
    ("hex8", 24, "quad4", 4), ("tet4", 144, "tri3", 3), ("tet10", 144, "tri6", 6),
])
def test_cuboid_elements(element, cells, facet, per_side):
    m = Mesh.cuboid(2.0, 1.0, 0.5, 4, 3, 2, element)
    assert (m.dim, m.n_cells, m.element) == (3, cells, element)
    assert m.sets == ("domain", "left", "right", "bottom", "top", "back", "front")
    v = volumes(m)
    assert np.all(v > 0) and np.isclose(v.sum(), 1.0)
    centre = np.array([1.0, 0.5, 0.25])
    for name, axis, at, area in [("left", 0, 0, 0.5), ("right", 0, 2, 0.5), ("bottom", 1, 0, 1.0),
                                 ("top", 1, 1, 1.0), ("back", 2, 0, 2.0), ("front", 2, 0.5, 2.0)]:
        conn = m.facets(name)[facet]
        assert conn.shape[1] == per_side
        x = m.nodes[conn]
        assert np.all(x[:, :, axis] == at)
        if facet == "quad4":
            n = 0.5 * np.cross(x[:, 2] - x[:, 0], x[:, 3] - x[:, 1])
        else:
            n = 0.5 * np.cross(x[:, 1] - x[:, 0], x[:, 2] - x[:, 0])
        assert np.isclose(np.linalg.norm(n, axis=1).sum(), area)
        outward = x[:, :3].mean(axis=1) - centre
        assert np.all(np.einsum("ij,ij->i", n, outward) > 0), name
        if element == "tet10":  # midside nodes halfway along the facet's edges
            assert np.allclose(x[:, 3], (x[:, 0] + x[:, 1]) / 2) and np.allclose(x[:, 4], (x[:, 1] + x[:, 2]) / 2)


def test_structured_mesh_errors():
    with pytest.raises(ValueError, match="hex8"):
        Mesh.rectangle(1, 1, 2, 2, "hex8", 0.0)
    with pytest.raises(ValueError, match="quad4"):
        Mesh.cuboid(1, 1, 1, 2, 2, 2, "quad4")
    with pytest.raises(ValueError, match="nx"):
        Mesh.rectangle(1, 1, 0, 2, "quad4", 0.0)
    with pytest.raises(ValueError, match="lx"):
        Mesh.rectangle(-1, 1, 2, 2, "quad4", 0.0)
    with pytest.raises(ValueError, match="lz"):
        Mesh.cuboid(1, 1, float("nan"), 2, 2, 2, "hex8")
    with pytest.raises(ValueError, match="grading"):
        Mesh.rectangle(1, 1, 2, 2, "quad4", -1.0)
    m = Mesh.rectangle(1, 1, 2, 2, "quad4", 0.0)
    with pytest.raises(ValueError, match="no set named 'nope'"):
        m.node_set("nope")
    with pytest.raises(ValueError):
        m.facets("domain")
    with pytest.raises(TypeError):
        Mesh(None)


def test_meshes_are_made_on_threads_in_parallel():
    results = [None] * 6

    def work(i):
        results[i] = Mesh.cuboid(1.0, 1.0, 1.0, 12, 12, 12 + i % 2, "tet10")

    threads = [threading.Thread(target=work, args=(i,)) for i in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert [r.n_cells for r in results] == [6 * 12 * 12 * (12 + i % 2) for i in range(6)]
    assert np.array_equal(results[0].cells, results[2].cells)


# ---- reading MSH 2.2 -------------------------------------------------------------------

PLATE_GEO = """SetFactory("OpenCASCADE");
Rectangle(1) = {0, 0, 0, 2, 1};
Disk(2) = {1, 0.5, 0, 0.2};
BooleanDifference(3) = { Surface{1}; Delete; }{ Surface{2}; Delete; };
Physical Surface("domain") = {3};
Physical Surface("steel plate") = {3};
Physical Curve("fixed end") = Curve In BoundingBox{-1e-6, -1e-6, -1, 1e-6, 1.000001, 1};
Physical Curve("hole") = Curve In BoundingBox{0.79, 0.29, -1, 1.21, 0.71, 1};
Physical Point("corner 1") = Point In BoundingBox{-1e-6, -1e-6, -1, 1e-6, 1e-6, 1};
Mesh.MeshSizeMax = 0.2;
Mesh.ElementOrder = %d; Mesh.SecondOrderIncomplete = 0;
"""

BLOCK_GEO = """SetFactory("OpenCASCADE");
Box(1) = {0, 0, 0, 1, 0.5, 0.4};
Physical Volume("domain") = {1};
Physical Surface("x min") = Surface In BoundingBox{-1e-6, -1, -1, 1e-6, 1, 1};
Physical Surface("boundary") = {2, 3, 4, 5, 6};
ae[] = Curve{:};
For i In {0:#ae[]-1}
  Physical Curve(Sprintf("edge_%%g", ae[i])) = {ae[i]};
EndFor
Physical Point("point_1") = {1};
Mesh.MeshSizeMax = 0.2;
Mesh.ElementOrder = %d; Mesh.SecondOrderIncomplete = 0;
"""


@needs_gmsh
@pytest.mark.parametrize("order, cell, facet", [(1, "tri3", "line2"), (2, "tri6", "line3")])
def test_read_2d_gmsh_file(tmp_path, order, cell, facet):
    path = gmsh_mesh(tmp_path, "plate", PLATE_GEO % order, 2)
    m = Mesh.read(str(path))
    os.remove(path)  # read completely
    assert (m.dim, m.element) == (2, cell)
    assert m.sets == ("domain", "steel plate", "fixed end", "hole", "corner 1")
    assert m.facet_set_names == ("fixed end", "hole") and m.node_set_names == ("corner 1",)
    # Cells in two physical groups are one cell each.
    conn, ids = m.cells_by_type()[cell]
    assert len({tuple(sorted(r)) for r in conn.tolist()}) == m.n_cells == len(ids)
    assert np.isclose(np.abs(areas(m)).sum(), 2.0 - np.pi * 0.04, rtol=2e-2)
    assert len(m.node_set("steel plate")) == m.n_nodes == len(np.unique(conn))
    hole = m.facets("hole")[facet]
    r = np.linalg.norm(m.nodes[hole][:, :, :2] - [1.0, 0.5], axis=2)
    assert np.allclose(r, 0.2, atol=1e-6)
    assert np.all(m.nodes[m.facets("fixed end")[facet]][:, :, 0] == 0.0)
    assert m.nodes[m.node_set("corner 1")].tolist() == [[0.0, 0.0, 0.0]]
    assert m.facets("hole")[facet].tolist() == m.facets("hole")[facet].tolist()
    entries = m._m.facet_sets()
    assert [e[0] for e in entries] == ["fixed end", "hole"] and entries[0][1] == facet
    assert model.mesh_core(m) is m._m


@needs_gmsh
@pytest.mark.parametrize("order, cell, facet", [(1, "tet4", "tri3"), (2, "tet10", "tri6")])
def test_read_3d_gmsh_file(tmp_path, order, cell, facet):
    m = Mesh.read(gmsh_mesh(tmp_path, "block", BLOCK_GEO % order, 3))
    assert (m.dim, m.element) == (3, cell)
    assert m.sets[:3] == ("domain", "x min", "boundary")
    assert m.facet_set_names == ("x min", "boundary")
    edges = [n for n in m.node_set_names if n.startswith("edge_")]
    assert len(edges) == 12 and m.node_set_names[-1] == "point_1"
    v = volumes(m)
    assert np.all(v > 0) and np.isclose(v.sum(), 0.2)
    xmin = m.facets("x min")[facet]
    assert np.all(m.nodes[xmin][:, :, 0] == 0.0)
    area = 0.5 * np.linalg.norm(np.cross(m.nodes[xmin[:, 1]] - m.nodes[xmin[:, 0]],
                                         m.nodes[xmin[:, 2]] - m.nodes[xmin[:, 0]]), axis=1)
    assert np.isclose(area.sum(), 0.2)
    # An edge's nodes lie on one line of the box.
    pts = m.nodes[m.node_set(edges[0])]
    assert len(pts) >= 3 and (np.ptp(pts, axis=0) > 1e-12).sum() == 1
    c = m.cell_centres()
    assert c.shape == (m.n_cells, 3) and np.all((c > 0) & (c < [1, 0.5, 0.4]))


MSH_HEAD = "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n"


def test_read_fixes_orientation_and_drops_unused_nodes(tmp_path):
    # One tetrahedron numbered with negative volume, an unused node 9, a face, no names.
    text = MSH_HEAD + """$Nodes
5
1 0 0 0
2 1 0 0
3 0 1 0
4 0 0 1
9 5 5 5
$EndNodes
$Elements
3
1 4 2 7 1 1 3 2 4
2 2 2 8 2 1 3 2
3 15 2 3 5 4
$EndElements
"""
    path = tmp_path / "tet.msh"
    path.write_text(text)
    m = Mesh.read(path)
    assert (m.n_nodes, m.n_cells, m.element) == (4, 1, "tet4")
    assert m.sets == ("domain", "7", "8", "3")
    assert volumes(m)[0] > 0
    assert m.facets("8")["tri3"].tolist() == [[0, 2, 1]]
    assert m.node_set("3").tolist() == [3]


@pytest.mark.parametrize("text, message", [
    ("$MeshFormat\n4.1 0 8\n$EndMeshFormat\n", "MSH version 4.1"),
    ("$MeshFormat\n2.2 1 8\n$EndMeshFormat\n", "binary"),
    ("solid foo\nendsolid\n", "not a Gmsh MSH file"),
    (MSH_HEAD + "$Nodes\n1\n1 0 0 0\n$EndNodes\n$Elements\n1\n1 2 2 1 1 1 2 3\n$EndElements\n", "node 2"),
    (MSH_HEAD + "$Nodes\n1\n1 0 0 x\n$EndNodes\n", "expected a coordinate"),
    (MSH_HEAD + "$Nodes\n2\n1 0 0 0\n", "no \\$EndNodes"),
    (MSH_HEAD + "$Nodes\n2\n1 0 0 0\n$EndNodes\n", "1 nodes instead of 2"),
    (MSH_HEAD + "$Nodes\n1\n1 0 0 0\n$EndNodes\n", "no elements"),
])
def test_read_errors(tmp_path, text, message):
    path = tmp_path / "bad.msh"
    path.write_text(text)
    with pytest.raises(ValueError, match=message) as info:
        Mesh.read(str(path))
    assert str(path) in str(info.value)


def test_read_missing_file(tmp_path):
    with pytest.raises(FileNotFoundError):
        Mesh.read(str(tmp_path / "missing.msh"))
    with pytest.raises(IsADirectoryError):
        Mesh.read(str(tmp_path))


# A triangle with a named face: the base of the broken files below.
TRI_MSH = MSH_HEAD + """$PhysicalNames
2
1 3 "edge"
2 7 "plate"
$EndPhysicalNames
$Nodes
3
1 0 0 0
2 1 0 0
3 0 1 0
$EndNodes
$Elements
2
1 1 2 3 1 1 2
2 2 2 7 1 1 2 3
$EndElements
"""


@pytest.mark.parametrize("old, new, message", [
    ("$Nodes\n3", "$Nodes\n1000000000000", "the \\$Nodes section holds 3 nodes instead of 1000000000000$"),
    ("$Elements\n2", "$Elements\n99999999999", "the \\$Elements section holds 2 elements instead of 99999999999$"),
    ("2 1 0 0", "2 nan 0 0", "a coordinate that is not a finite number \\(line 12\\)"),
    ("2 1 0 0", "2 1 -inf 0", "a coordinate that is not a finite number \\(line 12\\)"),
    ("2 1 0 0", "2 1 0 1e999", "a coordinate out of range \\(line 12\\)"),
    ("2 2 2 7 1", "2 4294967298 2 7 1", "the element type is beyond 32 bits: 4294967298 \\(line 18\\)"),
    ("2 2 2 7 1", "2 2 2 4294967303 1", "the physical tag is beyond 32 bits: 4294967303 \\(line 18\\)"),
    ("2 2 2 7 1", "2 2 2 7 4294967297", "the entity tag is beyond 32 bits: 4294967297 \\(line 18\\)"),
    ("2 7 \"plate\"", "2 4294967303 \"plate\"", "a physical tag is beyond 32 bits: 4294967303 \\(line 7\\)"),
    ("2 2 2 7 1", "2 2 -1 7 1", "negative tag count \\(line 18\\)"),
])
def test_read_refuses_broken_files(tmp_path, old, new, message):
    path = tmp_path / "bad.msh"
    path.write_text(TRI_MSH.replace(old, new, 1))
    with pytest.raises(ValueError, match=message) as info:
        Mesh.read(path)
    assert str(info.value).startswith(f"{path}: ")
    assert type(info.value) is ValueError


def test_read_only_regular_files_and_whole_paths(tmp_path):
    fifo = tmp_path / "mesh.msh"
    os.mkfifo(fifo)                      # would wait for a writer forever
    for path in (str(fifo), "/dev/zero"):
        with pytest.raises(ValueError, match=f"^{path} is not a regular file$"):
            Mesh.read(path)
    (tmp_path / "a.msh").write_text(TRI_MSH)
    with pytest.raises(ValueError, match="embedded null byte"):
        Mesh.read(str(tmp_path / "a.msh") + "\0.bad")


def test_read_names_and_messages_that_are_not_utf8(tmp_path):
    good = tmp_path / "names.msh"
    good.write_bytes(TRI_MSH.replace('"plate"', '"pl\xe4te"').encode("latin-1"))
    assert Mesh.read(good).sets == ("domain", "pl\ufffdte", "edge")
    bad = os.fsdecode(os.fsencode(str(tmp_path)) + b"/m\xe9sh.msh")
    with open(bad, "wb") as f:
        f.write(TRI_MSH.replace("2 1 0 0", "2 1 0 x").encode())
    with pytest.raises(ValueError) as info:
        Mesh.read(bad)
    assert str(info.value) == f"{tmp_path}/m\ufffdsh.msh: expected a coordinate (line 12)"


def test_fuzzed_msh_files_read_or_are_refused_with_a_message(tmp_path):
    import reader_fuzz
    assert reader_fuzz.run(tmp_path, "Mesh.read(path)", TRI_MSH.encode(), seed=21, suffix=".msh") == []


# ---- VTK -------------------------------------------------------------------------------

def vtk_grid(path):
    vtk = pytest.importorskip("vtk")
    saved = locale.setlocale(locale.LC_ALL)
    try:
        reader = vtk.vtkUnstructuredGridReader()
        reader.SetFileName(str(path))
        reader.ReadAllScalarsOn()
        reader.ReadAllVectorsOn()
        reader.Update()
    finally:
        locale.setlocale(locale.LC_ALL, saved)  # the reader leaves the C locale (ASCII text) behind
    return vtk, reader.GetOutput()


@pytest.mark.parametrize("make, vtk_type, measure", [
    (lambda: Mesh.rectangle(2.0, 1.0, 3, 2, "quad9", 1.0), 28, 2.0),
    (lambda: Mesh.rectangle(2.0, 1.0, 3, 2, "tri6", 0.0), 22, 2.0),
    (lambda: Mesh.cuboid(1.0, 1.0, 2.0, 2, 2, 3, "tet10"), 24, 2.0),
    (lambda: Mesh.cuboid(1.0, 1.0, 2.0, 2, 2, 3, "hex8"), 12, 2.0),
])
def test_write_vtk_opens_in_vtk(tmp_path, make, vtk_type, measure):
    m = make()
    path = tmp_path / "mesh.vtk"
    speed = np.arange(m.n_nodes, dtype=float)
    disp = m.nodes[:, :m.dim] * 0.5
    quality = np.linspace(0, 1, m.n_cells)
    m.write_vtk(str(path), point_data={"speed": speed, "displacement": disp}, cell_data={"quality": quality})
    vtk, grid = vtk_grid(path)
    from vtk.util.numpy_support import vtk_to_numpy
    assert (grid.GetNumberOfPoints(), grid.GetNumberOfCells()) == (m.n_nodes, m.n_cells)
    assert {grid.GetCellType(i) for i in range(m.n_cells)} == {vtk_type}
    assert np.array_equal(vtk_to_numpy(grid.GetPoints().GetData()), m.nodes)
    assert np.array_equal(vtk_to_numpy(grid.GetPointData().GetArray("speed")), speed)
    got = vtk_to_numpy(grid.GetPointData().GetArray("displacement"))
    assert got.shape == (m.n_nodes, 3) and np.array_equal(got[:, :m.dim], disp)
    assert np.array_equal(vtk_to_numpy(grid.GetCellData().GetArray("quality")), quality)
    sizes = vtk.vtkCellSizeFilter()
    sizes.SetInputData(grid)
    sizes.Update()
    name = "Area" if m.dim == 2 else "Volume"
    cell_sizes = vtk_to_numpy(sizes.GetOutput().GetCellData().GetArray(name))
    assert np.all(cell_sizes > 0) and np.isclose(cell_sizes.sum(), measure)


def test_write_vtk_names_read_back_as_given(tmp_path):
    """VTK's reader splits names at any white space, decodes %XX and holds 255 bytes: names
    with spaces, other blanks, % and letters of any script come back as written, and distinct
    names stay distinct."""
    m = Mesh.rectangle(1.0, 1.0, 2, 2, "quad4", 0.0)
    names = ["a b", "a_b", "tab\there", "v\x0bf\x0c", "100%", "a%20b", "\u03c3 von Mises", "\u5e94\u529b",
             "q\"uote's", "-x", "1e5", "y" * 255]
    point = {n: np.full(m.n_nodes, float(i)) for i, n in enumerate(names)}
    m.write_vtk(tmp_path / "names.vtk", point_data=point, cell_data={"two words": np.ones(m.n_cells)})
    vtk, grid = vtk_grid(tmp_path / "names.vtk")
    from vtk.util.numpy_support import vtk_to_numpy
    pd = grid.GetPointData()
    got = {pd.GetArrayName(i): vtk_to_numpy(pd.GetArray(i)) for i in range(pd.GetNumberOfArrays())}
    assert sorted(got) == sorted(names)
    for n, v in point.items():
        assert np.array_equal(got[n], v), n
    assert grid.GetCellData().GetArrayName(0) == "two words"
    # A name beyond what the reader holds is refused, the file left unwritten.
    with pytest.raises(ValueError, match=r"'zzz.*too long for a legacy VTK file \(256 bytes"):
        m.write_vtk(tmp_path / "long.vtk", point_data={"z" * 256: np.zeros(m.n_nodes)})
    with pytest.raises(ValueError, match="at most 255"):
        m.write_vtk(tmp_path / "long.vtk", cell_data={"\u00e9" * 100 + " " * 40: np.zeros(m.n_cells)})
    assert not (tmp_path / "long.vtk").exists()


def test_write_vtk_errors(tmp_path):
    m = Mesh.rectangle(1.0, 1.0, 2, 2, "quad4", 0.0)
    with pytest.raises(ValueError, match="quality"):
        m.write_vtk(str(tmp_path / "a.vtk"), cell_data={"quality": np.zeros(3)})
    with pytest.raises(ValueError):
        m.write_vtk(str(tmp_path / "a.vtk"), point_data={"t": np.zeros((m.n_nodes, 4))})
    with pytest.raises(OSError):
        m.write_vtk(str(tmp_path / "no such folder" / "a.vtk"))
    assert not (tmp_path / "a.vtk").exists()
    m.write_vtk(tmp_path / "plain.vtk")
    assert (tmp_path / "plain.vtk").read_bytes().startswith(b"# vtk DataFile Version 3.0\n")


# ---- package root ----------------------------------------------------------------------

def test_package_root_names():
    assert kelmora.Mesh is Mesh
    assert kelmora.Flow is kelmora.model.Flow
    assert kelmora.Elasticity is model.Elasticity
    assert kelmora.Conduction is model.Conduction
    assert "Mesh" in dir(kelmora)
    with pytest.raises(AttributeError):
        kelmora.no_such_name


def test_main_version():
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(kelmora.__file__)))
    out = subprocess.run([sys.executable, "-m", "kelmora", "--version"], env=env, capture_output=True, text=True)
    assert out.returncode == 0
    assert out.stdout.strip() == f"kelmora {kelmora.__version__} ({kelmora.display_version})"


@pytest.mark.parametrize("given, blas, omp, timeout", [
    ({"KELMORA_THREADS": "3"}, "3", "3", "20"),
    ({"KELMORA_THREADS": "3", "OPENBLAS_NUM_THREADS": "5", "OPENBLAS_THREAD_TIMEOUT": "8"}, "5", "3", "8"),
    ({"KELMORA_THREADS": "many"}, None, None, "20"),
    # read as the native pools read it: a line end after the number, a number past their most
    ({"KELMORA_THREADS": "4\n"}, "4", "4", "20"),
    ({"KELMORA_THREADS": "2000"}, "1024", "1024", "20"),
    ({"KELMORA_THREADS": "\u00b2"}, None, None, "20"),
    ({}, None, None, "20"),
])
def test_the_thread_setting_bounds_the_libraries_loaded_after_the_package(given, blas, omp, timeout):
    # what OpenBLAS, OpenMP and llvmpipe read when they load, in a process that imports kelmora first
    names = ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "LP_NUM_THREADS", "OPENBLAS_THREAD_TIMEOUT")
    env = {k: v for k, v in os.environ.items() if k not in names + ("KELMORA_THREADS",)}
    env.update(given, PYTHONPATH=os.path.dirname(os.path.dirname(kelmora.__file__)))
    code = f"import json, os, kelmora; print(json.dumps([os.environ.get(k) for k in {names!r}]))"
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, check=True)
    assert json.loads(out.stdout) == [blas, omp, omp, timeout]


@needs_gmsh
@pytest.mark.parametrize("incomplete, cell, vtk_type", [(0, "hex27", 29), (1, "hex20", 25)])
def test_quadratic_hexahedra_from_gmsh_in_vtk(tmp_path, incomplete, cell, vtk_type):
    geo = f"""SetFactory("OpenCASCADE");
Box(1) = {{0, 0, 0, 1, 0.5, 0.25}};
Physical Volume("domain") = {{1}};
Transfinite Curve{{:}} = 3;
Transfinite Surface{{:}};
Recombine Surface{{:}};
Transfinite Volume{{1}};
Mesh.ElementOrder = 2; Mesh.SecondOrderIncomplete = {incomplete};
"""
    m = Mesh.read(gmsh_mesh(tmp_path, "hex", geo, 3))
    assert m.element == cell and m.n_cells == 8
    path = tmp_path / "hex.vtk"
    m.write_vtk(path, cell_data={"id": np.arange(8.0)})
    vtk, grid = vtk_grid(path)
    from vtk.util.numpy_support import vtk_to_numpy
    assert {grid.GetCellType(i) for i in range(8)} == {vtk_type}
    if cell == "hex20":  # VTK 9.1 measures no triquadratic cells
        sizes = vtk.vtkCellSizeFilter()
        sizes.SetInputData(grid)
        sizes.Update()
        v = vtk_to_numpy(sizes.GetOutput().GetCellData().GetArray("Volume"))
        assert np.allclose(v, 0.125 / 8)
    # Every midside node lies halfway between the corners VTK pairs it with.
    cell = grid.GetCell(0)
    pts = vtk_to_numpy(grid.GetPoints().GetData())
    ids = [cell.GetPointId(i) for i in range(cell.GetNumberOfPoints())]
    for e in range(12):
        edge = cell.GetEdge(e)
        a, b, mid = (edge.GetPointId(i) for i in range(3))
        assert np.allclose(pts[mid], (pts[a] + pts[b]) / 2)
    if cell.GetNumberOfPoints() == 27:
        for f in range(6):
            face = cell.GetFace(f)
            corners = [face.GetPointId(i) for i in range(4)]
            assert np.allclose(pts[face.GetPointId(8)], pts[corners].mean(axis=0))
        assert np.allclose(pts[ids[26]], pts[ids[:8]].mean(axis=0))


def test_help_tells_the_members_defaults_and_errors():
    import inspect
    import pydoc

    text = pydoc.render_doc(Mesh, renderer=pydoc.plaintext)
    for member in ("nodes", "sets", "bounds", "facet_set_names", "node_set_names", "n_nodes", "cells"):
        assert f"  {member}" in text
    # The solver classes name their defaults: turbulence model, tolerances, iteration limits.
    for cls, words in [
        (model.Flow, ["laminar", "k-omega SST", "max_iter 2000", "tol 1e-6", "alpha_u 0.8", "20 outer iterations"]),
        (model.Elasticity, ["\"auto\"", "1e-10", "at most 1000 restarts", "at most 25", "at most 200", "RuntimeError"]),
        (model.Conduction, ["\"auto\"", "1e-10", "200 to 100000", "Stopped"]),
    ]:
        for word in words:
            assert word in cls.__doc__, (cls.__name__, word)
    # Every public class, method and property says what it does.
    for name, cls in vars(model).items():
        if name.startswith("_") or not inspect.isclass(cls):
            continue
        assert (cls.__doc__ or "").strip(), name
        for member, value in vars(cls).items():
            if not member.startswith("_"):
                assert len((value.__doc__ or "").strip()) > 15, (name, member)
    assert issubclass(model.ConvergenceWarning, UserWarning) and issubclass(model.Stopped, Exception)
