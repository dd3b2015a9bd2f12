import math
import warnings

import numpy as np
import pytest

from kelmora import section
from kelmora.section import Section
from mesh_stub import CUBE, UNIT_TET, StubMesh, grid_tets, write_msh

HEX = StubMesh(CUBE, [("hex8", [list(range(8))])])
TET = StubMesh(UNIT_TET, [("tet4", [[0, 1, 2, 3]])])


def signed_area(s, poly):
    p = s.points[poly]
    return sum(np.dot(np.cross(p[0] - p[i], p[0] - p[i + 1]), s.normal) for i in range(1, len(p) - 1)) / 2


def test_unit_cube_cut():
    s = section.cut(HEX, "z", 0.5)
    assert isinstance(s, Section) and not s.empty
    assert s.edge_nodes.tolist() == [[0, 6], [1, 6], [2, 6], [3, 6], [0, 7], [3, 7], [0, 4], [0, 5], [1, 5]]
    assert s.edge_nodes.dtype == np.int64 and s.points.shape == (9, 3)
    assert (s.weights == 0.5).all() and (s.points[:, 2] == 0.5).all()
    assert s.points[0].tolist() == [0.5, 0.5, 0.5]
    assert [len(p) for p in s.polygons] == [3, 3, 4, 3, 3, 4]
    assert s.cells.tolist() == [0] * 6 and s.cells.dtype == np.int64
    assert all(p.dtype == np.int64 for p in s.polygons)
    # the polygons cover the unit square once; quadrilaterals turn counter-clockwise about the normal
    assert s.area == pytest.approx(1.0, abs=1e-15)
    assert sum(abs(signed_area(s, p)) for p in s.polygons) == pytest.approx(1.0)
    assert all(signed_area(s, p) > 0 for p in s.polygons if len(p) == 4)
    assert s.point.tolist() == [0, 0, 0.5] and s.normal.tolist() == [0, 0, 1]


def test_tetrahedron_cuts():
    s = section.cut(TET, "z", 0.5)
    assert s.points.tolist() == [[0, 0, 0.5], [0.5, 0, 0.5], [0, 0.5, 0.5]]
    assert s.edge_nodes.tolist() == [[0, 3], [1, 3], [2, 3]] and s.weights.tolist() == [0.5] * 3
    assert [p.tolist() for p in s.polygons] == [[0, 1, 2]]
    # through the base: every corner counts as positive; through the apex: a tiny triangle
    base = section.cut(TET, "z", 0.0)
    assert base.empty and base.points.shape == (0, 3) and base.edge_nodes.shape == (0, 2)
    assert base.weights.shape == (0,) and base.cells.shape == (0,) and base.polygons == []
    apex = section.cut(TET, "z", 1.0)
    assert len(apex.polygons) == 1
    assert np.abs(apex.points - [0, 0, 1]).max() < 1e-11
    assert ((apex.weights > 0) & (apex.weights < 1)).all()


def test_plane_through_a_layer_of_nodes():
    pts = CUBE + [(x, y, 2.0) for x, y, _ in CUBE[4:]]
    mesh = StubMesh(pts, [("hex8", [list(range(8)), [4, 5, 6, 7, 8, 9, 10, 11]])])
    s = section.cut(mesh, "z", 1.0)
    assert set(s.cells.tolist()) == {0}                 # the cell below the plane
    assert s.area == pytest.approx(1.0, rel=1e-9)
    assert np.abs(s.points[:, 2] - 1).max() < 1e-11


