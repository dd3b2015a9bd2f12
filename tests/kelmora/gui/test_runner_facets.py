"""Boundary facets: exact measures on the facets' own shapes, centroids and outward normals
from their corners, and the table of boundary sets."""

import math

import numpy as np
import pytest

from kelmora.gui import runner


class FacetMesh:
    """A mesh with the members the facet functions read."""

    def __init__(self, nodes, facets, cells=None, centres=None):
        self.nodes = np.asarray(nodes, float).reshape(-1, 3)
        self._facets = {name: {t: np.asarray(c, np.int64) for t, c in groups.items()} for name, groups in facets.items()}
        self._cells = cells or {}
        self._centres = np.asarray(centres if centres is not None else np.zeros((0, 3)), float)
        self.sets = ["domain"] + list(facets)
        self.facet_set_names = tuple(facets)

    def facets(self, name):
        if name not in self._facets:
            raise ValueError(f"the mesh has no set named '{name}'")
        return dict(self._facets[name])

    def cells_by_type(self):
        return {t: (np.asarray(c, np.int64), np.asarray(i, np.int64)) for t, (c, i) in self._cells.items()}

    def cell_centres(self):
        return self._centres


def test_measures_of_single_facets():
    m = FacetMesh([(0, 0, 0), (3, 4, 0), (-1, 0, 0), (1, 0, 0), (0, 0.5, 0)],
                  {"a": {"line2": [[0, 1]]}, "b": {"line3": [[2, 3, 4]]}})
    assert runner.facet_measures(m, "a") == pytest.approx([5.0], abs=1e-9)
    assert runner.facet_measures(m, "b")[0] == pytest.approx(2.294345626741502, abs=1e-9)
    assert isinstance(runner.boundary_measure(m, "a"), float)


def test_surface_measures():
    sq = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (2, 0, 0), (2, 1, 0)]
    tri6 = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (0.5, 0, 0), (0.5, 0.5, 0), (0, 0.5, 0)]
    m = FacetMesh(sq + tri6, {"quads": {"quad4": [[0, 1, 2, 3], [1, 4, 5, 2]]},
                              "reversed": {"quad4": [[3, 2, 1, 0]]},
                              "mixed": {"tri3": [[6, 7, 8]], "quad4": [[0, 1, 2, 3]]},
                              "t6": {"tri6": [[6, 7, 8, 9, 10, 11]]},
                              "odd": {"quad8": [[0, 1, 2, 3, 4, 5, 6, 7]]},
                              "nine": {"quad9x": [[0, 1, 2, 3, 0, 1, 2, 3, 0]]},
                              "empty": {}})
    assert runner.boundary_measure(m, "quads") == pytest.approx(2.0)
    assert runner.facet_measures(m, "reversed") == pytest.approx([1.0])
    assert runner.facet_measures(m, "mixed") == pytest.approx([0.5, 1.0])
    assert runner.facet_measures(m, "t6") == pytest.approx([0.5])
    for name in ["odd", "empty"]:
        with pytest.raises(ValueError):
            runner.facet_measures(m, name)
    assert runner.facet_measures(m, "nine").shape == (1,)
    assert runner._shape("quad9", 0.3, -0.4).sum() == pytest.approx(1.0)
    assert runner._shape("line3", 0.0).tolist() == [0.0, 0.0, 1.0]
    points, weights = runner._G3
    assert points[0] == -math.sqrt(0.6) and weights.sum() == pytest.approx(2.0)


def square_2d():
    """Two quads on [0, 2] x [0, 1], sides stored in either direction."""
    nodes = [(0, 0, 0), (1, 0, 0), (2, 0, 0), (0, 1, 0), (1, 1, 0), (2, 1, 0)]
    cells = {"quad4": ([[0, 1, 4, 3], [1, 2, 5, 4]], [0, 1])}
    centres = [(0.5, 0.5, 0), (1.5, 0.5, 0)]
    facets = {"right": {"line2": [[2, 5]]}, "left": {"line2": [[0, 3]]}, "top": {"line2": [[5, 4], [3, 4]]},
              "flat": {"line2": [[0, 0]]}}
    return FacetMesh(nodes, facets, cells, centres)


def test_normals_point_out_of_the_body():
    m = square_2d()
    for name, normal in [("right", (1, 0, 0)), ("left", (-1, 0, 0)), ("top", (0, 1, 0))]:
        c, n, a = runner.facet_geometry(m, name)
        assert np.allclose(n, normal) and c.shape[1] == 3
    c, n, a = runner.facet_geometry(m, "flat")
    assert n.tolist() == [[0, 0, 0]] and a.tolist() == [0.0]
    # A facet whose corners share no cell keeps its own orientation; its owner is its centroid.
    assert runner._owner_centres(m, [[0, 5]]).tolist() == [[1.0, 0.5, 0.0]]


def test_quad_facet_normals_follow_the_owning_cell():
    face = [(0, 0, 0), (2, 0, 0), (2, 1, 0), (0, 1, 0)]
    for centre, normal in [((1, 0.5, -0.5), (0, 0, 1)), ((1, 0.5, 0.5), (0, 0, -1))]:
        m = FacetMesh(face + [(0, 0, 9)], {"f": {"quad4": [[0, 1, 2, 3]]}}, {"hex8": ([[0, 1, 2, 3, 4]], [0])},
                      [centre])
        c, n, a = runner.facet_geometry(m, "f")
        assert n.tolist() == [list(map(float, normal))] and a.tolist() == [2.0] and c.tolist() == [[1, 0.5, 0]]
    warped = FacetMesh([(0, 0, 0), (1, 0, 0.2), (1, 1, 0), (0, 1, 0.2)], {"w": {"quad4": [[0, 1, 2, 3]]}})
    c, n, a = runner.facet_geometry(warped, "w")
    v = 0.5 * np.cross(np.array([1, 1, 0.]) - [0, 0, 0], np.array([0, 1, 0.2]) - [1, 0, 0.2])
    assert np.allclose(n[0], v / np.linalg.norm(v)) and a[0] == pytest.approx(np.linalg.norm(v))


def test_face_table():
    m = square_2d()
    m.facet_set_names += ("nodes",)
    m.sets.append("nodes")
    table = runner.face_table(m)
    assert [row[0] for row in table] == ["right", "left", "top", "flat"]
    name, total, centroid = table[2]
    assert total == pytest.approx(2.0) and centroid == pytest.approx([1.0, 1.0, 0.0])
    assert table[3][1] == 0.0 and table[3][2].tolist() == [0, 0, 0]
    with pytest.raises(ValueError):
        runner.facet_geometry(m, "nodes")
    with pytest.raises(KeyError):
        runner.facet_geometry(FacetMesh([(0, 0, 0)], {"p": {"point1": [[0]]}}), "p")


def test_facet_centroids_match_facet_geometry_without_the_owner_walk():
    from kelmora import Mesh
    for m in (Mesh.cuboid(1.0, 0.5, 0.2, 4, 3, 2, "tet10"), Mesh.rectangle(1.0, 0.5, 4, 2, "quad9", 0.0)):
        for name in m.facet_set_names:
            assert np.array_equal(runner.facet_centroids(m, name), runner.facet_geometry(m, name)[0])
    with pytest.raises(ValueError):
        runner.facet_centroids(m, "domain")
