"""Selection boxes of edges and faces of a built part, the inside test, and the flat faces of
a part with their outward normals: on a hand-made cube (its triangles given in both turning
senses) and on a gmsh-meshed plate with a round hole."""
import numpy as np
import pytest

from kelmora import drawing
from kelmora.geometry import Geometry, find_gmsh
from kelmora.gui import design as D

CORNERS = np.array([[x, y, z] for z in (0, 1) for y in (0, 1) for x in (0, 1)], float)
# Each face of the unit cube as a quad of corner indices, some turned inwards on purpose:
# the outward orientation must come from drawing._oriented, not from the input.
QUADS = {1: (0, 2, 3, 1), 2: (4, 5, 7, 6), 3: (0, 1, 5, 4), 4: (2, 6, 7, 3), 5: (0, 4, 6, 2), 6: (1, 3, 7, 5)}
NORMALS = {1: (0, 0, -1), 2: (0, 0, 1), 3: (0, -1, 0), 4: (0, 1, 0), 5: (-1, 0, 0), 6: (1, 0, 0)}


def cube(extra_faces=None, flip=(2, 5)):
    faces = {}
    for tag, (a, b, c, d) in QUADS.items():
        tris = [[a, b, c], [a, c, d]]
        faces[tag] = np.array([t[::-1] for t in tris] if tag in flip else tris, dtype=np.int64)
    if extra_faces:
        faces.update(extra_faces)
    curves = {10: [np.array([0, 1])], 11: [np.array([0, 1]), np.array([1, 3])], 12: [np.array([7, 7])]}
    return drawing.ModelMesh(CORNERS.copy(), curves, faces)


def test_boxes():
    mm = cube()
    assert D._box_of(np.array([[0, 0, 0], [1, 0, 0]]), 1.0, 0.05) == pytest.approx(
        [-0.0501, -0.0501, -0.0501, 1.0501, 0.0501, 0.0501], abs=1e-15)
    assert D.curve_box(mm, 10) == pytest.approx([-0.0501, -0.0501, -0.0501, 1.0501, 0.0501, 0.0501], abs=1e-15)
    # Two polylines of one edge: their nodes together.
    pad = 0.05 * np.sqrt(2) + 1e-4
    assert D.curve_box(mm, 11) == pytest.approx([-pad, -pad, -pad, 1 + pad, 1 + pad, pad])
    # A single point: only the part fraction, a tiny cube.
    assert D.curve_box(mm, 12) == pytest.approx([1 - 1e-4, 1 - 1e-4, 1 - 1e-4, 1 + 1e-4, 1 + 1e-4, 1 + 1e-4])
    pad = 0.02 * np.sqrt(2) + 1e-4
    assert D.face_box(mm, 2) == pytest.approx([-pad, -pad, 1 - pad, 1 + pad, 1 + pad, 1 + pad])
    assert all(type(x) is float for x in D.face_box(mm, 2))
    with pytest.raises(KeyError):
        D.curve_box(mm, 99)
    with pytest.raises(KeyError):
        D.face_box(mm, 99)
    with pytest.raises(ValueError):
        D._box_of(np.zeros((0, 3)), 1.0, 0.05)


@pytest.mark.parametrize("P, want", [
    ([[0, 0, 0], [1, 1, 1]], True),                 # on the box's faces
    ([[0.5, 0.5, 0.5]], True),
    ([[0.5, 0.5, 1 + 1e-12]], False),
    ([[-1e-12, 0.5, 0.5], [0.5, 0.5, 0.5]], False),
    ([[0.5, 2, 0.5]], False),
])
def test_inside(P, want):
    assert D.inside((0, 0, 0, 1, 1, 1), np.array(P, float)) is want
    assert D.inside([0, 0, 0, 1, 1, 1], np.array(P, float)) is want


def test_a_picked_face_is_found_again():
    mm = cube()
    box = D.face_box(mm, 2)
    hits = [tag for tag, T in mm.faces.items() if D.inside(box, mm.nodes[np.unique(T)])]
    assert hits == [2]


def test_flat_faces_of_a_cube_point_outwards():
    flat = D.flat_faces(cube())
    assert list(flat) == [1, 2, 3, 4, 5, 6]
    for tag, (centre, normal) in flat.items():
        assert normal == pytest.approx(NORMALS[tag], abs=1e-12)
        assert np.linalg.norm(normal) == pytest.approx(1)
    assert flat[2][0] == pytest.approx((0.5, 0.5, 1))


def test_empty_and_degenerate_faces_are_left_out_and_the_rest_keep_their_triangles():
    # A face with no triangles and one whose only triangle has no area sit between the
    # cube's faces in the table; the faces after them still get their own rows.
    faces = {}
    for tag, T in cube().faces.items():
        faces[tag] = T
        if tag == 2:
            faces[20] = np.zeros((0, 3), np.int64)
            faces[21] = np.array([[8, 8, 8]], np.int64)
    mm = drawing.ModelMesh(np.vstack([CORNERS, [[2, 2, 2]]]), {}, faces)
    assert list(D.flat_faces(mm)) == [1, 2, 3, 4, 5, 6]


@pytest.mark.skipif(find_gmsh() is None, reason="the gmsh program is not installed")
def test_a_round_hole_is_not_flat():
    g = Geometry(3)
    g.cut(g.box(0, 0, 0, 0.1, 0.06, 0.02), g.cylinder((0.05, 0.03, -0.01), (0, 0, 0.04), 0.01))
    mm = drawing.model_mesh(g, 0.006)
    flat = D.flat_faces(mm)
    assert len(flat) == 6 and len(mm.faces) == 7
    for tag, (centre, normal) in flat.items():
        # Every flat face of the plate lies on the plate's box, its normal pointing away.
        lo, hi = mm.nodes.min(0), mm.nodes.max(0)
        axis = int(np.argmax(abs(normal)))
        side = hi if normal[axis] > 0 else lo
        assert centre[axis] == pytest.approx(side[axis]) and abs(normal[axis]) == pytest.approx(1)