def test_plane_arguments():
    s = section.cut(HEX, "x", 0.25, point=(9, 9, 9), normal=(0, 1, 0))
    assert s.point.tolist() == [0.25, 0, 0] and s.normal.tolist() == [1, 0, 0]
    assert section.cut(HEX, "y", "0.5").point.tolist() == [0, 0.5, 0]
    t = section.cut(HEX, point=(0.5, 0.5, 0.5), normal=(0, 0, 2))
    assert t.normal.tolist() == [0, 0, 1] and t.area == pytest.approx(1.0)
    oblique = section.cut(HEX, None, 0.0, [0.5, 0.5, 0.5], [1, 1, 1])
    assert np.allclose(oblique.normal, np.ones(3) / math.sqrt(3))
    assert oblique.area == pytest.approx(3 * math.sqrt(3) / 4)      # the regular hexagon
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        z = section.cut(HEX, point=(0, 0, 0), normal=(0, 0, 0))
    assert np.isnan(z.normal).all() and z.empty


@pytest.mark.parametrize("kwargs, error, text", [
    (dict(axis="X"), KeyError, "X"),
    (dict(axis="z", value="half"), ValueError, "could not convert"),
    (dict(), ValueError, "give axis and value, or point and normal"),
    (dict(point=(0, 0, 0)), ValueError, "give axis and value, or point and normal"),
])
def test_plane_refusals(kwargs, error, text):
    with pytest.raises(error, match=text):
        section.cut(HEX, **kwargs)


def test_only_3d_meshes():
    flat = StubMesh([(0, 0, 0), (1, 0, 0), (0, 1, 0)], [("tri3", [[0, 1, 2]])], dim=2)
    with pytest.raises(ValueError, match="^sections are for 3D meshes$"):
        section.cut(flat)                              # checked before the plane
    with pytest.raises(TypeError):
        section.cut()


def test_cell_types_and_numbering():
    # prism and pyramid splits, a second-order tet, cell numbers of the mesh, types not cut
    prism = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1), (1, 0, 1), (0, 1, 1)]
    pyr = [(2, 0, 0), (3, 0, 0), (3, 1, 0), (2, 1, 0), (2.5, 0.5, 1)]
    tet10 = [(4, 0, 0), (5, 0, 0), (4, 1, 0), (4, 0, 1)] + [(9, 9, 9)] * 6
    mesh = StubMesh(prism + pyr + tet10, [
        ("tri3", [[0, 1, 2]], [0]),
        ("pyramid5", [list(range(6, 11))], [7]),
        ("prism6", [list(range(6))], [3]),
        ("tet10", [list(range(11, 21))], [5]),
        ("quad4", [[0, 1, 4, 3]], [1])], n_cells=8)
    s = section.cut(mesh, "z", 0.5)
    assert s.cells.tolist() == [7, 7, 3, 3, 3, 5]
    assert s.area == pytest.approx(0.5 + 0.25 + 0.125)
    assert section._SPLIT["hex27"] == section._SPLIT["hex8"] and len(section._SPLIT) == 7
    assert section._EDGES == ((0, 1), (0, 2), (0, 3), (1, 2), (1, 3), (2, 3))
    assert section.AXES["y"] == (0.0, 1.0, 0.0) and section.IN_PLANE == {"x": (1, 2), "y": (0, 2), "z": (0, 1)}


def test_oblique_cut_of_a_tetrahedral_box():
    n, a = 4, 0.3
    pts, tets = grid_tets(n)
    mesh = StubMesh(pts, [("tet4", tets)])
    center = np.full(3, n / 2)
    s = section.cut(mesh, point=center, normal=(0, a, 1))
    assert s.area == pytest.approx(n * n * math.sqrt(1 + a * a), rel=1e-12)
    # points are made once per node pair, on their edge, on the plane
    assert len({tuple(e) for e in s.edge_nodes.tolist()}) == len(s.points)
    assert (s.edge_nodes[:, 0] < s.edge_nodes[:, 1]).all()
    X = mesh.nodes
    np.testing.assert_allclose(s.points, X[s.edge_nodes[:, 0]] + s.weights[:, None] *
                               (X[s.edge_nodes[:, 1]] - X[s.edge_nodes[:, 0]]), atol=1e-12)
    assert np.abs((s.points - center) @ s.normal).max() < 1e-11     # nodes on the plane are snapped by 1e-12 x span
    assert all(signed_area(s, p) > 0 for p in s.polygons if len(p) == 4)
    # a linear node field is reproduced at the points and integrated exactly
    f = X @ [2.0, 3.0, -1.0] + 0.5
    v, kind = s.values(f)
    assert kind == "point"
    np.testing.assert_allclose(v, s.points @ [2.0, 3.0, -1.0] + 0.5, atol=1e-12)
    assert s.integral(f) == pytest.approx(s.area * (center @ [2.0, 3.0, -1.0] + 0.5), rel=1e-12)


def test_values_and_integrals():
    pts, tets = grid_tets(2)
    mesh = StubMesh(pts, [("tet4", tets)])
    s = section.cut(mesh, "x", 0.5)
    v, kind = s.values(np.full(mesh.n_nodes, 3.0))
    assert kind == "point" and np.allclose(v, 3.0)
    assert s.integral(np.full(mesh.n_nodes, 3.0)) == pytest.approx(3.0 * s.area)
    v, _ = s.values(mesh.nodes[:, 0])
    assert np.allclose(v, 0.5)
    vec, _ = s.values(mesh.nodes)
    assert vec.shape == (len(s.points), 3) and np.allclose(vec, s.points)
    tens, _ = s.values(np.zeros((mesh.n_nodes, 2, 2)))
    assert tens.shape == (len(s.points), 2, 2)
    cellf = np.arange(mesh.n_cells, dtype=float)
    cv, kind = s.values(cellf.tolist())
    assert kind == "polygon" and cv.tolist() == s.cells.tolist()
    T, owner = s.triangles()
    areas = 0.5 * np.linalg.norm(np.cross(s.points[T[:, 1]] - s.points[T[:, 0]], s.points[T[:, 2]] - s.points[T[:, 0]]), axis=1)
    assert s.integral(cellf) == pytest.approx(float((areas * cellf[s.cells[owner]]).sum()))
    ivec = s.integral(mesh.nodes)
    assert ivec.shape == (3,) and ivec[0] == pytest.approx(0.5 * s.area)
    with pytest.raises(ValueError, match="^the field has neither one value per node nor one per cell$"):
        s.values(np.zeros(mesh.n_nodes + 1))
    with pytest.raises(TypeError):
        s.values(1.0)


def test_node_test_comes_first():
    mesh = StubMesh(UNIT_TET, [("tet4", [[0, 1, 2, 3]] * 4)])
    assert mesh.n_nodes == mesh.n_cells == 4
    assert section.cut(mesh, "z", 0.5).values(np.arange(4.0))[1] == "point"


def test_record_by_hand():
    s = Section(TET, [1, 2, 3], [0, 3, 4])
    assert s.point.dtype == np.float64 and s.normal.tolist() == [0, 0.6, 0.8]
    assert s.empty and s.area == 0.0 and s.integral(np.zeros(7)) == 0.0
    T, owner = s.triangles()
    assert T.shape == (0, 3) and owner.shape == (0,)
    with pytest.raises(ValueError):
        s.values(np.zeros(7))
    assert s.values(np.zeros(4))[0].shape == (0,)
    assert s.plane_coords().shape == (0, 2) and s.plane_coords("x").shape == (0, 2)
    s.points = np.arange(30.0).reshape(10, 3)
    s.polygons = [np.array([4, 7, 9, 2]), np.array([0, 1, 2])]
    T, owner = s.triangles()
    assert T.tolist() == [[4, 7, 9], [4, 9, 2], [0, 1, 2]] and owner.tolist() == [0, 0, 1]
    assert T.dtype == np.int64 and not s.empty
    with pytest.raises(TypeError):
        Section(TET, [0, 0, 0])


def test_plane_coords():
    s = section.cut(HEX, "z", 0.5)
    assert (s.plane_coords("y") == s.points[:, [0, 2]]).all()
    p = s.points
    np.testing.assert_allclose(s.plane_coords(), np.stack([p[:, 1], -p[:, 0]], axis=1), atol=1e-15)
    t = section.cut(HEX, "x", 0.5)
    np.testing.assert_allclose(t.plane_coords(None), np.stack([-t.points[:, 1], -(t.points[:, 2])], axis=1), atol=1e-15)
    o = section.cut(HEX, point=(0.2, 0.3, 0.4), normal=(1, 2, 3))
    uv = o.plane_coords("w")
    d = o.points - o.point
    np.testing.assert_allclose(np.linalg.norm(uv, axis=1), np.linalg.norm(d, axis=1), atol=1e-12)


def reference_cut(nodes, conn, ids, point, normal):
    """The cut of tetrahedra done step by step as the module's description gives it: the
    points (edge keys, weights), the polygons and their cells."""
    n = np.asarray(normal, float) / np.linalg.norm(normal)
    span = (nodes.max(axis=0) - nodes.min(axis=0)).max()
    eps = 1e-12 * span if span else 1e-12
    d = (nodes - point) @ n
    d = np.where(np.abs(d) < eps, eps, d)
    index, keys, weights, polygons, cells = {}, [], [], [], []
    for row, cell in zip(conn % len(nodes), ids):
        pos = d[row] > 0
        if pos.sum() in (0, 4):
            continue
        poly = []
        for a, b in ((0, 1), (0, 2), (0, 3), (1, 2), (1, 3), (2, 3)):
            if pos[a] != pos[b]:
                key = (min(row[a], row[b]), max(row[a], row[b]))
                if key not in index:
                    index[key] = len(keys)
                    keys.append(key)
                    weights.append(d[key[0]] / (d[key[0]] - d[key[1]]))
                poly.append(index[key])
        polygons.append(poly)
        cells.append(cell)
    return keys, weights, polygons, cells


def test_mesher_node_order_and_numbers_from_the_end():
    # nodes numbered far from the cells' order (as a mesher numbers them), some node numbers
    # counted from the end as NumPy's are: the same cut as done step by step
    pts, tets = grid_tets(7, jitter=0.2, seed=3)
    order = np.random.default_rng(5).permutation(len(pts))
    nodes = np.empty_like(pts)
    nodes[order] = pts
    conn = order[tets]
    conn[::7, 1] -= len(pts)
    ids = np.arange(len(conn))[::-1]
    mesh = StubMesh(nodes, [("tet4", conn, ids)])
    point, normal = (3.55, 3.5, 3.45), (0.2, -0.3, 1.0)
    s = section.cut(mesh, point=point, normal=normal)
    keys, weights, polygons, cells = reference_cut(nodes, conn, ids, np.array(point), normal)
    assert len(keys) > 200 and s.edge_nodes.tolist() == [list(k) for k in keys]
    np.testing.assert_allclose(s.weights, weights, rtol=0, atol=1e-15)
    assert s.cells.tolist() == cells
    assert [sorted(p.tolist()) for p in s.polygons] == [sorted(p) for p in polygons]
    assert [p.tolist() for p in s.polygons if len(p) == 3] == [p for p in polygons if len(p) == 3]


def test_large_mesh_keeps_the_order_of_rows():
    # cut on several threads: polygons still come in ascending row order
    pts, tets = grid_tets(28, jitter=0.1, seed=4)
    mesh = StubMesh(pts, [("tet4", tets)])
    s = section.cut(mesh, point=(14.05, 14, 14), normal=(0.3, -0.2, 1))
    assert len(s.cells) > 1000 and (np.diff(s.cells) > 0).all()
    assert s.area == pytest.approx(28 * 28 * math.sqrt(1 + 0.09 + 0.04), rel=1e-3)


def test_arrays_outlive_their_record_and_later_cuts():
    # the arrays of a cut share its memory, which goes to later cuts only once no array is left
    pts, tets = grid_tets(12, jitter=0.1, seed=2)
    mesh = StubMesh(pts, [("tet4", tets)])
    s = section.cut(mesh, point=(6.05, 6, 6), normal=(0.1, 0.2, 1))
    kept = [s.points, s.edge_nodes, s.weights, s.cells]
    copies = [a.copy() for a in kept]
    T, owner = s.triangles()
    del s
    for k in range(6):
        other = section.cut(mesh, point=(6.05, 6, 2 + k), normal=(0.3, -0.1, 1))
        other.points[:] = -1.0
        other.cells[:] = -1
        del other
    for a, b in zip(kept, copies):
        assert (a == b).all()
    assert kept[0].flags.writeable and kept[0].flags.c_contiguous


def test_polygons_are_one_list_that_the_record_reads():
    s = section.cut(HEX, "z", 0.5)
    assert s.polygons is s.polygons and isinstance(s.polygons, list)
    area = s.area
    s.polygons.pop()                                # the quadrilateral at the end
    assert not s.empty and s.area == pytest.approx(area - 0.25)
    assert s.triangles()[0].shape == (8 - 2, 3)
    s.polygons.clear()
    assert s.empty and s.area == 0.0


def mixed_mesh(tmp_path):
    """A kelmora.Mesh of a jittered block of tetrahedra beside one of hexahedra, its nodes in a
    mesher's scattered order, and a stand-in over copies of its arrays."""
    pts, tets = grid_tets(9, jitter=0.2, seed=7)
    n = 6
    r = np.arange(n + 1, dtype=float)
    x, y, z = np.meshgrid(r + 9.0, r, r, indexing="ij")
    hex_pts = np.stack([x.ravel(), y.ravel(), z.ravel()], axis=1) + np.random.default_rng(8).uniform(-0.1, 0.1, (len(x.ravel()), 3))
    idx = np.arange((n + 1) ** 3).reshape(n + 1, n + 1, n + 1) + len(pts)
    c = [idx[:-1, :-1, :-1], idx[1:, :-1, :-1], idx[1:, 1:, :-1], idx[:-1, 1:, :-1],
         idx[:-1, :-1, 1:], idx[1:, :-1, 1:], idx[1:, 1:, 1:], idx[:-1, 1:, 1:]]
    hexes = np.stack([ci.ravel() for ci in c], axis=1)
    nodes = np.concatenate([pts, hex_pts])
    order = np.random.default_rng(9).permutation(len(nodes))
    scattered = np.empty_like(nodes)
    scattered[order] = nodes
    path = tmp_path / "mixed.msh"
    write_msh(path, scattered, [("tet4", order[tets]), ("hex8", order[hexes])])
    from kelmora import Mesh
    mesh = Mesh.read(str(path))
    stub = StubMesh(np.array(mesh.nodes), [(t, np.array(conn), np.array(ids)) for t, (conn, ids) in mesh.cells_by_type().items()],
                    n_cells=mesh.n_cells)
    return mesh, stub


def same_cut(a, b):
    assert a.edge_nodes.tolist() == b.edge_nodes.tolist() and a.cells.tolist() == b.cells.tolist()
    assert (a.weights == b.weights).all() and (a.points == b.points).all()
    assert [p.tolist() for p in a.polygons] == [p.tolist() for p in b.polygons]


def test_repeated_cuts_of_a_mesh_give_the_same_sections(tmp_path):
    # the cuts after the first of a kelmora.Mesh look only at the cells near the plane: the
    # same sections as the cut of a mesh that may change, plane for plane
    mesh, stub = mixed_mesh(tmp_path)
    planes = [dict(axis="z", value=3.0), dict(axis="x", value=9.0), dict(axis="y", value=4.5),
              dict(point=(7.3, 3.1, 4.2), normal=(0.2, -0.3, 1.0)), dict(point=(9.05, 3, 3), normal=(1, 1e-9, 0)),
              dict(axis="z", value=-5.0), dict(point=(0, 0, 0), normal=(0, 0, 0))]
    for _ in range(2):
        for plane in planes:
            s, t = section.cut(mesh, **plane), section.cut(stub, **plane)
            same_cut(s, t)
    assert not section.cut(mesh, axis="z", value=3.0).empty and section.cut(mesh, axis="z", value=-5.0).empty
    assert len(section._INDEXES) >= 1
    del mesh, s
    import gc
    gc.collect()
    assert len(section._INDEXES) == 0                 # nothing kept once the mesh is gone


def test_a_mesh_cannot_be_changed_under_its_index(tmp_path):
    # the index of the cells near a plane stays true because a mesh never changes: neither its
    # nodes nor its cells can be made writable, not even when forced
    mesh, stub = mixed_mesh(tmp_path)
    for _ in range(3):
        same_cut(section.cut(mesh, axis="z", value=3.0), section.cut(stub, axis="z", value=3.0))
    arrays = [mesh.nodes] + [a for v in mesh.cells_by_type().values() for a in (v if isinstance(v, tuple) else (v,))
                             if isinstance(a, np.ndarray)]
    for a in arrays:
        with pytest.raises(ValueError):
            a.flags.writeable = True
        with pytest.raises(ValueError):
            a[...] = 0


def test_cuts_from_several_threads_at_once(tmp_path):
    # one thread makes the index while the others cut without it, and then with it
    from concurrent.futures import ThreadPoolExecutor
    from kelmora import Mesh
    pts, tets = grid_tets(24, jitter=0.2, seed=5)
    write_msh(tmp_path / "block.msh", pts, [("tet4", tets)])
    mesh, stub = Mesh.read(str(tmp_path / "block.msh")), StubMesh(pts, [("tet4", tets)])
    planes = [dict(point=(12.1, 12, z), normal=(0.2, -0.3, 1.0)) for z in np.linspace(2.5, 21.5, 16)]
    expected = [section.cut(stub, **p) for p in planes]
    with ThreadPoolExecutor(4) as pool:
        for _ in range(2):
            for s, t in zip(pool.map(lambda p: section.cut(mesh, **p), planes), expected):
                same_cut(s, t)


def test_lists_made_while_a_mesh_is_cut_again(tmp_path):
    # once the lists of polygons of a mesh's cuts are read cut after cut, its next cuts make
    # their lists while they cut, from the last cut's counts: the same lists as ever, each
    # section's own, and one that has been read is the polygons whatever is done to it
    mesh, stub = mixed_mesh(tmp_path)
    for _ in range(4):
        section.cut(mesh, axis="z", value=3.0).polygons  # the second makes the index
    planes = [dict(axis="z", value=3.0), dict(axis="z", value=3.3), dict(axis="y", value=4.5),
              dict(point=(7.3, 3.1, 4.2), normal=(0.2, -0.3, 3.0)),  # more polygons than the last
              dict(axis="z", value=-5.0),  # none: no list to read, and none to go by for the next
              dict(axis="z", value=3.0), dict(axis="z", value=2.9), dict(axis="z", value=2.8)]
    made, kept = [], []
    for plane in planes:
        s = section.cut(mesh, **plane)
        made.append(s._rows is not None)
        same_cut(s, section.cut(stub, **plane))
        kept.append((s, [p.copy() for p in s.polygons]))
    # (made only where processors are free; never where the last cut had too few or none)
    assert all(e or not m for m, e in zip(made, [True, True, True, False, False, False, False, True]))
    for s, copies in kept:
        assert [p.tolist() for p in s.polygons] == [p.tolist() for p in copies]
    s = section.cut(mesh, axis="z", value=3.1)
    area, quads = s.area, sum(len(p) == 4 for p in s.polygons)
    s.polygons[:] = [p for p in s.polygons if len(p) == 3]
    assert quads and s.area < area and s.triangles()[0].shape == (len(s.polygons), 3)
